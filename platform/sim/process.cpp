// The process description of the simulated kernel and the kp_ functions
// of platform/kernel.h's "process description" section.
#include "platform/sim/process.h"
#include "platform/sim/state.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace ovrel::sim {

namespace {

// The controllers of the supported kernel build, in subsystem-index order.
const std::vector<std::string> k_supported_subsystems = {
	"cpuset", "cpu", "cpuacct", "io", "memory", "devices", "freezer",
	"net_cls", "perf_event", "net_prio", "hugetlb", "pids", "misc",
};

struct model {
	std::mutex lock; // guards the fields below
	uint32_t overflow_uid = 65534, overflow_gid = 65534;
	std::vector<std::string> subsystems = k_supported_subsystems;
	// A std::set never moves its elements on insert, so addresses handed out earlier stay valid
	// while new identities are added.
	std::set<std::string> cgroup_identities; // what kp_task_cgroup returns points into it
	// The root of all pid namespaces: level 0, no parent, and pid 1 as reaper, the pid that
	// reset() gives its first task.
	std::shared_ptr<kp_pid_ns> init_ns = std::make_shared<kp_pid_ns>(kp_pid_ns{0, nullptr, 1});
};

model &the_model()
{
	static model m;
	return m;
}

// What an undescribed task answers. Only the credential usage count ever
// changes in it, and that goes up and down in pairs.
const process_info &defaults()
{
	static const process_info d;
	return d;
}

// Lets readers ask about a null or undescribed task without creating a description. Code that
// changes a task must use describe() instead, as the defaults are shared by all such tasks.
const process_info &info_of(const kp_task *t) { return t && t->proc ? *t->proc : defaults(); }

// from_kuid / from_kgid: the id inside `ns`, or all ones when unmapped.
uint32_t map_down(const std::vector<id_extent> *map, uint32_t kid)
{
	if (!map) { // the initial namespace maps 0 .. 2^32 - 2 onto themselves
		return kid;
	}
	// Compares the offset into the extent, so the extent's end never has to be computed. With
	// first 0, lower_first 100000 and count 65536, kid 101000 gives 1000, while 165536 has offset
	// 65536, is outside and gives all ones.
	for (const id_extent &e : *map)
		if (kid >= e.lower_first && kid - e.lower_first < e.count)
			return e.first + (kid - e.lower_first);
	return 0xffffffffu;
}

uint32_t from_kuid(const kp_cred *cred, uint32_t kuid)
{
	return map_down(cred->user_ns ? &cred->user_ns->uid_map : nullptr, kuid);
}

uint32_t from_kgid(const kp_cred *cred, uint32_t kgid)
{
	return map_down(cred->user_ns ? &cred->user_ns->gid_map : nullptr, kgid);
}

std::string basename_of(const std::string &path)
{
	// "/usr/bin/cat" gives "cat"; a path without a slash is returned whole, and one that ends in a
	// slash gives an empty name.
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

process_info &describe(kp_task *task)
{
	// The description is made on first use and kept, so later calls return the same object and
	// settings add up.
	if (!task->proc)
		task->proc = std::make_shared<process_info>();
	return *task->proc;
}

// Restores the ids, the controller list and the first reaper. The initial namespace object and the
// cgroup identities are kept, so pointers to them from before the reset stay valid.
void reset_process_model()
{
	model &m = the_model();
	std::lock_guard<std::mutex> g(m.lock);
	m.overflow_uid = m.overflow_gid = 65534;
	m.subsystems = k_supported_subsystems;
	m.init_ns->child_reaper = 1;
}

std::shared_ptr<kp_pid_ns> init_pid_ns() { return the_model().init_ns; }

std::shared_ptr<kp_pid_ns> make_pid_ns(int32_t reaper_pid, std::shared_ptr<kp_pid_ns> parent)
{
	// A null parent stands for the initial namespace, which makes the new one level 1.
	if (!parent)
		parent = init_pid_ns();
	auto ns = std::make_shared<kp_pid_ns>();
	ns->level = parent->level + 1;
	ns->parent = parent;
	ns->child_reaper = reaper_pid;
	return ns;
}

void enter_pid_ns(kp_task *task, std::shared_ptr<kp_pid_ns> ns, int32_t vtid, int32_t vpid, int32_t vpgid)
{
	process_info &p = describe(task);
	p.pid_ns = ns;
	// Null means "same as the task's own": kp_task_pid_ns_for_children then falls back to the
	// active namespace.
	p.pid_ns_for_children = nullptr;
	task->ns_pid = vtid;
	// A vpid of 0 makes the thread its group's leader inside the namespace, so vtid serves for
	// both. A vpgid of 0 is stored as it is and resolved on reading, in kp_task_pid_nr_ns.
	task->ns_tgid = vpid ? vpid : vtid;
	p.vpgid = vpgid;
}

std::shared_ptr<user_ns> make_user_ns(std::vector<id_extent> uid_map, std::vector<id_extent> gid_map)
{
	auto ns = std::make_shared<user_ns>();
	ns->uid_map = std::move(uid_map);
	ns->gid_map = std::move(gid_map);
	return ns;
}

void set_overflow_ids(uint32_t uid, uint32_t gid)
{
	model &m = the_model();
	std::lock_guard<std::mutex> g(m.lock);
	m.overflow_uid = uid;
	m.overflow_gid = gid;
}

const std::vector<std::string> &supported_cgroup_subsystems() { return k_supported_subsystems; }

void set_cgroup_subsystems(std::vector<std::string> names)
{
	model &m = the_model();
	std::lock_guard<std::mutex> g(m.lock);
	// A controller's id is its index in this list, so a new list can give the same name another
	// id. Ids from kp_cgroup_subsys_id should be asked for again after this call.
	m.subsystems = std::move(names);
}

namespace {

// Texts back to back at addr; returns the address just past the last NUL.
uint64_t write_texts(kp_task *task, uint64_t addr, const std::vector<std::string> &texts)
{
	for (const std::string &t : texts) {
		// The size plus one takes the NUL along. "ls" and "-l" written at 0x1000 start at 0x1000
		// and 0x1003, and 0x1006 is returned. The task must already have its user memory in
		// task->mm.
		task->mm->write(addr, t.c_str(), t.size() + 1);
		addr += t.size() + 1;
	}
	return addr;
}

} // namespace

void set_arguments(kp_task *task, uint64_t addr, const std::vector<std::string> &texts)
{
	kp_mm &mm = describe(task).mm;
	mm.arg_start = addr;
	// The end is exclusive and counts the last NUL; an empty list gives arg_end equal to
	// arg_start.
	mm.arg_end = write_texts(task, addr, texts);
}

void set_environment(kp_task *task, uint64_t addr, const std::vector<std::string> &texts)
{
	kp_mm &mm = describe(task).mm;
	mm.env_start = addr;
	mm.env_end = write_texts(task, addr, texts);
}

// Lays out an argv-style array: one pointer per text, then a null pointer. For "ls" and "-l" with
// texts_addr 0x2000, the vector holds 0x2000, 0x2003 and 0, in entries of 8 bytes, or 4 for a
// compat task. The two areas must not overlap, since the writes alternate between them.
void write_vector(kp_task *task, uint64_t vector_addr, uint64_t texts_addr, const std::vector<std::string> &texts,
		  bool compat)
{
	const unsigned width = compat ? 4 : 8;
	for (const std::string &t : texts) {
		task->mm->write(texts_addr, t.c_str(), t.size() + 1);
		task->mm->write(vector_addr, &texts_addr, width); // little-endian: the low bytes first
		vector_addr += width;
		texts_addr += t.size() + 1;
	}
	const uint64_t null = 0;
	// The terminator has the entry's width, so a compat vector does not get four extra bytes
	// written after it.
	task->mm->write(vector_addr, &null, width);
}

// Builds the chain the getters walk: file to directory entry to inode to super block. The entry
// and its inode share one super block, so the device and the magic number agree whichever way they
// are reached.
std::shared_ptr<kp_file> make_file(const file_description &desc)
{
	auto sb = std::make_shared<super_block>();
	sb->dev = desc.dev;
	if (desc.overlay != layer::none)
		sb->magic = overlay_magic;

	auto in = std::make_shared<inode>();
	in->ino = desc.ino;
	in->times = desc.times;
	in->write_permitted = desc.write_permitted;
	in->owner_or_capable = desc.owner_or_capable;
	in->sb = sb;

	auto d = std::make_shared<kp_dentry>();
	d->inode = in;
	d->sb = sb;
	std::string name = basename_of(desc.path);
	if (desc.memfd) {
		// The root entry of the kernel's internal memfd mount.
		const std::string deleted = " (deleted)";
		// Cuts the suffix off the entry's name only: "/memfd:x (deleted)" gives the name
		// "memfd:x", while the file's path keeps the whole text. The strict size test leaves a
		// name that is nothing but the suffix alone.
		if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
			name.resize(name.size() - deleted.size());
		// No parent is set for a memfd, so kp_dentry_parent returns the entry itself.
		d->name = name;
	} else {
		d->name = name;
		// The file hangs directly below a root entry, however deep its path is: for "/a/b/c" the
		// entry is "c" and its parent "/". The directories between appear only in f->path.
		auto root = std::make_shared<kp_dentry>(kp_dentry{std::string(1, '/')});
		root->sb = sb;
		root->inode = std::make_shared<inode>();
		root->inode->ino = 2;
		root->inode->sb = sb;
		d->parent = root;
	}
	if (desc.overlay == layer::upper) {
		auto up = std::make_shared<kp_dentry>();
		up->name = d->name;
		// Copying the inode carries the times and permission flags over to the upper layer. The
		// number and super block are then replaced, so the upper file is not reported as being on
		// overlayfs itself. An upper_ino of 0 keeps the overlay's own number.
		up->inode = std::make_shared<inode>(*in);
		up->inode->ino = desc.upper_ino ? desc.upper_ino : desc.ino;
		up->inode->sb = std::make_shared<super_block>();
		up->sb = up->inode->sb;
		d->upper = up;
	}

	auto f = std::make_shared<kp_file>();
	f->dentry = d;
	f->path = desc.path;
	return f;
}

void add_fs_file(kp_task *task, int fd, std::shared_ptr<kp_file> file)
{
	// Must come first: add_file puts a fresh open_file in the slot, and the next line ties the
	// kp_file to exactly that object, which is how kp_fd_get notices a descriptor number that was
	// reused.
	add_file(task, fd);
	describe(task).fd_files[fd] = {task->files->fds[fd], std::move(file)};
}

} // namespace ovrel::sim

using namespace ovrel::sim;

namespace {

// Every field read of a file goes through here: a read while only the
// table's (or the memory descriptor's) reference holds the file is counted.
const kp_file *referenced(const kp_file *f)
{
	if (f && f->count < 2)
		ovrel::sim::detail::state().unreferenced_file_reads.fetch_add(1, std::memory_order_relaxed);
	return f;
}

const ovrel::sim::inode *inode_of(const kp_file *f)
{
	// Null for a null file, a file without a directory entry or an entry without an inode, so the
	// getters below need a single test. The count check runs once for each getter call.
	f = referenced(f);
	return f && f->dentry ? f->dentry->inode.get() : nullptr;
}

} // namespace

extern "C" {

// ---- tasks ----

int32_t kp_task_real_parent_pid(const struct kp_task *t) { return info_of(t).real_parent; }
uint64_t kp_task_start_time(const struct kp_task *t) { return info_of(t).start_time_ns; }
const char *kp_task_comm(const struct kp_task *t) { return info_of(t).comm; }
uint64_t kp_task_nofile_limit(const struct kp_task *t) { return info_of(t).nofile_limit; }

// ---- pid namespaces ----

const struct kp_pid_ns *kp_init_pid_ns(void) { return init_pid_ns().get(); }

const struct kp_pid_ns *kp_task_active_pid_ns(const struct kp_task *t)
{
	const process_info &p = info_of(t);
	return p.pid_ns ? p.pid_ns.get() : kp_init_pid_ns();
}

const struct kp_pid_ns *kp_task_pid_ns_for_children(const struct kp_task *t)
{
	const process_info &p = info_of(t);
	// A task without an nsproxy has no namespace for children at all; this null is different from
	// the unset field, which falls back to the active namespace.
	if (!p.has_nsproxy)
		return nullptr;
	return p.pid_ns_for_children ? p.pid_ns_for_children.get() : kp_task_active_pid_ns(t);
}

int32_t kp_task_pid_nr_ns(const struct kp_task *t, enum kp_pid_type type, const struct kp_pid_ns *ns)
{
	const process_info &p = info_of(t);
	// Tested before the task's own namespace, so a task that lives in the initial one answers with
	// its global ids even if ns_pid is set.
	if (ns == kp_init_pid_ns()) {
		switch (type) {
		case KP_PIDTYPE_PID: return t->pid;
		case KP_PIDTYPE_TGID: return t->tgid;
		case KP_PIDTYPE_PGID: return p.pgid ? p.pgid : t->tgid;
		}
	}
	if (ns == kp_task_active_pid_ns(t)) {
		// The ids of the namespace the task's pid lives in (as the process
		// list's innermost ids).
		int32_t vpid = t->ns_tgid ? t->ns_tgid : t->tgid;
		switch (type) {
		case KP_PIDTYPE_PID: return t->ns_pid ? t->ns_pid : t->pid;
		case KP_PIDTYPE_TGID: return vpid;
		case KP_PIDTYPE_PGID: return p.vpgid ? p.vpgid : vpid;
		}
	}
	// Ids are known for the initial namespace and the task's own one. Every other namespace, an
	// ancestor between the two included, answers 0.
	return 0;
}

struct kp_task *kp_pid_ns_child_reaper(const struct kp_pid_ns *ns)
{
	// The reaper is stored as a global pid and looked up on each call, so the answer is null when
	// it is 0 or when no live task has that pid.
	return ns->child_reaper ? find_task(ns->child_reaper) : nullptr;
}

// ---- credentials ----

const struct kp_cred *kp_get_current_cred(void)
{
	const kp_cred *c = info_of(kp_current()).cred.get();
	// The count only checks that gets and puts pair up; it does not keep the object alive. The
	// task's description must hold the credentials until kp_put_cred.
	c->usage++;
	return c;
}

void kp_put_cred(const struct kp_cred *cred)
{
	// The description's own reference counts as one: a get and a put go from 1 to 2 and back, and
	// a second put would reach 0 and stop the program.
	if (--cred->usage < 1)
		abort(); // the task's own reference is gone: a reference was dropped twice
}

uint32_t kp_cred_euid(const struct kp_cred *cred)
{
	uint32_t uid = from_kuid(cred, cred->euid);
	// An id with no mapping is shown as the overflow id, 65534 unless a test has changed it.
	return uid == 0xffffffffu ? the_model().overflow_uid : uid;
}

uint32_t kp_cred_egid(const struct kp_cred *cred)
{
	uint32_t gid = from_kgid(cred, cred->egid);
	return gid == 0xffffffffu ? the_model().overflow_gid : gid;
}

uint32_t kp_task_loginuid(const struct kp_task *t, const struct kp_cred *cred)
{
	// Unlike the effective ids, an unmapped login uid stays all ones and is not replaced by the
	// overflow id.
	return from_kuid(cred, info_of(t).loginuid);
}

void kp_cred_cap_sets(const struct kp_cred *cred, struct kp_cap_sets *out) { *out = cred->caps; }

// ---- memory descriptor ----

const struct kp_mm *kp_task_mm(const struct kp_task *t)
{
	// The same test as in kp_task_mm_figures, so a task has either both a memory descriptor and
	// figures or neither.
	if (!t->has_mm_figures || t->kthread)
		return nullptr;
	return &info_of(t).mm;
}

void kp_mm_arg_env_areas(const struct kp_mm *mm, struct kp_mm_areas *out)
{
	*out = {mm->arg_start, mm->arg_end, mm->env_start, mm->env_end};
}

struct kp_file *kp_mm_get_exe_file(const struct kp_mm *mm)
{
	kp_file *f = mm->exe_file.get();
	// A count of zero means the file is already being released, and a new reference must not bring
	// it back.
	if (!f || f->count == 0)
		return nullptr;
	f->count++;
	return f;
}

// ---- files and directory entries ----

void kp_fput(struct kp_file *f)
{
	// Reaching exactly 0 is allowed: it drops the table's or descriptor's own reference, after
	// which the functions that take a reference return null.
	if (--f->count < 0)
		abort(); // more references dropped than taken
}

const struct kp_dentry *kp_file_dentry(const struct kp_file *f) { return referenced(f)->dentry.get(); }

int kp_file_ino(const struct kp_file *f, uint64_t *ino)
{
	const ovrel::sim::inode *in = inode_of(f);
	// The getters of this group return 0 and leave the output unwritten when there is nothing to
	// report, so callers must test the result first.
	if (!in)
		return 0;
	*ino = in->ino;
	return 1;
}

int kp_file_sb_dev(const struct kp_file *f, uint32_t *dev)
{
	const ovrel::sim::inode *in = inode_of(f);
	if (!in || !in->sb)
		return 0;
	*dev = in->sb->dev;
	return 1;
}

void kp_file_inode_times(const struct kp_file *f, struct kp_inode_times *out)
{
	const ovrel::sim::inode *in = inode_of(f);
	*out = in ? in->times : kp_inode_times{};
}

int kp_file_inode_may_write(const struct kp_file *f, const struct kp_cred *cred)
{
	const ovrel::sim::inode *in = inode_of(f);
	// Null credentials are answered with "no" before the flag is looked at; the ids inside the
	// credentials play no part.
	return cred && in && in->write_permitted;
}

int kp_file_inode_owner_or_capable(const struct kp_file *f, const struct kp_cred *cred)
{
	const ovrel::sim::inode *in = inode_of(f);
	return cred && in && in->owner_or_capable;
}

const char *kp_d_path(const struct kp_file *f, char *buf, int buflen)
{
	if (referenced(f)->path_error || buflen <= 0 || f->path.size() + 1 > size_t(buflen))
		return nullptr;
	// The text is placed at the end of the buffer, as the kernel's d_path does, so callers must
	// use the returned pointer and not buf. "/bin/ls" needs 8 bytes, and in a buffer of 16 it
	// starts at buf + 8.
	char *start = buf + buflen - (f->path.size() + 1);
	std::memcpy(start, f->path.c_str(), f->path.size() + 1);
	return start;
}

int kp_dentry_sb_magic(const struct kp_dentry *d, uint64_t *magic)
{
	if (!d->sb)
		return 0;
	*magic = d->sb->magic;
	return 1;
}

int kp_dentry_ino(const struct kp_dentry *d, uint64_t *ino)
{
	if (!d->inode)
		return 0;
	*ino = d->inode->ino;
	return 1;
}

const struct kp_dentry *kp_dentry_ovl_upper(const struct kp_dentry *d) { return d->upper.get(); }

// An entry without a parent is its own parent, as in the kernel, so a walk upwards ends when the
// parent equals the entry.
const struct kp_dentry *kp_dentry_parent(const struct kp_dentry *d) { return d->parent ? d->parent.get() : d; }

const char *kp_dentry_name(const struct kp_dentry *d) { return d->name.c_str(); }

// ---- descriptor table ----

struct kp_file *kp_fd_get(int fd)
{
	kp_task *t = kp_current();
	if (!t->files)
		return nullptr;
	process_info &p = describe(t);
	// The limit comes from the description, not from the fds map, so a test can make a number fall
	// outside the table even though the map has an entry for it.
	if (fd < 0 || fd >= p.fd_table_size)
		return nullptr;
	auto slot = t->files->fds.find(fd);
	if (slot == t->files->fds.end())
		return nullptr;
	kp_file *f = nullptr;
	auto fs = p.fd_files.find(fd);
	// fd_files may still hold an entry for a number that was closed and opened again. Only if the
	// remembered open_file is the one now in the slot does its kp_file apply; an expired one locks
	// to null and never matches.
	if (fs != p.fd_files.end() && fs->second.first.lock() == slot->second) {
		f = fs->second.second.get();
	} else {
		// A descriptor without a file-system description: a file with no path.
		static kp_file pathless;
		f = &pathless;
	}
	if (f->count == 0)
		return nullptr;
	f->count++;
	return f;
}

// ---- cgroups ----

int kp_cgroup_subsys_id(const char *name)
{
	model &m = the_model();
	std::lock_guard<std::mutex> g(m.lock);
	for (size_t i = 0; i < m.subsystems.size(); i++)
		if (m.subsystems[i] == name)
			return int(i);
	return -1;
}

// The task's entry of cgroup paths for subsystem `subsys_id`, with the
// controller's name; null when the task has none or there is no such
// subsystem.
static const std::string *cgroup_path_of(const struct kp_task *t, int subsys_id, std::string *name)
{
	{
		model &m = the_model();
		std::lock_guard<std::mutex> g(m.lock);
		if (subsys_id < 0 || size_t(subsys_id) >= m.subsystems.size())
			return nullptr;
		*name = m.subsystems[subsys_id];
	}
	// The lock is already released here, and the name was copied out under it, since
	// set_cgroup_subsystems may replace the list. kp_task_cgroup takes the same lock after this
	// function returns.
	const process_info &p = info_of(t);
	auto it = p.cgroups.find(*name);
	return it == p.cgroups.end() ? nullptr : &it->second;
}

// A cgroup is named by its path: subsystems whose paths (and path errors)
// agree share one identity, as the controllers of the unified hierarchy do.
const void *kp_task_cgroup(const struct kp_task *t, int subsys_id)
{
	std::string name;
	const std::string *path = cgroup_path_of(t, subsys_id, &name);
	if (!path)
		return nullptr;
	// The NUL keeps path and marker apart: path "/a" with an error and a path "/aerror" without
	// one give different keys.
	std::string key = *path + '\0' + (info_of(t).cgroup_path_errors.count(name) ? "error" : "");
	model &m = the_model();
	std::lock_guard<std::mutex> g(m.lock);
	// Inserting a key that is already there returns the existing element, so equal keys give equal
	// addresses and callers can compare cgroups by pointer.
	return &*m.cgroup_identities.insert(std::move(key)).first;
}

int kp_task_cgroup_path(const struct kp_task *t, int subsys_id, char *buf, int buflen, int *path_len)
{
	std::string name;
	const std::string *found = cgroup_path_of(t, subsys_id, &name);
	if (!found)
		return 0;
	// A path error still returns 1, because the task does have a cgroup; the failure is reported
	// through the negative *path_len, and buf is not written.
	if (info_of(t).cgroup_path_errors.count(name)) {
		*path_len = -KP_ENOENT;
		return 1;
	}
	// The whole length is reported; the text is cut to the buffer.
	const std::string &path = *found;
	if (buflen > 0) {
		// Leaves room for the NUL: a path of 10 characters and a buflen of 8 copy 7 characters,
		// put the NUL in buf[7] and report 10. A reported length of buflen or more thus tells the
		// caller that the text was cut.
		size_t n = std::min(path.size(), size_t(buflen) - 1);
		std::memcpy(buf, path.data(), n);
		buf[n] = '\0';
	}
	*path_len = int(path.size());
	return 1;
}

// ---- controlling terminal ----

int kp_task_tty(const struct kp_task *t, struct kp_tty_id *out)
{
	const process_info &p = info_of(t);
	// Without signal data there is no terminal to ask about, so 0 is returned and *out stays
	// unwritten.
	if (!p.has_signal)
		return 0;
	*out = p.tty;
	return 1;
}

// ---- program loading ----

const char *kp_binprm_filename(const struct kp_binprm *bprm) { return bprm->filename.c_str(); }

} // extern "C"
