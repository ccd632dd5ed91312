#include "reader/syscall_names.h"

#include <cstring>

#include "schema/extension_events.h"
#include "schema/syscall_table.h"

namespace ovrel::reader {
namespace {

// x86-64 names by native number; nullptr for unassigned numbers.
constexpr const char *k_names[SYSCALL_TABLE_SIZE] = {
	/*   0 */ "read", "write", "open", "close",
	/*   4 */ "stat", "fstat", "lstat", "poll",
	/*   8 */ "lseek", "mmap", "mprotect", "munmap",
	/*  12 */ "brk", "rt_sigaction", "rt_sigprocmask", "rt_sigreturn",
	/*  16 */ "ioctl", "pread64", "pwrite64", "readv",
	/*  20 */ "writev", "access", "pipe", "select",
	/*  24 */ "sched_yield", "mremap", "msync", "mincore",
	/*  28 */ "madvise", "shmget", "shmat", "shmctl",
	/*  32 */ "dup", "dup2", "pause", "nanosleep",
	/*  36 */ "getitimer", "alarm", "setitimer", "getpid",
	/*  40 */ "sendfile", "socket", "connect", "accept",
	/*  44 */ "sendto", "recvfrom", "sendmsg", "recvmsg",
	/*  48 */ "shutdown", "bind", "listen", "getsockname",
	/*  52 */ "getpeername", "socketpair", "setsockopt", "getsockopt",
	/*  56 */ "clone", "fork", "vfork", "execve",
	/*  60 */ "exit", "wait4", "kill", "uname",
	/*  64 */ "semget", "semop", "semctl", "shmdt",
	/*  68 */ "msgget", "msgsnd", "msgrcv", "msgctl",
	/*  72 */ "fcntl", "flock", "fsync", "fdatasync",
	/*  76 */ "truncate", "ftruncate", "getdents", "getcwd",
	/*  80 */ "chdir", "fchdir", "rename", "mkdir",
	/*  84 */ "rmdir", "creat", "link", "unlink",
	/*  88 */ "symlink", "readlink", "chmod", "fchmod",
	/*  92 */ "chown", "fchown", "lchown", "umask",
	/*  96 */ "gettimeofday", "getrlimit", "getrusage", "sysinfo",
	/* 100 */ "times", "ptrace", "getuid", "syslog",
	/* 104 */ "getgid", "setuid", "setgid", "geteuid",
	/* 108 */ "getegid", "setpgid", "getppid", "getpgrp",
	/* 112 */ "setsid", "setreuid", "setregid", "getgroups",
	/* 116 */ "setgroups", "setresuid", "getresuid", "setresgid",
	/* 120 */ "getresgid", "getpgid", "setfsuid", "setfsgid",
	/* 124 */ "getsid", "capget", "capset", "rt_sigpending",
	/* 128 */ "rt_sigtimedwait", "rt_sigqueueinfo", "rt_sigsuspend", "sigaltstack",
	/* 132 */ "utime", "mknod", "uselib", "personality",
	/* 136 */ "ustat", "statfs", "fstatfs", "sysfs",
	/* 140 */ "getpriority", "setpriority", "sched_setparam", "sched_getparam",
	/* 144 */ "sched_setscheduler", "sched_getscheduler", "sched_get_priority_max", "sched_get_priority_min",
	/* 148 */ "sched_rr_get_interval", "mlock", "munlock", "mlockall",
	/* 152 */ "munlockall", "vhangup", "modify_ldt", "pivot_root",
	/* 156 */ "_sysctl", "prctl", "arch_prctl", "adjtimex",
	/* 160 */ "setrlimit", "chroot", "sync", "acct",
	/* 164 */ "settimeofday", "mount", "umount2", "swapon",
	/* 168 */ "swapoff", "reboot", "sethostname", "setdomainname",
	/* 172 */ "iopl", "ioperm", "create_module", "init_module",
	/* 176 */ "delete_module", "get_kernel_syms", "query_module", "quotactl",
	/* 180 */ "nfsservctl", "getpmsg", nullptr, nullptr,
	/* 184 */ nullptr, nullptr, "gettid", "readahead",
	/* 188 */ "setxattr", "lsetxattr", "fsetxattr", "getxattr",
	/* 192 */ "lgetxattr", "fgetxattr", "listxattr", "llistxattr",
	/* 196 */ "flistxattr", "removexattr", "lremovexattr", "fremovexattr",
	/* 200 */ "tkill", "time", "futex", "sched_setaffinity",
	/* 204 */ "sched_getaffinity", "set_thread_area", "io_setup", "io_destroy",
	/* 208 */ "io_getevents", "io_submit", "io_cancel", "get_thread_area",
	/* 212 */ "lookup_dcookie", "epoll_create", "epoll_ctl_old", "epoll_wait_old",
	/* 216 */ "remap_file_pages", "getdents64", "set_tid_address", "restart_syscall",
	/* 220 */ "semtimedop", "fadvise64", "timer_create", "timer_settime",
	/* 224 */ "timer_gettime", "timer_getoverrun", "timer_delete", "clock_settime",
	/* 228 */ "clock_gettime", "clock_getres", "clock_nanosleep", "exit_group",
	/* 232 */ "epoll_wait", "epoll_ctl", "tgkill", "utimes",
	/* 236 */ nullptr, "mbind", "set_mempolicy", "get_mempolicy",
	/* 240 */ "mq_open", "mq_unlink", "mq_timedsend", "mq_timedreceive",
	/* 244 */ "mq_notify", "mq_getsetattr", "kexec_load", "waitid",
	/* 248 */ "add_key", "request_key", "keyctl", "ioprio_set",
	/* 252 */ "ioprio_get", "inotify_init", "inotify_add_watch", "inotify_rm_watch",
	/* 256 */ "migrate_pages", "openat", "mkdirat", "mknodat",
	/* 260 */ "fchownat", "futimesat", "newfstatat", "unlinkat",
	/* 264 */ "renameat", "linkat", "symlinkat", "readlinkat",
	/* 268 */ "fchmodat", "faccessat", "pselect6", "ppoll",
	/* 272 */ "unshare", "set_robust_list", "get_robust_list", "splice",
	/* 276 */ "tee", "sync_file_range", "vmsplice", "move_pages",
	/* 280 */ "utimensat", "epoll_pwait", "signalfd", "timerfd_create",
	/* 284 */ "eventfd", "fallocate", "timerfd_settime", "timerfd_gettime",
	/* 288 */ "accept4", "signalfd4", "eventfd2", "epoll_create1",
	/* 292 */ "dup3", "pipe2", "inotify_init1", "preadv",
	/* 296 */ "pwritev", "rt_tgsigqueueinfo", "perf_event_open", "recvmmsg",
	/* 300 */ "fanotify_init", "fanotify_mark", "prlimit64", "name_to_handle_at",
	/* 304 */ "open_by_handle_at", "clock_adjtime", "syncfs", "sendmmsg",
	/* 308 */ "setns", "getcpu", "process_vm_readv", "process_vm_writev",
	/* 312 */ "kcmp", "finit_module", "sched_setattr", "sched_getattr",
	/* 316 */ "renameat2", "seccomp", "getrandom", "memfd_create",
	/* 320 */ "kexec_file_load", "bpf", "execveat", "userfaultfd",
	/* 324 */ "membarrier", "mlock2", "copy_file_range", "preadv2",
	/* 328 */ "pwritev2", "pkey_mprotect", "pkey_alloc", "pkey_free",
	/* 332 */ "statx", "io_pgetevents", "rseq", nullptr,
	/* 336 */ nullptr, nullptr, nullptr, nullptr,
	/* 340 */ nullptr, nullptr, nullptr, nullptr,
	/* 344 */ nullptr, nullptr, nullptr, nullptr,
	/* 348 */ nullptr, nullptr, nullptr, nullptr,
	/* 352 */ nullptr, nullptr, nullptr, nullptr,
	/* 356 */ nullptr, nullptr, nullptr, nullptr,
	/* 360 */ nullptr, nullptr, nullptr, nullptr,
	/* 364 */ nullptr, nullptr, nullptr, nullptr,
	/* 368 */ nullptr, nullptr, nullptr, nullptr,
	/* 372 */ nullptr, nullptr, nullptr, nullptr,
	/* 376 */ nullptr, nullptr, nullptr, nullptr,
	/* 380 */ nullptr, nullptr, nullptr, nullptr,
	/* 384 */ nullptr, nullptr, nullptr, nullptr,
	/* 388 */ nullptr, nullptr, nullptr, nullptr,
	/* 392 */ nullptr, nullptr, nullptr, nullptr,
	/* 396 */ nullptr, nullptr, nullptr, nullptr,
	/* 400 */ nullptr, nullptr, nullptr, nullptr,
	/* 404 */ nullptr, nullptr, nullptr, nullptr,
	/* 408 */ nullptr, nullptr, nullptr, nullptr,
	/* 412 */ nullptr, nullptr, nullptr, nullptr,
	/* 416 */ nullptr, nullptr, nullptr, nullptr,
	/* 420 */ nullptr, nullptr, nullptr, nullptr,
	/* 424 */ "pidfd_send_signal", "io_uring_setup", "io_uring_enter", "io_uring_register",
	/* 428 */ "open_tree", "move_mount", "fsopen", "fsconfig",
	/* 432 */ "fsmount", "fspick", "pidfd_open", "clone3",
	/* 436 */ "close_range", "openat2", "pidfd_getfd", "faccessat2",
	/* 440 */ "process_madvise", "epoll_pwait2", "mount_setattr", "quotactl_fd",
	/* 444 */ "landlock_create_ruleset", "landlock_add_rule", "landlock_restrict_self", "memfd_secret",
	/* 448 */ nullptr, nullptr, nullptr, nullptr,
	/* 452 */ nullptr, nullptr, nullptr, nullptr,
	/* 456 */ nullptr, nullptr, nullptr, nullptr,
	/* 460 */ nullptr, nullptr, nullptr, nullptr,
	/* 464 */ nullptr, nullptr, nullptr, nullptr,
	/* 468 */ nullptr, nullptr, nullptr, nullptr,
	/* 472 */ nullptr, nullptr, nullptr, nullptr,
	/* 476 */ nullptr, nullptr, nullptr, nullptr,
	/* 480 */ nullptr, nullptr, nullptr, nullptr,
	/* 484 */ nullptr, nullptr, nullptr, nullptr,
	/* 488 */ nullptr, nullptr, nullptr, nullptr,
	/* 492 */ nullptr, nullptr, nullptr, nullptr,
	/* 496 */ nullptr, nullptr, nullptr, nullptr,
	/* 500 */ nullptr, nullptr, nullptr, nullptr,
	/* 504 */ nullptr, nullptr, nullptr, nullptr,
	/* 508 */ nullptr, nullptr, nullptr, nullptr,
};

// Event code -> native number of the route that owns it.
struct event_routes {
	// Signed, so that -1 can mark a code that no route owns.
	int16_t nr[EVENT_COUNT];
	// Value-initialising nr is what lets the constructor be constexpr before C++20, which wants
	// every member initialised; the loop below then replaces the zeros.
	constexpr event_routes() : nr()
	{
		// Must run before the routes are entered: the tests below take a negative value to mean
		// the code is still free, and a leftover 0 would read as owned by system call 0.
		for (auto &n : nr)
			n = -1;
		for (uint32_t i = 0; i < SYSCALL_TABLE_SIZE; i++) {
			const syscall_route &r = g_syscall_table[i];
			// The event codes of a route not marked as used must not claim an owner, whatever
			// values they hold.
			if (!(r.flags & UF_USED))
				continue;
			// The lowest number keeps a code that several routes share: if routes 5 and 9 both
			// named enter code 40, nr[40] would stay 5. The range test comes first because it
			// guards the index.
			if (r.enter_event < EVENT_COUNT && nr[r.enter_event] < 0)
				nr[r.enter_event] = int16_t(i);
			// Settled apart from the enter code, so a route may own one of its two codes while the
			// other belongs to a lower number.
			if (r.exit_event < EVENT_COUNT && nr[r.exit_event] < 0)
				nr[r.exit_event] = int16_t(i);
		}
	}
};

const event_routes &routes()
{
	// The language guarantees that a local static is initialised once even when several threads
	// arrive together; being const afterwards, it is read without a lock.
	static const event_routes r;
	return r;
}

} // namespace

// The result is nullptr both for a number outside the table and for an unassigned one inside it,
// such as 335.
const char *syscall_name(uint32_t nr) { return nr < SYSCALL_TABLE_SIZE ? k_names[nr] : nullptr; }

// Accepts a decimal number as well as a name. A number only has to lie inside the table: "335"
// gives 335 although no name is assigned to it.
int syscall_number(std::string_view name)
{
	// An empty string would pass the digit test below and come out as 0, the number of read.
	if (name.empty())
		return -1;
	bool digits = true;
	for (char c : name)
		digits = digits && c >= '0' && c <= '9';
	if (digits) {
		// Three digits keep v at 999 or less, so the sum cannot overflow. The limit is on
		// characters, not on value: "059" gives 59, but "0059" is refused.
		if (name.size() > 3)
			return -1;
		// For "59", v goes 0, 5, 59, the number of execve.
		int v = 0;
		for (char c : name)
			v = v * 10 + (c - '0');
		return v < int(SYSCALL_TABLE_SIZE) ? v : -1;
	}
	// The match is exact and case-sensitive. Unassigned numbers hold nullptr, which must be
	// skipped before the comparison, as comparing a string_view with a null pointer is undefined.
	for (uint32_t i = 0; i < SYSCALL_TABLE_SIZE; i++)
		if (k_names[i] && name == k_names[i])
			return int(i);
	return -1;
}

int event_syscall(uint32_t code)
{
	// The generic codes are refused even if a route names them, since one number cannot stand for
	// them; record_syscall handles them from the record. The range test also protects the index
	// below.
	if (code >= EVENT_COUNT || code == PPME_GENERIC_E || code == PPME_GENERIC_X)
		return -1;
	// Still -1 when no used route names the code.
	return routes().nr[code];
}

int record_syscall(const record &r)
{
	uint16_t code = r.hdr.type;
	if (is_extension_event(code)) {
		// "nr" (u16): first at the enter, after "res" at the exit.
		const uint32_t at = code == PPME_SYSCALL_RAW_X ? 1 : 0;
		if (r.nparams <= at || r.params[at].len != 2)
			return -1;
		uint16_t nr;
		std::memcpy(&nr, r.params[at].data, 2);
		return nr < SYSCALL_TABLE_SIZE ? int(nr) : -1;
	}
	if (code == PPME_GENERIC_E || code == PPME_GENERIC_X) {
		// ID (the module's own code), then nativeID (u16).
		if (r.nparams < 2 || r.params[1].len != 2)
			return -1;
		uint16_t nr;
		std::memcpy(&nr, r.params[1].data, 2);
		return nr < SYSCALL_TABLE_SIZE ? int(nr) : -1;
	}
	return event_syscall(code);
}

} // namespace ovrel::reader
