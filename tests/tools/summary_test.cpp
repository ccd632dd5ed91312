// What `ovrel read` makes of a saved capture besides the event lines: the
// summary tables, the trace-event timeline, and JSON that the published
// schema accepts.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/sim/tracepoints.h"
#include "support/tool_fixture.h"

namespace ovrel::test {
namespace {

class ToolOutputTest : public tool_test {
protected:
	std::string saved(const std::string &name, const std::string &text)
	{
		std::string p = path + "." + name;
		std::ofstream(p) << text;
		files.push_back(p);
		return p;
	}
	void TearDown() override
	{
		for (const std::string &f : files)
			unlink(f.c_str());
		tool_test::TearDown();
	}
	std::vector<std::string> files;
};

TEST_F(ToolOutputTest, SummaryCountsCallsErrorsTimesAndBytes)
{
	capture_scenario();
	tool_run r = run(tool::run_read, {"--summary", path});
	EXPECT_EQ(r.rc, 0) << r.err;
	EXPECT_EQ(r.out,
		  "syscall                  calls  errors      total_us      avg_us  errors by name\n"
		  "getuid                       2       0             -           -\n"
		  "openat                       2       1         7.000       3.500  ENOENT:1\n"
		  "read                         1       0             -           -\n"
		  "write                        1       0             -           -\n"
		  "total                        6       1         7.000\n"
		  "\n"
		  "pid       comm                  events    bytes_read  bytes_written\n"
		  "1234      worker                     7             6              3\n"
		  "1300      sleeper                    5             0              0\n"
		  "\n"
		  "events 12, lost 0\n");

	// The filters choose what is summed.
	r = run(tool::run_read, {"-S", "--json", "-c", "sleeper", path});
	EXPECT_EQ(r.out, "{\"summary\":{\"events\":5,\"lost\":0,\"syscalls\":[{\"name\":\"getuid\",\"calls\":2,\"errors\":0,"
			 "\"errnos\":{},\"timed\":0,\"total_ns\":0,\"avg_ns\":null}],\"processes\":[{\"pid\":1300,"
			 "\"comm\":\"sleeper\",\"events\":5,\"bytes_read\":0,\"bytes_written\":0}]}}\n");
}

TEST_F(ToolOutputTest, SummaryOfCallsWithoutTheirOtherHalf)
{
	// One thread's enter is overtaken by a second enter (its exit was
	// lost), whose exit comes 1 us later; another thread's call is still
	// blocked when the capture ends. Three calls, one timed. A summary
	// asks for the enter of every call, so each enter is recorded twice:
	// the catalogue's and the extension's (same call, same time).
	tool_run r = run(tool::run_capture, {"-t", "sys_enter,sys_exit", "-S", "--duration", "0"}, [this] {
		kp_task *w = task(1234, "worker");
		kp_task *other = task(1235, "worker", 1234);
		kp_regs regs = {};
		regs.orig_ax = 257;
		step(w, 0, [&] { sim::fire_sys_enter(&regs, 257); });
		step(other, 1, [&] { sim::fire_sys_enter(&regs, 257); });
		step(w, 0, [&] { sim::fire_sys_enter(&regs, 257); });
		step(w, 0, [&] {
			regs.ax = uint64_t(-13);
			sim::fire_sys_exit(&regs, -13);
		});
	});
	EXPECT_EQ(r.rc, 0) << r.err;
	EXPECT_NE(r.out.find("openat                       3       1         1.000       1.000  EACCES:1\n"),
		  std::string::npos)
		<< r.out;
	EXPECT_NE(r.out.find("events 7, lost 0\n"), std::string::npos) << r.out;
}

TEST_F(ToolOutputTest, TimelineHasTracksSlicesAndMarkers)
{
	capture_scenario();
	tool_run r = run(tool::run_read, {"--timeline", path});
	ASSERT_EQ(r.rc, 0) << r.err;
	tool_run check = run_python("tests/tools/check_timeline.py", {saved("trace.json", r.out), "10"});
	EXPECT_EQ(check.rc, 0) << check.out;
	for (const char *want : {
		     // The first openat: 5 us from enter to exit, on the thread's track.
		     "{\"ph\":\"X\",\"pid\":1234,\"tid\":1234,\"name\":\"openat\",\"cat\":\"syscall\",\"ts\":0.000,"
		     "\"dur\":5.000,\"args\":{\"res\":3}}",
		     "\"name\":\"openat\",\"cat\":\"syscall\",\"ts\":7.000,\"dur\":2.000,\"args\":{\"res\":-2,\"errno\":\"ENOENT\"}}",
		     // Calls with no enter are instants.
		     "{\"ph\":\"i\",\"pid\":1234,\"tid\":1234,\"name\":\"read\",\"cat\":\"syscall\",\"ts\":13.000,\"s\":\"t\"",
		     // CPU 0 ran sleeper from the first switch to the second.
		     "{\"ph\":\"X\",\"pid\":1073741824,\"tid\":0,\"name\":\"sleeper (1300)\",\"cat\":\"sched\",\"ts\":10.000,"
		     "\"dur\":2.000",
		     "\"name\":\"signal SIGTERM\",\"cat\":\"signal\"",
		     "\"name\":\"exit\",\"cat\":\"process\"",
		     "{\"ph\":\"M\",\"pid\":1073741824,\"tid\":0,\"name\":\"thread_name\",\"args\":{\"name\":\"cpu0\"}}",
		     "{\"ph\":\"M\",\"pid\":1300,\"tid\":1300,\"name\":\"process_name\",\"args\":{\"name\":\"sleeper 1300\"}}",
		     "\"otherData\":{\"start_ns\":1700000000000001000,\"start\":\"2023-11-14T22:13:20.000001000Z\"}",
	     })
		EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;

	// The checker itself refuses what it must.
	const struct {
		const char *doc;
		const char *fault;
	} broken[] = {
		{"{\"traceEvents\":[{\"ph\":\"B\",\"pid\":1,\"tid\":1,\"name\":\"a\",\"ts\":1}]}", "never closed"},
		{"{\"traceEvents\":[{\"ph\":\"i\",\"pid\":1,\"tid\":1,\"name\":\"a\",\"ts\":1}]}", "has no name"},
		{"{\"traceEvents\":[{\"ph\":\"M\",\"pid\":1,\"tid\":1,\"name\":\"process_name\",\"args\":{\"name\":\"p\"}},"
		 "{\"ph\":\"M\",\"pid\":1,\"tid\":1,\"name\":\"thread_name\",\"args\":{\"name\":\"t\"}},"
		 "{\"ph\":\"i\",\"pid\":1,\"tid\":1,\"name\":\"a\",\"ts\":5},{\"ph\":\"i\",\"pid\":1,\"tid\":1,\"name\":\"b\",\"ts\":4}]}",
		 "time goes back"},
	};
	for (const auto &b : broken) {
		tool_run bad = run_python("tests/tools/check_timeline.py", {saved("bad.json", b.doc)});
		EXPECT_EQ(bad.rc, 1) << b.doc;
		EXPECT_NE(bad.out.find(b.fault), std::string::npos) << bad.out;
	}
}

TEST_F(ToolOutputTest, JsonOutputMatchesThePublishedSchema)
{
	capture_scenario();
	std::string lines;
	for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
		     {"--json", path}, {"--json", "--stats", path} /* with its machine line */, {"--json", "--summary", path}}) {
		tool_run r = run(tool::run_read, args);
		ASSERT_EQ(r.rc, 0) << r.err;
		lines += r.out + r.err;
	}
	// The scripted workload too (text that is not UTF-8, generic events).
	lines += run(tool::run_capture, {"-t", "sys_exit,page_fault_user", "--json", "-n", "7"}, [this] { run_workload(); }).out;
	const std::string schema = OVREL_SOURCE_DIR "/docs/output.schema.json";
	tool_run v = run_python("tests/tools/validate_json.py", {schema, saved("lines.json", lines)});
	EXPECT_EQ(v.rc, 0) << v.out;
	EXPECT_NE(v.out.find("validate_json: 26 lines, 0 faults"), std::string::npos) << v.out;

	// A line the schema must refuse: flags as the old joined text.
	tool_run bad = run_python("tests/tools/validate_json.py",
				  {schema, saved("bad.json", "{\"ts\":1,\"time\":\"2023-11-14T22:13:20.000001000Z\",\"cpu\":0,"
							     "\"pid\":1,\"tid\":1,\"comm\":null,\"dir\":\">\",\"event\":\"x\","
							     "\"code\":2,\"syscall\":null,\"error\":null,\"params\":{\"flags\":"
							     "{\"raw\":1,\"flags\":\"A|B\"}}}\n")});
	EXPECT_EQ(bad.rc, 1) << bad.out;
}

} // namespace
} // namespace ovrel::test
