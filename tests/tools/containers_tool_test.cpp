// The container of a process in the tool's output: a column of the lines,
// a JSON field, the --container filter and a column of -S's processes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sim/process.h"
#include "platform/sim/tracepoints.h"
#include "support/tool_fixture.h"

namespace ovrel::test {
namespace {

constexpr long NR_EXECVE = 59;
constexpr long NR_GETUID = 102;
// The output shows the first 12 digits, 3f1b2c4d5e6f; the filter is tried with that short form and
// with the whole id.
const std::string ID = "3f1b2c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f809";

class ToolContainersTest : public tool_test {
protected:
	// 2000 execs cat inside a docker container and calls getuid; 3000 on
	// the host calls getuid.
	void workload()
	{
		static kp_binprm prog{"/bin/cat"};
		kp_task *inside = task(2000, "sh");
		kp_task *host = task(3000, "other");
		inside->mm->write(0x60000, "cat", 4);
		// The argument range must cover what was just written: "cat" and its NUL, 4 bytes from
		// 0x60000 up to 0x60004.
		sim::describe(inside).mm.arg_start = 0x60000;
		sim::describe(inside).mm.arg_end = 0x60004;
		const std::string path = "/system.slice/docker-" + ID + ".scope";
		sim::describe(inside).cgroups = {{"cpuset", path}, {"cpu", path}}; // controllers in the kernel's order
		step(inside, 0, [&] {
			// The name changes before the exec tracepoint fires inside the call, so from here on
			// the task is cat, as the expected lines have it, and no longer sh.
			std::strncpy(sim::describe(inside).comm, "cat", 15);
			sim::syscall(NR_EXECVE, {0x30000, 0, 0}, 0, [&] { sim::fire_sched_process_exec(inside, 2000, &prog); });
		});
		step(inside, 0, [&] { call(NR_GETUID, {}, {}, 0); });
		// A different uid, 1000 against 0 in the container, tells the two getuid lines apart.
		step(host, 1, [&] { call(NR_GETUID, {}, {}, 1000); });
	}
	tool_run capture(std::vector<std::string> extra)
	{
		std::vector<std::string> args = {"-s", "getuid,execve", "--duration", "0"};
		args.insert(args.end(), extra.begin(), extra.end());
		return run(tool::run_capture, args, [this] { workload(); });
	}
};

TEST_F(ToolContainersTest, LinesJsonFilterAndSummaryShowTheContainer)
{
	tool_run r = capture({});
	ASSERT_EQ(r.rc, 0) << r.err;
	EXPECT_NE(r.out.find("cat(2000/2000) [3f1b2c4d5e6f] < getuid uid=0\n"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("other(3000/3000) < getuid uid=1000\n"), std::string::npos) << "the host: no column";

	tool_run j = capture({"--json"});
	EXPECT_NE(j.out.find("\"comm\":\"cat\",\"container\":\"3f1b2c4d5e6f\",\"dir\""), std::string::npos) << j.out;
	// For a host process the JSON key is absent, not null or empty.
	EXPECT_EQ(j.out.find("\"comm\":\"other\",\"container\""), std::string::npos) << j.out;

	for (const std::string &id : {std::string("3f1b2c4d5e6f"), ID}) {
		tool_run f = capture({"--container", id});
		ASSERT_EQ(f.rc, 0) << f.err;
		EXPECT_NE(f.out.find("[3f1b2c4d5e6f] < getuid uid=0"), std::string::npos) << f.out;
		EXPECT_EQ(f.out.find("other("), std::string::npos) << f.out;
	}
	// An id that belongs to neither process hides both getuid lines, so a process without a
	// container does not pass the filter.
	EXPECT_EQ(capture({"--container", "0000000000aa"}).out.find("getuid"), std::string::npos);

	tool_run s = capture({"-S"});
	ASSERT_EQ(s.rc, 0) << s.err;
	EXPECT_NE(s.out.find("pid       comm              container         events"), std::string::npos) << s.out;
	EXPECT_NE(s.out.find("2000      cat               3f1b2c4d5e6f  "), std::string::npos) << s.out;
	// The summary has fixed columns, so a host process gets a dash here, where the event lines
	// drop the column.
	EXPECT_NE(s.out.find("3000      other             -             "), std::string::npos) << s.out;
}

} // namespace
} // namespace ovrel::test
