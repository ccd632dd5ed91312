/*
 * Files, directory entries and the current task's descriptor table, as
 * the file and exec fillers look at them. All of it runs on the recording
 * path; no lock is taken: a file is found in the descriptor table under
 * RCU and used only while a counted reference holds it (kp_fd_get), and
 * paths are built without a lock that sleeps on PREEMPT_RT (kp_d_path).
 */
#include <linux/fs.h>
#include <linux/file.h>
#include <linux/fdtable.h>
#include <linux/dcache.h>
#include <linux/path.h>
#include <linux/fs_struct.h>
#include <linux/mount.h>
#include <linux/seqlock.h>
#include <linux/cred.h>
#include <linux/err.h>
#include <linux/sched.h>
#include <linux/capability.h>
#include <linux/uidgid.h>
#include <linux/posix_acl.h>
#include <linux/rcupdate.h>

#include "glue.h"

static inline struct file *glue_file(const struct kp_file *f)
{
	return (struct file *)f;
}

static inline struct dentry *glue_dentry(const struct kp_dentry *d)
{
	return (struct dentry *)d;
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

/*
 * The write test of generic_permission, decided without the kernel's
 * inode_permission: that routine's capability check writes an audit
 * record (and under SELinux fills the access-vector cache under a
 * spinlock_t) on every exec of a file the task cannot write, and its
 * security hooks may lock. Here: the immutable and read-only-mount
 * refusals, the mode bits of the owner, group or other class as the
 * mount's id mapping shows the inode's ids, the access ACL where one is
 * cached (an ACL not in the cache is not read: the class bits decide), and
 * CAP_DAC_OVERRIDE tested in the credentials themselves. `cred` is the
 * current task's (the group test asks the current task's groups).
 */

/* The capability in the credentials' own user namespace, as the default
 * capability rules see it, through no hook: nothing audited or locked. */
static bool cred_has_cap(const struct cred *cred, int cap)
{
	return cap_raised(cred->cap_effective, cap);
}

#ifdef CONFIG_FS_POSIX_ACL
/* posix_acl_permission for MAY_WRITE: 1 allowed, 0 refused. */
static int acl_allows_write(struct file *file, const struct inode *inode, const struct posix_acl *acl,
			    const struct cred *cred)
{
	const struct posix_acl_entry *pa, *pe, *mask_obj;
	const unsigned int want = MAY_WRITE;
	bool found = false;

	FOREACH_ACL_ENTRY(pa, acl, pe) {
		switch (pa->e_tag) {
		case ACL_USER_OBJ:
			if (uid_eq(ovrel_file_owner(file, inode), cred->fsuid))
				goto check_perm;
			break;
		case ACL_USER:
			if (uid_eq(ovrel_file_map_uid(file, inode, pa->e_uid), cred->fsuid))
				goto mask;
			break;
		case ACL_GROUP_OBJ:
			if (in_group_p(ovrel_file_group(file, inode))) {
				found = true;
				if ((pa->e_perm & want) == want)
					goto mask;
			}
			break;
		case ACL_GROUP:
			if (in_group_p(ovrel_file_map_gid(file, inode, pa->e_gid))) {
				found = true;
				if ((pa->e_perm & want) == want)
					goto mask;
			}
			break;
		case ACL_MASK:
			break;
		case ACL_OTHER:
			if (found)
				return 0;
			goto check_perm;
		default:
			return 0;
		}
	}
	return 0;
mask:
	for (mask_obj = pa + 1; mask_obj != pe; mask_obj++)
		if (mask_obj->e_tag == ACL_MASK)
			return (pa->e_perm & mask_obj->e_perm & want) == want;
check_perm:
	return (pa->e_perm & want) == want;
}
#endif

/* acl_permission_check for MAY_WRITE: 1 allowed, 0 refused by the class. */
static int class_allows_write(struct file *file, struct inode *inode, const struct cred *cred)
{
	umode_t mode = READ_ONCE(inode->i_mode);

	if (uid_eq(ovrel_file_owner(file, inode), cred->fsuid))
		return (mode & S_IWUSR) != 0;
#ifdef CONFIG_FS_POSIX_ACL
	if (IS_POSIXACL(inode) && (mode & S_IRWXG)) {
		struct posix_acl *acl = get_cached_acl_rcu(inode, ACL_TYPE_ACCESS);

		if (acl && !is_uncached_acl(acl))
			return acl_allows_write(file, inode, acl, cred);
	}
#endif
	if (in_group_p(ovrel_file_group(file, inode)))
		return (mode & S_IWGRP) != 0;
	return (mode & S_IWOTH) != 0;
}

int kp_file_inode_may_write(const struct kp_file *f, const struct kp_cred *cred)
{
	struct file *file = glue_file(f);
	struct inode *inode = file_inode(file);
	const struct cred *c = (const struct cred *)cred;
	kuid_t uid;
	kgid_t gid;
	int allowed;

	if (!inode)
		return 0;
	if (IS_IMMUTABLE(inode))
		return 0;
	if (sb_rdonly(inode->i_sb) &&
	    (S_ISREG(inode->i_mode) || S_ISDIR(inode->i_mode) || S_ISLNK(inode->i_mode)))
		return 0;
	uid = ovrel_file_owner(file, inode);
	gid = ovrel_file_group(file, inode);
	if (!uid_valid(uid) || !gid_valid(gid))
		return 0; /* an id the mount cannot map: never writable */
	rcu_read_lock();
	allowed = class_allows_write(file, inode, c);
	rcu_read_unlock();
	if (allowed)
		return 1;
	/* capable_wrt_inode_uidgid: the capability, and both ids mapped in
	 * the credentials' namespace. */
	return cred_has_cap(c, CAP_DAC_OVERRIDE) && kuid_has_mapping(c->user_ns, uid) &&
	       kgid_has_mapping(c->user_ns, gid);
}

/*
 * The owner test of inode_owner_or_capable() with a capability check that
 * neither audits nor goes through a security hook: the owner as the mount
 * maps it is the caller's fsuid, or the caller holds CAP_FOWNER in its
 * user namespace and that namespace maps the owner. The kernel's own
 * routine audits the capability check, which would log a denial on every
 * exec of a file the task cannot write.
 */
static bool owner_or_capable_noaudit(struct file *file, const struct inode *inode, const struct cred *cred)
{
	kuid_t owner = ovrel_file_owner(file, inode);

	if (uid_valid(owner) && uid_eq(owner, cred->fsuid))
		return true;
	return uid_valid(owner) && kuid_has_mapping(cred->user_ns, owner) &&
	       cred_has_cap(cred, CAP_FOWNER);
}

int kp_file_inode_owner_or_capable(const struct kp_file *f, const struct kp_cred *cred)
{
	struct file *file = glue_file(f);
	struct inode *inode = file_inode(file);

	if (!inode)
		return 0;
	return owner_or_capable_noaudit(file, inode, (const struct cred *)cred);
}

#if OVREL_PROBE_MAY_SPIN
/* d_path walks without a lock unless a rename or a mount change races it;
 * it then takes rename_lock or mount_lock, spinning locks here. */
const char *kp_d_path(const struct kp_file *f, char *buf, int buflen)
{
	char *p = d_path(&glue_file(f)->f_path, buf, buflen);

	return IS_ERR(p) ? NULL : p;
}
#else
/*
 * On PREEMPT_RT the locks d_path falls back to when a rename or a mount
 * change races its walk (rename_lock, mount_lock) sleep, which a probe
 * must not. So the path is built here the way d_path builds it, walking
 * up the directory entries and across mount points under RCU, and never
 * with a lock: the walk is tried again when the rename sequence moved
 * while it ran (a writer in progress, an odd count, counts as moved),
 * at most k_path_tries times, and then no path is made, which the
 * fillers record as unavailable. The sequence counts are read raw, without
 * the RT seqcount's lock-and-wait for a writer. Mount changes have no
 * sequence a module can read (mount_lock is not exported): a mount moved
 * in the middle of the walk can give the path of either side of the move.
 *
 * Crossing a mount point needs the mount's parent and mount point, which
 * live in the VFS's private record around the vfsmount:
 *   struct mount { struct hlist_node mnt_hash; struct mount *mnt_parent;
 *                  struct dentry *mnt_mountpoint; struct vfsmount mnt; ... };
 * Only that head is mirrored; it has kept this order since the record
 * exists. Mounts and dentries are freed after a grace period.
 */
struct ovrel_mount_head {
	struct hlist_node mnt_hash;
	struct ovrel_mount_head *mnt_parent;
	struct dentry *mnt_mountpoint;
	struct vfsmount mnt;
};

enum { k_path_tries = 3 };

/* Prepends len bytes before *pos, never below buf; false when they do
 * not fit. */
static bool prepend_bytes(char **pos, char *buf, const char *s, size_t len)
{
	if ((size_t)(*pos - buf) < len)
		return false;
	*pos -= len;
	memcpy(*pos, s, len);
	return true;
}

/* "/" and the entry's name, read as prepend_name reads a name that a
 * rename may be replacing: the pointer with acquire, then up to its
 * length or its NUL. */
static bool prepend_entry(char **pos, char *buf, const struct dentry *d)
{
	const char *name = smp_load_acquire(&d->d_name.name);
	u32 len = READ_ONCE(d->d_name.len);
	u32 n = 0;

	while (n < len && name[n])
		n++;
	if ((size_t)(*pos - buf) < (size_t)n + 1)
		return false;
	*pos -= n;
	memcpy(*pos, name, n);
	*--(*pos) = '/';
	return true;
}

/* One walk from the file's entry up to the task's root: the start of the
 * path in buf, or null when it does not fit. */
static char *walk_path(const struct path *path, const struct path *root, char *buf, int buflen)
{
	struct dentry *dentry = path->dentry;
	struct vfsmount *vfsmnt = path->mnt;
	struct ovrel_mount_head *mnt = container_of(vfsmnt, struct ovrel_mount_head, mnt);
	char *pos = buf + buflen;
	bool deleted = d_unlinked(dentry);

	if (!prepend_bytes(&pos, buf, deleted ? " (deleted)" : "", deleted ? 11 : 1))
		return NULL;
	while (dentry != root->dentry || vfsmnt != root->mnt) {
		struct dentry *parent;

		if (dentry == vfsmnt->mnt_root) {
			struct ovrel_mount_head *up = READ_ONCE(mnt->mnt_parent);

			if (up == mnt)
				break; /* the top of the mount tree */
			dentry = READ_ONCE(mnt->mnt_mountpoint);
			mnt = up;
			vfsmnt = &mnt->mnt;
			continue;
		}
		parent = READ_ONCE(dentry->d_parent);
		if (dentry == parent)
			break; /* outside the mount's tree */
		if (!prepend_entry(&pos, buf, dentry))
			return NULL;
		dentry = parent;
	}
	if (*pos != '/' && !prepend_bytes(&pos, buf, "/", 1))
		return NULL;
	return pos;
}

const char *kp_d_path(const struct kp_file *f, char *buf, int buflen)
{
	const struct path *path = &glue_file(f)->f_path;
	struct fs_struct *fs = READ_ONCE(current->fs);
	const char *result = NULL;
	int tries;

	if (buflen <= 0 || !fs)
		return NULL;
	/* Pseudo files name themselves (pipe:[N], socket:[N], anon_inode:...). */
	if (path->dentry->d_op && path->dentry->d_op->d_dname &&
	    (!IS_ROOT(path->dentry) || path->dentry != path->mnt->mnt_root)) {
		char *p = path->dentry->d_op->d_dname(path->dentry, buf, buflen);

		return IS_ERR(p) ? NULL : p;
	}
	rcu_read_lock();
	for (tries = 0; tries < k_path_tries && !result; tries++) {
		unsigned int fs_seq = raw_read_seqcount(OVREL_FS_SEQCOUNT(fs));
		unsigned int seq = raw_read_seqcount(&rename_lock.seqcount.seqcount);
		struct path root;
		char *p;

		if ((fs_seq | seq) & 1)
			continue; /* a writer is in the middle of its change */
		root = fs->root;
		if (read_seqcount_retry(OVREL_FS_SEQCOUNT(fs), fs_seq))
			continue;
		p = walk_path(path, &root, buf, buflen);
		if (read_seqcount_retry(&rename_lock.seqcount.seqcount, seq))
			continue;
		result = p;
		if (!p)
			break; /* too long: trying again would not help */
	}
	rcu_read_unlock();
	return result;
}
#endif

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
 * slow them down. The table itself is freed after a grace period, but
 * the RCU section does not keep a closed file's inode and dentry: a pipe,
 * a socket or an anonymous inode frees them at the last fput, at once.
 * So the file is pinned by its count, raised only while it is live, and
 * the slot and the table are read again afterwards, as __fget_files_rcu
 * does: a file closed meanwhile may have been freed and, from 6.7, reused
 * under RCU for another open, and its count then belongs to that one.
 */
struct kp_file *kp_fd_get(int fd)
{
	struct files_struct *files = READ_ONCE(current->files);
	struct file *file;

	if (!files || fd < 0)
		return NULL;
	rcu_read_lock();
	file = files_lookup_fd_raw(files, (unsigned int)fd);
	if (file && !ovrel_file_get_unless_zero(file))
		file = NULL;
	if (file && files_lookup_fd_raw(files, (unsigned int)fd) != file) {
		fput(file);
		file = NULL;
	}
	rcu_read_unlock();
	return (struct kp_file *)file;
}
