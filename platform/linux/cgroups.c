/*
 * Cgroups by controller name. The controllers and their subsystem indices
 * are those of the kernel the module is built for: the kernel's own list
 * of subsystems (linux/cgroup_subsys.h) gives both.
 */
#include <linux/cgroup.h>
#include <linux/rcupdate.h>
#include <linux/string.h>

#include "glue.h"

#ifdef CONFIG_CGROUPS
static const char *const subsys_names[CGROUP_SUBSYS_COUNT] = {
#define SUBSYS(_x) [_x##_cgrp_id] = #_x,
#include <linux/cgroup_subsys.h>
#undef SUBSYS
};
#endif

int kp_cgroup_subsys_id(const char *name)
{
#ifdef CONFIG_CGROUPS
	int i;

	for (i = 0; i < CGROUP_SUBSYS_COUNT; i++)
		if (subsys_names[i] && strcmp(subsys_names[i], name) == 0)
			return i;
#endif
	return -1;
}

/* Under the caller's RCU read lock. Null on PREEMPT_RT too, where no path
 * can be made (below): the path goes through this lookup. */
const void *kp_task_cgroup(const struct kp_task *t, int subsys_id)
{
#ifdef CONFIG_CGROUPS
	struct cgroup_subsys_state *css;

	if (!OVREL_PROBE_MAY_SPIN || subsys_id < 0 || subsys_id >= CGROUP_SUBSYS_COUNT)
		return NULL;
	css = task_css(glue_task(t), subsys_id);
	return css ? READ_ONCE(css->cgroup) : NULL;
#else
	return NULL;
#endif
}

/* Under the caller's RCU read lock; the path is made under kernfs's own
 * rename lock, a spinning lock except on PREEMPT_RT, where it sleeps and
 * no path is made. */
int kp_task_cgroup_path(const struct kp_task *t, int subsys_id, char *buf, int buflen, int *path_len)
{
#ifdef CONFIG_CGROUPS
	/* The identity is the cgroup itself. */
	struct cgroup *cgrp = (struct cgroup *)kp_task_cgroup(t, subsys_id);

	if (!cgrp)
		return 0;
	*path_len = cgroup_path(cgrp, buf, buflen);
	return 1;
#else
	return 0;
#endif
}
