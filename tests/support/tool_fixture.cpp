/*
 * Runs subcommands inside the test process against the simulated machine and returns their exit
 * status and both output streams. env() hooks a workload to the capture's start; without one given
 * it is run_scenario, whose steps play in a fixed order on a clock that restarts at zero.
 * capture_scenario saves that run to path, which TearDown deletes. run_python is separate: it
 * starts a real interpreter through the shell.
 */
#include "support/tool_fixture.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "platform/sim/process.h"
#include "platform/sim/tracepoints.h"

namespace ovrel::test {

namespace {
constexpr long NR_READ = 0, NR_WRITE = 1, NR_GETUID = 102, NR_OPENAT = 257;
constexpr int64_t AT_FDCWD_VALUE = -100, ENOENT_VALUE = 2;
constexpr int SIGTERM_VALUE = 15;
constexpr uint64_t k_buf = 0x30000;
} // namespace

void tool_test::TearDown()
{
	unlink(path.c_str());
	reader_test::TearDown();
}

tool::tool_env tool_test::env(std::function<void()> started)
{
	tool::tool_env e;
	e.capture = sim_options();
	e.on_started = started ? started : [this] { run_scenario(); };
	// The simulated machine's /proc: none, unless a test lays one out.
	e.machine.proc = proc_root;
	e.machine.host = proc_host;
	return e;
}

tool_run tool_test::run(int (*cmd)(const std::vector<std::string> &, std::ostream &, std::ostream &,
				   const tool::tool_env &),
			const std::vector<std::string> &args, std::function<void()> started)
{
	std::ostringstream out, err;
	int rc = cmd(args, out, err, env(started));
	return {rc, out.str(), err.str()};
}

void tool_test::run_scenario()
{
	clock_us = 0;
	kp_task *worker = task(1234, "worker");
	kp_task *sleeper = task(1300, "sleeper");
	// Builds the callback that runs between a call's enter and exit and moves the clock on, 5 us
	// adding 5000 ns to the simulated time. us is captured by value because the parameter is gone
	// when the callback runs.
	auto later = [&](uint64_t us) {
		return [this, us] {
			clock_us += us;
			sim::set_time(t0 + clock_us * 1000);
		};
	};
	step(worker, 0, [&] {
		worker->mm->write(k_buf, "/etc/passwd", 12);
		sim::syscall(NR_OPENAT, {uint64_t(AT_FDCWD_VALUE), k_buf, 0, 0}, 3, later(5));
	});
	step(sleeper, 1, [&] { sim::syscall(NR_GETUID, {}, 0); });
	step(worker, 0, [&] {
		worker->mm->write(k_buf, "/nope", 6);
		sim::syscall(NR_OPENAT, {uint64_t(AT_FDCWD_VALUE), k_buf, 0, 0}, -ENOENT_VALUE, later(2));
	});
	step(worker, 0, [&] { sim::fire_sched_switch(worker, sleeper); });
	step(sleeper, 0, [&] { sim::syscall(NR_GETUID, {}, 0); });
	step(sleeper, 0, [&] { sim::fire_sched_switch(sleeper, worker); });
	step(worker, 0, [&] {
		const char data[6] = {'o', 'k', 0, char(0xff), '\n', 1};
		worker->mm->write(k_buf, data, sizeof data);
		sim::syscall(NR_READ, {3, k_buf, 100}, 6);
	});
	step(worker, 0, [&] {
		worker->mm->write(k_buf, "hi\n", 3);
		sim::syscall(NR_WRITE, {1, k_buf, 3}, 3);
	});
	step(sleeper, 1, [&] {
		kp_siginfo si{SIGTERM_VALUE, 0, 1234};
		sim::fire_signal_deliver(SIGTERM_VALUE, &si, nullptr);
	});
	step(sleeper, 1, [&] { sim::fire_sched_process_exit(sleeper); });
}

void tool_test::capture_scenario()
{
	tool_run r = run(tool::run_capture, {"-t", "all", "-w", path, "-q", "--duration", "0"});
	ASSERT_EQ(r.rc, 0) << r.err;
}

tool_run run_python(const std::string &script, const std::vector<std::string> &args)
{
	std::string cmd = "/usr/bin/python3 '" OVREL_SOURCE_DIR "/" + script + "'";
	for (const std::string &a : args)
		cmd += " '" + a + "'";
	// stderr joins stdout here, so err stays empty in the result.
	cmd += " 2>&1";
	tool_run r = {-1, {}, {}};
	FILE *p = popen(cmd.c_str(), "r");
	if (!p)
		return r;
	std::array<char, 4096> buf;
	size_t n;
	// Reads to the end before pclose, so a script with much output neither blocks on a full pipe
	// nor loses its tail.
	while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
		r.out.append(buf.data(), n);
	int st = pclose(p);
	// -1 stands for both a failed popen and an end without an exit status.
	r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	return r;
}

} // namespace ovrel::test
