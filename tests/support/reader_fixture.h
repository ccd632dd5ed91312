// The loaded module on a fresh simulated machine (capture_test), readers
// that open it through the reader library's simulated backend, and a
// scripted workload of tasks on several CPUs whose events all have
// fillers: the decoded lines it must produce are known exactly.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "reader/capture.h"
#include "support/capture_fixture.h"

namespace ovrel::test {

class reader_test : public capture_test {
protected:
	// The workload's first event is at t0 + 1 us; t0 is 22:13:20 UTC.
	static constexpr uint64_t t0 = 1'700'000'000'000'000'000ull;

	void SetUp() override;
	void TearDown() override;

	reader::capture_options sim_options() const
	{
		reader::capture_options o;
		o.backend = reader::backend_kind::simulated;
		return o;
	}

	// Opens a capture through the simulated backend; fails the test when
	// it cannot.
	reader::capture *open_capture(reader::capture_options o);
	reader::capture *open_capture() { return open_capture(sim_options()); }

	// A task with a command name (and thread-group id).
	kp_task *task(int32_t pid, const char *comm, int32_t tgid = 0);
	// Runs `body` as `t` on `cpu` at the next microsecond of the script,
	// then makes the reader current again.
	void step(kp_task *t, unsigned cpu, const std::function<void()> &body);
	// A system call of the current task, its texts written to its memory.
	void call(long nr, std::vector<std::string> texts, std::vector<uint64_t> more, int64_t ret);

	// The scripted workload: calls of three processes on all four CPUs,
	// out of CPU order, and a page fault. The tracepoints it needs are
	// sys_exit and page_fault_user; every call it makes is listed in
	// workload_syscalls.
	void run_workload();
	static const std::vector<const char *> workload_syscalls;
	// Its events as the reader prints the catalogue's records (`ovrel
	// capture --no-raw-calls`), in time order.
	static const std::vector<std::string> workload_lines;
	// The same as `ovrel capture` prints them: the calls without an event
	// of their own come with their arguments and result.
	static const std::vector<std::string> tool_lines;

	uint64_t clock_us = 0;
};

} // namespace ovrel::test
