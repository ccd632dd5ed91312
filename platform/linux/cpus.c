/* CPUs, the wall clock, mutexes and RCU. */
#include <linux/cpumask.h>
#include <linux/smp.h>
#include <linux/ktime.h>
#include <linux/timekeeping.h>
#include <linux/mutex.h>
#include <linux/rcupdate.h>
#include <linux/slab.h>

#include "glue.h"

unsigned int kp_nr_cpu_ids(void)
{
	return nr_cpu_ids;
}

int kp_cpu_possible(unsigned int cpu)
{
	return cpu < nr_cpu_ids && cpu_possible(cpu);
}

int kp_cpu_online(unsigned int cpu)
{
	return cpu < nr_cpu_ids && cpu_online(cpu);
}

/*
 * The recording path runs with preemption disabled, so the number is
 * stable there; control paths only use it as a hint, which is why the
 * unchecked variant is used (no preemption-debug splat from them).
 */
unsigned int kp_smp_processor_id(void)
{
	return raw_smp_processor_id();
}

uint64_t kp_ktime_get_real_ns(void)
{
	return ktime_get_real_ns();
}

/*
 * ktime_get_real_ns retries while the timekeeping sequence count is odd:
 * an NMI that interrupted the update on this CPU would spin for ever.
 * The fast accessor reads one of two copies that the update keeps
 * consistent for NMIs.
 */
uint64_t kp_ktime_get_real_ns_any_context(void)
{
	if (in_nmi())
		return ktime_get_real_fast_ns();
	return ktime_get_real_ns();
}

struct kp_mutex {
	struct mutex m;
};

struct kp_mutex *kp_mutex_create(void)
{
	struct kp_mutex *m = kmalloc(sizeof(*m), GFP_KERNEL);

	if (m)
		mutex_init(&m->m);
	return m;
}

void kp_mutex_destroy(struct kp_mutex *m)
{
	if (!m)
		return;
	mutex_destroy(&m->m);
	kfree(m);
}

void kp_mutex_lock(struct kp_mutex *m)
{
	mutex_lock(&m->m);
}

void kp_mutex_unlock(struct kp_mutex *m)
{
	mutex_unlock(&m->m);
}

void kp_rcu_read_lock(void)
{
	rcu_read_lock();
}

void kp_rcu_read_unlock(void)
{
	rcu_read_unlock();
}

void kp_synchronize_rcu(void)
{
	synchronize_rcu();
}
