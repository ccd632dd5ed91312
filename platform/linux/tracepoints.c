/*
 * Tracepoint lookup and probe registration.
 *
 * The core's probes have the probe shapes of the 5.14 tracepoints. Where a
 * later kernel changed a tracepoint's prototype, a small adaptor of the new
 * shape is registered in the probe's place and calls the core's probe:
 *
 *   sched_switch  5.18+: (preempt, prev, next, prev_state)
 *                        -> sched_switch_probe(preempt, prev, next)
 */
#include <linux/tracepoint.h>

#include "glue.h"

/* The core's probe whose tracepoint changed shape (core/probes.h). */
void sched_switch_probe(void *data, bool preempt, struct kp_task *prev, struct kp_task *next);

#if OVREL_SCHED_SWITCH_HAS_PREV_STATE
static void sched_switch_adaptor(void *data, bool preempt, struct task_struct *prev, struct task_struct *next,
				 unsigned int prev_state)
{
	sched_switch_probe(data, preempt, (struct kp_task *)prev, (struct kp_task *)next);
}

static void *kernel_probe(void *probe)
{
	if (probe == (void *)sched_switch_probe)
		return (void *)sched_switch_adaptor;
	return probe;
}
#else
static void *kernel_probe(void *probe)
{
	return probe;
}
#endif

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
