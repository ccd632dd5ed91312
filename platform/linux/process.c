/*
 * What the process events tell about a task: parent, start time, name,
 * limits, pid namespaces, credentials and capabilities, the memory
 * descriptor's argument and environment areas and executable, the
 * controlling terminal and the program-loading record. All of it runs on
 * the recording path: nothing here sleeps or takes a lock.
 */
#include <linux/sched.h>
#include <linux/sched/signal.h>
#include <linux/sched/task.h>
#include <linux/rcupdate.h>
#include <linux/pid.h>
#include <linux/pid_namespace.h>
#include <linux/nsproxy.h>
#include <linux/cred.h>
#include <linux/uidgid.h>
#include <linux/capability.h>
#include <linux/audit.h>
#include <linux/mm_types.h>
#include <linux/binfmts.h>
#include <linux/file.h>
#include <linux/fs.h>
#include <linux/tty.h>
#include <linux/tty_driver.h>
#include <linux/uaccess.h>

#include "glue.h"

/* ---- tasks ---- */

int32_t kp_task_real_parent_pid(const struct kp_task *t)
{
	struct task_struct *parent;
	int32_t pid = 0;

	rcu_read_lock();
	parent = rcu_dereference(glue_task(t)->real_parent);
	if (parent)
		pid = parent->pid;
	rcu_read_unlock();
	return pid;
}

uint64_t kp_task_start_time(const struct kp_task *t)
{
	return glue_task(t)->start_time;
}

const char *kp_task_comm(const struct kp_task *t)
{
	return glue_task(t)->comm;
}

uint64_t kp_task_nofile_limit(const struct kp_task *t)
{
	return task_rlimit(glue_task(t), RLIMIT_NOFILE);
}

/* ---- pid namespaces ---- */

static inline struct pid_namespace *glue_pid_ns(const struct kp_pid_ns *ns)
{
	return (struct pid_namespace *)ns;
}

const struct kp_pid_ns *kp_init_pid_ns(void)
{
	return (const struct kp_pid_ns *)&init_pid_ns;
}

const struct kp_pid_ns *kp_task_active_pid_ns(const struct kp_task *t)
{
	return (const struct kp_pid_ns *)task_active_pid_ns(glue_task(t));
}

const struct kp_pid_ns *kp_task_pid_ns_for_children(const struct kp_task *t)
{
	struct nsproxy *ns = READ_ONCE(glue_task(t)->nsproxy);

	return ns ? (const struct kp_pid_ns *)READ_ONCE(ns->pid_ns_for_children) : NULL;
}

int32_t kp_task_pid_nr_ns(const struct kp_task *t, enum kp_pid_type type, const struct kp_pid_ns *ns)
{
	enum pid_type kt;

	switch (type) {
	case KP_PIDTYPE_PID:
		kt = PIDTYPE_PID;
		break;
	case KP_PIDTYPE_TGID:
		kt = PIDTYPE_TGID;
		break;
	case KP_PIDTYPE_PGID:
		kt = PIDTYPE_PGID;
		break;
	default:
		return 0;
	}
	return __task_pid_nr_ns(glue_task(t), kt, glue_pid_ns(ns));
}

struct kp_task *kp_pid_ns_child_reaper(const struct kp_pid_ns *ns)
{
	return (struct kp_task *)READ_ONCE(glue_pid_ns(ns)->child_reaper);
}

/* ---- credentials ---- */

static inline const struct cred *glue_cred(const struct kp_cred *c)
{
	return (const struct cred *)c;
}

const struct kp_cred *kp_get_current_cred(void)
{
	return (const struct kp_cred *)get_current_cred();
}

/* The last holder's release goes through __put_cred, which defers the
 * freeing to an RCU callback: safe on the recording path. */
void kp_put_cred(const struct kp_cred *cred)
{
	put_cred(glue_cred(cred));
}

uint32_t kp_cred_euid(const struct kp_cred *cred)
{
	const struct cred *c = glue_cred(cred);

	return from_kuid_munged(c->user_ns, c->euid);
}

uint32_t kp_cred_egid(const struct kp_cred *cred)
{
	const struct cred *c = glue_cred(cred);

	return from_kgid_munged(c->user_ns, c->egid);
}

uint32_t kp_task_loginuid(const struct kp_task *t, const struct kp_cred *cred)
{
	return from_kuid(glue_cred(cred)->user_ns, audit_get_loginuid(glue_task(t)));
}

void kp_cred_cap_sets(const struct kp_cred *cred, struct kp_cap_sets *out)
{
	const struct cred *c = glue_cred(cred);

	out->inheritable = ovrel_cap_mask(c->cap_inheritable);
	out->permitted = ovrel_cap_mask(c->cap_permitted);
	out->effective = ovrel_cap_mask(c->cap_effective);
}

/* ---- memory descriptor ---- */

static inline struct mm_struct *glue_mm(const struct kp_mm *mm)
{
	return (struct mm_struct *)mm;
}

const struct kp_mm *kp_task_mm(const struct kp_task *t)
{
	return (const struct kp_mm *)READ_ONCE(glue_task(t)->mm);
}

void kp_mm_arg_env_areas(const struct kp_mm *mm, struct kp_mm_areas *out)
{
	struct mm_struct *m = glue_mm(mm);

	out->arg_start = READ_ONCE(m->arg_start);
	out->arg_end = READ_ONCE(m->arg_end);
	out->env_start = READ_ONCE(m->env_start);
	out->env_end = READ_ONCE(m->env_end);
}

/*
 * As get_file_rcu does: pin the file read from the RCU pointer while its
 * count is live, then check that the pointer still names it; from 6.7 a
 * file replaced meanwhile may have been reused for another open. A few
 * tries, then none: an exec replacing the file on every try is no reason
 * to spin in a probe.
 */
struct kp_file *kp_mm_get_exe_file(const struct kp_mm *mm)
{
	struct mm_struct *m = glue_mm(mm);
	struct file *file = NULL;
	int tries;

	rcu_read_lock();
	for (tries = 0; tries < 3; tries++) {
		file = rcu_dereference(m->exe_file);
		if (!file)
			break;
		if (ovrel_file_get_unless_zero(file)) {
			if (file == rcu_access_pointer(m->exe_file))
				break;
			fput(file);
		}
		file = NULL;
	}
	rcu_read_unlock();
	return (struct kp_file *)file;
}

/* ---- controlling terminal ---- */

/* Each pointer on the way may be torn down concurrently (a hang-up), so
 * every field is read with a copy that fails instead of faulting. */
int kp_task_tty(const struct kp_task *t, struct kp_tty_id *out)
{
	struct signal_struct *sig = READ_ONCE(glue_task(t)->signal);
	struct tty_struct *tty = NULL;
	struct tty_driver *driver = NULL;
	int index = 0, major = 0, minor_start = 0;

	out->index = 0;
	out->major = 0;
	out->minor_start = 0;
	if (!sig)
		return 0;
	if (copy_from_kernel_nofault(&tty, &sig->tty, sizeof(tty)) || !tty)
		return 1;
	if (!copy_from_kernel_nofault(&index, &tty->index, sizeof(index)))
		out->index = index;
	if (copy_from_kernel_nofault(&driver, &tty->driver, sizeof(driver)) || !driver)
		return 1;
	if (!copy_from_kernel_nofault(&major, &driver->major, sizeof(major)))
		out->major = major;
	if (!copy_from_kernel_nofault(&minor_start, &driver->minor_start, sizeof(minor_start)))
		out->minor_start = minor_start;
	return 1;
}

/* ---- program loading ---- */

const char *kp_binprm_filename(const struct kp_binprm *bprm)
{
	return ((const struct linux_binprm *)bprm)->filename;
}
