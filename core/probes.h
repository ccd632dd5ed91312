// The probes attached to the kernel's tracepoints. Each has the kernel's
// probe shape for its tracepoint: a private data pointer first, then the
// tracepoint's arguments. C linkage: the kernel glue registers them.
#pragma once

#include <stdint.h>

#include "platform/kernel.h"

extern "C" {

void syscall_enter_probe(void *data, struct kp_regs *regs, long id);
void syscall_exit_probe(void *data, struct kp_regs *regs, long ret);
void sched_switch_probe(void *data, bool preempt, struct kp_task *prev, struct kp_task *next);
void page_fault_user_probe(void *data, unsigned long address, struct kp_regs *regs, unsigned long error_code);
void page_fault_kern_probe(void *data, unsigned long address, struct kp_regs *regs, unsigned long error_code);
void signal_deliver_probe(void *data, int sig, struct kp_siginfo *info, struct kp_sigaction *ka);
void sched_proc_exec_probe(void *data, struct kp_task *p, int32_t old_pid, struct kp_binprm *bprm);
void syscall_procexit_probe(void *data, struct kp_task *p);

} // extern "C"
