/* The process list, CPU times and ids in pid namespaces (control commands). */
#include <linux/sched.h>
#include <linux/sched/signal.h>
#include <linux/sched/cputime.h>
#include <linux/pid.h>
#include <linux/pid_namespace.h>

#include "glue.h"

/* for_each_process starts after the initial idle task, which is skipped. */
void kp_for_each_process_thread(void (*fn)(struct kp_task *t, void *priv), void *priv)
{
	struct task_struct *p, *t;

	for_each_process_thread(p, t)
		fn((struct kp_task *)t, priv);
}

void kp_task_cputime_adjusted(const struct kp_task *t, uint64_t *utime_ns, uint64_t *stime_ns)
{
	u64 ut = 0, st = 0;

	task_cputime_adjusted(glue_task(t), &ut, &st);
	*utime_ns = ut;
	*stime_ns = st;
}

struct kp_task *kp_find_task_by_pid(int32_t pid)
{
	struct pid *p = find_pid_ns(pid, &init_pid_ns);

	if (!p)
		return NULL;
	return (struct kp_task *)pid_task(p, PIDTYPE_PID);
}

int32_t kp_task_pid_innermost(const struct kp_task *t)
{
	struct task_struct *task = glue_task(t);

	return __task_pid_nr_ns(task, PIDTYPE_PID, task_active_pid_ns(task));
}

int32_t kp_task_tgid_innermost(const struct kp_task *t)
{
	struct task_struct *task = glue_task(t);

	return __task_pid_nr_ns(task, PIDTYPE_TGID, task_active_pid_ns(task));
}
