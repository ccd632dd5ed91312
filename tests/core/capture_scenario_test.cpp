// The capture path from end to end through the simulated kernel's devices:
// a reader thread opens every CPU's device, maps the rings, selects
// tracepoints and calls; tasks run on their CPUs; the reader consumes the
// records by following head and advancing tail.
//
// The openat events are written by the test fillers below, which stand in
// for the open-family fillers: they copy the call's arguments as they are
// (no flag conversion, no device or inode), so these tests check the
// capture path (routing, framing, rings, mappings, consumption) and not
// the parameter encoding of those events. getuid's exit goes through its
// own table-driven filler.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/consumer.h"
#include "core/recording.h"
#include "core/tracepoints.h"
#include "platform/sim/devices.h"
#include "platform/sim/tracepoints.h"
#include "support/capture_fixture.h"

namespace ovrel::test {
namespace {

constexpr long NR_GETPID = 39;
constexpr long NR_GETUID = 102;
constexpr long NR_OPENAT = 257;
constexpr uint64_t AT_FDCWD = uint64_t(-100);
constexpr uint64_t k_path = 0x1000;

// The NUL-terminated user string at `addr`, copied into the ring's
// scratch page; its length with the NUL, or 0 when unreadable.
uint16_t user_string(filler_args *a, uint64_t addr)
{
	for (uint16_t i = 0; i < PAGE_SIZE; i++) {
		if (kp_copy_from_user(a->str_storage + i, addr + i, 1) != 0)
			return 0;
		if (a->str_storage[i] == 0)
			return uint16_t(i + 1);
	}
	return 0;
}

int openat_params(filler_args *a)
{
	uint16_t len = user_string(a, a->args[1]);
	if (len == 0)
		return FILLER_BAD_USER_MEMORY;
	int r = put_value<int64_t>(a, int64_t(int32_t(a->args[0])));
	if (!r)
		r = put_param(a, a->str_storage, len);
	if (!r)
		r = put_value<uint32_t>(a, uint32_t(a->args[2]));
	if (!r)
		r = put_value<uint32_t>(a, uint32_t(a->args[3]));
	return r;
}

int test_openat_e(filler_args *a) { return openat_params(a); }

int test_openat_x(filler_args *a)
{
	int r = put_value<int64_t>(a, kp_regs_return_value(a->regs));
	if (!r)
		r = openat_params(a);
	if (!r)
		r = put_value<uint32_t>(a, 0);
	if (!r)
		r = put_value<uint64_t>(a, 0);
	return r;
}

class CaptureScenarioTest : public capture_test {
protected:
	void SetUp() override
	{
		capture_test::SetUp();
		std::memcpy(table, g_ppm_events, sizeof(table));
		table[306].filler = test_openat_e;
		table[307].filler = test_openat_x;
		g_filler_table = table;
	}

public:
	// Opens and maps every CPU, then selects what the tests capture.
	static void start_capture(sim_reader &r)
	{
		ASSERT_EQ(r.open_all(), 0);
		ASSERT_EQ(r.map_all(), 0);
		ASSERT_EQ(r.ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_SYS_ENTER), 0);
		ASSERT_EQ(r.ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_SYS_EXIT), 0);
		ASSERT_EQ(r.ioctl(PPM_IOCTL_ENABLE_SYSCALL, NR_OPENAT), 0);
	}

protected:
	filler_entry table[EVENT_COUNT];
};

std::string text(const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); }

TEST_F(CaptureScenarioTest, AReaderThreadSeesTheRecordsOfATasksOpenat)
{
	std::latch ready(1), done(1);
	std::vector<std::vector<record_view>> rings(4);
	ring_info seen[4] = {};
	std::thread reader([&] {
		sim::set_current(reader_task);
		sim_reader r;
		start_capture(r);
		EXPECT_EQ(r.ioctl(PPM_IOCTL_ENABLE_SYSCALL, NR_GETUID), 0);
		ready.count_down();
		done.wait();
		for (unsigned int cpu = 0; cpu < 4; cpu++) {
			rings[cpu] = r.consume(cpu);
			std::memcpy(&seen[cpu], r.info(cpu), sizeof(ring_info));
		}
		EXPECT_EQ(r.consume(2).size(), 0u) << "tail was advanced past what was read";
		r.close_all();
	});
	std::thread task([&] {
		ready.wait();
		kp_task *t = sim::make_task(1234);
		sim::set_current(t);
		sim::set_cpu(2);
		t->mm->write_string(k_path, "/etc/passwd");
		sim::syscall(NR_OPENAT, {AT_FDCWD, k_path, 0x80000, 0644}, 3);
		sim::syscall(NR_GETUID, {}, 1000);
		sim::syscall(NR_GETPID, {}, 1234); // not selected
		done.count_down();
	});
	task.join();
	reader.join();

	for (unsigned int cpu : {0u, 1u, 3u})
		EXPECT_TRUE(rings[cpu].empty()) << cpu;
	const auto &recs = rings[2];
	ASSERT_EQ(recs.size(), 3u);
	for (const auto &rec : recs) {
		EXPECT_EQ(rec.hdr.tid, 1234u);
		EXPECT_EQ(rec.hdr.timestamp, sim::now());
	}
	EXPECT_EQ(recs[0].hdr.type, 306);
	ASSERT_EQ(recs[0].params.size(), 4u);
	EXPECT_EQ(int64_t(recs[0].u64(0)), -100);
	EXPECT_EQ(text(recs[0].params[1]), std::string("/etc/passwd", 12));
	EXPECT_EQ(recs[0].u32(2), 0x80000u);
	EXPECT_EQ(recs[0].u32(3), 0644u);

	EXPECT_EQ(recs[1].hdr.type, 307);
	ASSERT_EQ(recs[1].params.size(), 7u);
	EXPECT_EQ(recs[1].u64(0), 3u) << "the new descriptor";
	EXPECT_EQ(text(recs[1].params[2]), std::string("/etc/passwd", 12));

	EXPECT_EQ(recs[2].hdr.type, 203) << "getuid exit";
	ASSERT_EQ(recs[2].params.size(), 1u);
	EXPECT_EQ(recs[2].params[0].size(), 4u);
	EXPECT_EQ(recs[2].u32(0), 1000u);

	// The header page the reader mapped counted the three recordings.
	EXPECT_EQ(seen[2].ev, 3u);
	EXPECT_EQ(seen[2].dr_buf, 0u);
	EXPECT_EQ(seen[2].head, seen[2].tail);

	// The last release detached everything.
	EXPECT_EQ(find_consumer(reader_task), nullptr);
	EXPECT_EQ(sim::tracepoint_probe_count("sys_enter"), 0u);
	EXPECT_EQ(sim::tracepoint_probe_count("sys_exit"), 0u);
	EXPECT_EQ(g_tracepoints_attached, 0u);
}

TEST_F(CaptureScenarioTest, RecordsThatWrapAreReadWholeThroughTheSecondCopy)
{
	sim_reader r;
	start_capture(r);
	kp_task *t = sim::make_task(1234);
	std::string path(200, 'p');
	t->mm->write_string(k_path, path);
	const uint64_t dim = r.dim();
	uint64_t consumed = 0, wrapped = 0;
	// Many rounds of a few records: head passes the end of the ring several
	// times, each time with a record split across the end.
	for (int round = 0; round < 100; round++) {
		sim::set_current(t);
		uint32_t before = r.info(0)->head;
		for (int i = 0; i < 3; i++)
			sim::syscall(NR_OPENAT, {AT_FDCWD, k_path, 0, uint64_t(round * 3 + i)}, 3);
		sim::set_current(reader_task);
		uint32_t pos = before;
		for (const auto &rec : r.consume(0)) {
			ASSERT_EQ(text(rec.params[rec.hdr.type == 306 ? 1 : 2]), path + '\0');
			if (pos + rec.hdr.length > dim)
				wrapped++;
			pos = uint32_t((pos + rec.hdr.length) % dim);
			consumed++;
		}
	}
	EXPECT_EQ(consumed, 600u);
	EXPECT_GE(wrapped, 5u);
	EXPECT_EQ(r.info(0)->dr_buf, 0u);
}

// Tasks on three CPUs record while the reader consumes; with `churn`, a
// second reader's consumer is linked and unlinked again and again while
// the probes walk the consumer list.
void record_on_three_cpus_while_consuming(kp_task *reader_task, bool churn)
{
	constexpr unsigned int tasks = 3;
	constexpr uint64_t calls = 2000;
	std::latch ready(1);
	std::atomic<unsigned int> finished{0};
	std::atomic<bool> stop_churn{false};
	uint64_t received[tasks + 1] = {};
	ring_info final_info[tasks + 1] = {};

	std::thread reader([&] {
		sim::set_current(reader_task);
		sim_reader r;
		CaptureScenarioTest::start_capture(r);
		ready.count_down();
		// (call number, enter before exit) only ever grows on a CPU.
		uint64_t last[tasks + 1] = {};
		auto drain = [&](unsigned int cpu) {
			for (const auto &rec : r.consume(cpu)) {
				ASSERT_TRUE(rec.hdr.type == 306 || rec.hdr.type == 307) << rec.hdr.type;
				ASSERT_EQ(rec.hdr.tid, 1000u + cpu);
				uint64_t seq = rec.hdr.type == 306 ? rec.u32(3) : rec.u32(4);
				uint64_t order = seq * 2 + (rec.hdr.type == 307) + 1;
				ASSERT_GT(order, last[cpu]) << "cpu " << cpu;
				ASSERT_LT(seq, calls);
				last[cpu] = order;
				received[cpu]++;
			}
		};
		while (finished.load() < tasks)
			for (unsigned int cpu = 1; cpu <= tasks; cpu++)
				drain(cpu);
		for (unsigned int cpu = 1; cpu <= tasks; cpu++) {
			drain(cpu);
			std::memcpy(&final_info[cpu], r.info(cpu), sizeof(ring_info));
		}
		EXPECT_TRUE(r.consume(0).empty());
		r.close_all();
	});

	std::vector<std::thread> workers;
	for (unsigned int cpu = 1; cpu <= tasks; cpu++) {
		kp_task *t = sim::make_task(int32_t(1000 + cpu));
		t->mm->write_string(k_path, "/var/log/app-" + std::to_string(cpu));
		workers.emplace_back([&, t, cpu] {
			ready.wait();
			sim::set_current(t);
			sim::set_cpu(cpu);
			for (uint64_t i = 0; i < calls; i++)
				sim::syscall(NR_OPENAT, {AT_FDCWD, k_path, 0, i}, 3);
			finished++;
		});
	}
	std::thread other;
	if (churn) {
		kp_task *t = sim::make_task(2000);
		other = std::thread([&, t] {
			ready.wait();
			sim::set_current(t);
			while (!stop_churn.load()) {
				sim_reader r2;
				ASSERT_EQ(r2.open(0), 0);
				ASSERT_EQ(r2.close(0), 0);
			}
		});
	}
	for (auto &w : workers)
		w.join();
	stop_churn = true;
	if (other.joinable())
		other.join();
	reader.join();

	for (unsigned int cpu = 1; cpu <= tasks; cpu++) {
		SCOPED_TRACE(cpu);
		EXPECT_EQ(final_info[cpu].ev, 2 * calls) << "every recording got past the guard";
		EXPECT_EQ(received[cpu] + final_info[cpu].dr_buf, 2 * calls) << "each record read or counted as lost";
		EXPECT_GT(received[cpu], 0u);
		EXPECT_EQ(final_info[cpu].pr, 0u) << "one writer per ring";
	}
}

// Also run under ThreadSanitizer (the test names with "Concurrent").
TEST_F(CaptureScenarioTest, ConcurrentReaderConsumesWhileTasksRecordOnSeveralCpus)
{
	record_on_three_cpus_while_consuming(reader_task, false);
}

// Not yet in the ThreadSanitizer set: destroying a consumer writes its
// tracepoint set while probes on other CPUs read it without atomics.
TEST_F(CaptureScenarioTest, ConcurrentConsumersComeAndGoWhileTasksRecord)
{
	record_on_three_cpus_while_consuming(reader_task, true);
}

} // namespace
} // namespace ovrel::test
