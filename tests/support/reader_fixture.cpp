/*
 * Runs scripted system calls and a page fault on simulated tasks under a simulated clock, so that
 * printed lines can be compared as exact text. run_workload() gets its tasks from task(), and
 * step() sets time, task and CPU around each event before handing the machine back to the reader
 * task. The expected lines follow from the script's order, CPUs and values, so script and lines
 * must change together.
 */
#include "support/reader_fixture.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/sim/process.h"
#include "platform/sim/tracepoints.h"

namespace ovrel::test {

namespace {
constexpr long NR_STAT = 4, NR_RT_SIGACTION = 13, NR_CHDIR = 80, NR_RENAME = 82, NR_GETUID = 102;
constexpr uint64_t k_text_addr = 0x10000;
} // namespace

const std::vector<const char *> reader_test::workload_syscalls = {"stat", "rt_sigaction", "chdir", "rename", "getuid"};

const std::vector<std::string> reader_test::workload_lines = {
	"22:13:20.000001000 cpu1 worker(1234/1234) < chdir res=0 path=\"/tmp/work\"",
	"22:13:20.000002000 cpu2 worker(1234/1235) < getuid uid=1000",
	"22:13:20.000003000 cpu0 worker(1234/1234) < rename res=0 oldpath=\"/tmp/a b\" newpath=\"/tmp/new\\nline\\x01\"",
	"22:13:20.000004000 cpu3 sleeper(1300/1300) < syscall ID=107 nativeID=13(rt_sigaction)",
	"22:13:20.000005000 cpu1 worker(1234/1235) < stat res=-2(ENOENT) path=\"/nope\"",
	"22:13:20.000006000 cpu3 worker(1234/1234) > page_fault addr=0x7f0000001000 ip=0x401000 error=0x16(PAGE_NOT_PRESENT|WRITE_ACCESS|USER_FAULT)",
	"22:13:20.000007000 cpu2 sleeper(1300/1300) < getuid uid=0",
};

// Copies workload_lines, so it must stay below it: statics of one file are initialised in order of
// definition.
const std::vector<std::string> reader_test::tool_lines = [] {
	std::vector<std::string> lines = workload_lines;
	lines[3] = "22:13:20.000004000 cpu3 sleeper(1300/1300) < rt_sigaction res=0 sig=SIGINT act=NULL oact=NULL sigsetsize=0";
	return lines;
}();

void reader_test::SetUp()
{
	capture_test::SetUp();
	// The expected lines show UTC clock times, so the host's own zone must not matter.
	setenv("TZ", "UTC", 1);
	tzset();
	sim::reset_process_model();
	sim::set_time(t0);
	clock_us = 0;
}

void reader_test::TearDown()
{
	sim::set_current(reader_task);
	sim::set_cpu(0);
	sim::reset_process_model();
	capture_test::TearDown();
}

reader::capture *reader_test::open_capture(reader::capture_options o)
{
	reader::capture *c = nullptr;
	std::string err;
	int rc = reader::capture_open(o, &c, &err);
	EXPECT_EQ(rc, 0) << err;
	return c;
}

// An existing task is reused under the new name, and tgid then has no effect.
kp_task *reader_test::task(int32_t pid, const char *comm, int32_t tgid)
{
	kp_task *t = sim::find_task(pid);
	if (!t)
		t = sim::make_task(pid, tgid);
	auto &p = sim::describe(t);
	std::strncpy(p.comm, comm, sizeof p.comm - 1);
	return t;
}

void reader_test::step(kp_task *t, unsigned cpu, const std::function<void()> &body)
{
	// Advances before use, so the third step runs at t0 + 3000 ns, printed as .000003000.
	clock_us++;
	sim::set_time(t0 + clock_us * 1000);
	sim::set_current(t);
	sim::set_cpu(cpu);
	body();
	sim::set_current(reader_task);
	sim::set_cpu(0);
}

void reader_test::call(long nr, std::vector<std::string> texts, std::vector<uint64_t> more, int64_t ret)
{
	kp_task *t = kp_current();
	std::vector<uint64_t> args;
	uint64_t addr = k_text_addr;
	// Texts lie 0x1000 apart from 0x10000 on, so each must fit in 4096 bytes with its NUL. Their
	// addresses come before the other arguments: the stat call passes {0x10000, 0x20000}.
	for (const std::string &s : texts) {
		t->mm->write(addr, s.c_str(), s.size() + 1);
		args.push_back(addr);
		addr += 0x1000;
	}
	args.insert(args.end(), more.begin(), more.end());
	switch (args.size()) {
	case 0: sim::syscall(nr, {}, ret); break;
	case 1: sim::syscall(nr, {args[0]}, ret); break;
	case 2: sim::syscall(nr, {args[0], args[1]}, ret); break;
	default: sim::syscall(nr, {args[0], args[1], args[2]}, ret); break;
	}
}

void reader_test::run_workload()
{
	// Restarting the script's clock gives each run the same timestamps.
	clock_us = 0;
	kp_task *worker = task(1234, "worker");
	kp_task *thread = task(1235, "worker", 1234);
	kp_task *sleeper = task(1300, "sleeper");
	step(worker, 1, [&] { call(NR_CHDIR, {"/tmp/work"}, {}, 0); });
	step(thread, 2, [&] { call(NR_GETUID, {}, {}, 1000); });
	step(worker, 0, [&] { call(NR_RENAME, {"/tmp/a b", "/tmp/new\nline\x01"}, {}, 0); });
	step(sleeper, 3, [&] { call(NR_RT_SIGACTION, {}, {2, 0, 0}, 0); });
	step(thread, 1, [&] { call(NR_STAT, {"/nope"}, {0x20000}, -2); });
	step(worker, 3, [&] {
		kp_regs regs = {};
		regs.ip = 0x401000;
		// In the x86 error code 0x6 the write (2) and user (4) bits are set and the present bit
		// (1) is clear, which gives the three flags in the expected line.
		sim::fire_page_fault_user(0x7f0000001000ull, &regs, 0x6);
	});
	step(sleeper, 2, [&] { call(NR_GETUID, {}, {}, 0); });
}

} // namespace ovrel::test
