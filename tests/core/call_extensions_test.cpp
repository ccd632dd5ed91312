// The two per-consumer extensions of the system-call records: a call the
// catalogue records with the generic exit recorded with its number, raw
// arguments and result (PPM_IOCTL_SET_SYSCALL_RESULTS), and an enter
// record of every selected call (PPM_IOCTL_SET_SYSCALL_ENTERS). Off at
// every open; a consumer that does not ask sees exactly the catalogue's
// records, whatever another consumer asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "core/consumer.h"
#include "core/tracepoints.h"
#include "platform/sim/tracepoints.h"
#include "schema/extension_events.h"
#include "support/capture_fixture.h"

namespace ovrel::test {
namespace {

constexpr long NR_WAIT4 = 61;
constexpr long NR_GETUID = 102;
constexpr long NR_OPENAT = 257;
constexpr long IA32_WAIT4 = 114;
constexpr int64_t ECHILD_RES = -10;
constexpr uint64_t k_path = 0x1000;

class CallExtensionsTest : public capture_test {
protected:
	// The reader opens and maps CPU 0's device and selects the two system
	// tracepoints and `calls`.
	static void start(sim_reader &r, std::initializer_list<long> calls)
	{
		ASSERT_EQ(r.open_all(), 0);
		ASSERT_EQ(r.map_all(), 0);
		ASSERT_EQ(r.ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_SYS_ENTER), 0);
		ASSERT_EQ(r.ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_SYS_EXIT), 0);
		for (long nr : calls)
			ASSERT_EQ(r.ioctl(PPM_IOCTL_ENABLE_SYSCALL, uint64_t(nr)), 0);
	}

	// Runs `work` as task 1234 on CPU 1 (another thread, as a traced task
	// is), then hands back what CPU 1's ring holds.
	template <typename F> std::vector<record_view> run(sim_reader &r, F work, bool compat = false)
	{
		std::thread t([&] {
			kp_task *task = sim::make_task(1234, 0, compat);
			sim::set_current(task);
			sim::set_cpu(1);
			task->mm->write_string(k_path, "/etc/passwd");
			work();
		});
		t.join();
		return r.consume(1);
	}

	static void expect_raw_exit(const record_view &v, int64_t res, uint16_t nr, std::vector<uint64_t> args)
	{
		ASSERT_EQ(v.hdr.type, PPME_SYSCALL_RAW_X);
		ASSERT_EQ(v.params.size(), 8u);
		EXPECT_EQ(v.params[0].size(), 8u);
		EXPECT_EQ(int64_t(v.u64(0)), res);
		ASSERT_EQ(v.params[1].size(), 2u);
		uint16_t got_nr;
		std::memcpy(&got_nr, v.params[1].data(), 2);
		EXPECT_EQ(got_nr, nr);
		args.resize(6, 0);
		for (size_t i = 0; i < 6; i++)
			EXPECT_EQ(v.u64(2 + i), args[i]) << "a" << i;
	}
};

TEST_F(CallExtensionsTest, ResultsAreOffUntilAskedAndOffAgainAtTheNextOpen)
{
	sim_reader r;
	start(r, {NR_WAIT4, NR_GETUID});
	auto work = [] {
		sim::syscall(NR_WAIT4, {uint64_t(-1), 0, 1, 0}, ECHILD_RES);
		sim::syscall(NR_GETUID, {}, 1000);
	};

	std::vector<record_view> before = run(r, work);
	ASSERT_EQ(before.size(), 2u);
	EXPECT_EQ(before[0].hdr.type, PPME_GENERIC_X) << "the catalogue's record";
	EXPECT_EQ(before[1].hdr.type, 203);

	ASSERT_EQ(r.ioctl(PPM_IOCTL_SET_SYSCALL_RESULTS, 2), -KP_EINVAL);
	ASSERT_EQ(r.ioctl(PPM_IOCTL_SET_SYSCALL_RESULTS, 1), 0);
	std::vector<record_view> on = run(r, work);
	ASSERT_EQ(on.size(), 2u);
	expect_raw_exit(on[0], ECHILD_RES, NR_WAIT4, {uint64_t(-1), 0, 1, 0});
	EXPECT_EQ(on[0].hdr.tid, 1234u);
	EXPECT_EQ(on[1].hdr.type, 203) << "a call with an event of its own keeps it";

	ASSERT_EQ(r.ioctl(PPM_IOCTL_SET_SYSCALL_RESULTS, 0), 0);
	std::vector<record_view> off = run(r, work);
	ASSERT_EQ(off.size(), 2u);
	EXPECT_EQ(off[0].hdr.type, PPME_GENERIC_X);

	// A device opened again starts from the defaults.
	ASSERT_EQ(r.ioctl(PPM_IOCTL_SET_SYSCALL_RESULTS, 1), 0);
	r.close_all();
	start(r, {NR_WAIT4});
	std::vector<record_view> reopened = run(r, work);
	ASSERT_EQ(reopened.size(), 1u);
	EXPECT_EQ(reopened[0].hdr.type, PPME_GENERIC_X);
}

TEST_F(CallExtensionsTest, ResultsKeepTheConsumersOtherSettings)
{
	sim_reader r;
	start(r, {NR_WAIT4});
	ASSERT_EQ(r.ioctl(PPM_IOCTL_SET_SYSCALL_RESULTS, 1), 0);
	auto work = [] {
		sim::syscall(NR_WAIT4, {uint64_t(-1), 0, 1, 0}, ECHILD_RES);
		sim::syscall(NR_WAIT4, {42, 0, 0, 0}, 42);
	};
	// Failed calls skipped: only the second.
	ASSERT_EQ(r.ioctl(PPM_IOCTL_ENABLE_SKIP_FAILED), 0);
	std::vector<record_view> skipped = run(r, work);
	ASSERT_EQ(skipped.size(), 1u);
	expect_raw_exit(skipped[0], 42, NR_WAIT4, {42});
	ASSERT_EQ(r.ioctl(PPM_IOCTL_DISABLE_SKIP_FAILED), 0);

	// Dropping mode drops the generic exits, these with them.
	ASSERT_EQ(r.ioctl(PPM_IOCTL_ENABLE_DROPPING_MODE, 1), 0);
	EXPECT_TRUE(run(r, work).empty());
	ASSERT_EQ(r.ioctl(PPM_IOCTL_DISABLE_DROPPING_MODE), 0);

	// A call the consumer does not select is not recorded.
	ASSERT_EQ(r.ioctl(PPM_IOCTL_DISABLE_SYSCALL, NR_WAIT4), 0);
	EXPECT_TRUE(run(r, work).empty());
}

TEST_F(CallExtensionsTest, A32BitTasksCallCarriesItsNativeNumberAndItsOwnArguments)
{
	sim_reader r;
	start(r, {NR_WAIT4});
	ASSERT_EQ(r.ioctl(PPM_IOCTL_SET_SYSCALL_RESULTS, 1), 0);
	ASSERT_EQ(r.ioctl(PPM_IOCTL_SET_SYSCALL_ENTERS, 1), 0);
	std::vector<record_view> recs =
		run(r, [] { sim::syscall(IA32_WAIT4, {0xffffffffu, 0x8000, 1, 0}, ECHILD_RES); }, true);
	ASSERT_EQ(recs.size(), 2u);
	ASSERT_EQ(recs[0].hdr.type, PPME_SYSCALL_RAW_E);
	ASSERT_EQ(recs[0].params.size(), 7u);
	uint16_t nr;
	std::memcpy(&nr, recs[0].params[0].data(), 2);
	EXPECT_EQ(nr, NR_WAIT4);
	EXPECT_EQ(recs[0].u64(1), 0xffffffffu) << "a 32-bit register as the task passed it";
	expect_raw_exit(recs[1], ECHILD_RES, NR_WAIT4, {0xffffffffu, 0x8000, 1, 0});
}

TEST_F(CallExtensionsTest, EntersComeForEverySelectedCallBeforeTheCataloguesEnter)
{
	sim_reader r;
	start(r, {NR_WAIT4, NR_OPENAT});
	EXPECT_EQ(g_syscall_enters_wanted, 0u);
	ASSERT_EQ(r.ioctl(PPM_IOCTL_SET_SYSCALL_ENTERS, 3), -KP_EINVAL);
	ASSERT_EQ(r.ioctl(PPM_IOCTL_SET_SYSCALL_ENTERS, 1), 0);
	EXPECT_EQ(g_syscall_enters_wanted, 1u);
	std::vector<record_view> recs = run(r, [] {
		sim::syscall(NR_OPENAT, {uint64_t(-100), k_path, 0, 0}, 3);
		sim::advance_time(1000);
		sim::syscall(NR_WAIT4, {uint64_t(-1), 0, 1, 0}, ECHILD_RES);
		sim::syscall(NR_GETUID, {}, 1000); // not selected
	});
	ASSERT_EQ(recs.size(), 5u);
	EXPECT_EQ(recs[0].hdr.type, PPME_SYSCALL_RAW_E);
	EXPECT_EQ(recs[0].u64(1), uint64_t(-100));
	EXPECT_EQ(recs[0].u64(2), k_path);
	EXPECT_EQ(recs[1].hdr.type, 306) << "the catalogue's enter";
	EXPECT_EQ(recs[1].hdr.timestamp, recs[0].hdr.timestamp) << "one call, one time";
	EXPECT_EQ(recs[2].hdr.type, 307);
	EXPECT_EQ(recs[3].hdr.type, PPME_SYSCALL_RAW_E);
	EXPECT_EQ(recs[4].hdr.type, PPME_GENERIC_X) << "results not asked for";

	ASSERT_EQ(r.ioctl(PPM_IOCTL_SET_SYSCALL_ENTERS, 0), 0);
	EXPECT_EQ(g_syscall_enters_wanted, 0u);
	std::vector<record_view> off = run(r, [] { sim::syscall(NR_WAIT4, {uint64_t(-1), 0, 1, 0}, ECHILD_RES); });
	ASSERT_EQ(off.size(), 1u);
	EXPECT_EQ(off[0].hdr.type, PPME_GENERIC_X);

	ASSERT_EQ(r.ioctl(PPM_IOCTL_SET_SYSCALL_ENTERS, 1), 0);
	r.close_all();
	EXPECT_EQ(g_syscall_enters_wanted, 0u) << "the last consumer that wanted them left";
}

TEST_F(CallExtensionsTest, AConsumerThatDoesNotAskSeesTheCataloguesRecordsOnly)
{
	sim_reader asking, plain;
	std::vector<record_view> seen_asking, seen_plain;
	kp_task *other_reader = sim::make_task(200);
	std::thread a([&] {
		sim::set_current(other_reader);
		start(asking, {NR_WAIT4, NR_OPENAT});
		ASSERT_EQ(asking.ioctl(PPM_IOCTL_SET_SYSCALL_RESULTS, 1), 0);
		ASSERT_EQ(asking.ioctl(PPM_IOCTL_SET_SYSCALL_ENTERS, 1), 0);
	});
	a.join();
	start(plain, {NR_WAIT4, NR_OPENAT});
	std::thread t([&] {
		kp_task *task = sim::make_task(1234);
		sim::set_current(task);
		sim::set_cpu(1);
		task->mm->write_string(k_path, "/etc/passwd");
		sim::syscall(NR_OPENAT, {uint64_t(-100), k_path, 0, 0}, 3);
		sim::syscall(NR_WAIT4, {uint64_t(-1), 0, 1, 0}, ECHILD_RES);
	});
	t.join();
	seen_plain = plain.consume(1);
	std::thread b([&] {
		sim::set_current(other_reader);
		seen_asking = asking.consume(1);
		asking.close_all();
	});
	b.join();
	ASSERT_EQ(seen_plain.size(), 3u);
	EXPECT_EQ(seen_plain[0].hdr.type, 306);
	EXPECT_EQ(seen_plain[1].hdr.type, 307);
	EXPECT_EQ(seen_plain[2].hdr.type, PPME_GENERIC_X);
	ASSERT_EQ(seen_asking.size(), 5u);
	EXPECT_EQ(seen_asking[0].hdr.type, PPME_SYSCALL_RAW_E);
	EXPECT_EQ(seen_asking[4].hdr.type, PPME_SYSCALL_RAW_X);
}

} // namespace
} // namespace ovrel::test
