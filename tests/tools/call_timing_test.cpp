// ovrel capture and read with the call extensions: every call's result
// and arguments (on by default), durations and unfinished calls (-T), and
// the summary's errors and times of calls the catalogue records only
// generically.
#include <gtest/gtest.h>

#include "platform/sim/tracepoints.h"
#include "support/tool_fixture.h"

namespace ovrel::test {
namespace {

constexpr long NR_READ = 0;
constexpr long NR_WAIT4 = 61;

class ToolCallsTest : public tool_test {
protected:
	// worker(1234) waits 1.5 ms in a wait4 that fails with ECHILD; its
	// thread 1235 enters a read that has not returned when the capture
	// ends.
	void workload()
	{
		kp_task *w = task(1234, "worker");
		kp_task *blocked = task(1235, "worker", 1234);
		step(w, 0, [] { sim::syscall(NR_WAIT4, {uint64_t(-1), 0, 1, 0}, -10, [] { sim::advance_time(1500000); }); });
		step(blocked, 1, [] {
			kp_regs regs = {};
			regs.orig_ax = NR_READ;
			regs.di = 3;
			sim::fire_sys_enter(&regs, NR_READ);
		});
	}
	tool_run capture(std::vector<std::string> extra)
	{
		std::vector<std::string> args = {"-s", "wait4,read", "--duration", "0"};
		args.insert(args.end(), extra.begin(), extra.end());
		return run(tool::run_capture, args, [this] { workload(); });
	}
};

// The text after "cpuN comm(pid/tid) " of each line.
std::vector<std::string> tails(const std::string &out)
{
	std::vector<std::string> v;
	size_t start = 0;
	while (start < out.size()) {
		size_t end = out.find('\n', start);
		std::string l = out.substr(start, end - start);
		size_t at = l.find(") ");
		v.push_back(at == std::string::npos ? l : l.substr(at + 2));
		start = end == std::string::npos ? out.size() : end + 1;
	}
	return v;
}

TEST_F(ToolCallsTest, DurationsEndEachExitAndUnfinishedCallsComeLast)
{
	tool_run r = capture({"-T"});
	ASSERT_EQ(r.rc, 0) << r.err;
	// In time order: the read starts while wait4 waits.
	const std::vector<std::string> want = {
		"> wait4 pid=-1 status=NULL options=WNOHANG rusage=NULL",
		"> read a0=0x3 a1=0x0 a2=0x0 a3=0x0 a4=0x0 a5=0x0",
		"< wait4 res=-10(ECHILD) pid=-1 status=NULL options=WNOHANG rusage=NULL <0.001500>",
		"read <unfinished ...>",
	};
	EXPECT_EQ(tails(r.out), want) << r.out;
	EXPECT_NE(r.out.find("worker(1234/1235) read <unfinished ...>"), std::string::npos) << r.out;

	tool_run j = capture({"-T", "--json"});
	ASSERT_EQ(j.rc, 0) << j.err;
	EXPECT_NE(j.out.find("\"error\":\"ECHILD\""), std::string::npos) << j.out;
	EXPECT_NE(j.out.find(",\"duration_ns\":1500000}\n"), std::string::npos) << j.out;
	EXPECT_NE(j.out.find("{\"unfinished\":{\"ts\":"), std::string::npos) << j.out;
	EXPECT_NE(j.out.find("\"tid\":1235,\"comm\":\"worker\",\"syscall\":\"read\"}}\n"), std::string::npos) << j.out;

	// Saved and read back with -T: the same durations.
	tool_run w = capture({"-T", "-q", "-w", path});
	ASSERT_EQ(w.rc, 0) << w.err;
	tool_run back = run(tool::run_read, {"-T", path});
	ASSERT_EQ(back.rc, 0) << back.err;
	EXPECT_EQ(tails(back.out), want) << back.out;
}

TEST_F(ToolCallsTest, WithoutDurationsNoEnterIsAskedFor)
{
	tool_run r = capture({});
	ASSERT_EQ(r.rc, 0) << r.err;
	EXPECT_EQ(tails(r.out),
		  (std::vector<std::string>{"< wait4 res=-10(ECHILD) pid=-1 status=NULL options=WNOHANG rusage=NULL"}))
		<< r.out;

	tool_run plain = capture({"--no-raw-calls"});
	ASSERT_EQ(plain.rc, 0) << plain.err;
	EXPECT_EQ(tails(plain.out), (std::vector<std::string>{"< syscall ID=69 nativeID=61(wait4)"})) << plain.out;
}

TEST_F(ToolCallsTest, SummaryCountsTheErrorsAndTimesOfEveryCall)
{
	tool_run r = capture({"-S"});
	ASSERT_EQ(r.rc, 0) << r.err;
	EXPECT_NE(r.out.find("wait4                        1       1      1500.000    1500.000  ECHILD:1\n"), std::string::npos)
		<< r.out;
	EXPECT_NE(r.out.find("read                         1       0             -           -\n"), std::string::npos)
		<< r.out;
}

} // namespace
} // namespace ovrel::test
