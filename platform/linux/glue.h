/*
 * Shared by the C files of the kernel glue: the kernel headers they all
 * need, the door they implement, and the casts between the door's opaque
 * handles and the kernel's own records. A handle is the kernel record's
 * address; nothing is wrapped or copied.
 */
#ifndef OVREL_GLUE_H
#define OVREL_GLUE_H

#include <linux/version.h>
#include <linux/types.h>
#include <linux/kernel.h>
#include <linux/sched.h>
#include <linux/ptrace.h>
#include <linux/signal.h>
#include <linux/tracepoint.h>
#include <linux/moduleparam.h>

#include "platform/kernel.h"
#include "compat.h"

static inline struct task_struct *glue_task(const struct kp_task *t)
{
	return (struct task_struct *)t;
}

static inline struct pt_regs *glue_regs(const struct kp_regs *r)
{
	return (struct pt_regs *)r;
}

static inline struct kernel_siginfo *glue_siginfo(const struct kp_siginfo *i)
{
	return (struct kernel_siginfo *)i;
}

static inline struct tracepoint *glue_tracepoint(const struct kp_tracepoint *tp)
{
	return (struct tracepoint *)tp;
}

static inline const struct kernel_param *glue_param(const struct kp_param *p)
{
	return (const struct kernel_param *)p;
}

#endif
