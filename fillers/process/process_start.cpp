#include "fillers/process/process_start.h"

#include "core/util.h"
#include "fillers/support/task_facts.h"
#include "schema/encoder.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {
namespace {

constexpr uint32_t EV_CLONE_X = 223;
constexpr uint32_t EV_FORK_X = 225;
constexpr uint32_t EV_VFORK_X = 227;
constexpr uint32_t EV_EXECVE_X = 293;
constexpr uint32_t EV_EXECVEAT_X = 331;
constexpr uint32_t EV_CLONE3_X = 335;

// The ring's scratch page holds, in turn, the command line, the cgroup
// list, the environment and the executable's path; each is copied into
// the record before the next is built.
constexpr uint32_t SCRATCH_SIZE = PAGE_SIZE;
static_assert(ARG_AREA_SIZE == SCRATCH_SIZE);

// Capabilities 0 to 40 exist; higher bits of a set are never written.
constexpr uint64_t CAP_VALID_MASK = 0x1ffffffffffull;
constexpr uint64_t NSEC_PER_SEC = 1000000000ull;

// The controllers of the cgroup list, in the order it names them.
constexpr const char *cgroup_controllers[] = {
	"cpuset", "cpu", "cpuacct", "io", "memory", "devices", "freezer",
	"net_cls", "perf_event", "net_prio", "hugetlb", "pids", "misc",
};
constexpr unsigned N_CGROUP_CONTROLLERS = sizeof(cgroup_controllers) / sizeof(cgroup_controllers[0]);

// Their names' lengths, for the entries that copy a shared path.
struct controller_name_lengths {
	uint8_t len[N_CGROUP_CONTROLLERS];
	constexpr controller_name_lengths() : len()
	{
		for (unsigned i = 0; i < N_CGROUP_CONTROLLERS; i++)
			len[i] = uint8_t(string_length(cgroup_controllers[i]));
	}
};
constexpr controller_name_lengths k_controller_name_lengths;

// The running kernel's subsystem index of each controller (-1: it has no
// such controller), found by name once: indices differ between kernel
// builds but not while one runs.
int g_cgroup_controller_ids[N_CGROUP_CONTROLLERS];

// The messages of a record given up because the task memory to read the
// command line from is missing, per filler.
struct drop_messages {
	const char *no_mm;
	const char *no_arg_end;
};
constexpr drop_messages startupdate_drops = {
	"ovrel: f_proc_startupdate drop, mm=NULL\n",
	"ovrel: f_proc_startupdate drop, mm->arg_end=NULL\n",
};
constexpr drop_messages prog_exec_drops = {
	"ovrel: 'f_sched_prog_exec' drop, mm=NULL\n",
	"ovrel: 'f_sched_prog_exec' drop, mm->arg_end=NULL\n",
};

// Where the filename parameter of execve comes from.
struct filename_source {
	uint64_t value; // address of the text; 0: none (an empty parameter)
	bool from_user;
};

inline int put_text(filler_args *args, const char *text)
{
	return val_to_ring(args, uint64_t(uintptr_t(text)), 0, false, 0);
}
inline int put_bytes(filler_args *args, const void *bytes, uint32_t len)
{
	return val_to_ring(args, uint64_t(uintptr_t(bytes)), len, false, 0);
}
// A run of consecutive fixed-width parameters, written as one: these
// records have dozens, and one room check for a run costs less than a
// call each.
template <uint32_t N> inline int put_all(filler_args *args, const uint64_t (&values)[N])
{
	return fixed_params_to_ring(args, values, N);
}

inline uint64_t sign_extend(int32_t v) { return uint64_t(int64_t(v)); }
inline uint64_t non_negative(int64_t pages) { return pages < 0 ? 0 : uint64_t(pages); }
inline char *scratch(filler_args *args) { return reinterpret_cast<char *>(args->str_storage); }

inline bool is_clone_family(uint32_t event_type)
{
	return event_type == EV_CLONE_X || event_type == EV_FORK_X || event_type == EV_VFORK_X ||
	       event_type == EV_CLONE3_X;
}

uint32_t text_length(const char *s, uint32_t max)
{
	uint32_t n = 0;
	while (n < max && s[n] != '\0')
		n++;
	return n;
}

bool has_prefix(const char *s, const char *prefix)
{
	for (; *prefix; s++, prefix++)
		if (*s != *prefix)
			return false;
	return true;
}

// `len` bytes of task memory from `start` into the scratch page, cut to
// the page, the last byte forced to NUL. 0: empty or unreadable.
uint32_t copy_area(char *buf, uint64_t start, uint64_t len)
{
	if (len == 0)
		return 0;
	if (len > ARG_AREA_SIZE)
		len = ARG_AREA_SIZE;
	if (ppm_copy_from_user(buf, start, len) != 0)
		return 0;
	buf[len - 1] = '\0';
	return uint32_t(len);
}

// The command line from the task's argument area. Without the area the
// record cannot be written: the drop is logged.
int command_line_from_memory(filler_args *args, const kp_mm *mm, const drop_messages &drops, uint32_t *len)
{
	char *buf = scratch(args);
	if (!mm) {
		buf[0] = '\0';
		kp_printk_deferred(KP_LOG_INFO, "%s", drops.no_mm);
		return FILLER_INTERNAL_ERROR;
	}
	kp_mm_areas areas = {};
	kp_mm_arg_env_areas(mm, &areas);
	if (areas.arg_end == 0) {
		buf[0] = '\0';
		kp_printk_deferred(KP_LOG_INFO, "%s", drops.no_arg_end);
		return FILLER_INTERNAL_ERROR;
	}
	// The argument area's length is taken as a 32-bit quantity.
	*len = copy_area(buf, areas.arg_start, uint32_t(areas.arg_end - areas.arg_start));
	return FILLER_OK;
}

// The environment from the task's environment area (length at full width).
uint32_t environment_from_memory(filler_args *args, const kp_mm *mm)
{
	char *buf = scratch(args);
	buf[0] = '\0';
	if (!mm)
		return 0;
	kp_mm_areas areas = {};
	kp_mm_arg_env_areas(mm, &areas);
	return copy_area(buf, areas.env_start, areas.env_end - areas.env_start);
}

// A vector passed to the call, gathered in the task's pointer width.
uint32_t area_from_vector(filler_args *args, uint64_t vector)
{
	int len = args->compat ? compat_accumulate_argv_or_env(vector, scratch(args))
			       : accumulate_argv_or_env(vector, scratch(args));
	return uint32_t(len);
}

// exe is the first text of the area (with its NUL), args the texts after it.
int write_exe_and_args(filler_args *args, uint32_t len)
{
	char *buf = scratch(args);
	if (len == 0)
		buf[0] = '\0';
	uint32_t exe_len = text_length(buf, len);
	if (exe_len < len)
		exe_len++;
	int res = put_text(args, buf);
	if (res)
		return res;
	return put_bytes(args, buf + exe_len, len - exe_len);
}

// tid, pid, ptid, cwd, fdlimit, page faults, memory figures and comm.
int write_task_fields(filler_args *args, const kp_task *task)
{
	uint64_t vm_size = 0, vm_rss = 0, vm_swap = 0;
	kp_mm_figures mm = {};
	if (kp_task_mm_figures(task, &mm)) {
		vm_size = mm.total_vm * 4;
		vm_rss = (non_negative(mm.rss_file) + non_negative(mm.rss_anon) + non_negative(mm.rss_shmem)) * 4;
		vm_swap = non_negative(mm.swap) * 4;
	}
	int res;
	if ((res = put_all(args, {sign_extend(kp_task_pid(task)), sign_extend(kp_task_tgid(task)),
				  sign_extend(kp_task_real_parent_pid(task))})) ||
	    (res = push_empty_param(args)) ||
	    (res = put_all(args, {kp_task_nofile_limit(task), kp_task_maj_flt(task), kp_task_min_flt(task),
				  uint32_t(vm_size), uint32_t(vm_rss), uint32_t(vm_swap)})) ||
	    (res = put_text(args, kp_task_comm(task))))
		return res;
	return FILLER_OK;
}

// "controller=path" entries of the controllers in list order, up to the
// first the task has no cgroup for or that does not fit in the page. On the
// unified hierarchy every controller names one cgroup: its path is made
// once and copied into the entries after the first.
int write_cgroups(filler_args *args)
{
	char *buf = scratch(args);
	buf[0] = '\0';
	int available = int(SCRATCH_SIZE);
	const void *last_cgroup = nullptr;
	const char *last_path = nullptr;
	uint64_t last_path_len = 0;
	const kp_task *task = kp_current();
	kp_rcu_read_lock();
	for (unsigned i = 0; i < N_CGROUP_CONTROLLERS; i++) {
		const char *name = cgroup_controllers[i];
		const int subsys_id = g_cgroup_controller_ids[i];
		if (subsys_id < 0)
			break;
		char *at = buf + (int(SCRATCH_SIZE) - available);
		const int before = available;
		const void *cgroup = kp_task_cgroup(task, subsys_id);
		const uint64_t name_len = k_controller_name_lengths.len[i];
		if ((cgroup && cgroup == last_cgroup)
			    ? append_cgroup_entry(name, name_len, last_path, last_path_len, at, &available)
			    : append_cgroup(name, subsys_id, at, &available))
			break;
		// The entry is "name=path\0": its path serves the next controller.
		last_cgroup = cgroup;
		last_path = at + name_len + 1;
		last_path_len = uint64_t(before - available) - name_len - 2;
	}
	kp_rcu_read_unlock();
	return put_bytes(args, buf, SCRATCH_SIZE - uint32_t(available));
}

// What the credentials say, read under one reference that is dropped
// before anything is written.
struct identity {
	uint32_t euid;
	uint32_t egid;
	uint32_t loginuid;
	kp_cap_sets caps;
};

identity read_identity(const kp_task *task)
{
	identity id = {};
	const kp_cred *cred = kp_get_current_cred();
	id.euid = kp_cred_euid(cred);
	id.egid = kp_cred_egid(cred);
	id.loginuid = kp_task_loginuid(task, cred);
	kp_cred_cap_sets(cred, &id.caps);
	kp_put_cred(cred);
	return id;
}

int32_t id_in_active_ns(const kp_task *task, kp_pid_type type)
{
	const kp_pid_ns *ns = kp_task_active_pid_ns(task);
	return ns ? kp_task_pid_nr_ns(task, type, ns) : 0;
}

// The raw flags of the creation call: clone's argument, the first field
// of clone3's argument record, none for fork and vfork.
uint64_t raw_clone_flags(const filler_args *args)
{
	switch (args->event_type) {
	case EV_CLONE_X:
		return args->args[0];
	case EV_CLONE3_X: {
		// Only the flags field is read: a record shorter than the largest
		// layout may end right at an unmapped page.
		uint64_t flags = 0;
		if (ppm_copy_from_user(&flags, args->args[0], sizeof(flags)) != 0)
			return 0;
		return flags;
	}
	default:
		return 0;
	}
}

// flags, uid, gid, vtid, vpid, pidns_init_start_ts.
int write_clone_fields(filler_args *args, const kp_task *task, int64_t call_res)
{
	const kp_pid_ns *initial = kp_init_pid_ns();
	const kp_pid_ns *active = kp_task_active_pid_ns(task);
	const kp_pid_ns *children = kp_task_pid_ns_for_children(task);
	bool child_in_pidns = (active && active != initial) || (children && children != initial);
	uint32_t flags = clone_flags_from_clone(raw_clone_flags(args), child_in_pidns);

	uint64_t init_start_ts = 0;
	if (call_res == 0 && active) {
		const kp_task *reaper = kp_pid_ns_child_reaper(active);
		if (reaper)
			init_start_ts = kp_task_start_time(reaper);
	}
	identity id = read_identity(task);
	return put_all(args, {flags, id.euid, id.egid, sign_extend(id_in_active_ns(task, KP_PIDTYPE_PID)),
			      sign_extend(id_in_active_ns(task, KP_PIDTYPE_TGID)), init_start_ts});
}

inline uint64_t inode_time_ns(int64_t sec, int64_t nsec) { return uint64_t(sec) * NSEC_PER_SEC + uint64_t(nsec); }

// What the exec events say about the executable.
struct exe_properties {
	uint32_t flags;
	uint64_t ino;
	uint64_t ctime_ns;
	uint64_t mtime_ns;
	const char *path; // in the scratch page; null: written empty
};

// Reads everything while a reference pins the file, builds the path in the
// scratch page and drops the reference before anything is written.
exe_properties read_exe_properties(filler_args *args, const kp_mm *mm)
{
	exe_properties exe = {};
	kp_file *file = ppm_get_mm_exe_file(mm);
	if (!file)
		return exe;
	uint64_t ino = 0;
	if (kp_file_ino(file, &ino)) {
		const kp_cred *cred = kp_get_current_cred();
		bool writable = kp_file_inode_may_write(file, cred) || kp_file_inode_owner_or_capable(file, cred);
		kp_put_cred(cred);
		const kp_dentry *dentry = kp_file_dentry(file);
		const char *name = dentry ? kp_dentry_name(dentry) : nullptr;
		bool from_memfd = dentry && kp_dentry_parent(dentry) == dentry && name && has_prefix(name, "memfd:");
		exe.flags = execve_flags_from_exe(writable, ppm_get_overlay_layer(file), from_memfd);
		exe.ino = ino;
		kp_inode_times times = {};
		kp_file_inode_times(file, &times);
		exe.ctime_ns = inode_time_ns(times.ctime_sec, times.ctime_nsec);
		exe.mtime_ns = inode_time_ns(times.mtime_sec, times.mtime_nsec);
	}
	exe.path = kp_d_path(file, scratch(args), int(SCRATCH_SIZE));
	kp_fput(file);
	return exe;
}

// env through filename: parameters 15 to 30 (29 for execveat).
int write_exec_fields(filler_args *args, const kp_task *task, const kp_mm *mm, uint32_t env_len,
		      const filename_source *filename)
{
	int res;
	if ((res = put_bytes(args, scratch(args), env_len)))
		return res;
	identity id = read_identity(task);
	if ((res = put_all(args, {ppm_get_tty(), sign_extend(id_in_active_ns(task, KP_PIDTYPE_PGID)), id.loginuid})))
		return res;
	// The path waits in the scratch page until trusted_exepath is written.
	exe_properties exe = read_exe_properties(args, mm);
	if ((res = put_all(args, {exe.flags, id.caps.inheritable & CAP_VALID_MASK, id.caps.permitted & CAP_VALID_MASK,
				  id.caps.effective & CAP_VALID_MASK, exe.ino, exe.ctime_ns, exe.mtime_ns, id.euid})) ||
	    (res = put_text(args, exe.path)) ||
	    (res = put_all(args, {sign_extend(kp_task_pid_nr_ns(task, KP_PIDTYPE_PGID, kp_init_pid_ns())), id.egid})))
		return res;
	if (filename)
		return val_to_ring(args, filename->value, 0, filename->from_user, 0);
	return FILLER_OK;
}

} // namespace

void resolve_cgroup_controllers()
{
	for (unsigned i = 0; i < N_CGROUP_CONTROLLERS; i++)
		g_cgroup_controller_ids[i] = kp_cgroup_subsys_id(cgroup_controllers[i]);
}

int f_proc_startupdate(filler_args *args)
{
	const uint32_t event_type = args->event_type;
	const bool exec = event_type == EV_EXECVE_X || event_type == EV_EXECVEAT_X;
	if ((!exec && !is_clone_family(event_type)) || !args->regs)
		return FILLER_INTERNAL_ERROR;
	const int64_t call_res = kp_regs_return_value(args->regs);
	// A successful exec is reported once, by the exec tracepoint.
	if (exec && call_res == 0)
		return FILLER_SKIP;

	const kp_task *task = kp_current();
	const kp_mm *mm = kp_task_mm(task);
	const bool execve = event_type == EV_EXECVE_X;
	int res = put(args, uint64_t(call_res));
	if (res)
		return res;

	// A failed exec describes what the caller passed; a failed creation
	// has no command line to give.
	uint32_t len = 0;
	if (call_res >= 0) {
		if ((res = command_line_from_memory(args, mm, startupdate_drops, &len)))
			return res;
	} else if (exec) {
		len = area_from_vector(args, execve ? args->args[1] : args->args[2]);
	}
	if ((res = write_exe_and_args(args, len)) || (res = write_task_fields(args, task)) ||
	    (res = write_cgroups(args)))
		return res;

	if (!exec)
		return write_clone_fields(args, task, call_res);

	uint32_t env_len = call_res >= 0 ? environment_from_memory(args, mm)
					 : area_from_vector(args, execve ? args->args[2] : args->args[3]);
	const filename_source filename = {args->args[0], true};
	return write_exec_fields(args, task, mm, env_len, execve ? &filename : nullptr);
}

int f_sched_prog_exec(filler_args *args)
{
	const kp_task *task = kp_current();
	const kp_mm *mm = kp_task_mm(task);
	int res = put(args, 0);
	if (res)
		return res;
	uint32_t len = 0;
	if ((res = command_line_from_memory(args, mm, prog_exec_drops, &len)) || (res = write_exe_and_args(args, len)) ||
	    (res = write_task_fields(args, task)) || (res = write_cgroups(args)))
		return res;
	uint32_t env_len = environment_from_memory(args, mm);
	const char *name = args->exec_binprm ? kp_binprm_filename(args->exec_binprm) : nullptr;
	const filename_source filename = {uint64_t(uintptr_t(name)), false};
	return write_exec_fields(args, task, mm, env_len, args->event_type == EV_EXECVE_X ? &filename : nullptr);
}

} // namespace ovrel
