/*
 * Decides which captured records a command keeps. Option values are first gathered as plain text,
 * repeated options adding to the same lists; build_filter then turns the finished lists into sets
 * of codes, numbers and names, and is where unknown events, calls and ids are refused. The
 * resulting event_filter is tested against one record and its thread at a time. Values of one kind
 * are alternatives, while different kinds must all hold, so a filter with nothing set lets every
 * record through.
 */
#include "tools/ovrel/filters.h"

#include <cstring>

#include "reader/event_format.h"
#include "reader/syscall_names.h"
#include "schema/schema.h"

namespace ovrel::tool {
namespace {

// One %class and its members, kept as names and turned into numbers at each lookup. A call may
// belong to several classes: openat is in both file and desc, kill in both process and signal.
struct call_class {
	const char *name;
	std::vector<const char *> calls;
};

// The classes by the kernel's call names; every name is checked against the
// system-call table by the tests.
const std::vector<call_class> &classes()
{
	// Built on the first call and kept until the program ends, so the returned reference stays
	// valid.
	static const std::vector<call_class> c = {
		{"file",
		 {"open", "openat", "openat2", "creat", "stat", "lstat", "newfstatat", "statx", "access", "faccessat",
		  "faccessat2", "chdir", "chmod", "fchmodat", "chown", "lchown", "fchownat", "link", "linkat", "unlink",
		  "unlinkat", "rename", "renameat", "renameat2", "mkdir", "mkdirat", "rmdir", "mknod", "mknodat",
		  "readlink", "readlinkat", "symlink", "symlinkat", "truncate", "utime", "utimes", "utimensat",
		  "futimesat", "execve", "execveat", "getxattr", "lgetxattr", "setxattr", "lsetxattr", "listxattr",
		  "llistxattr", "removexattr", "lremovexattr", "statfs", "chroot", "pivot_root", "mount", "umount2",
		  "swapon", "swapoff", "acct", "uselib", "inotify_add_watch", "fanotify_mark", "name_to_handle_at",
		  "quotactl"}},
		{"desc",
		 {"read", "write", "open", "openat", "openat2", "creat", "close", "close_range", "fstat", "newfstatat",
		  "statx", "lseek", "pread64", "pwrite64", "readv", "writev", "preadv", "pwritev", "preadv2",
		  "pwritev2", "ioctl", "fcntl", "dup", "dup2", "dup3", "pipe", "pipe2", "poll", "ppoll", "select",
		  "pselect6", "epoll_create", "epoll_create1", "epoll_ctl", "epoll_wait", "epoll_pwait", "epoll_pwait2",
		  "eventfd", "eventfd2", "signalfd", "signalfd4", "timerfd_create", "timerfd_settime",
		  "timerfd_gettime", "inotify_init", "inotify_init1", "fanotify_init", "memfd_create", "sendfile",
		  "splice", "tee", "vmsplice", "copy_file_range", "fsync", "fdatasync", "ftruncate", "fchmod",
		  "fchown", "flock", "fstatfs", "getdents", "getdents64", "fchdir", "fadvise64", "fallocate",
		  "readahead", "sync_file_range", "syncfs", "fgetxattr", "fsetxattr", "flistxattr", "fremovexattr",
		  "mmap", "faccessat", "faccessat2", "fchmodat", "fchownat", "linkat", "unlinkat", "renameat",
		  "renameat2", "mkdirat", "mknodat", "readlinkat", "symlinkat", "utimensat", "execveat",
		  "io_uring_setup", "io_uring_enter", "pidfd_open", "pidfd_getfd"}},
		{"net",
		 {"socket", "socketpair", "bind", "connect", "listen", "accept", "accept4", "getsockname", "getpeername",
		  "sendto", "recvfrom", "sendmsg", "recvmsg", "sendmmsg", "recvmmsg", "shutdown", "setsockopt",
		  "getsockopt"}},
		{"process",
		 {"fork", "vfork", "clone", "clone3", "execve", "execveat", "exit", "exit_group", "wait4", "waitid",
		  "kill", "tkill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo", "pidfd_open", "pidfd_send_signal",
		  "pidfd_getfd", "unshare"}},
		{"memory",
		 {"brk", "mmap", "munmap", "mprotect", "mremap", "msync", "mincore", "madvise", "mlock", "mlock2",
		  "munlock", "mlockall", "munlockall", "mbind", "set_mempolicy", "get_mempolicy", "migrate_pages",
		  "move_pages", "remap_file_pages", "pkey_mprotect", "process_madvise", "process_vm_readv",
		  "process_vm_writev"}},
		{"signal",
		 {"rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "rt_sigpending", "rt_sigtimedwait",
		  "rt_sigqueueinfo", "rt_tgsigqueueinfo", "rt_sigsuspend", "sigaltstack", "kill", "tkill", "tgkill",
		  "pause", "signalfd", "signalfd4", "pidfd_send_signal"}},
		{"ipc",
		 {"msgget", "msgsnd", "msgrcv", "msgctl", "semget", "semop", "semtimedop", "semctl", "shmget", "shmat",
		  "shmctl", "shmdt"}},
	};
	return c;
}

} // namespace

// Takes the class name without its '%'. An unknown class returns false and leaves *out as it was;
// a known one replaces what *out held. `unknown` may be null, and then member names without a
// number are skipped silently.
bool syscall_class(const std::string &name, syscall_set *out, std::vector<std::string> *unknown)
{
	for (const call_class &c : classes()) {
		if (name != c.name)
			continue;
		out->reset();
		for (const char *call : c.calls) {
			// A negative number means the name is not in the table; it must not reach the cast
			// below, which would make it a huge index.
			int nr = reader::syscall_number(call);
			if (nr >= 0)
				out->set(size_t(nr));
			else if (unknown)
				unknown->push_back(call);
		}
		return true;
	}
	return false;
}

// Collects plain and '!' items in two separate sets, so their order does not matter and an
// exclusion wins: "%net" with "!socket" gives the net class without socket, whichever comes first.
// *out is written only on success.
bool syscall_selection(const std::vector<std::string> &names, syscall_set *out, std::string *error)
{
	syscall_set take, drop;
	bool any_positive = false;
	for (const std::string &item : names) {
		// Only one '!' is removed, and it may stand before a class too: "!%file" excludes the
		// whole class.
		const bool negated = !item.empty() && item[0] == '!';
		const std::string name = negated ? item.substr(1) : item;
		syscall_set these;
		if (!name.empty() && name[0] == '%') {
			if (!syscall_class(name.substr(1), &these)) {
				*error = "unknown class of system calls '" + name +
					 "' (%file, %desc, %net, %process, %memory, %signal, %ipc)";
				return false;
			}
		} else {
			int nr = reader::syscall_number(name);
			if (nr < 0) {
				*error = "unknown system call '" + name + "' (see 'ovrel list --syscalls')";
				return false;
			}
			these.set(size_t(nr));
		}
		if (negated) {
			drop |= these;
		} else {
			take |= these;
			any_positive = true;
		}
	}
	// With exclusions alone, start from every call: "!read" means all but read, where an empty
	// start would select nothing. An empty list of names also ends up here and selects everything.
	if (!any_positive)
		take.set();
	*out = take & ~drop;
	return true;
}

// A record that carries no result does not count as failed.
bool record_failed(const reader::record &r)
{
	int64_t res = 0;
	return reader::record_result(r, &res) && res < 0;
}

// True when one path parameter equals one wanted path exactly. Nothing is normalized and no prefix
// matches: "/etc" does not find "/etc/passwd", and a relative path matches only as the record
// spells it.
bool record_names_path(const reader::record &r, const std::vector<std::string> &paths)
{
	for (uint32_t i = 0; i < r.nparams; i++) {
		const reader::param_view &p = r.params[i];
		const uint32_t t = p.info->type;
		if (t != PARAM_PATH && t != PARAM_RELPATH)
			continue;
		std::string_view v = reader::param_text(&p);
		for (const std::string &want : paths)
			if (v == want)
				return true;
	}
	return false;
}

// True means the argument was one of the filter options, even when its value was bad: that error
// is reported through the reader, so callers must look at a.failed() as well. False leaves the
// argument for the caller to try as something else.
bool filter_options::parse(arg_reader &a)
{
	std::string v;
	std::vector<std::string> *dst = nullptr;
	const char *name = nullptr;
	if (a.option("-e", "--event", &v))
		dst = &events, name = "--event";
	else if (a.option("-s", "--syscall", &v))
		dst = &syscalls, name = "--syscall";
	else if (a.option("-p", "--pid", &v))
		dst = &pids, name = "--pid";
	else if (a.option("-c", "--comm", &v))
		dst = &comms, name = "--comm";
	else if (a.option(nullptr, "--container", &v))
		dst = &containers, name = "--container";
	else if (a.option("-P", "--path", &v)) {
		paths.push_back(v); // a path may hold commas
		return true;
	} else if (a.flag("-Z", "--failed")) {
		failed_only = true;
		return true;
	} else
		return false;
	std::vector<std::string> values = split_list(v);
	// An empty list ("-c ''", "-e ,") would select nothing and be dropped
	// silently: refused instead.
	if (!a.failed() && values.empty()) {
		a.fail(std::string(name) + " needs a value (comma-separated names), not '" + v + "'");
		return true;
	}
	for (auto &s : values)
		dst->push_back(s);
	return true;
}

// *out is cleared first and filled step by step, so after a false return it may hold part of a
// filter and must not be used.
bool build_filter(const filter_options &in, event_filter *out, std::string *error)
{
	*out = event_filter();
	for (const std::string &name : in.events) {
		bool found = false;
		uint64_t code = 0;
		// A number is taken as an event code, up to EXT_EVENT_END - 1; once it is accepted, the
		// search by name below does not run.
		if (parse_uint(name, EXT_EVENT_END - 1, &code)) {
			out->codes.set(size_t(code));
			found = true;
		}
		for (uint32_t c = 0; c < EXT_EVENT_END && !found; c++) {
			if (name != event_info_of(c)->name)
				continue;
			// Every code of that name: both directions, older variants.
			for (uint32_t k = c; k < EXT_EVENT_END; k++)
				if (name == event_info_of(k)->name)
					out->codes.set(k);
			found = true;
		}
		if (!found) {
			*error = "unknown event '" + name + "' (see 'ovrel list')";
			return false;
		}
		out->by_event = true;
	}
	if (!in.syscalls.empty()) {
		if (!syscall_selection(in.syscalls, &out->syscalls, error))
			return false;
		// Tells "no -s given" from a selection that came out empty: "read,!read" leaves no call
		// set, and with this flag such a filter matches nothing rather than everything.
		out->by_syscall = true;
	}
	out->paths = in.paths;
	out->failed_only = in.failed_only;
	for (const std::string &p : in.pids) {
		uint64_t v = 0;
		if (!parse_uint(p, INT32_MAX, &v)) {
			*error = "'" + p + "' is no process or thread id";
			return false;
		}
		out->pids.insert(int64_t(v));
	}
	for (const std::string &c : in.comms)
		out->comms.insert(c);
	for (const std::string &c : in.containers) {
		// A full 64-digit id matches by the 12 the reader keeps.
		const bool hex = c.size() == 64 && c.find_first_not_of("0123456789abcdef") == std::string::npos;
		// Only 64 lowercase hex digits are shortened; a name or a shorter id is compared whole.
		out->containers.insert(hex ? c.substr(0, 12) : c);
	}
	return true;
}

// The first test that fails rejects the record. The path test, which walks the parameters, comes
// last and so runs only for records that passed all the others.
bool event_filter::matches(const reader::record &r, const reader::thread_entry &t) const
{
	if (by_event && !codes.test(r.hdr.type))
		return false;
	if (by_syscall) {
		// Once calls are selected, a record that belongs to no system call is rejected, even if
		// the selection was made of exclusions alone.
		int nr = reader::record_syscall(r);
		if (nr < 0 || !syscalls.test(size_t(nr)))
			return false;
	}
	// An id matches either the thread or its process, so giving a process id keeps the records of
	// all its threads. A negative t.pid is not looked up, which leaves only the thread id to
	// match.
	if (!pids.empty() && !pids.count(int64_t(r.hdr.tid)) && !(t.pid >= 0 && pids.count(t.pid)))
		return false;
	if (!comms.empty() && !comms.count(t.comm))
		return false;
	if (!containers.empty() && !containers.count(t.container))
		return false;
	if (failed_only && !record_failed(r))
		return false;
	if (!paths.empty() && !record_names_path(r, paths))
		return false;
	return true;
}

} // namespace ovrel::tool
