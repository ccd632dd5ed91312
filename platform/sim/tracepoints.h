// Tracepoints of the simulated kernel, and helpers that fire them the way
// the kernel does: sys_enter, then the call's effect, then sys_exit.
#pragma once

#include <functional>
#include <string>

#include "platform/sim/sim.h"

struct kp_binprm;
struct kp_sigaction;

namespace ovrel::sim {

// The kernel's eight tracepoints of interest plus a few others exist after
// reset(); these change that for a test.
void remove_tracepoint(const std::string &name);
void refuse_tracepoint_registration(const std::string &name, bool refuse);
size_t tracepoint_probe_count(const std::string &name);
void reset_tracepoints();

// Fire one tracepoint on the calling thread's CPU, as the current task.
void fire_sys_enter(kp_regs *regs, long id);
void fire_sys_exit(kp_regs *regs, long ret);
void fire_sched_switch(kp_task *prev, kp_task *next, bool preempt = false);
void fire_page_fault_user(uint64_t address, kp_regs *regs, uint64_t error_code);
void fire_page_fault_kernel(uint64_t address, kp_regs *regs, uint64_t error_code);
void fire_signal_deliver(int sig, kp_siginfo *info, kp_sigaction *ka);
void fire_sched_process_exit(kp_task *task);
void fire_sched_process_exec(kp_task *task, int32_t old_pid, kp_binprm *bprm);

// A whole system call of the current task: registers loaded with the
// number and arguments in the task's convention (i386 numbers and
// registers for a 32-bit task), sys_enter, the effect, then sys_exit with
// the result in ax.
struct syscall_result {
	kp_regs regs;
};
syscall_result syscall(long nr, std::initializer_list<uint64_t> args, int64_t ret,
		       const std::function<void()> &effect = {});

} // namespace ovrel::sim
