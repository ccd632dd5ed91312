/*
 * Tracepoint lookup and probe registration.
 *
 * The core's probes have the probe shapes of the 5.14 tracepoints and
 * assume they run on one CPU from the start of a record to its
 * publication. Where a kernel breaks either, a small adaptor is registered
 * in the probe's place and calls the core's probe:
 *
 *   sched_switch  5.18+: (preempt, prev, next, prev_state)
 *                        -> sched_switch_probe(preempt, prev, next)
 *   every probe   6.13+: called with preemption enabled (OVREL_PROBES_
 *                        PREEMPTIBLE, compat.h): the adaptor disables it
 *                        around the core's pass, as the kernel's own
 *                        tracers do in their probes
 */
#include <linux/tracepoint.h>
#include <linux/preempt.h>

#include "glue.h"

/* The core's probes (core/probes.h, which is C++). */
void syscall_enter_probe(void *data, struct kp_regs *regs, long id);
void syscall_exit_probe(void *data, struct kp_regs *regs, long ret);
void sched_switch_probe(void *data, bool preempt, struct kp_task *prev, struct kp_task *next);
void page_fault_user_probe(void *data, unsigned long address, struct kp_regs *regs, unsigned long error_code);
void page_fault_kern_probe(void *data, unsigned long address, struct kp_regs *regs, unsigned long error_code);
void signal_deliver_probe(void *data, int sig, struct kp_siginfo *info, struct kp_sigaction *ka);
void sched_proc_exec_probe(void *data, struct kp_task *p, int32_t old_pid, struct kp_binprm *bprm);
void syscall_procexit_probe(void *data, struct kp_task *p);

#if OVREL_PROBES_PREEMPTIBLE
/*
 * The pass of the core's probe stays on one CPU: the CPU it reads once,
 * the CPU-local busy guard and the ring head it advances all belong to
 * that CPU until the record is published. notrace: these run inside the
 * tracepoints, where a function tracer must not recurse.
 */
#define OVREL_PINNED(call)                  \
	do {                                \
		preempt_disable_notrace();  \
		call;                       \
		preempt_enable_notrace();   \
	} while (0)

static notrace void syscall_enter_pinned(void *data, struct kp_regs *regs, long id)
{
	OVREL_PINNED(syscall_enter_probe(data, regs, id));
}

static notrace void syscall_exit_pinned(void *data, struct kp_regs *regs, long ret)
{
	OVREL_PINNED(syscall_exit_probe(data, regs, ret));
}

static notrace void page_fault_user_pinned(void *data, unsigned long address, struct kp_regs *regs,
					   unsigned long error_code)
{
	OVREL_PINNED(page_fault_user_probe(data, address, regs, error_code));
}

static notrace void page_fault_kern_pinned(void *data, unsigned long address, struct kp_regs *regs,
					   unsigned long error_code)
{
	OVREL_PINNED(page_fault_kern_probe(data, address, regs, error_code));
}

static notrace void signal_deliver_pinned(void *data, int sig, struct kp_siginfo *info, struct kp_sigaction *ka)
{
	OVREL_PINNED(signal_deliver_probe(data, sig, info, ka));
}

static notrace void sched_proc_exec_pinned(void *data, struct kp_task *p, int32_t old_pid, struct kp_binprm *bprm)
{
	OVREL_PINNED(sched_proc_exec_probe(data, p, old_pid, bprm));
}

static notrace void syscall_procexit_pinned(void *data, struct kp_task *p)
{
	OVREL_PINNED(syscall_procexit_probe(data, p));
}
#endif

#if OVREL_SCHED_SWITCH_HAS_PREV_STATE
/* The scheduler calls sched_switch with preemption disabled on every
 * kernel: no pinning is needed here. */
static notrace void sched_switch_adaptor(void *data, bool preempt, struct task_struct *prev,
					 struct task_struct *next, unsigned int prev_state)
{
	sched_switch_probe(data, preempt, (struct kp_task *)prev, (struct kp_task *)next);
}
#endif

/* The function registered with the kernel for one of the core's probes. */
static void *kernel_probe(void *probe)
{
#if OVREL_SCHED_SWITCH_HAS_PREV_STATE
	if (probe == (void *)sched_switch_probe)
		return (void *)sched_switch_adaptor;
#endif
#if OVREL_PROBES_PREEMPTIBLE
	static const struct {
		void *probe, *pinned;
	} pinned[] = {
		{ (void *)syscall_enter_probe, (void *)syscall_enter_pinned },
		{ (void *)syscall_exit_probe, (void *)syscall_exit_pinned },
		{ (void *)page_fault_user_probe, (void *)page_fault_user_pinned },
		{ (void *)page_fault_kern_probe, (void *)page_fault_kern_pinned },
		{ (void *)signal_deliver_probe, (void *)signal_deliver_pinned },
		{ (void *)sched_proc_exec_probe, (void *)sched_proc_exec_pinned },
		{ (void *)syscall_procexit_probe, (void *)syscall_procexit_pinned },
	};
	size_t i;

	for (i = 0; i < ARRAY_SIZE(pinned); i++)
		if (probe == pinned[i].probe)
			return pinned[i].pinned;
	/* A probe of the core not in the table would run unpinned. */
	WARN_ONCE(probe != (void *)sched_switch_probe, "ovrel: probe %ps has no pinning adaptor", probe);
#endif
	return probe;
}

struct tracepoint_walk {
	void (*fct)(struct kp_tracepoint *tp, void *priv);
	void *priv;
};

static void visit_one(struct tracepoint *tp, void *priv)
{
	struct tracepoint_walk *walk = priv;

	walk->fct((struct kp_tracepoint *)tp, walk->priv);
}

void kp_for_each_kernel_tracepoint(void (*fct)(struct kp_tracepoint *tp, void *priv), void *priv)
{
	struct tracepoint_walk walk = { .fct = fct, .priv = priv };

	for_each_kernel_tracepoint(visit_one, &walk);
}

const char *kp_tracepoint_name(const struct kp_tracepoint *tp)
{
	return glue_tracepoint(tp)->name;
}

int kp_tracepoint_probe_register(struct kp_tracepoint *tp, void *probe, void *data)
{
	return tracepoint_probe_register(glue_tracepoint(tp), kernel_probe(probe), data);
}

int kp_tracepoint_probe_unregister(struct kp_tracepoint *tp, void *probe, void *data)
{
	return tracepoint_probe_unregister(glue_tracepoint(tp), kernel_probe(probe), data);
}

void kp_tracepoint_synchronize_unregister(void)
{
	tracepoint_synchronize_unregister();
}
