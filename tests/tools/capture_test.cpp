// The capture-side subcommands against the simulated kernel's devices:
// the scripted workload printed live as text and JSON, the filters and the
// kernel-side selection they imply, saving and reading back, damaged
// files and rings, the summaries and queries, and the command-line errors.
#include "tools/ovrel/commands.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/consumer.h"
#include "core/ring.h"
#include "ovrel/version.h"
#include "platform/sim/process.h"
#include "platform/sim/tracepoints.h"
#include "tools/ovrel/ring_counters.h"
#include "support/reader_fixture.h"

namespace ovrel::test {
namespace {

struct run_result {
	int rc;
	std::string out;
	std::string err;
};

// Splits at newlines and drops them. A closing newline adds no empty last element, and an empty
// string gives no lines at all, so the size is the number of printed lines.
std::vector<std::string> lines_of(const std::string &s)
{
	std::vector<std::string> out;
	std::istringstream in(s);
	for (std::string l; std::getline(in, l);)
		out.push_back(l);
	return out;
}

// Undoes lines_of for output that ends in a newline. An empty list gives an empty string, which is
// what a filter that matches nothing must print.
std::string joined(const std::vector<std::string> &lines)
{
	std::string s;
	for (const auto &l : lines)
		s += l + '\n';
	return s;
}

constexpr long NR_CHDIR = 80, NR_GETUID = 102, NR_PRCTL = 157, NR_FORK = 57, NR_EXECVE = 59;
constexpr uint64_t K_PR_SET_NAME = 15;

// Each test calls a subcommand's entry function directly and compares its status and text. The
// workload is not started by the test body: it hangs on the on_started hook that env() fills in,
// so it plays while the command under test is running.
class ToolCaptureTest : public reader_test {
protected:
	void TearDown() override
	{
		unlink(path.c_str());
		reader_test::TearDown();
	}

	tool::tool_env env(std::function<void()> started = {})
	{
		tool::tool_env e;
		e.capture = sim_options();
		// A hook passed in replaces the workload rather than adding to it, so a test that wants
		// both calls run_workload() from its own hook.
		e.on_started = started ? started : [this] { run_workload(); };
		e.machine.proc = ""; // the simulated machine has no /proc
		return e;
	}

	run_result run(int (*cmd)(const std::vector<std::string> &, std::ostream &, std::ostream &,
				  const tool::tool_env &),
		       const std::vector<std::string> &args, const tool::tool_env &e)
	{
		std::ostringstream out, err;
		int rc = cmd(args, out, err, e);
		return {rc, out.str(), err.str()};
	}
	run_result capture(std::vector<std::string> args) { return run(tool::run_capture, args, env()); }
	run_result read(std::vector<std::string> args) { return run(tool::run_read, args, env()); }

	// sh 2000 forks 2001 (CPUs 0 and 1); the child renames itself right
	// after a call on the same CPU, execs cat on CPU 3 and exits, then sh
	// exits; 3000 (CPU 2) is outside the tree.
	void fork_rename_exec_tree()
	{
		kp_binprm prog{"/bin/cat"};
		kp_task *sh = task(2000, "sh");
		kp_task *child = task(2001, "sh");
		kp_task *other = task(3000, "other");
		// Ties 2001 to 2000 in the simulated task data; 3000 gets no such link and so stays
		// outside the tree.
		sim::describe(child).real_parent = 2000;
		// The clone and exec records need an argument area.
		for (kp_task *t : {sh, child}) {
			t->mm->write(0x60000, "sh", 3);
			sim::describe(t).mm.arg_start = 0x60000;
			sim::describe(t).mm.arg_end = 0x60003;
		}
		step(sh, 0, [&] { call(NR_FORK, {}, {}, 2001); });
		// fork returns twice: 2001 in the parent above and 0 here. The child never entered the
		// call itself, so only the exit is fired for it.
		step(child, 1, [&] {
			kp_regs regs = {};
			regs.orig_ax = NR_FORK;
			sim::fire_sys_exit(&regs, 0); // the child's own return from fork
		});
		step(other, 2, [&] { call(NR_CHDIR, {"/tmp/o"}, {}, 0); });
		step(child, 1, [&] { call(NR_CHDIR, {"/tmp/c"}, {}, 0); });
		step(child, 1, [&] {
			// 8 bytes are the seven letters and the closing NUL. This step sets no comm of its
			// own, unlike the exec below: it passes the new name as the call's second argument,
			// the address 0x50000.
			child->mm->write(0x50000, "renamed", 8);
			sim::syscall(NR_PRCTL, {K_PR_SET_NAME, 0x50000}, 0);
		});
		// The getuid results 0, 1, 2 and 3 number the four calls of this scenario, so an expected
		// line such as uid=1 names exactly the call made after the exec.
		step(child, 1, [&] { call(NR_GETUID, {}, {}, 0); });
		step(child, 3, [&] {
			std::strncpy(sim::describe(child).comm, "cat", 15);
			// The exec tracepoint fires inside the call, before its exit, with comm already
			// changed, so whatever is recorded from the tracepoint on finds the new name in the
			// task.
			sim::syscall(NR_EXECVE, {0x30000, 0, 0}, 0,
				     [&] { sim::fire_sched_process_exec(child, 2001, &prog); });
		});
		step(child, 3, [&] { call(NR_GETUID, {}, {}, 1); });
		step(child, 3, [&] { sim::fire_sched_process_exit(child); });
		step(sh, 0, [&] { call(NR_GETUID, {}, {}, 2); });
		step(sh, 0, [&] { sim::fire_sched_process_exit(sh); });
		step(other, 2, [&] { call(NR_GETUID, {}, {}, 3); });
	}

	// The workload needs these besides the default system calls.
	const std::vector<std::string> tps = {"-t", "sys_exit,page_fault_user"};
	// The process id keeps test processes that run side by side from writing to the same file.
	std::string path = ::testing::TempDir() + "ovrel-tool-" + std::to_string(getpid()) + ".cap";
};

// Takes the first list by value and appends to that copy, so the shared tps is never altered and
// can start the argument list of many runs.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

TEST_F(ToolCaptureTest, WorkloadPrintedLiveWithASummary)
{
	// The workload leaves seven records, so -n 7 ends the capture just when all of them are
	// printed. The counts per CPU below add up to the same: 1 + 2 + 2 + 2.
	run_result r = capture(with(tps, {"-n", "7"}));
	EXPECT_EQ(r.rc, 0) << r.err;
	EXPECT_EQ(r.out, joined(tool_lines));
	std::vector<std::string> err = lines_of(r.err);
	ASSERT_EQ(err.size(), 5u) << r.err;
	EXPECT_EQ(joined(err), "cpu0: 1 event read\ncpu1: 2 events read\ncpu2: 2 events read\ncpu3: 2 events read\n"
			       "all: 7 events read\n");
}

// --ready: the file exists once the capture records (the workload, run at
// that moment, is all there), and one already there is refused, never
// written through.
TEST_F(ToolCaptureTest, ReadyFileIsMadeOnceRecordingAndNeverOverAnExistingOne)
{
	const std::string ready = path + ".ready";
	bool seen_at_start = false;
	tool::tool_env e = env([&] {
		struct stat st;
		// lstat does not follow links, so a symlink at this name would not pass for the regular
		// file that is wanted here. The mode check also fixes that only the owner may read or
		// write it.
		seen_at_start = ::lstat(ready.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) == 0600;
		run_workload();
	});
	run_result r = run(tool::run_capture, with(tps, {"-n", "7", "--ready", ready}), e);
	EXPECT_EQ(r.rc, 0) << r.err;
	EXPECT_TRUE(seen_at_start);
	EXPECT_EQ(r.out, joined(tool_lines));

	// There already (a symlink to a file elsewhere, here): refused, the
	// target untouched, nothing recorded.
	const std::string target = path + ".target";
	// The first run leaves its ready file behind, and symlink() would fail on the existing name.
	unlink(ready.c_str());
	{ std::ofstream(target) << "keep"; }
	ASSERT_EQ(symlink(target.c_str(), ready.c_str()), 0);
	r = run(tool::run_capture, with(tps, {"-n", "7", "--ready", ready}), e);
	EXPECT_EQ(r.rc, 1);
	// Empty output shows that the refusal comes before any event is printed, although the hook
	// would have run the same workload again.
	EXPECT_EQ(r.out, "");
	EXPECT_NE(r.err.find("ovrel capture: cannot create " + ready + ": File exists"), std::string::npos) << r.err;
	std::ifstream t(target);
	std::string kept((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
	EXPECT_EQ(kept, "keep");
	// TearDown deletes path only, so the two extra files have to go here.
	unlink(ready.c_str());
	unlink(target.c_str());
}

TEST_F(ToolCaptureTest, JsonLinesCarryTheSameContent)
{
	run_result r = capture(with(tps, {"--json", "-n", "7"}));
	EXPECT_EQ(r.rc, 0) << r.err;
	std::vector<std::string> lines = lines_of(r.out);
	ASSERT_EQ(lines.size(), 7u);
	EXPECT_EQ(lines[2], "{\"ts\":1700000000000003000,\"time\":\"2023-11-14T22:13:20.000003000Z\",\"cpu\":0,\"pid\":1234,\"tid\":1234,\"comm\":\"worker\","
			    "\"dir\":\"<\",\"event\":\"rename\",\"code\":175,\"syscall\":\"rename\",\"error\":null,\"params\":{\"res\":{\"raw\":0,\"errno\":null},"
			    "\"oldpath\":\"/tmp/a b\",\"newpath\":\"/tmp/new\\u000aline\\u0001\"}}");
	// A call recorded only generically keeps its raw numbers under params and gets a second
	// object, args, with the same values decoded: a0 is 2 in the one and SIGINT in the other, and
	// a zero pointer becomes null.
	EXPECT_EQ(lines[3], "{\"ts\":1700000000000004000,\"time\":\"2023-11-14T22:13:20.000004000Z\",\"cpu\":3,\"pid\":1300,\"tid\":1300,\"comm\":\"sleeper\","
			    "\"dir\":\"<\",\"event\":\"syscall_raw\",\"code\":455,\"syscall\":\"rt_sigaction\",\"error\":null,\"params\":{"
			    "\"res\":{\"raw\":0,\"errno\":null},\"nr\":13,\"a0\":2,\"a1\":0,\"a2\":0,\"a3\":0,\"a4\":0,\"a5\":0},"
			    "\"args\":{\"sig\":\"SIGINT\",\"act\":null,\"oact\":null,\"sigsetsize\":0}}");
	// A fault belongs to no system call, so syscall is null. The raw error 22 is 16 + 4 + 2, three
	// bits set, and three flag names stand beside it.
	EXPECT_EQ(lines[5], "{\"ts\":1700000000000006000,\"time\":\"2023-11-14T22:13:20.000006000Z\",\"cpu\":3,\"pid\":1234,\"tid\":1234,\"comm\":\"worker\","
			    "\"dir\":\">\",\"event\":\"page_fault\",\"code\":290,\"syscall\":null,\"error\":null,\"params\":{"
			    "\"addr\":139637976731648,\"ip\":4198400,\"error\":{\"raw\":22,\"flags\":["
			    "\"PAGE_NOT_PRESENT\",\"WRITE_ACCESS\",\"USER_FAULT\"]}}}");
	EXPECT_NE(r.err.find("{\"stats\":{\"cpu\":\"all\",\"records\":7,"), std::string::npos) << r.err;
}

TEST_F(ToolCaptureTest, FiltersAndTheSelectionTheyImply)
{
	const struct {
		std::vector<std::string> args;
		std::vector<size_t> lines; // indexes into tool_lines
		uint64_t recorded;         // records the kernel wrote
	} cases[] = {
		{{"-e", "getuid"}, {1, 6}, 2},
		{{"-e", "page_fault"}, {5}, 1},
		{{"-e", "chdir,rename"}, {0, 2}, 2},
		{{"-s", "rt_sigaction"}, {3}, 1},
		{{"-s", "stat", "-s", "80"}, {0, 4}, 2},
		{with(tps, {"-p", "1235"}), {1, 4}, 7},
		{with(tps, {"-p", "1234"}), {0, 1, 2, 4, 5}, 7},
		{with(tps, {"-c", "sleeper"}), {3, 6}, 7},
		{{"-e", "getuid", "-c", "worker"}, {1}, 2},
		{{"-e", "getuid", "-p", "4242"}, {}, 2},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(joined(c.args));
		// --duration 0 in place of -n, because the number of printed lines differs from case to
		// case and can be zero; a count that is never reached would not end the run.
		run_result r = capture(with(c.args, {"--duration", "0"}));
		EXPECT_EQ(r.rc, 0) << r.err;
		std::vector<std::string> want;
		for (size_t i : c.lines)
			want.push_back(tool_lines[i]);
		EXPECT_EQ(r.out, joined(want));
		// The summary writes the singular for one record, so the expected text has to follow the
		// number.
		EXPECT_NE(r.err.find("all: " + std::to_string(c.recorded) + (c.recorded == 1 ? " event read" : " events read")),
			  std::string::npos)
			<< r.err;
	}
}

TEST_F(ToolCaptureTest, SavedCaptureReadsBackAsItWasPrinted)
{
	run_result live = capture(with(tps, {"-w", path, "-n", "7"}));
	ASSERT_EQ(live.rc, 0) << live.err;
	run_result back = read({path});
	EXPECT_EQ(back.rc, 0) << back.err;
	EXPECT_EQ(back.out, live.out);
	EXPECT_EQ(back.err, "");

	// Writes over the file of the first half. From here on the reads concern a capture saved with
	// -q, which printed nothing that could be compared.
	run_result json_live = capture(with(tps, {"-w", path, "-q", "--duration", "0"}));
	ASSERT_EQ(json_live.rc, 0) << json_live.err;
	EXPECT_EQ(json_live.out, "") << "-q prints no events";
	// Compares the file with a second, separate capture. That works only because the workload
	// gives the same records and timestamps each time it is played.
	EXPECT_EQ(read({"--json", path}).out, capture(with(tps, {"--json", "-n", "7"})).out);
	EXPECT_EQ(read({"-c", "sleeper", path}).out, joined({tool_lines[3], tool_lines[6]}));
	EXPECT_EQ(read({"-n", "2", path}).out, joined({tool_lines[0], tool_lines[1]}));

	// -n 1 does not reach the counters: they come from the blocks saved at the end of the file and
	// still say 7.
	run_result st = read({"--stats", "-n", "1", path});
	EXPECT_EQ(st.out, "") << "--stats prints the counters only";
	EXPECT_NE(st.err.find("all: 7 events read\n"), std::string::npos) << "the counters saved at the end: " << st.err;
}

TEST_F(ToolCaptureTest, DamagedFilesAreRejectedWithWhatWasReadable)
{
	ASSERT_EQ(capture(with(tps, {"-w", path, "-q", "--duration", "0"})).rc, 0);
	std::ifstream in(path, std::ios::binary);
	std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
	in.close();

	// Cut in the middle of the last record: the earlier ones still print.
	std::vector<char> cut = bytes;
	// The four statistics blocks of 8 + 144 bytes end the file, 608 bytes in all. Taking off 20
	// more reaches into the last record, so 628 bytes go and six of the seven records stay whole.
	cut.resize(cut.size() - 4 * (8 + 144) - 20);
	std::ofstream(path, std::ios::binary).write(cut.data(), std::streamsize(cut.size()));
	run_result r = read({path});
	EXPECT_EQ(r.rc, 1);
	EXPECT_EQ(lines_of(r.out).size(), 6u);
	EXPECT_NE(r.err.find("ovrel read: " + path + ": truncated run block ("), std::string::npos) << r.err;

	// A build of another schema: refused before any record.
	std::vector<char> other = bytes;
	uint64_t schema = version_word(5, 0, 0);
	// The schema version is the 8-byte word at offset 16 of the file. Only this word changes, so
	// the refusal can have no other cause than 5.0.0 standing where 4.5.0 is expected.
	std::memcpy(&other[16], &schema, 8);
	std::ofstream(path, std::ios::binary).write(other.data(), std::streamsize(other.size()));
	r = read({path});
	EXPECT_EQ(r.rc, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "ovrel read: " + path + ": written with event schema 5.0.0; this build decodes schema 4.5.0, "
			 "so its records would be misread: read it with a build of that schema\n");

	r = read({"/nonexistent/x.cap"});
	EXPECT_EQ(r.rc, 1);
	EXPECT_EQ(r.err, std::string("ovrel read: cannot open /nonexistent/x.cap: ") + std::strerror(ENOENT) + "\n");
}

TEST_F(ToolCaptureTest, CorruptRingIsReportedAndTheCaptureGoesOn)
{
	// The damage is done in the hook, after the workload has filled the rings and before the
	// capture reads them. Reversing the two steps would let the workload write over the bad code.
	tool::tool_env e = env([this] {
		run_workload();
		// The first record of CPU 1 (chdir) claims a foreign event code.
		ring_buffer *ring = consumer_ring(find_consumer(reader_task), 1);
		uint16_t bad = 999;
		// CPU 1's ring starts at offset 0, so the type field of its first record lies at the
		// field's own offset within the header. The length is left as it was; the event code alone
		// makes the record corrupt.
		std::memcpy(ring->data + offsetof(event_header, type), &bad, 2);
	});
	run_result r = run(tool::run_capture, with(tps, {"--duration", "0"}), e);
	EXPECT_EQ(r.rc, 1);
	EXPECT_NE(r.err.find("ovrel capture: cpu 1: corrupt record at offset 0: event code outside the catalogue"),
		  std::string::npos)
		<< r.err;
	// CPU 1's two records are given up; the others print.
	std::vector<std::string> want;
	// The blanks around cpu1 tie the match to the CPU column, so a name or path that holds the
	// same letters would not drop a line from the expected output.
	for (const auto &l : tool_lines)
		if (l.find(" cpu1 ") == std::string::npos)
			want.push_back(l);
	EXPECT_EQ(r.out, joined(want));
	// One damaged record is counted although two are lost: the second, intact one lies behind it
	// and is given up with the rest of the ring's content.
	EXPECT_NE(r.err.find("cpu1: 0 events read, 1 damaged record skipped ("), std::string::npos) << r.err;
}

// CPU 3 comes online while the capture runs and has no ring: the capture
// says so, still shows what the other CPUs recorded, and exits 1.
TEST_F(ToolCaptureTest, CpuWithoutARingIsSaidAndFailsTheCapture)
{
	// Has to happen before the capture opens its devices, so that CPU 3 gets no ring; the hook
	// then brings it back while the capture is running.
	sim::set_cpu_online(3, false);
	tool::tool_env e = env([this] {
		sim::set_cpu_online(3, true);
		kp_task *t = task(1234, "worker");
		// The same call is made on both CPUs with different paths, so the output tells which of
		// the two records got through.
		step(t, 3, [&] { call(NR_CHDIR, {"/lost"}, {}, 0); });
		step(t, 0, [&] { call(NR_CHDIR, {"/kept"}, {}, 0); });
	});
	run_result r = run(tool::run_capture, {"-s", "chdir", "--duration", "0"}, e);
	// The machine gets its fourth CPU back before the checks, whatever their outcome.
	sim::set_cpu_online(3, true);
	EXPECT_EQ(r.rc, 1);
	EXPECT_NE(r.err.find("ovrel capture: CPU 3 came online after the capture started and has no ring"),
		  std::string::npos)
		<< r.err;
	EXPECT_NE(r.out.find("/kept"), std::string::npos) << r.out;
	EXPECT_EQ(r.out.find("/lost"), std::string::npos) << r.out;
}

TEST_F(ToolCaptureTest, SettingsReachTheConsumerAndAStopDrainsTheRings)
{
	std::atomic<bool> stop{false};
	capture_consumer seen = {};
	tool::tool_env e = env([&] {
		// Copies the whole consumer while the capture is running, so the checks after run() look
		// at the copy and do not depend on how long the consumer itself lives.
		seen = *find_consumer(reader_task);
		run_workload();
		// Set only once the workload is in the rings. Neither -n nor --duration is given, so this
		// flag alone ends the run, and the three lines expected at the end prove that what was
		// already recorded is still read after the stop.
		stop = true;
	});
	e.stop = &stop;
	run_result r = run(tool::run_capture,
			   with(tps, {"--snaplen", "200", "--sampling", "1", "--skip-failed", "--lookahead", "--port-range",
				      "80-90", "--statsd-port", "9000", "-c", "worker"}),
			   e);
	// Of the seven workload lines, 3 and 6 belong to sleeper and fall to -c worker, 4 is the
	// failed stat and 5 the page fault, which leaves 0, 1 and 2.
	EXPECT_EQ(r.rc, 0) << r.err;
	EXPECT_EQ(seen.snaplen, 200u);
	EXPECT_EQ(seen.dropping_mode, 1u);
	EXPECT_EQ(seen.sampling_ratio, 1u);
	EXPECT_TRUE(seen.skip_failed_calls);
	EXPECT_TRUE(seen.lookahead_snaplen);
	EXPECT_EQ(seen.fullcapture_port_range_start, 80);
	EXPECT_EQ(seen.fullcapture_port_range_end, 90);
	EXPECT_EQ(seen.statsd_port, 9000);
	// -c needs the command names after exec: the exec and exit
	// tracepoints come in addition to the chosen ones.
	EXPECT_EQ(seen.tp_set, 1u << TP_ID_SYS_EXIT | 1u << TP_ID_PAGE_FAULT_USER | 1u << TP_ID_SCHED_PROCESS_EXIT |
				       1u << TP_ID_SCHED_PROCESS_EXEC);
	// Skip-failed keeps the failed stat out; dropping mode at ratio 1
	// keeps every call, but never page faults.
	EXPECT_EQ(r.out, joined({tool_lines[0], tool_lines[1], tool_lines[2]}));
}

TEST_F(ToolCaptureTest, OpenFailuresAndBadCommandLines)
{
	// The rings of this machine have 16384 bytes, so asking for 32768 must fail. The message names
	// twice the size because the reader maps the ring's data two times in a row.
	run_result r = capture({"--buffer-size", "32768", "-n", "1"});
	EXPECT_EQ(r.rc, 1);
	EXPECT_NE(r.err.find("ovrel capture: cannot map the ring of /dev/ovrel0 as 2 x 32768 bytes: the module refused "
			     "the size (wrong buffer size)."),
		  std::string::npos)
		<< r.err;

	const struct {
		std::vector<std::string> args;
		const char *says;
	} bad[] = {
		{{"--count", "0"}, "--count needs a positive number, not '0'"},
		{{"--sampling", "3"}, "--sampling needs one of 1, 2, 4, 8, 16, 32, 64, 128, not '3'"},
		{{"--snaplen", "70000"}, "--snaplen needs a number of bytes up to 65000"},
		{{"--duration", "soon"}, "--duration needs seconds, not 'soon'"},
		{{"--port-range", "90-80"}, "--port-range needs START-END"},
		{{"-e", "nosuchevent"}, "unknown event 'nosuchevent' (see 'ovrel list')"},
		{{"-s", "nosuchcall"}, "unknown system call 'nosuchcall'"},
		{{"-t", "nosuchtp"}, "unknown tracepoint 'nosuchtp'"},
		{{"-p", "me"}, "'me' is no process or thread id"},
		{{"-q"}, "--quiet without --write"},
		{{"-w"}, "-w needs a value"},
		{{"--frobnicate"}, "unknown option '--frobnicate'"},
	};
	// Status 2 means that the command line itself was wrong, 1 that a well-formed command failed.
	// rfind with position 0 compares the start only, which leaves room for a hint after the
	// message.
	for (const auto &c : bad) {
		r = capture(c.args);
		EXPECT_EQ(r.rc, 2) << c.says;
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err.rfind(std::string("ovrel capture: ") + c.says, 0), 0u) << r.err;
	}
	EXPECT_EQ(read({}).err, "ovrel read: which file?\ntry 'ovrel read --help'\n");
	EXPECT_EQ(read({"a", "b"}).rc, 2);

	unload_module();
	// Keeps the fixture's own flag in step with the unload just made by hand.
	loaded = false;
	for (auto cmd : {tool::run_capture, tool::run_stats, tool::run_info, tool::run_procs}) {
		r = run(cmd, {}, env());
		EXPECT_EQ(r.rc, 1);
		EXPECT_NE(r.err.find(": no capture devices: /dev/ovrel0 does not exist. Is the ovrel module loaded?"),
			  std::string::npos)
			<< r.err;
	}
}

TEST_F(ToolCaptureTest, StatsInfoAndProcs)
{
	// Six lines follow from the layout: one for each of the four CPUs, one for the sum and one for
	// the tracepoint hits.
	run_result st = run(tool::run_stats, with(tps, {"-n", "1", "-i", "0.001"}), env());
	EXPECT_EQ(st.rc, 0) << st.err;
	std::vector<std::string> lines = lines_of(st.out);
	ASSERT_EQ(lines.size(), 6u) << st.out;
	EXPECT_EQ(lines[1].rfind("cpu1: records=2 ev=2 dr_buf=0 ", 0), 0u) << lines[1];
	EXPECT_EQ(lines[4].rfind("all: records=7 ev=7 ", 0), 0u) << lines[4];
	EXPECT_EQ(lines[5], "tracepoint hits: cpu0=1 cpu1=2 cpu2=2 cpu3=2");
	EXPECT_EQ(run(tool::run_stats, {"-p", "1"}, env()).rc, 2) << "the counters are per CPU, not per process";

	run_result info = run(tool::run_info, {}, env());
	EXPECT_EQ(info.rc, 0) << info.err;
	EXPECT_EQ(info.out, "module version:  10.1.0+driver\n"
			    "api version:     10.0.0 (this reader 10.0.0: compatible)\n"
			    "schema version:  4.5.0 (this reader 4.5.0: same)\n"
			    "ring size:       16384 bytes per CPU\n"
			    "capture devices: 4\n"
			    "tracepoint hits: cpu0=0 cpu1=0 cpu2=0 cpu3=0 (total 0)\n");
	EXPECT_EQ(run(tool::run_info, {"--json"}, env()).out,
		  "{\"version\":\"10.1.0+driver\",\"api_version\":\"10.0.0\",\"schema_version\":\"4.5.0\","
		  "\"reader_api_version\":\"10.0.0\",\"reader_schema_version\":\"4.5.0\",\"compatible\":true,"
		  "\"ring_size\":16384,\"devices\":4,\"tracepoint_hits\":[0,0,0,0]}\n");

	kp_task *w = task(1234, "worker");
	// The table shows seconds with two decimals and the JSON whole hundredths: 1,230,000,000 ns
	// are 1.23 and 123, and 50,000,000 ns are 0.05 and 5.
	w->utime_ns = 1'230'000'000;
	w->stime_ns = 50'000'000;
	task(1235, "worker", 1234);
	run_result procs = run(tool::run_procs, {}, env());
	EXPECT_EQ(procs.rc, 0) << procs.err;
	lines = lines_of(procs.out);
	// A lower bound, as tasks besides the two made here are listed too. For the same reason the
	// rows are searched for instead of being expected at a fixed place.
	ASSERT_GE(lines.size(), 4u);
	EXPECT_EQ(lines[0], "TID      PID      COMM             USER      SYSTEM");
	EXPECT_NE(std::find(lines.begin(), lines.end(), "1234     1234     worker           1.23      0.05"), lines.end())
		<< procs.out;
	EXPECT_NE(std::find(lines.begin(), lines.end(), "1235     1234     worker           0.00      0.00"), lines.end())
		<< procs.out;
	EXPECT_NE(run(tool::run_procs, {"--json"}, env())
			  .out.find("{\"tid\":1234,\"pid\":1234,\"comm\":\"worker\",\"utime\":123,\"stime\":5}\n"),
		  std::string::npos);
}

} // namespace
} // namespace ovrel::test

namespace ovrel::test {
namespace {


TEST_F(ToolCaptureTest, FollowedTreeThroughForkRenameAndExecEndsWhenItExits)
{
	// sh 2000 forks 2001; the child renames itself, execs cat and exits,
	// then sh exits; 3000 is outside the tree. -s narrows what is shown
	// without losing the records the following needs.
	task(2000, "sh"); // exists before the capture starts
	tool::tool_env e = env([&] { fork_rename_exec_tree(); });
	// No count, duration or stop flag is given: the capture has to end by itself once 2001 and
	// 2000 have both exited. The fork, prctl and exec records are needed to follow the tree and
	// its names but must not be printed, as -s does not list them.
	run_result r = run(tool::run_capture, {"--follow", "2000", "-s", "chdir,getuid"}, e);
	EXPECT_EQ(r.rc, 0) << r.err;
	std::vector<std::string> lines = lines_of(r.out);
	std::vector<std::string> want = {"cpu1 sh(2001/2001) < chdir res=0 path=\"/tmp/c\"",
					 "cpu1 renamed(2001/2001) < getuid uid=0", "cpu3 cat(2001/2001) < getuid uid=1",
					 "cpu0 sh(2000/2000) < getuid uid=2"};
	// Stops the test on a wrong count, because the loop below indexes lines by the size of want.
	ASSERT_EQ(lines.size(), want.size()) << r.out;
	for (size_t i = 0; i < want.size(); i++)
		EXPECT_EQ(lines[i].substr(lines[i].find(' ') + 1), want[i]);
}

TEST_F(ToolCaptureTest, OwnEventsAreNeverShown)
{
	tool::tool_env e = env([this] {
		run_workload();
		call(NR_GETUID, {}, {}, 4242); // the capturing thread itself
	});
	run_result r = run(tool::run_capture, with(tps, {"--duration", "0", "-w", path}), e);
	EXPECT_EQ(r.rc, 0) << r.err;
	EXPECT_EQ(r.out, joined(tool_lines));
	// The capture's own call must be absent from the file as well, not merely from what was
	// printed.
	EXPECT_EQ(read({path}).out, joined(tool_lines));
}

// `-q -w` saves runs of records straight from the rings; the file must
// read back as one saved record by record does, and as the capture
// printed: the capture's own records left out, threads named as they were
// at each record (before and after a rename and an exec).
TEST_F(ToolCaptureTest, SavedAsRunsReadsBackAsSavedRecordByRecord)
{
	const std::string by_record = path + ".records";
	const struct {
		const char *what;
		std::vector<std::string> args;
		std::function<void()> scenario;
	} cases[] = {
		{"workload and the capture's own call", tps,
		 [this] {
			 run_workload();
			 call(NR_GETUID, {}, {}, 4242);
		 }},
		{"fork, rename and exec", {"-t", "sys_exit,sched_process_exit,sched_process_exec"},
		 [this] { fork_rename_exec_tree(); }},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		auto scenario = [&] {
			// Starts both captures of a case at the same time, so their timestamps agree and the
			// output of one can be compared with the file of the other.
			clock_us = 0;
			c.scenario();
		};
		// Saved with -q, this file takes the path of whole runs; the capture below prints as well
		// and so writes record by record. Its printed text is then the yardstick for both files.
		run_result runs = run(tool::run_capture, with(c.args, {"-q", "--duration", "0", "-w", path}), env(scenario));
		ASSERT_EQ(runs.rc, 0) << runs.err;
		run_result live = run(tool::run_capture, with(c.args, {"--duration", "0", "-w", by_record}), env(scenario));
		ASSERT_EQ(live.rc, 0) << live.err;
		// Without this check, two captures that recorded nothing would count as equal.
		ASSERT_FALSE(live.out.empty());
		EXPECT_EQ(read({path}).out, live.out);
		EXPECT_EQ(read({by_record}).out, live.out);
		EXPECT_EQ(live.out.find("4242"), std::string::npos) << "the capture's own call";
	}
	unlink(by_record.c_str());
}

TEST_F(ToolCaptureTest, FollowOptionsAreChecked)
{
	for (const auto &args : std::vector<std::vector<std::string>>{
		     {"--follow", "0"}, {"--follow", "x"}, {"--follow-exec", ","}, {"-f"}}) {
		run_result r = capture(args);
		EXPECT_EQ(r.rc, 2) << joined(args);
		EXPECT_EQ(r.err.rfind("ovrel capture: ", 0), 0u) << r.err;
	}
	// A process that does not exist would never end the capture.
	run_result r = capture({"--follow", "4321"});
	// The option is well formed this time, so the status is 1 and not the 2 of the cases above.
	EXPECT_EQ(r.rc, 1);
	EXPECT_EQ(r.err, "ovrel capture: no process 4321 to follow\n");
}

TEST(ToolSummary, OnlyWhatHappenedInWords)
{
	// Finds each counter by its name, so the test does not depend on the order of the array. A
	// name that matches none sets nothing and shows up as a missing number in the expected text.
	auto with_counters = [](uint64_t records, std::initializer_list<std::pair<const char *, uint64_t>> set) {
		reader::ring_stats s;
		s.records = records;
		for (const auto &[name, v] : set)
			for (unsigned i = 0; i < RING_COUNTERS; i++)
				if (std::string(reader::ring_counter_name(i)) == name)
					s.counters[i] = v;
		return s;
	};
	std::vector<reader::ring_stats> st = {
		with_counters(5, {{"ev", 5}, {"cs", 3}}),
		with_counters(1, {{"ev", 14}, {"dr_buf", 10}, {"dr_buf_execve_x", 2}, {"dr_buf_open_e", 1},
				  {"dr_buf_open_x", 3}, {"dr_pf", 2}, {"pr", 1}}),
		with_counters(0, {}),
		with_counters(9, {{"dr_pf", 1}}),
	};
	st[2].corrupt = 1;
	st[2].skipped_bytes = 300;
	std::ostringstream os;
	// The fourth flag is false, so the last ring appears neither as a line nor in the sum: 5 + 1 +
	// 0 gives 6 records, without its 9. On cpu1 the loss is 10 + 2 + 1 = 13; the 2 execs and the 4
	// opens, 1 + 3, are part of the 10 and are not added again.
	tool::print_summary(os, st, {true, true, true, false});
	EXPECT_EQ(os.str(), "cpu0: 5 events read\n"
			    "cpu1: 1 event read, 13 lost: 10 ring full (among them 2 execs, 4 opens), "
			    "2 user memory unreadable, 1 CPU busy recording\n"
			    "cpu2: 0 events read, 1 damaged record skipped (300 bytes)\n"
			    "all: 6 events read, 13 lost: 10 ring full (among them 2 execs, 4 opens), "
			    "2 user memory unreadable, 1 CPU busy recording, 1 damaged record skipped (300 bytes)\n");

	// The counters as text and JSON lines: the same rings, the same sums.
	for (bool json : {false, true}) {
		std::ostringstream counters;
		tool::print_stats(counters, st, {true, true, true, false}, json);
		std::vector<std::string> lines = lines_of(counters.str());
		ASSERT_EQ(lines.size(), 4u) << counters.str();
		const std::string cpu2 = json ? "{\"stats\":{\"cpu\":2,\"records\":0," : "cpu2: records=0 ";
		const std::string all = json ? "{\"stats\":{\"cpu\":\"all\",\"records\":6," : "all: records=6 ";
		// Serves for the cpu2 line and for the sum alike, since no other ring has corrupt data. It
		// is compared with the end of the line, so the counters in between need not be spelled
		// out.
		const std::string damaged = json ? ",\"corrupt\":1,\"skipped_bytes\":300}}" : " corrupt=1 skipped_bytes=300";
		EXPECT_EQ(lines[2].rfind(cpu2, 0), 0u) << lines[2];
		EXPECT_EQ(lines[3].rfind(all, 0), 0u) << lines[3];
		for (const std::string &l : {lines[2], lines[3]})
			EXPECT_EQ(l.substr(l.size() - damaged.size()), damaged) << l;
	}
}

TEST_F(ToolCaptureTest, LostMarksShowWhereRecordsWereLost)
{
	// More calls on CPU 0 than its ring holds before the first look.
	constexpr size_t calls = 2000;
	// Plays in the hook, so all 2000 calls have been made before the capture first reads the ring.
	auto burst = [this] {
		kp_task *t = task(4000, "burst");
		step(t, 0, [&] {
			for (size_t i = 0; i < calls; i++)
				call(NR_GETUID, {}, {}, 0);
		});
	};
	for (bool json : {false, true}) {
		SCOPED_TRACE(json);
		std::vector<std::string> args{"-t", "sys_exit", "-c", "burst", "--lost-marks", "--duration", "0"};
		if (json)
			args.push_back("--json");
		run_result r = run(tool::run_capture, args, env(burst));
		ASSERT_EQ(r.rc, 0) << r.err;
		std::vector<std::string> lines = lines_of(r.out);
		ASSERT_GE(lines.size(), 2u);
		// The mark comes first: the records were lost before those left
		// in the ring were read.
		unsigned long long n = 0, total = 0;
		if (json)
			ASSERT_EQ(sscanf(lines[0].c_str(), "{\"lost\":{\"cpu\":0,\"records\":%llu,\"total\":%llu}}", &n, &total), 2)
				<< lines[0];
		else
			ASSERT_EQ(sscanf(lines[0].c_str(), "-- cpu0: %llu records lost here (%llu on this CPU so far)", &n, &total), 2)
				<< lines[0];
		// At the first mark nothing was lost earlier, so the loss since the last mark and the loss
		// so far are the same number.
		EXPECT_EQ(n, total) << "the first mark";
		// One line is the mark itself. If 300 events are shown, lines has 301 elements and the
		// mark has to say 1700.
		EXPECT_EQ(n + lines.size() - 1, calls) << "every call is shown or counted lost";
		// The same losses as the counters at the end say.
		std::string counted = json ? "\"dr_buf\":" + std::to_string(total) + ","
					   : "cpu0: " + std::to_string(lines.size() - 1) + " events read, " +
						     std::to_string(total) + " lost: " + std::to_string(total) + " ring full";
		EXPECT_NE(r.err.find(counted), std::string::npos) << r.err;
		// The whole burst precedes the first read, so there is one gap and no second mark may turn
		// up between the events.
		for (size_t i = 1; i < lines.size(); i++)
			EXPECT_EQ(lines[i].find("lost"), std::string::npos) << lines[i];
	}
	// Without the option the stream holds events only.
	run_result r = run(tool::run_capture, {"-t", "sys_exit", "-c", "burst", "--duration", "0"}, env(burst));
	ASSERT_EQ(r.rc, 0) << r.err;
	EXPECT_EQ(r.out.find("lost"), std::string::npos);
}

TEST_F(ToolCaptureTest, ReadSaysWhatAFileIs)
{
	run_result r = read({::testing::TempDir()});
	EXPECT_EQ(r.rc, 1);
	EXPECT_EQ(r.err, "ovrel read: cannot read " + ::testing::TempDir() + ": it is a directory, not a capture file\n");

	// A capture cut before its end has no statistics: --stats says so.
	ASSERT_EQ(capture(with(tps, {"-w", path, "-q", "--duration", "0", "--no-machine-info"})).rc, 0);
	std::ifstream in(path, std::ios::binary);
	std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
	in.close();
	bytes.resize(bytes.size() - 4 * (8 + 144)); // the four statistics blocks
	std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
	// The cut falls exactly between two blocks, with every record whole. That makes it a shorter
	// but readable file with status 0, unlike a cut inside a record, which is an error.
	r = read({"--stats", path});
	EXPECT_EQ(r.rc, 0) << r.err;
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "ovrel read: " + path +
				 " holds no statistics (they are written when a capture ends; this one's end is "
				 "missing)\n");
}

} // namespace
} // namespace ovrel::test
