/*
 * What the procexit event tells about an exiting task: its exit code and
 * the facts the core needs to name the task that will adopt its children
 * (threads of its group, pid level, real parents, child-subreaper marks).
 * Recording path: no lock is taken; the callers that walk tasks hold the
 * RCU read lock, which keeps every task_struct they see allocated.
 */
#include <linux/sched.h>
#include <linux/sched/signal.h>
#include <linux/sched/task.h>
#include <linux/rcupdate.h>
#include <linux/list.h>
#include <linux/pid.h>

#include "glue.h"

int32_t kp_task_exit_code(const struct kp_task *t)
{
	return READ_ONCE(glue_task(t)->exit_code);
}

int kp_task_has_children(const struct kp_task *t)
{
	return !list_empty(&glue_task(t)->children);
}

/* The kernel's own search for a live thread when it reparents orphans. */
struct kp_task *kp_task_first_live_thread(const struct kp_task *t)
{
	struct task_struct *p = glue_task(t);
	struct task_struct *thread;

	if (!p->signal)
		return NULL;
	for_each_thread(p, thread) {
		if (!(READ_ONCE(thread->flags) & PF_EXITING))
			return (struct kp_task *)thread;
	}
	return NULL;
}

int kp_task_pid_level(const struct kp_task *t)
{
	struct pid *pid = READ_ONCE(glue_task(t)->thread_pid);

	return pid ? (int)pid->level : -1;
}

struct kp_task *kp_task_real_parent(const struct kp_task *t)
{
	return (struct kp_task *)rcu_dereference(glue_task(t)->real_parent);
}

int kp_task_is_init_task(const struct kp_task *t)
{
	return glue_task(t) == &init_task;
}

int kp_task_is_child_subreaper(const struct kp_task *t)
{
	struct signal_struct *sig = READ_ONCE(glue_task(t)->signal);

	return sig ? sig->is_child_subreaper : 0;
}

int kp_task_has_child_subreaper(const struct kp_task *t)
{
	struct signal_struct *sig = READ_ONCE(glue_task(t)->signal);

	return sig ? sig->has_child_subreaper : 0;
}
