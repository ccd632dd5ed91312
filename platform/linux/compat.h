/*
 * The kernel interfaces the glue uses that changed between the kernels it
 * is built for (5.10 to 7.3; tested on 5.10, 6.1, 6.1 PREEMPT_RT, 6.12, 7.3
 * and 7.3 PREEMPT_RT).
 * Every version test of the glue lives here, each naming the release and
 * the change; the glue's files call these helpers and stay free of them.
 */
#ifndef OVREL_GLUE_COMPAT_H
#define OVREL_GLUE_COMPAT_H

#include <linux/version.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/mm.h>
#include <linux/mm_types.h>
#include <linux/capability.h>
#include <linux/percpu_counter.h>

/*
 * 5.18 (indirect-branch tracking): objtool seals every function whose
 * address the object never takes; the module's entry points are taken
 * into a discarded section, as module_init does, through
 * ___ADDRESSABLE(sym, attrs), which exists from then on. Before it there is
 * no sealing and nothing to take.
 */
#ifdef ___ADDRESSABLE
#define OVREL_ADDRESSABLE(sym, attrs) ___ADDRESSABLE(sym, attrs)
#else
#define OVREL_ADDRESSABLE(sym, attrs)
#endif

/* 6.2: a device class's devnode callback takes a const device. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 2, 0)
#define OVREL_DEVNODE_DEVICE const struct device
#else
#define OVREL_DEVNODE_DEVICE struct device
#endif

/* 6.4: class_create lost its owner argument. */
static inline struct class *ovrel_class_create(const char *name)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
	return class_create(name);
#else
	return class_create(THIS_MODULE, name);
#endif
}

/* 6.3: a mapping's flags are changed through vm_flags_clear (the field is
 * read-only to everyone else). */
static inline void ovrel_vm_flags_clear(struct vm_area_struct *vma, unsigned long flags)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 3, 0)
	vm_flags_clear(vma, flags);
#else
	vma->vm_flags &= ~flags;
#endif
}

/* 6.13: a file's reference count became a file_ref_t. */
static inline bool ovrel_file_get_unless_zero(struct file *f)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 13, 0)
	return file_ref_get(&f->f_ref);
#else
	return atomic_long_inc_not_zero(&f->f_count) != 0;
#endif
}

/* 6.6: the inode's change time is read through inode_get_ctime; 6.7: its
 * modification time through inode_get_mtime. */
static inline struct timespec64 ovrel_inode_ctime(const struct inode *inode)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 6, 0)
	return inode_get_ctime(inode);
#else
	return inode->i_ctime;
#endif
}

static inline struct timespec64 ovrel_inode_mtime(const struct inode *inode)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 7, 0)
	return inode_get_mtime(inode);
#else
	return inode->i_mtime;
#endif
}

/*
 * The permission tests against the file's mount. 5.12: they take the
 * mount's user namespace (idmapped mounts); 6.3: its id-mapping record
 * instead. The mount's, never the caller's: a task in a user namespace of
 * its own would otherwise see its ids shifted through that namespace.
 * Before 5.12 mounts map no ids and the tests take the inode alone.
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 3, 0)
#define OVREL_FILE_IDMAP(f) file_mnt_idmap(f)
#elif LINUX_VERSION_CODE >= KERNEL_VERSION(5, 12, 0)
#define OVREL_FILE_IDMAP(f) file_mnt_user_ns(f)
#endif

/* 5.17: the id-mapping helpers have a header of their own. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 17, 0)
#include <linux/mnt_idmapping.h>
#endif

static inline int ovrel_inode_permission(struct file *file, struct inode *inode, int mask)
{
#ifdef OVREL_FILE_IDMAP
	return inode_permission(OVREL_FILE_IDMAP(file), inode, mask);
#else
	return inode_permission(inode, mask);
#endif
}

/*
 * The inode's owner as the file's mount maps it; an invalid uid when the
 * mount maps it to none. 6.0: through vfsuid_t; 5.12: i_uid_into_mnt;
 * before 5.12 the inode's own owner.
 */
static inline kuid_t ovrel_file_owner(struct file *file, const struct inode *inode)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 0, 0)
	return vfsuid_into_kuid(i_uid_into_vfsuid(OVREL_FILE_IDMAP(file), inode));
#elif LINUX_VERSION_CODE >= KERNEL_VERSION(5, 12, 0)
	return i_uid_into_mnt(OVREL_FILE_IDMAP(file), inode);
#else
	return inode->i_uid;
#endif
}

/* The inode's group as the file's mount maps it, as ovrel_file_owner. */
static inline kgid_t ovrel_file_group(struct file *file, const struct inode *inode)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 0, 0)
	return vfsgid_into_kgid(i_gid_into_vfsgid(OVREL_FILE_IDMAP(file), inode));
#elif LINUX_VERSION_CODE >= KERNEL_VERSION(5, 12, 0)
	return i_gid_into_mnt(OVREL_FILE_IDMAP(file), inode);
#else
	return inode->i_gid;
#endif
}

/*
 * An id of the inode's filesystem (an ACL entry's) as the file's mount
 * maps it. 6.0: make_vfsuid from the filesystem's namespace; 5.12:
 * kuid_into_mnt; before 5.12 mounts map nothing.
 */
static inline kuid_t ovrel_file_map_uid(struct file *file, const struct inode *inode, kuid_t uid)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 0, 0)
	return vfsuid_into_kuid(make_vfsuid(OVREL_FILE_IDMAP(file), i_user_ns(inode), uid));
#elif LINUX_VERSION_CODE >= KERNEL_VERSION(5, 12, 0)
	(void)inode;
	return kuid_into_mnt(OVREL_FILE_IDMAP(file), uid);
#else
	(void)file;
	(void)inode;
	return uid;
#endif
}

static inline kgid_t ovrel_file_map_gid(struct file *file, const struct inode *inode, kgid_t gid)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 0, 0)
	return vfsgid_into_kgid(make_vfsgid(OVREL_FILE_IDMAP(file), i_user_ns(inode), gid));
#elif LINUX_VERSION_CODE >= KERNEL_VERSION(5, 12, 0)
	(void)inode;
	return kgid_into_mnt(OVREL_FILE_IDMAP(file), gid);
#else
	(void)file;
	(void)inode;
	return gid;
#endif
}

/* 6.3: a capability set is one 64-bit word instead of two 32-bit ones. */
static inline u64 ovrel_cap_mask(kernel_cap_t cap)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 3, 0)
	return cap.val;
#else
	return (u64)cap.cap[0] | (u64)cap.cap[1] << 32;
#endif
}

/*
 * 6.2: the resident-set counters became per-CPU counters, whose shared
 * part lags the truth by up to a batch of pages per CPU; /proc/PID/status
 * sums the CPUs' parts, and so does this. The sum is taken without the
 * counter's lock (a probe takes none): a fold racing it on another CPU can
 * show one batch twice or not at all, for that one reading.
 */
static inline s64 ovrel_mm_rss_counter(struct mm_struct *mm, int member)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 2, 0) && defined(CONFIG_SMP)
	struct percpu_counter *fbc = &mm->rss_stat[member];
	s64 sum = READ_ONCE(fbc->count);
	int cpu;

	for_each_possible_cpu(cpu)
		sum += READ_ONCE(*per_cpu_ptr(fbc->counters, cpu));
	return sum;
#elif LINUX_VERSION_CODE >= KERNEL_VERSION(6, 2, 0)
	return percpu_counter_read(&mm->rss_stat[member]);
#else
	return atomic_long_read(&mm->rss_stat.count[member]);
#endif
}

/*
 * The four counters of a task's memory figures (file-backed, anonymous and
 * shared-memory resident pages, swap entries), each as ovrel_mm_rss_counter
 * gives it, in one walk over the CPUs instead of four: a context switch
 * reads them for every record.
 */
static inline void ovrel_mm_rss_counters(struct mm_struct *mm, s64 *file, s64 *anon, s64 *shmem, s64 *swap)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 2, 0) && defined(CONFIG_SMP)
	struct percpu_counter *c = mm->rss_stat;
	s64 f = READ_ONCE(c[MM_FILEPAGES].count);
	s64 a = READ_ONCE(c[MM_ANONPAGES].count);
	s64 sh = READ_ONCE(c[MM_SHMEMPAGES].count);
	s64 sw = READ_ONCE(c[MM_SWAPENTS].count);
	int cpu;

	for_each_possible_cpu(cpu) {
		f += READ_ONCE(*per_cpu_ptr(c[MM_FILEPAGES].counters, cpu));
		a += READ_ONCE(*per_cpu_ptr(c[MM_ANONPAGES].counters, cpu));
		sh += READ_ONCE(*per_cpu_ptr(c[MM_SHMEMPAGES].counters, cpu));
		sw += READ_ONCE(*per_cpu_ptr(c[MM_SWAPENTS].counters, cpu));
	}
	*file = f;
	*anon = a;
	*shmem = sh;
	*swap = sw;
#else
	*file = ovrel_mm_rss_counter(mm, MM_FILEPAGES);
	*anon = ovrel_mm_rss_counter(mm, MM_ANONPAGES);
	*shmem = ovrel_mm_rss_counter(mm, MM_SHMEMPAGES);
	*swap = ovrel_mm_rss_counter(mm, MM_SWAPENTS);
#endif
}

/* 5.18: sched_switch passes the previous task's state as a fourth
 * argument. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 18, 0)
#define OVREL_SCHED_SWITCH_HAS_PREV_STATE 1
#else
#define OVREL_SCHED_SWITCH_HAS_PREV_STATE 0
#endif

/* 5.15: unix_peer moved from af_unix.c into net/af_unix.h; it names the
 * same field before and after. */
#ifndef unix_peer
#define unix_peer(sk) (unix_sk(sk)->peer)
#endif

/*
 * 6.13: the system-call tracepoints became faultable and call their probes
 * with preemption enabled (under tasks-trace RCU); later releases guard
 * the other tracepoints with SRCU-fast, again without disabling preemption
 * (7.3's headers: only the caller decides). From 6.13 on the glue pins
 * every probe's pass to its CPU itself (tracepoints.c).
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 13, 0)
#define OVREL_PROBES_PREEMPTIBLE 1
#else
#define OVREL_PROBES_PREEMPTIBLE 0
#endif

/*
 * PREEMPT_RT turns spinlock_t and rwlock_t into sleeping locks, which a
 * tracepoint probe (preemption disabled) must not take. The glue reads
 * what such a lock guards only where the kernel is not PREEMPT_RT:
 * a unix socket's peer (its state lock) and a task's cgroup paths (kernfs's
 * rename lock, taken inside cgroup_path). docs/output-format.md lists what
 * is left empty on PREEMPT_RT.
 */
#ifdef CONFIG_PREEMPT_RT
#define OVREL_PROBE_MAY_SPIN 0
#else
#define OVREL_PROBE_MAY_SPIN 1
#endif

/* ---- the lockless path walk of PREEMPT_RT kernels (files.c) ---- */

/* The raw sequence count of the task's root and working directory: the
 * fs_struct's seq is a seqcount_spinlock_t up to 6.x and a seqlock_t on
 * the 7.x kernels (checked in Debian's 7.3 headers); chosen by its type,
 * so no release number is guessed. */
#define OVREL_FS_SEQCOUNT(fs)                                                          \
	_Generic(&(fs)->seq,                                                           \
		seqlock_t *: &((seqlock_t *)(void *)&(fs)->seq)->seqcount.seqcount,    \
		default: &((seqcount_spinlock_t *)(void *)&(fs)->seq)->seqcount)

#endif
