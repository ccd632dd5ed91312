/*
 * Turns the six argument words of a raw system-call record into readable text or JSON. A static
 * table gives each described call its argument names and kinds, and the vocabularies above it name
 * the values. raw_fields checks the record and copies the words out, raw_call_of finds the row for
 * the native number through an index built on first use, and arg_text formats one word by its
 * kind. The text, JSON and descriptor functions share that path, so a new call needs only a table
 * row, and a new way of showing a value needs a raw_kind and a case in arg_text.
 */
#include "reader/raw_calls.h"

#include <cstdio>
#include <cstring>

#include "reader/format.h"
#include "reader/json.h"
#include "reader/syscall_names.h"
#include "schema/extension_events.h"

namespace ovrel::reader {
namespace {

// The kernel's values (x86-64 uapi), not the catalogue's encodings.
constexpr raw_vocab_entry wait_options[] = {
	{"WNOHANG", 0x1}, {"WUNTRACED", 0x2}, {"WEXITED", 0x4}, {"WCONTINUED", 0x8}, {"WNOWAIT", 0x1000000},
	{"__WNOTHREAD", 0x20000000}, {"__WALL", 0x40000000}, {"__WCLONE", 0x80000000}, {nullptr, 0}};
constexpr raw_vocab_entry waitid_types[] = {{"P_ALL", 0}, {"P_PID", 1}, {"P_PGID", 2}, {"P_PIDFD", 3}, {nullptr, 0}};
// Value 10 has no entry, so it prints as a plain number, as do the negative ids of per-process CPU
// clocks.
constexpr raw_vocab_entry clock_ids[] = {
	{"CLOCK_REALTIME", 0}, {"CLOCK_MONOTONIC", 1}, {"CLOCK_PROCESS_CPUTIME_ID", 2}, {"CLOCK_THREAD_CPUTIME_ID", 3},
	{"CLOCK_MONOTONIC_RAW", 4}, {"CLOCK_REALTIME_COARSE", 5}, {"CLOCK_MONOTONIC_COARSE", 6}, {"CLOCK_BOOTTIME", 7},
	{"CLOCK_REALTIME_ALARM", 8}, {"CLOCK_BOOTTIME_ALARM", 9}, {"CLOCK_TAI", 11}, {nullptr, 0}};
constexpr raw_vocab_entry timer_flags[] = {{"TIMER_ABSTIME", 1}, {nullptr, 0}};
constexpr raw_vocab_entry madvise_advice[] = {
	{"MADV_NORMAL", 0}, {"MADV_RANDOM", 1}, {"MADV_SEQUENTIAL", 2}, {"MADV_WILLNEED", 3}, {"MADV_DONTNEED", 4},
	{"MADV_FREE", 8}, {"MADV_REMOVE", 9}, {"MADV_DONTFORK", 10}, {"MADV_DOFORK", 11}, {"MADV_MERGEABLE", 12},
	{"MADV_UNMERGEABLE", 13}, {"MADV_HUGEPAGE", 14}, {"MADV_NOHUGEPAGE", 15}, {"MADV_DONTDUMP", 16},
	{"MADV_DODUMP", 17}, {"MADV_WIPEONFORK", 18}, {"MADV_KEEPONFORK", 19}, {"MADV_COLD", 20},
	{"MADV_PAGEOUT", 21}, {"MADV_POPULATE_READ", 22}, {"MADV_POPULATE_WRITE", 23}, {"MADV_DONTNEED_LOCKED", 24},
	{"MADV_COLLAPSE", 25}, {"MADV_HWPOISON", 100}, {"MADV_SOFT_OFFLINE", 101}, {nullptr, 0}};
constexpr raw_vocab_entry fadvise_advice[] = {
	{"POSIX_FADV_NORMAL", 0}, {"POSIX_FADV_RANDOM", 1}, {"POSIX_FADV_SEQUENTIAL", 2}, {"POSIX_FADV_WILLNEED", 3},
	{"POSIX_FADV_DONTNEED", 4}, {"POSIX_FADV_NOREUSE", 5}, {nullptr, 0}};
constexpr raw_vocab_entry msync_flags[] = {{"MS_ASYNC", 1}, {"MS_INVALIDATE", 2}, {"MS_SYNC", 4}, {nullptr, 0}};
constexpr raw_vocab_entry mremap_flags[] = {
	{"MREMAP_MAYMOVE", 1}, {"MREMAP_FIXED", 2}, {"MREMAP_DONTUNMAP", 4}, {nullptr, 0}};
constexpr raw_vocab_entry getrandom_flags[] = {
	{"GRND_NONBLOCK", 1}, {"GRND_RANDOM", 2}, {"GRND_INSECURE", 4}, {nullptr, 0}};
constexpr raw_vocab_entry sigmask_how[] = {{"SIG_BLOCK", 0}, {"SIG_UNBLOCK", 1}, {"SIG_SETMASK", 2}, {nullptr, 0}};
constexpr raw_vocab_entry arch_prctl_codes[] = {
	{"ARCH_SET_GS", 0x1001}, {"ARCH_SET_FS", 0x1002}, {"ARCH_GET_FS", 0x1003}, {"ARCH_GET_GS", 0x1004},
	{"ARCH_GET_CPUID", 0x1011}, {"ARCH_SET_CPUID", 0x1012}, {"ARCH_GET_XCOMP_SUPP", 0x1021},
	{"ARCH_GET_XCOMP_PERM", 0x1022}, {"ARCH_REQ_XCOMP_PERM", 0x1023}, {"ARCH_MAP_VDSO_X32", 0x2001},
	{"ARCH_MAP_VDSO_32", 0x2002}, {"ARCH_MAP_VDSO_64", 0x2003}, {nullptr, 0}};
constexpr raw_vocab_entry itimer_which[] = {
	{"ITIMER_REAL", 0}, {"ITIMER_VIRTUAL", 1}, {"ITIMER_PROF", 2}, {nullptr, 0}};
// RUSAGE_CHILDREN is stored as 64 one-bits, which is why arg_text sign-extends the argument for
// this table and for no other.
constexpr raw_vocab_entry rusage_who[] = {
	{"RUSAGE_SELF", 0}, {"RUSAGE_CHILDREN", uint64_t(-1)}, {"RUSAGE_THREAD", 1}, {nullptr, 0}};
constexpr raw_vocab_entry priority_which[] = {
	{"PRIO_PROCESS", 0}, {"PRIO_PGRP", 1}, {"PRIO_USER", 2}, {nullptr, 0}};
constexpr raw_vocab_entry sched_policies[] = {
	{"SCHED_OTHER", 0}, {"SCHED_FIFO", 1}, {"SCHED_RR", 2}, {"SCHED_BATCH", 3}, {"SCHED_IDLE", 5},
	{"SCHED_DEADLINE", 6}, {nullptr, 0}};
constexpr raw_vocab_entry epoll_ops[] = {{"EPOLL_CTL_ADD", 1}, {"EPOLL_CTL_DEL", 2}, {"EPOLL_CTL_MOD", 3}, {nullptr, 0}};
constexpr raw_vocab_entry at_flags[] = {
	{"AT_SYMLINK_NOFOLLOW", 0x100}, {"AT_EACCESS", 0x200}, {"AT_SYMLINK_FOLLOW", 0x400},
	{"AT_NO_AUTOMOUNT", 0x800}, {"AT_EMPTY_PATH", 0x1000}, {"AT_STATX_FORCE_SYNC", 0x2000},
	{"AT_STATX_DONT_SYNC", 0x4000}, {"AT_RECURSIVE", 0x8000}, {nullptr, 0}};
// There is no entry for 0 because a flags argument of 0 prints as "0" before the vocabulary is
// read. An access check with mode 6 reads R_OK|W_OK.
constexpr raw_vocab_entry access_modes[] = {{"R_OK", 4}, {"W_OK", 2}, {"X_OK", 1}, {nullptr, 0}};
constexpr raw_vocab_entry fallocate_modes[] = {
	{"FALLOC_FL_KEEP_SIZE", 0x1}, {"FALLOC_FL_PUNCH_HOLE", 0x2}, {"FALLOC_FL_NO_HIDE_STALE", 0x4},
	{"FALLOC_FL_COLLAPSE_RANGE", 0x8}, {"FALLOC_FL_ZERO_RANGE", 0x10}, {"FALLOC_FL_INSERT_RANGE", 0x20},
	{"FALLOC_FL_UNSHARE_RANGE", 0x40}, {nullptr, 0}};
constexpr raw_vocab_entry sync_file_range_flags[] = {
	{"SYNC_FILE_RANGE_WAIT_BEFORE", 1}, {"SYNC_FILE_RANGE_WRITE", 2}, {"SYNC_FILE_RANGE_WAIT_AFTER", 4},
	{nullptr, 0}};
constexpr raw_vocab_entry xattr_flags[] = {{"XATTR_CREATE", 1}, {"XATTR_REPLACE", 2}, {nullptr, 0}};
// The values are single bits but the table is used with E, which matches the whole word: 8 gives
// MEMBARRIER_CMD_PRIVATE_EXPEDITED, while 24 matches nothing and prints as 24.
constexpr raw_vocab_entry membarrier_cmds[] = {
	{"MEMBARRIER_CMD_QUERY", 0}, {"MEMBARRIER_CMD_GLOBAL", 1}, {"MEMBARRIER_CMD_GLOBAL_EXPEDITED", 2},
	{"MEMBARRIER_CMD_REGISTER_GLOBAL_EXPEDITED", 4}, {"MEMBARRIER_CMD_PRIVATE_EXPEDITED", 8},
	{"MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED", 16}, {"MEMBARRIER_CMD_PRIVATE_EXPEDITED_SYNC_CORE", 32},
	{"MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED_SYNC_CORE", 64}, {"MEMBARRIER_CMD_PRIVATE_EXPEDITED_RSEQ", 128},
	{"MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED_RSEQ", 256}, {nullptr, 0}};

using K = raw_kind;
// These short constructors keep the table rows to one line. The kind also decides how much of the
// register counts: H, L, U and O show all 64 bits, while I, FD, DIRFD, F, E and SIG look at the
// low 32.
constexpr raw_arg H(const char *n) { return {n, K::hex, nullptr}; }
constexpr raw_arg I(const char *n) { return {n, K::sdec, nullptr}; }
constexpr raw_arg L(const char *n) { return {n, K::sldec, nullptr}; }
constexpr raw_arg U(const char *n) { return {n, K::udec, nullptr}; }
constexpr raw_arg FD(const char *n) { return {n, K::fd, nullptr}; }
constexpr raw_arg DIRFD(const char *n) { return {n, K::dirfd, nullptr}; }
constexpr raw_arg O(const char *n) { return {n, K::oct, nullptr}; }
// F splits the word into bits and joins their names, where E looks for one entry equal to the
// whole value. Either vocabulary must end with the null name, since the loops over it have no
// other bound.
constexpr raw_arg F(const char *n, const raw_vocab_entry *v) { return {n, K::flags, v}; }
constexpr raw_arg E(const char *n, const raw_vocab_entry *v) { return {n, K::value, v}; }
constexpr raw_arg SIG(const char *n) { return {n, K::sig, nullptr}; }

} // namespace

// Calls the catalogue records with the generic events only.
const raw_call g_raw_calls[] = {
	{"rt_sigaction", 4, {SIG("sig"), H("act"), H("oact"), U("sigsetsize")}},
	{"rt_sigprocmask", 4, {E("how", sigmask_how), H("set"), H("oset"), U("sigsetsize")}},
	{"rt_sigreturn", 0, {}},
	{"sched_yield", 0, {}},
	{"mremap", 5, {H("addr"), U("old_len"), U("new_len"), F("flags", mremap_flags), H("new_addr")}},
	{"msync", 3, {H("addr"), U("len"), F("flags", msync_flags)}},
	{"mincore", 3, {H("addr"), U("len"), H("vec")}},
	{"madvise", 3, {H("addr"), U("len"), E("advice", madvise_advice)}},
	{"pause", 0, {}},
	{"getitimer", 2, {E("which", itimer_which), H("value")}},
	{"alarm", 1, {U("seconds")}},
	{"setitimer", 3, {E("which", itimer_which), H("value"), H("ovalue")}},
	{"getpid", 0, {}},
	{"wait4", 4, {I("pid"), H("status"), F("options", wait_options), H("rusage")}},
	{"uname", 1, {H("buf")}},
	{"fsync", 1, {FD("fd")}},
	{"fdatasync", 1, {FD("fd")}},
	{"truncate", 2, {H("path"), L("length")}},
	{"ftruncate", 2, {FD("fd"), L("length")}},
	{"readlink", 3, {H("path"), H("buf"), I("bufsiz")}},
	{"umask", 1, {O("mask")}},
	{"gettimeofday", 2, {H("tv"), H("tz")}},
	{"getrusage", 2, {E("who", rusage_who), H("usage")}},
	{"sysinfo", 1, {H("info")}},
	{"times", 1, {H("buf")}},
	{"getppid", 0, {}},
	{"getpgrp", 0, {}},
	{"getgroups", 2, {I("size"), H("list")}},
	{"getpgid", 1, {I("pid")}},
	{"getsid", 1, {I("pid")}},
	{"rt_sigpending", 2, {H("set"), U("sigsetsize")}},
	{"rt_sigtimedwait", 4, {H("set"), H("info"), H("timeout"), U("sigsetsize")}},
	{"rt_sigqueueinfo", 3, {I("tgid"), SIG("sig"), H("info")}},
	{"rt_sigsuspend", 2, {H("set"), U("sigsetsize")}},
	{"sigaltstack", 2, {H("ss"), H("old_ss")}},
	{"personality", 1, {H("persona")}},
	{"statfs", 2, {H("path"), H("buf")}},
	{"fstatfs", 2, {FD("fd"), H("buf")}},
	{"getpriority", 2, {E("which", priority_which), I("who")}},
	{"setpriority", 3, {E("which", priority_which), I("who"), I("prio")}},
	{"sched_getparam", 2, {I("pid"), H("param")}},
	{"sched_setparam", 2, {I("pid"), H("param")}},
	{"sched_getscheduler", 1, {I("pid")}},
	{"sched_setscheduler", 3, {I("pid"), E("policy", sched_policies), H("param")}},
	{"sched_get_priority_max", 1, {E("policy", sched_policies)}},
	{"sched_get_priority_min", 1, {E("policy", sched_policies)}},
	{"arch_prctl", 2, {E("code", arch_prctl_codes), H("addr")}},
	{"sync", 0, {}},
	{"gettid", 0, {}},
	{"readahead", 3, {FD("fd"), L("offset"), U("count")}},
	{"getxattr", 4, {H("path"), H("name"), H("value"), U("size")}},
	{"lgetxattr", 4, {H("path"), H("name"), H("value"), U("size")}},
	{"fgetxattr", 4, {FD("fd"), H("name"), H("value"), U("size")}},
	{"setxattr", 5, {H("path"), H("name"), H("value"), U("size"), F("flags", xattr_flags)}},
	{"fsetxattr", 5, {FD("fd"), H("name"), H("value"), U("size"), F("flags", xattr_flags)}},
	{"listxattr", 3, {H("path"), H("list"), U("size")}},
	{"flistxattr", 3, {FD("fd"), H("list"), U("size")}},
	{"time", 1, {H("tloc")}},
	{"sched_setaffinity", 3, {I("pid"), U("cpusetsize"), H("mask")}},
	{"sched_getaffinity", 3, {I("pid"), U("cpusetsize"), H("mask")}},
	{"set_tid_address", 1, {H("tidptr")}},
	{"restart_syscall", 0, {}},
	{"fadvise64", 4, {FD("fd"), L("offset"), U("len"), E("advice", fadvise_advice)}},
	{"timer_delete", 1, {I("timerid")}},
	{"clock_gettime", 2, {E("clockid", clock_ids), H("tp")}},
	{"clock_getres", 2, {E("clockid", clock_ids), H("res")}},
	{"clock_nanosleep", 4, {E("clockid", clock_ids), F("flags", timer_flags), H("request"), H("remain")}},
	{"exit_group", 1, {I("status")}},
	{"epoll_ctl", 4, {FD("epfd"), E("op", epoll_ops), FD("fd"), H("event")}},
	{"waitid", 5, {E("idtype", waitid_types), I("id"), H("infop"), F("options", wait_options), H("rusage")}},
	{"inotify_add_watch", 3, {FD("fd"), H("path"), H("mask")}},
	{"inotify_rm_watch", 2, {FD("fd"), I("wd")}},
	{"readlinkat", 4, {DIRFD("dirfd"), H("path"), H("buf"), I("bufsiz")}},
	{"faccessat", 3, {DIRFD("dirfd"), H("path"), F("mode", access_modes)}},
	{"faccessat2", 4, {DIRFD("dirfd"), H("path"), F("mode", access_modes), F("flags", at_flags)}},
	{"pselect6", 6, {I("nfds"), H("readfds"), H("writefds"), H("exceptfds"), H("timeout"), H("sigmask")}},
	{"set_robust_list", 2, {H("head"), U("len")}},
	{"get_robust_list", 3, {I("pid"), H("head_ptr"), H("len_ptr")}},
	{"sync_file_range", 4, {FD("fd"), L("offset"), L("nbytes"), F("flags", sync_file_range_flags)}},
	{"utimensat", 4, {DIRFD("dirfd"), H("path"), H("times"), F("flags", at_flags)}},
	{"epoll_pwait", 6, {FD("epfd"), H("events"), I("maxevents"), I("timeout"), H("sigmask"), U("sigsetsize")}},
	{"fallocate", 4, {FD("fd"), F("mode", fallocate_modes), L("offset"), L("len")}},
	{"syncfs", 1, {FD("fd")}},
	{"getcpu", 3, {H("cpu"), H("node"), H("tcache")}},
	{"getrandom", 3, {H("buf"), U("count"), F("flags", getrandom_flags)}},
	{"membarrier", 3, {E("cmd", membarrier_cmds), H("flags"), I("cpu_id")}},
	{"statx", 5, {DIRFD("dirfd"), H("path"), F("flags", at_flags), H("mask"), H("statxbuf")}},
	{"rseq", 4, {H("rseq"), U("rseq_len"), H("flags"), H("sig")}},
	{"pidfd_send_signal", 4, {FD("pidfd"), SIG("sig"), H("info"), H("flags")}},
	{nullptr, 0, {}},
};

namespace {

// Native number -> row of g_raw_calls, built once.
struct raw_index {
	// Slots start out null, and a null slot is how raw_call_of reports a call without a
	// description.
	const raw_call *by_nr[SYSCALL_TABLE_SIZE] = {};
	raw_index()
	{
		// The walk ends at the row with the null name, so that row has to stay last in
		// g_raw_calls. If two rows resolved to the same number, the later one would win.
		for (const raw_call *c = g_raw_calls; c->name; c++) {
			int nr = syscall_number(c->name);
			// A name for which syscall_number gives a negative result is left out of the index;
			// its row is then never found.
			if (nr >= 0)
				by_nr[nr] = c;
		}
	}
};

// The function-local static is built by the first call, and C++ makes other threads wait until it
// is complete. After that it is only read, so lookups need no lock.
const raw_index &index()
{
	static const raw_index i;
	return i;
}

// The arguments a0..a5 of a syscall_raw record, and its native number.
bool raw_fields(const record &r, int *nr, uint64_t args[6])
{
	// On false, `nr` is untouched and `args` may be partly filled, so callers must use neither.
	if (!is_extension_event(r.hdr.type))
		return false;
	// The arguments follow directly after the native number, which is parameter 1 in an exit
	// record and parameter 0 otherwise. They therefore start at 2 or 1, and the record needs at
	// least 8 or 7 parameters.
	const uint32_t first = r.hdr.type == PPME_SYSCALL_RAW_X ? 2 : 1;
	if (r.nparams < first + 6)
		return false;
	for (uint32_t i = 0; i < 6; i++) {
		const param_view &p = r.params[first + i];
		// Requiring exactly 8 bytes keeps the copy below inside the parameter. The copy is a
		// memcpy because the data points into packed record bytes that need not be aligned.
		if (p.len != 8)
			return false;
		std::memcpy(&args[i], p.data, 8);
	}
	*nr = record_syscall(r);
	return true;
}

// Finds the first entry with exactly this value. The closing entry also holds 0, but the loop
// stops on its null name first, so it cannot match; a null vocabulary gives nullptr.
const char *vocab_name(const raw_vocab_entry *v, uint64_t value)
{
	for (; v && v->name; v++)
		if (v->value == value)
			return v->name;
	return nullptr;
}

// The text of one argument; `json` quotes names and hexadecimal words.
std::string arg_text(const raw_arg &a, uint64_t v, bool json)
{
	// Large enough for the longest case, a 64-bit octal number: the leading 0, 22 digits and the
	// NUL make 24 bytes.
	char buf[32];
	// Adds the quotes but escapes nothing, so it suits only plain text such as table names and
	// formatted numbers.
	auto quoted = [json](std::string s) { return json ? "\"" + s + "\"" : s; };
	switch (a.kind) {
	case raw_kind::hex:
		// Zero becomes a bare null in JSON, not a string. This holds for every hex argument, so a
		// zero mask or flags word shown as hex reads NULL too.
		if (v == 0)
			return json ? "null" : "NULL";
		snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)v);
		return quoted(buf);
	case raw_kind::sdec:
	case raw_kind::fd:
		return std::to_string(int32_t(uint32_t(v)));
	case raw_kind::dirfd:
		// Comparing the low 32 bits as signed recognises -100 whether the register holds
		// 0xffffff9c or 0xffffffffffffff9c.
		if (int32_t(uint32_t(v)) == -100)
			return quoted("AT_FDCWD");
		return std::to_string(int32_t(uint32_t(v)));
	case raw_kind::sldec:
		return std::to_string(int64_t(v));
	case raw_kind::udec:
		return std::to_string(v);
	// The leading zero marks octal, so 18 gives 022. JSON does not allow a number with a leading
	// zero, hence the quotes.
	case raw_kind::oct:
		snprintf(buf, sizeof buf, "0%llo", (unsigned long long)v);
		return quoted(buf);
	case raw_kind::sig: {
		const char *n = signal_name(int64_t(int32_t(uint32_t(v))));
		return n ? quoted(n) : std::to_string(int32_t(uint32_t(v)));
	}
	case raw_kind::value: {
		// Vocabulary values are ints: the upper half of the register is noise.
		uint64_t key = a.vocab == rusage_who ? uint64_t(int64_t(int32_t(uint32_t(v)))) : uint64_t(uint32_t(v));
		// The key is zero-extended except for rusage_who. A word of 0xffffffff thus becomes 64
		// one-bits there and matches RUSAGE_CHILDREN, while with another table it stays
		// 0xffffffff, finds no name and prints as -1.
		if (const char *n = vocab_name(a.vocab, key))
			return quoted(n);
		return std::to_string(int64_t(int32_t(uint32_t(v))));
	}
	case raw_kind::flags: {
		// Dropping the upper half keeps a sign-extended int from leaving 32 stray bits in the
		// remainder. __WCLONE is bit 31 and still matches, as the cast is unsigned.
		uint64_t rest = uint32_t(v);
		if (rest == 0)
			return "0";
		std::string s;
		// Names come out in table order, and each match clears its bits so that the remainder
		// holds just what has no name. With wait_options, 0x13 gives WNOHANG, then WUNTRACED, and
		// leaves 0x10: WNOHANG|WUNTRACED|0x10. An entry of value 0 is skipped because it would
		// match any word.
		for (const raw_vocab_entry *e = a.vocab; e && e->name; e++)
			if (e->value && (rest & e->value) == e->value) {
				s += (s.empty() ? "" : "|") + std::string(e->name);
				rest &= ~e->value;
			}
		if (rest) {
			snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)rest);
			s += (s.empty() ? "" : "|") + std::string(buf);
		}
		return quoted(s);
	}
	}
	// Reached only by a kind outside the enum, since each enumerator returns from its own case.
	return "?";
}

} // namespace

const raw_call *raw_call_of(int nr)
{
	// The range test comes first, so a negative or too large number never indexes the array and
	// does not build the index either.
	return nr >= 0 && nr < int(SYSCALL_TABLE_SIZE) ? index().by_nr[nr] : nullptr;
}

std::string raw_call_name(const record &r)
{
	int nr = record_syscall(r);
	const char *name = nr >= 0 ? syscall_name(uint32_t(nr)) : nullptr;
	if (name)
		return name;
	// Stays -1 when the number's parameter is absent or param_int refuses its size, and the name
	// is then syscall_65535.
	int64_t raw = -1;
	uint32_t at = r.hdr.type == PPME_SYSCALL_RAW_X ? 1 : 0;
	if (r.nparams > at)
		param_int(&r.params[at], &raw);
	// The mask keeps the low 16 bits, which also undoes the sign extension param_int applies to a
	// short parameter: a two-byte 0xfffe comes back as -2 and prints as 65534.
	return "syscall_" + std::to_string(raw & 0xffff);
}

void append_raw_args(line_writer &out, const record &r, const std::function<std::string(int64_t)> *fd_name)
{
	int nr = -1;
	uint64_t args[6];
	// A record that raw_fields refuses adds nothing to the line, not even the a0..a5 form.
	if (!raw_fields(r, &nr, args))
		return;
	if (const raw_call *c = raw_call_of(nr)) {
		// nargs must not exceed 6, the size of both args arrays. A described call with no
		// arguments, such as getpid, adds nothing and still returns before the hexadecimal form
		// below.
		for (uint32_t i = 0; i < c->nargs; i++) {
			out += ' ';
			out += c->args[i].name;
			out += '=';
			out += arg_text(c->args[i], args[i], false);
			const raw_kind k = c->args[i].kind;
			// Negative descriptors are not looked up, which covers both -1 and AT_FDCWD. When
			// `fd_name` is given it must hold a callable.
			if (fd_name && (k == raw_kind::fd || k == raw_kind::dirfd) && int32_t(uint32_t(args[i])) >= 0) {
				std::string n = (*fd_name)(int32_t(uint32_t(args[i])));
				if (!n.empty()) {
					out += '<';
					// Unlike the table's own names, this text comes from the caller's lookup, so
					// it is written through append_escaped.
					append_escaped(out, n);
					out += '>';
				}
			}
		}
		return;
	}
	char buf[40];
	for (uint32_t i = 0; i < 6; i++) {
		snprintf(buf, sizeof buf, " a%u=0x%llx", i, (unsigned long long)args[i]);
		out += buf;
	}
}

// False means only that argument i is not a descriptor, so a caller wanting all of them has to try
// every index: epoll_ctl has descriptors at 0 and 2 but not at 1. `name` and `fd` are written only
// on true; the name points into the static table and needs no freeing, and the value may be
// negative, such as -100 for AT_FDCWD.
bool raw_fd_arg(const record &r, uint32_t i, const char **name, int64_t *fd)
{
	int nr = -1;
	uint64_t args[6];
	if (i >= 6 || !raw_fields(r, &nr, args))
		return false;
	const raw_call *c = raw_call_of(nr);
	if (!c || i >= c->nargs || (c->args[i].kind != raw_kind::fd && c->args[i].kind != raw_kind::dirfd))
		return false;
	*name = c->args[i].name;
	*fd = int32_t(uint32_t(args[i]));
	return true;
}

void append_raw_args_json(line_writer &out, const record &r)
{
	int nr = -1;
	uint64_t args[6];
	// The braces are written whatever happens in between, so the output stays a valid object. It
	// is {} for a refused record, for a call without arguments and for one without a description,
	// as there is no a0..a5 form here.
	out += '{';
	if (raw_fields(r, &nr, args)) {
		if (const raw_call *c = raw_call_of(nr)) {
			for (uint32_t i = 0; i < c->nargs; i++) {
				if (i)
					out += ',';
				append_json_string(out, c->args[i].name);
				out += ':';
				out += arg_text(c->args[i], args[i], true);
			}
		}
	}
	out += '}';
}

} // namespace ovrel::reader
