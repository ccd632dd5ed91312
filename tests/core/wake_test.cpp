// The wake-up watermark (PPM_IOCTL_SET_WAKE_WATERMARK): what a device's
// poll reports with and without it, when the recording path asks for a
// wake-up, and a poller sleeping until a task's records fill the ring.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/consumer.h"
#include "platform/sim/devices.h"
#include "platform/sim/tracepoints.h"
#include "support/capture_fixture.h"

namespace ovrel::test {
namespace {

// Checks the watermark from three sides: the mask ppm_poll returns, the count of wake-ups asked
// for, and sim::poll_devices blocking on several files at once. The fixture opens and maps the
// devices, turns on getpid exit records, and measures one record so that tests can state a
// watermark as a number of calls. A test then makes calls as the worker and polls or consumes as
// the reader. The order of polls matters, because a poll is what allows the next wake-up to be
// asked for.
constexpr long NR_GETPID = 39;

class WakeTest : public capture_test {
protected:
	void SetUp() override
	{
		capture_test::SetUp();
		ASSERT_EQ(reader.open_all(), 0);
		ASSERT_EQ(reader.map_all(), 0);
		ASSERT_EQ(reader.ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_SYS_EXIT), 0);
		ASSERT_EQ(reader.ioctl(PPM_IOCTL_ENABLE_SYSCALL, NR_GETPID), 0);
		worker = sim::make_task(1234);
		// The size of one getpid record.
		calls(1);
		record_bytes = used();
		reader.consume(0);
	}
	void TearDown() override
	{
		sim::set_current(reader_task);
		reader.close_all();
		capture_test::TearDown();
	}
	unsigned poll(unsigned cpu = 0) { return ppm_poll(reader.file(cpu), nullptr); }
	// `n` getpid calls of the worker on CPU 0, as the reader's thread.
	void calls(int n)
	{
		sim::set_current(worker);
		sim::set_cpu(0);
		for (int i = 0; i < n; i++)
			sim::syscall(NR_GETPID, {}, 1234);
		// Polls, ioctls and consuming that follow must run as the reader again, not as the worker.
		sim::set_current(reader_task);
	}
	uint32_t used(unsigned cpu = 0) { return reader.info(cpu)->head - reader.info(cpu)->tail; }

	sim_reader reader;
	kp_task *worker = nullptr;
	uint32_t record_bytes = 0;
};

TEST_F(WakeTest, WithoutAWatermarkPollNeverSleepsAndNothingIsAsked)
{
	uint64_t kicks = sim::waker_kicks();
	EXPECT_EQ(poll(), KP_POLL_DEFAULT);
	calls(100);
	EXPECT_EQ(poll(), KP_POLL_DEFAULT);
	EXPECT_EQ(sim::waker_kicks(), kicks);
	bool ready[4];
	kp_devfile *files[] = {reader.file(0), reader.file(1)};
	// Both files count as ready although CPU 1's ring got no records: without a watermark the fill
	// level plays no part.
	EXPECT_EQ(sim::poll_devices(files, 2, 60000, ready), 2) << "readable at once, as a file without poll";
}

TEST_F(WakeTest, WatermarkValuesAndTheReset)
{
	EXPECT_EQ(reader.ioctl(PPM_IOCTL_SET_WAKE_WATERMARK, reader.dim()), -KP_EINVAL);
	// The low 32 bits of this value are zero, so cutting it before the range check would turn it
	// into the accepted value 0.
	EXPECT_EQ(reader.ioctl(PPM_IOCTL_SET_WAKE_WATERMARK, 1ul << 40), -KP_EINVAL);
	EXPECT_EQ(poll(), KP_POLL_DEFAULT) << "a refused value sets nothing";
	ASSERT_EQ(reader.ioctl(PPM_IOCTL_SET_WAKE_WATERMARK, reader.dim() - 1), 0);
	EXPECT_EQ(poll(), 0u);
	ASSERT_EQ(reader.ioctl(PPM_IOCTL_SET_WAKE_WATERMARK, 0), 0);
	EXPECT_EQ(poll(), KP_POLL_DEFAULT);
	// Every open starts the settings afresh.
	ASSERT_EQ(reader.ioctl(PPM_IOCTL_SET_WAKE_WATERMARK, 100), 0);
	// Reopening device 3 alone clears the watermark seen through CPU 0, so the setting is shared
	// by the reader's devices.
	ASSERT_EQ(reader.close(3), 0);
	ASSERT_EQ(reader.open(3), 0);
	EXPECT_EQ(poll(), KP_POLL_DEFAULT);
}

TEST_F(WakeTest, OneWakeUpIsAskedOnceTheRingHoldsTheWatermarkUntilTheNextPoll)
{
	const uint32_t watermark = 10 * record_bytes;
	ASSERT_EQ(reader.ioctl(PPM_IOCTL_SET_WAKE_WATERMARK, watermark), 0);
	uint64_t kicks = sim::waker_kicks();
	EXPECT_EQ(poll(), 0u);
	calls(9);
	ASSERT_LT(used(), watermark);
	EXPECT_EQ(poll(), 0u);
	EXPECT_EQ(sim::waker_kicks(), kicks) << "below the watermark";
	// The tenth record brings the ring to 10 * record_bytes, so just reaching the watermark is
	// enough.
	calls(1);
	ASSERT_GE(used(), watermark);
	EXPECT_EQ(sim::waker_kicks(), kicks + 1);
	calls(20);
	EXPECT_EQ(sim::waker_kicks(), kicks + 1) << "one wake-up until the reader polls";
	EXPECT_EQ(poll(), KP_POLL_READABLE);
	EXPECT_EQ(poll(1), 0u) << "another CPU's ring is empty";
	calls(1);
	EXPECT_EQ(sim::waker_kicks(), kicks + 2) << "asked again after the poll";
	// Consumed: below the watermark again, nothing is asked.
	reader.consume(0);
	EXPECT_EQ(poll(), 0u);
	calls(1);
	EXPECT_EQ(sim::waker_kicks(), kicks + 2);
}

TEST_F(WakeTest, ConcurrentPollerSleepsUntilATaskFillsTheRing)
{
	const uint32_t watermark = 50 * record_bytes;
	ASSERT_EQ(reader.ioctl(PPM_IOCTL_SET_WAKE_WATERMARK, watermark), 0);
	bool ready[4] = {};
	kp_devfile *files[] = {reader.file(0), reader.file(1), reader.file(2), reader.file(3)};
	auto t0 = std::chrono::steady_clock::now();
	EXPECT_EQ(sim::poll_devices(files, 4, 50, ready), 0);
	EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50)) << "slept to its timeout";

	std::thread task([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		kp_task *t = sim::make_task(2000);
		sim::set_current(t);
		sim::set_cpu(2);
		// 60 records pass the mark of 50 on CPU 2 only, hence one ready file. If they are written
		// before the main thread polls, the ring is already full enough and the result is the
		// same.
		for (int i = 0; i < 60; i++)
			sim::syscall(NR_GETPID, {}, 2000);
	});
	t0 = std::chrono::steady_clock::now();
	EXPECT_EQ(sim::poll_devices(files, 4, 60000, ready), 1);
	EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30)) << "woken, not timed out";
	// The wake-up can come while the task is still writing its last records, so used(2) is read
	// after the join.
	task.join();
	EXPECT_TRUE(ready[2]);
	EXPECT_FALSE(ready[0] || ready[1] || ready[3]);
	EXPECT_GE(used(2), watermark);
}

} // namespace
} // namespace ovrel::test
