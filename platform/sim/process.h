// The process description of the simulated kernel: what the process
// creation and exec events read about a task beyond its ids. Parent and
// start time, pid namespaces, credentials in user namespaces, capability
// sets, the audit login uid, the open-files limit, the memory descriptor
// (argument and environment areas, executable file), cgroups by
// controller name, the controlling terminal, and files with their
// directory entries, inodes, overlay layers and paths.
//
// A task gets its description from sim::describe(task); until then it has
// the defaults below (no parent, the initial namespaces, root credentials
// without capabilities, no cgroups, no terminal, no executable). Objects
// are plain structs: a test sets the fields it cares about directly.
//
//   auto &p = sim::describe(task);
//   p.real_parent = 1000;
//   sim::enter_pid_ns(task, sim::make_pid_ns(2000), 7, 7);
//   sim::set_arguments(task, 0x10000, {"/bin/sh", "-c", "true"});
//   p.cgroups = {{"cpuset", "/"}, {"cpu", "/user.slice"}};
//   p.mm.exe_file = sim::make_file({.path = "/bin/sh", .ino = 42});
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

namespace ovrel::sim {

// An extent of a user namespace's id map: ids first .. first + count - 1
// inside the namespace are kernel ids lower_first .. lower_first + count - 1.
struct id_extent {
	uint32_t first;
	uint32_t lower_first;
	uint32_t count;
};

struct user_ns {
	std::vector<id_extent> uid_map;
	std::vector<id_extent> gid_map;
};

struct super_block {
	uint64_t magic = 0xef53; // an ordinary disk file system
	uint32_t dev = 0;        // kernel encoding: major << 20 | minor
};

struct inode {
	uint64_t ino = 0;
	kp_inode_times times = {};
	bool write_permitted = false;  // the non-blocking write-permission test passes
	bool owner_or_capable = false; // the owner-or-capable test passes
	std::shared_ptr<super_block> sb = std::make_shared<super_block>();
};

} // namespace ovrel::sim

struct kp_dentry {
	std::string name;
	std::shared_ptr<kp_dentry> parent;          // null: its own parent (the root of a mount)
	std::shared_ptr<ovrel::sim::inode> inode;   // null: a negative entry
	std::shared_ptr<ovrel::sim::super_block> sb = std::make_shared<ovrel::sim::super_block>();
	std::shared_ptr<kp_dentry> upper;           // overlay: upper-layer dentry of its inode
};

struct kp_file {
	std::shared_ptr<kp_dentry> dentry; // null: a file without a path
	std::string path;                  // what d_path answers
	bool path_error = false;           // d_path fails
	long count = 1;                    // references (f_count)
	uint32_t f_mode = 0;               // kernel mode bits (0x100000: created by its open)
};

struct kp_cred {
	uint32_t euid = 0, egid = 0;               // kernel ids
	std::shared_ptr<ovrel::sim::user_ns> user_ns; // null: the initial user namespace
	kp_cap_sets caps = {};
	mutable long usage = 1;                    // references; the task holds one
};

struct kp_mm {
	uint64_t arg_start = 0, arg_end = 0;
	uint64_t env_start = 0, env_end = 0;
	std::shared_ptr<kp_file> exe_file;
};

struct kp_pid_ns {
	unsigned int level = 0;
	std::shared_ptr<kp_pid_ns> parent;
	int32_t child_reaper = 0; // thread id (initial namespace) of its init task; 0: none
};

// The program-loading record the exec tracepoint passes.
struct kp_binprm {
	std::string filename;
};

namespace ovrel::sim {

struct process_info {
	int32_t real_parent = 0;  // thread id of the real parent; 0: none
	uint64_t start_time_ns = 0;
	char comm[16] = {};
	uint64_t nofile_limit = 1024;

	// Pid namespaces: the active one (null: the initial one), the one for
	// children (null: the active one), and whether the namespace set is
	// still there. Ids in the active namespace are kp_task::ns_pid and
	// ns_tgid plus vpgid (0: the ns_tgid, or tgid); pgid is the process
	// group in the initial namespace (0: the tgid).
	std::shared_ptr<kp_pid_ns> pid_ns;
	std::shared_ptr<kp_pid_ns> pid_ns_for_children;
	bool has_nsproxy = true;
	int32_t pgid = 0, vpgid = 0;

	std::shared_ptr<kp_cred> cred = std::make_shared<kp_cred>();
	uint32_t loginuid = 0xffffffffu; // kernel uid; all ones: never logged in

	kp_mm mm; // the memory descriptor (kp_task::has_mm_figures says whether there is one)

	std::map<std::string, std::string> cgroups;  // controller name -> path
	std::set<std::string> cgroup_path_errors;    // controllers whose path cannot be made

	bool has_signal = true;
	kp_tty_id tty = {};

	// The file-system side of descriptors (see add_fs_file) and the
	// table's size.
	std::map<int, std::pair<std::weak_ptr<open_file>, std::shared_ptr<kp_file>>> fd_files;
	int fd_table_size = 64;
};

// The description of `task`, created with the defaults on first use.
process_info &describe(kp_task *task);

// Forgets the machine-wide parts of the model: overflow ids back to
// 65534, the cgroup controllers of the supported kernel build, the initial
// pid namespace's init task back to task 1.
void reset_process_model();

// ---- namespaces and ids ----
std::shared_ptr<kp_pid_ns> init_pid_ns();
// A child of `parent` (null: the initial namespace) whose init task is
// `reaper_pid` (thread id in the initial namespace, 0: none).
std::shared_ptr<kp_pid_ns> make_pid_ns(int32_t reaper_pid, std::shared_ptr<kp_pid_ns> parent = nullptr);
// Moves the task's pid into `ns` with ids vtid, vpid (0: vtid) and
// process group vpgid (0: vpid) there; the children's namespace follows.
void enter_pid_ns(kp_task *task, std::shared_ptr<kp_pid_ns> ns, int32_t vtid, int32_t vpid = 0,
		  int32_t vpgid = 0);
std::shared_ptr<user_ns> make_user_ns(std::vector<id_extent> uid_map, std::vector<id_extent> gid_map);
void set_overflow_ids(uint32_t uid, uint32_t gid);

// ---- cgroups ----
// The controllers of the supported kernel build, in subsystem-index order.
const std::vector<std::string> &supported_cgroup_subsystems();
// Another kernel build: its controllers in its own index order.
void set_cgroup_subsystems(std::vector<std::string> names);

// ---- memory areas ----
// Writes the texts back to back, each with its NUL, at `addr` of the
// task's user memory and makes them the argument (environment) area.
void set_arguments(kp_task *task, uint64_t addr, const std::vector<std::string> &texts);
void set_environment(kp_task *task, uint64_t addr, const std::vector<std::string> &texts);
// Writes the texts at `texts_addr` and a null-terminated vector of
// pointers to them at `vector_addr`, 8-byte pointers (4-byte when
// `compat`), as a system call's argv or envp.
void write_vector(kp_task *task, uint64_t vector_addr, uint64_t texts_addr, const std::vector<std::string> &texts,
		  bool compat = false);

// ---- files ----
enum class layer { none, upper, lower };
struct file_description {
	std::string path = "/usr/bin/prog";
	uint64_t ino = 1000;
	kp_inode_times times = {};
	uint32_t dev = 0;             // kernel encoding
	layer overlay = layer::none;  // on an overlay file system: copied up or lower only
	uint64_t upper_ino = 0;       // copied up: the upper inode's number (0: ino)
	bool memfd = false;           // made by memfd_create: a root entry named "memfd:<name>"
	bool write_permitted = false;
	bool owner_or_capable = false;
};
std::shared_ptr<kp_file> make_file(const file_description &desc);
// Installs `file` at descriptor fd of the task (replacing what was there).
void add_fs_file(kp_task *task, int fd, std::shared_ptr<kp_file> file);

constexpr uint64_t overlay_magic = 0x794c7630;

} // namespace ovrel::sim
