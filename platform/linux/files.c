/*
 * Files, directory entries and the current task's descriptor table, as
 * the file and exec fillers look at them. All of it runs on the recording
 * path; no lock is taken: the descriptor table is read under RCU
 * (kp_files_lock .. kp_files_unlock), and d_path is lockless unless a
 * rename races it.
 */
#include <linux/fs.h>
#include <linux/file.h>
#include <linux/fdtable.h>
#include <linux/dcache.h>
#include <linux/path.h>
#include <linux/cred.h>
#include <linux/err.h>
#include <linux/sched.h>
#include <linux/capability.h>
#include <linux/uidgid.h>

#include "glue.h"

static inline struct file *glue_file(const struct kp_file *f)
{
	return (struct file *)f;
}

static inline struct dentry *glue_dentry(const struct kp_dentry *d)
{
	return (struct dentry *)d;
}

int kp_file_get_unless_zero(struct kp_file *f)
{
	return ovrel_file_get_unless_zero(glue_file(f));
}

/* The last reference's release is deferred by fput itself. */
void kp_fput(struct kp_file *f)
{
	fput(glue_file(f));
}

const struct kp_dentry *kp_file_dentry(const struct kp_file *f)
{
	return (const struct kp_dentry *)glue_file(f)->f_path.dentry;
}

int kp_file_ino(const struct kp_file *f, uint64_t *ino)
{
	struct inode *inode = file_inode(glue_file(f));

	if (!inode)
		return 0;
	*ino = inode->i_ino;
	return 1;
}

int kp_file_sb_dev(const struct kp_file *f, uint32_t *dev)
{
	struct inode *inode = file_inode(glue_file(f));

	if (!inode || !inode->i_sb)
		return 0;
	*dev = (uint32_t)inode->i_sb->s_dev;
	return 1;
}

void kp_file_inode_times(const struct kp_file *f, struct kp_inode_times *out)
{
	struct inode *inode = file_inode(glue_file(f));
	struct timespec64 ctime, mtime;

	memset(out, 0, sizeof(*out));
	if (!inode)
		return;
	ctime = ovrel_inode_ctime(inode);
	mtime = ovrel_inode_mtime(inode);
	out->ctime_sec = ctime.tv_sec;
	out->ctime_nsec = ctime.tv_nsec;
	out->mtime_sec = mtime.tv_sec;
	out->mtime_nsec = mtime.tv_nsec;
}

int kp_file_inode_may_write(const struct kp_file *f, const struct kp_cred *cred)
{
	struct file *file = glue_file(f);
	struct inode *inode = file_inode(file);

	(void)cred; /* inode_permission() tests the current task's credentials */
	if (!inode)
		return 0;
	return ovrel_inode_permission(file, inode, MAY_WRITE | MAY_NOT_BLOCK) == 0;
}

/*
 * The owner test of inode_owner_or_capable() with a capability check that
 * writes no audit record: the owner as the mount maps it is the caller's
 * fsuid, or the caller holds CAP_FOWNER in its user namespace and that
 * namespace maps the owner. The kernel's own routine audits the capability
 * check, which would log a denial on every exec of a file the task cannot
 * write. `cred` is the current task's (ns_capable_noaudit tests current).
 */
static bool owner_or_capable_noaudit(struct file *file, const struct inode *inode, const struct cred *cred)
{
	kuid_t owner = ovrel_file_owner(file, inode);

	if (!uid_valid(owner))
		return false;
	if (uid_eq(owner, cred->fsuid))
		return true;
	return kuid_has_mapping(cred->user_ns, owner) &&
	       ns_capable_noaudit(cred->user_ns, CAP_FOWNER);
}

int kp_file_inode_owner_or_capable(const struct kp_file *f, const struct kp_cred *cred)
{
	struct file *file = glue_file(f);
	struct inode *inode = file_inode(file);

	if (!inode)
		return 0;
	return owner_or_capable_noaudit(file, inode, (const struct cred *)cred);
}

const char *kp_d_path(const struct kp_file *f, char *buf, int buflen)
{
	char *p = d_path(&glue_file(f)->f_path, buf, buflen);

	return IS_ERR(p) ? NULL : p;
}

int kp_dentry_sb_magic(const struct kp_dentry *d, uint64_t *magic)
{
	struct super_block *sb = glue_dentry(d)->d_sb;

	if (!sb)
		return 0;
	*magic = sb->s_magic;
	return 1;
}

int kp_dentry_ino(const struct kp_dentry *d, uint64_t *ino)
{
	struct inode *inode = d_inode(glue_dentry(d));

	if (!inode)
		return 0;
	*ino = inode->i_ino;
	return 1;
}

/*
 * The overlay file system's inode lives inside its own record, right
 * before the pointer to the upper-layer dentry:
 *   struct ovl_inode { ...; struct inode vfs_inode; struct dentry *__upperdentry; ... };
 * That record is private to the overlay file system, but this pair has
 * kept its order since the record exists, so only the pair is mirrored.
 * The pointer is published once, when a file is copied up.
 */
struct ovl_inode_upper {
	struct inode vfs_inode;
	struct dentry *__upperdentry;
};

const struct kp_dentry *kp_dentry_ovl_upper(const struct kp_dentry *d)
{
	struct inode *inode = d_inode(glue_dentry(d));
	struct ovl_inode_upper *oi;

	if (!inode)
		return NULL;
	oi = container_of(inode, struct ovl_inode_upper, vfs_inode);
	return (const struct kp_dentry *)READ_ONCE(oi->__upperdentry);
}

const struct kp_dentry *kp_dentry_parent(const struct kp_dentry *d)
{
	return (const struct kp_dentry *)READ_ONCE(glue_dentry(d)->d_parent);
}

const char *kp_dentry_name(const struct kp_dentry *d)
{
	return (const char *)READ_ONCE(glue_dentry(d)->d_name.name);
}

/* ---- descriptor table of the current task ---- */

/*
 * The table is read under RCU, as the kernel's own lockless descriptor
 * lookups do, not under its spin lock: a probe runs with preemption
 * disabled, where PREEMPT_RT's sleeping spin locks are not allowed, and a
 * lock shared with every open and close of the task would make tracing
 * slow them down. The table, the files in it and their inodes and dentries
 * are freed only after a grace period, so what a slot points at stays
 * readable until kp_files_unlock. A file closed meanwhile may be one being
 * torn down (or, where files are reused under RCU, already another file):
 * kp_file_get_unless_zero is how a caller keeps one past the section, and
 * it then checks the slot again.
 */
int kp_files_lock(void)
{
	if (!READ_ONCE(current->files))
		return 0;
	rcu_read_lock();
	return 1;
}

struct kp_file *kp_files_fd_locked(int fd)
{
	if (fd < 0)
		return NULL;
	return (struct kp_file *)files_lookup_fd_raw(current->files, (unsigned int)fd);
}

void kp_files_unlock(void)
{
	rcu_read_unlock();
}
