// Vocabulary tables: the names of the wire values of every flag, mode and
// enumerated parameter, and the dynamic-parameter tables. Readers decode
// records with these tables alone, so the entries, their order and their
// names are part of the wire contract: keep them exactly as they are, the
// repeated names and values included (AF_LOCAL/AF_UNIX, AF_ROUTE/AF_NETLINK,
// BPF_PROG_TEST_RUN/BPF_PROG_RUN, PR_MCE_KILL listed twice).
#include "schema/vocabularies.h"

namespace ovrel {

namespace {

// Entries of a table, not counting the terminating entry.
template <size_t N>
constexpr size_t entry_count(const name_value (&)[N])
{
	// N is the array bound and includes the {nullptr, 0} entry: file_flags has 20 initialisers and
	// counts as 19.
	return N - 1;
}

// The table ends with {nullptr, 0} and no earlier entry could be taken for
// the end by a reader walking up to the first null name.
template <size_t N>
constexpr bool is_terminated(const name_value (&table)[N])
{
	// Visits entries 0 to N - 2 and leaves the last one to the return below. For a table holding
	// just the terminator the loop does not run.
	for (size_t i = 0; i + 1 < N; i++) {
		if (table[i].name == nullptr)
			return false;
	}
	// The value is compared as well, so a last entry such as {nullptr, 5} fails the build.
	return table[N - 1].name == nullptr && table[N - 1].value == 0;
}

} // namespace

// These are wire values, not the numbers of the open call: Linux has O_RDONLY as 0, here it is
// 0x1. O_RDWR (0x3) is the union of O_WRONLY and O_RDONLY, so a plain bit test on 0x1003 matches
// all three besides O_CLOEXEC. O_NONE is zero and can be found by equality, not by a bit test.
constexpr name_value file_flags[] = {
	{"O_LARGEFILE", 0x800},
	{"O_DIRECTORY", 0x400},
	{"O_DIRECT", 0x200},
	{"O_TRUNC", 0x100},
	{"O_SYNC", 0x80},
	{"O_NONBLOCK", 0x40},
	{"O_EXCL", 0x20},
	{"O_DSYNC", 0x10},
	{"O_APPEND", 0x8},
	{"O_CREAT", 0x4},
	{"O_RDWR", 0x3},
	{"O_WRONLY", 0x2},
	{"O_RDONLY", 0x1},
	{"O_CLOEXEC", 0x1000},
	{"O_NONE", 0x0},
	{"O_TMPFILE", 0x2000},
	{"O_F_CREATED", 0x4000},
	{"FD_UPPER_LAYER", 0x8000},
	{"FD_LOWER_LAYER", 0x10000},
	{nullptr, 0},
};
// The literal count makes an added or dropped entry fail the build until the number is changed
// too. It does not notice a changed value, name or order.
static_assert(entry_count(file_flags) == 19 && is_terminated(file_flags));

// The layer bits have their own positions here: upper is 0x1, while FD_UPPER_LAYER in file_flags
// is 0x8000. The two tables cannot stand in for each other.
constexpr name_value creat_flags[] = {
	{"FD_UPPER_LAYER_CREAT", 0x1},
	{"FD_LOWER_LAYER_CREAT", 0x2},
	{nullptr, 0},
};
static_assert(entry_count(creat_flags) == 2 && is_terminated(creat_flags));

// The values equal the usual octal permission bits, so a mode needs no translation: 0755 is 0x1ed,
// which splits into 0x1c0 for the user, 0x28 for the group and 0x5 for others.
constexpr name_value chmod_mode[] = {
	{"S_IXOTH", 0x1},
	{"S_IWOTH", 0x2},
	{"S_IROTH", 0x4},
	{"S_IXGRP", 0x8},
	{"S_IWGRP", 0x10},
	{"S_IRGRP", 0x20},
	{"S_IXUSR", 0x40},
	{"S_IWUSR", 0x80},
	{"S_IRUSR", 0x100},
	{"S_ISVTX", 0x200},
	{"S_ISGID", 0x400},
	{"S_ISUID", 0x800},
	{nullptr, 0},
};
static_assert(entry_count(chmod_mode) == 12 && is_terminated(chmod_mode));

// The first twelve entries repeat chmod_mode and are single bits; the five file types are not.
// S_IFBLK (0x6000) contains S_IFCHR (0x2000), and S_IFSOCK (0xc000) contains S_IFREG (0x8000), so
// the type has to be compared as a whole after masking with 0xf000. Mode 0x61b0 is a block device
// with permissions 0660, though a bit test would report a character device too.
constexpr name_value mknod_mode[] = {
	{"S_IXOTH", 0x1},
	{"S_IWOTH", 0x2},
	{"S_IROTH", 0x4},
	{"S_IXGRP", 0x8},
	{"S_IWGRP", 0x10},
	{"S_IRGRP", 0x20},
	{"S_IXUSR", 0x40},
	{"S_IWUSR", 0x80},
	{"S_IRUSR", 0x100},
	{"S_ISVTX", 0x200},
	{"S_ISGID", 0x400},
	{"S_ISUID", 0x800},
	{"S_IFREG", 0x8000},
	{"S_IFCHR", 0x2000},
	{"S_IFBLK", 0x6000},
	{"S_IFIFO", 0x1000},
	{"S_IFSOCK", 0xc000},
	{nullptr, 0},
};
static_assert(entry_count(mknod_mode) == 17 && is_terminated(mknod_mode));

// F_OK is zero: it stands for a mode with none of the other three bits, and a bit test cannot find
// it. Mode 6 reads as R_OK and W_OK.
constexpr name_value access_flags[] = {
	{"F_OK", 0x0},
	{"R_OK", 0x4},
	{"W_OK", 0x2},
	{"X_OK", 0x1},
	{nullptr, 0},
};
static_assert(entry_count(access_flags) == 4 && is_terminated(access_flags));

// The bits are numbered differently from the kernel's resolve flags: RESOLVE_BENEATH is 0x8 there
// and 0x1 here. A raw argument looked up without translation would get the wrong names.
constexpr name_value openat2_flags[] = {
	{"RESOLVE_BENEATH", 0x1},
	{"RESOLVE_IN_ROOT", 0x2},
	{"RESOLVE_NO_MAGICLINKS", 0x4},
	{"RESOLVE_NO_SYMLINKS", 0x8},
	{"RESOLVE_NO_XDEV", 0x10},
	{"RESOLVE_CACHED", 0x20},
	{nullptr, 0},
};
static_assert(entry_count(openat2_flags) == 6 && is_terminated(openat2_flags));

// Both values are the kernel's own AT_* bits, so 0x1400 names the two of them.
constexpr name_value linkat_flags[] = {
	{"AT_SYMLINK_FOLLOW", 0x400},
	{"AT_EMPTY_PATH", 0x1000},
	{nullptr, 0},
};
static_assert(entry_count(linkat_flags) == 2 && is_terminated(linkat_flags));

constexpr name_value unlinkat_flags[] = {
	{"AT_REMOVEDIR", 0x200},
	{nullptr, 0},
};
static_assert(entry_count(unlinkat_flags) == 1 && is_terminated(unlinkat_flags));

constexpr name_value fchownat_flags[] = {
	{"AT_SYMLINK_NOFOLLOW", 0x400},
	{"AT_EMPTY_PATH", 0x1000},
	{nullptr, 0},
};
static_assert(entry_count(fchownat_flags) == 2 && is_terminated(fchownat_flags));

// The values match the kernel's AT_* bits: 0x1100 reads as AT_EMPTY_PATH with AT_SYMLINK_NOFOLLOW.
constexpr name_value newfstatat_flags[] = {
	{"AT_EMPTY_PATH", 0x1000},
	{"AT_NO_AUTOMOUNT", 0x800},
	{"AT_SYMLINK_NOFOLLOW", 0x100},
	{nullptr, 0},
};
static_assert(entry_count(newfstatat_flags) == 3 && is_terminated(newfstatat_flags));

// Compact numbering used for this call alone: AT_EMPTY_PATH is 0x1 here but 0x1000 in linkat_flags
// and newfstatat_flags. Pick the table by parameter, not by flag name.
constexpr name_value execveat_flags[] = {
	{"AT_EMPTY_PATH", 0x1},
	{"AT_SYMLINK_NOFOLLOW", 0x2},
	{nullptr, 0},
};
static_assert(entry_count(execveat_flags) == 2 && is_terminated(execveat_flags));

// One bit for each flag, with the same values as the kernel's.
constexpr name_value renameat2_flags[] = {
	{"RENAME_NOREPLACE", 0x1},
	{"RENAME_EXCHANGE", 0x2},
	{"RENAME_WHITEOUT", 0x4},
	{nullptr, 0},
};
static_assert(entry_count(renameat2_flags) == 3 && is_terminated(renameat2_flags));

// Kernel mount bits with the MS_ prefix left off, so 0x1020 is a bind remount. The values skip
// 0x100, 0x200, 0x4000000 and 0x8000000; those bits have no name here. NOUSER is bit 31, which
// fits the unsigned value field but would turn negative in a signed 32-bit one.
constexpr name_value mount_flags[] = {
	{"RDONLY", 0x1},
	{"NOSUID", 0x2},
	{"NODEV", 0x4},
	{"NOEXEC", 0x8},
	{"SYNCHRONOUS", 0x10},
	{"REMOUNT", 0x20},
	{"MANDLOCK", 0x40},
	{"DIRSYNC", 0x80},
	{"NOATIME", 0x400},
	{"NODIRATIME", 0x800},
	{"BIND", 0x1000},
	{"MOVE", 0x2000},
	{"REC", 0x4000},
	{"SILENT", 0x8000},
	{"POSIXACL", 0x10000},
	{"UNBINDABLE", 0x20000},
	{"PRIVATE", 0x40000},
	{"SLAVE", 0x80000},
	{"SHARED", 0x100000},
	{"RELATIME", 0x200000},
	{"KERNMOUNT", 0x400000},
	{"I_VERSION", 0x800000},
	{"STRICTATIME", 0x1000000},
	{"LAZYTIME", 0x2000000},
	{"NOSEC", 0x10000000},
	{"BORN", 0x20000000},
	{"ACTIVE", 0x40000000},
	{"NOUSER", 0x80000000},
	{nullptr, 0},
};
static_assert(entry_count(mount_flags) == 28 && is_terminated(mount_flags));

// The kernel's umount bits without their prefix; unlike mount_flags, the four values leave no gap.
constexpr name_value umount_flags[] = {
	{"FORCE", 0x1},
	{"DETACH", 0x2},
	{"EXPIRE", 0x4},
	{"NOFOLLOW", 0x8},
	{nullptr, 0},
};
static_assert(entry_count(umount_flags) == 4 && is_terminated(umount_flags));

// The first four values are those of mprotect, but the grow flags are moved down: PROT_GROWSDOWN
// is 0x1000000 in Linux and 0x10 here. PROT_NONE is zero, so it applies when no bit is set.
constexpr name_value prot_flags[] = {
	{"PROT_READ", 0x1},
	{"PROT_WRITE", 0x2},
	{"PROT_EXEC", 0x4},
	{"PROT_SEM", 0x8},
	{"PROT_GROWSDOWN", 0x10},
	{"PROT_GROWSUP", 0x20},
	{"PROT_SAO", 0x40},
	{"PROT_NONE", 0x0},
	{nullptr, 0},
};
static_assert(entry_count(prot_flags) == 8 && is_terminated(prot_flags));

// Only the two sharing modes keep their Linux values; the other flags are packed into consecutive
// bits. A private anonymous mapping is 0x22 in the system call and 0xa here, MAP_PRIVATE (0x2)
// plus MAP_ANONYMOUS (0x8).
constexpr name_value mmap_flags[] = {
	{"MAP_SHARED", 0x1},
	{"MAP_PRIVATE", 0x2},
	{"MAP_FIXED", 0x4},
	{"MAP_ANONYMOUS", 0x8},
	{"MAP_32BIT", 0x10},
	{"MAP_RENAME", 0x20},
	{"MAP_NORESERVE", 0x40},
	{"MAP_POPULATE", 0x80},
	{"MAP_NONBLOCK", 0x100},
	{"MAP_GROWSDOWN", 0x200},
	{"MAP_DENYWRITE", 0x400},
	{"MAP_EXECUTABLE", 0x800},
	{"MAP_INHERIT", 0x1000},
	{"MAP_FILE", 0x2000},
	{"MAP_LOCKED", 0x4000},
	{nullptr, 0},
};
static_assert(entry_count(mmap_flags) == 15 && is_terminated(mmap_flags));

constexpr name_value mlock2_flags[] = {
	{"MLOCK_ONFAULT", 0x1},
	{nullptr, 0},
};
static_assert(entry_count(mlock2_flags) == 1 && is_terminated(mlock2_flags));

// Independent bits: 0x3 asks for both the current and the future pages.
constexpr name_value mlockall_flags[] = {
	{"MCL_CURRENT", 0x1},
	{"MCL_FUTURE", 0x2},
	{"MCL_ONFAULT", 0x4},
	{nullptr, 0},
};
static_assert(entry_count(mlockall_flags) == 3 && is_terminated(mlockall_flags));

// Renumbered from the kernel's bits, where CLONE_VM is 0x100 rather than 0x8000. A thread sharing
// memory, file system data, files and signal handlers is 0x10f00 in the system call and 0xa803
// here. NAME_CHANGED and CLOSED are no clone flags but share the same word. Bits 0x80000, 0x200000
// and 0x400000 have no name.
constexpr name_value clone_flags[] = {
	{"CLONE_FILES", 0x1},
	{"CLONE_FS", 0x2},
	{"CLONE_IO", 0x4},
	{"CLONE_NEWIPC", 0x8},
	{"CLONE_NEWNET", 0x10},
	{"CLONE_NEWNS", 0x20},
	{"CLONE_NEWPID", 0x40},
	{"CLONE_NEWUTS", 0x80},
	{"CLONE_PARENT", 0x100},
	{"CLONE_PARENT_SETTID", 0x200},
	{"CLONE_PTRACE", 0x400},
	{"CLONE_SIGHAND", 0x800},
	{"CLONE_SYSVSEM", 0x1000},
	{"CLONE_THREAD", 0x2000},
	{"CLONE_UNTRACED", 0x4000},
	{"CLONE_VM", 0x8000},
	{"CLONE_INVERTED", 0x10000},
	{"NAME_CHANGED", 0x20000},
	{"CLOSED", 0x40000},
	{"CLONE_NEWUSER", 0x100000},
	{"CLONE_CHILD_CLEARTID", 0x800000},
	{"CLONE_CHILD_SETTID", 0x1000000},
	{"CLONE_SETTLS", 0x2000000},
	{"CLONE_STOPPED", 0x4000000},
	{"CLONE_VFORK", 0x8000000},
	{"CLONE_NEWCGROUP", 0x10000000},
	{"CLONE_CHILD_IN_PIDNS", 0x20000000},
	{nullptr, 0},
};
static_assert(entry_count(clone_flags) == 27 && is_terminated(clone_flags));

// Several bits can hold at once: 0x9 is a writable executable from the lower layer. The layer bits
// are apart, 0x2 and 0x8, with the memfd bit between them.
constexpr name_value execve_flags[] = {
	{"EXE_WRITABLE", 0x1},
	{"EXE_UPPER_LAYER", 0x2},
	{"EXE_FROM_MEMFD", 0x4},
	{"EXE_LOWER_LAYER", 0x8},
	{nullptr, 0},
};
static_assert(entry_count(execve_flags) == 4 && is_terminated(execve_flags));

// Both sides of a condition have a bit of their own, while the x86 error code shows one side by a
// clear bit. A user write to an absent page is error code 0x6 there and 0x16 here:
// PAGE_NOT_PRESENT, WRITE_ACCESS and USER_FAULT.
constexpr name_value pf_flags[] = {
	{"PROTECTION_VIOLATION", 0x1},
	{"PAGE_NOT_PRESENT", 0x2},
	{"WRITE_ACCESS", 0x4},
	{"READ_ACCESS", 0x8},
	{"USER_FAULT", 0x10},
	{"SUPERVISOR_FAULT", 0x20},
	{"RESERVED_PAGE", 0x40},
	{"INSTRUCTION_FETCH", 0x80},
	{nullptr, 0},
};
static_assert(entry_count(pf_flags) == 8 && is_terminated(pf_flags));

// POLLRDHUP takes 0x8, so the entries from POLLERR on have twice their Linux value: POLLHUP is
// 0x10 in the poll call and 0x20 here. POLLIN, POLLPRI and POLLOUT are unchanged.
constexpr name_value poll_flags[] = {
	{"POLLIN", 0x1},
	{"POLLPRI", 0x2},
	{"POLLOUT", 0x4},
	{"POLLRDHUP", 0x8},
	{"POLLERR", 0x10},
	{"POLLHUP", 0x20},
	{"POLLNVAL", 0x40},
	{"POLLRDNORM", 0x80},
	{"POLLRDBAND", 0x100},
	{"POLLWRNORM", 0x200},
	{"POLLWRBAND", 0x400},
	{nullptr, 0},
};
static_assert(entry_count(poll_flags) == 11 && is_terminated(poll_flags));

// Plain numbers to be compared whole, equal to the Linux resource numbers on x86. Zero is taken by
// RLIMIT_CPU, so the unknown resource is 255 instead.
constexpr name_value rlimit_resources[] = {
	{"RLIMIT_UNKNOWN", 255},
	{"RLIMIT_RTTIME", 15},
	{"RLIMIT_RTPRIO", 14},
	{"RLIMIT_NICE", 13},
	{"RLIMIT_MSGQUEUE", 12},
	{"RLIMIT_SIGPENDING", 11},
	{"RLIMIT_LOCKS", 10},
	{"RLIMIT_AS", 9},
	{"RLIMIT_MEMLOCK", 8},
	{"RLIMIT_NOFILE", 7},
	{"RLIMIT_NPROC", 6},
	{"RLIMIT_RSS", 5},
	{"RLIMIT_CORE", 4},
	{"RLIMIT_STACK", 3},
	{"RLIMIT_DATA", 2},
	{"RLIMIT_FSIZE", 1},
	{"RLIMIT_CPU", 0},
	{nullptr, 0},
};
static_assert(entry_count(rlimit_resources) == 17 && is_terminated(rlimit_resources));

// Values are the kernel's option numbers and have gaps; with no entry for unknown options, a
// number such as 1 has no name. PR_MCE_KILL counts twice towards the 23, and either copy gives the
// same result in a lookup.
constexpr name_value prctl_options[] = {
	{"PR_GET_DUMPABLE", 3},
	{"PR_SET_DUMPABLE", 4},
	{"PR_GET_KEEPCAPS", 7},
	{"PR_SET_KEEPCAPS", 8},
	{"PR_SET_NAME", 15},
	{"PR_GET_NAME", 16},
	{"PR_GET_SECCOMP", 21},
	{"PR_SET_SECCOMP", 22},
	{"PR_CAPBSET_READ", 23},
	{"PR_CAPBSET_DROP", 24},
	{"PR_GET_SECUREBITS", 27},
	{"PR_SET_SECUREBITS", 28},
	{"PR_MCE_KILL", 33},
	{"PR_MCE_KILL", 33},
	{"PR_SET_MM", 35},
	{"PR_SET_CHILD_SUBREAPER", 36},
	{"PR_GET_CHILD_SUBREAPER", 37},
	{"PR_SET_NO_NEW_PRIVS", 38},
	{"PR_GET_NO_NEW_PRIVS", 39},
	{"PR_GET_TID_ADDRESS", 40},
	{"PR_SET_THP_DISABLE", 41},
	{"PR_GET_THP_DISABLE", 42},
	{"PR_CAP_AMBIENT", 47},
	{nullptr, 0},
};
static_assert(entry_count(prctl_options) == 23 && is_terminated(prctl_options));

// Linux defines PIDFD_NONBLOCK as O_NONBLOCK, 0x800 on x86; on the wire it is 0x1.
constexpr name_value pidfd_open_flags[] = {
	{"PIDFD_NONBLOCK", 0x1},
	{nullptr, 0},
};
static_assert(entry_count(pidfd_open_flags) == 1 && is_terminated(pidfd_open_flags));

// The requests run from 38 down to 0 without a gap, so entry i has value 38 - i. The numbers are
// not the kernel's: PTRACE_TRACEME is 0 there and 1 here, which leaves 0 for PTRACE_UNKNOWN, and
// PTRACE_ATTACH is 16 there and 11 here.
constexpr name_value ptrace_requests[] = {
	{"PTRACE_SINGLEBLOCK", 38},
	{"PTRACE_SYSEMU_SINGLESTEP", 37},
	{"PTRACE_SYSEMU", 36},
	{"PTRACE_ARCH_PRCTL", 35},
	{"PTRACE_SET_THREAD_AREA", 34},
	{"PTRACE_GET_THREAD_AREA", 33},
	{"PTRACE_OLDSETOPTIONS", 32},
	{"PTRACE_SETFPXREGS", 31},
	{"PTRACE_GETFPXREGS", 30},
	{"PTRACE_SETFPREGS", 29},
	{"PTRACE_GETFPREGS", 28},
	{"PTRACE_SETREGS", 27},
	{"PTRACE_GETREGS", 26},
	{"PTRACE_SETSIGMASK", 25},
	{"PTRACE_GETSIGMASK", 24},
	{"PTRACE_PEEKSIGINFO", 23},
	{"PTRACE_LISTEN", 22},
	{"PTRACE_INTERRUPT", 21},
	{"PTRACE_SEIZE", 20},
	{"PTRACE_SETREGSET", 19},
	{"PTRACE_GETREGSET", 18},
	{"PTRACE_SETSIGINFO", 17},
	{"PTRACE_GETSIGINFO", 16},
	{"PTRACE_GETEVENTMSG", 15},
	{"PTRACE_SETOPTIONS", 14},
	{"PTRACE_SYSCALL", 13},
	{"PTRACE_DETACH", 12},
	{"PTRACE_ATTACH", 11},
	{"PTRACE_SINGLESTEP", 10},
	{"PTRACE_KILL", 9},
	{"PTRACE_CONT", 8},
	{"PTRACE_POKEUSR", 7},
	{"PTRACE_POKEDATA", 6},
	{"PTRACE_POKETEXT", 5},
	{"PTRACE_PEEKUSR", 4},
	{"PTRACE_PEEKDATA", 3},
	{"PTRACE_PEEKTEXT", 2},
	{"PTRACE_TRACEME", 1},
	{"PTRACE_UNKNOWN", 0},
	{nullptr, 0},
};
static_assert(entry_count(ptrace_requests) == 39 && is_terminated(ptrace_requests));

// Packed into the two lowest bits; in Linux SEM_UNDO is 0x1000, here it is 0x2.
constexpr name_value semop_flags[] = {
	{"IPC_NOWAIT", 0x1},
	{"SEM_UNDO", 0x2},
	{nullptr, 0},
};
static_assert(entry_count(semop_flags) == 2 && is_terminated(semop_flags));

// Both bits lie above 0x1ff, the permission bits that semget takes in the same argument, so a name
// never collides with a permission.
constexpr name_value semget_flags[] = {
	{"IPC_EXCL", 0x4000},
	{"IPC_CREAT", 0x2000},
	{nullptr, 0},
};
static_assert(entry_count(semget_flags) == 2 && is_terminated(semget_flags));

// A call carries one command, yet each has its own bit, so equality and a bit test find the same
// entry. The kernel's command numbers differ: GETVAL is 12 there and 0x200 here.
constexpr name_value semctl_commands[] = {
	{"IPC_STAT", 0x1},
	{"IPC_SET", 0x2},
	{"IPC_RMID", 0x4},
	{"IPC_INFO", 0x8},
	{"SEM_INFO", 0x10},
	{"SEM_STAT", 0x20},
	{"GETALL", 0x40},
	{"GETNCNT", 0x80},
	{"GETPID", 0x100},
	{"GETVAL", 0x200},
	{"GETZCNT", 0x400},
	{"SETALL", 0x800},
	{"SETVAL", 0x1000},
	{nullptr, 0},
};
static_assert(entry_count(semctl_commands) == 13 && is_terminated(semctl_commands));

// Two kinds of value share this table. The first two entries are modifier bits, the rest are
// operation numbers to be compared whole once the modifiers are taken off. 0x189 is
// FUTEX_CLOCK_REALTIME, FUTEX_PRIVATE_FLAG and operation 0x9, FUTEX_WAIT_BITSET. A bit test on the
// operation would mislead, as FUTEX_WAKE_OP (0x5) contains both FUTEX_WAKE and FUTEX_CMP_REQUEUE.
constexpr name_value futex_operations[] = {
	{"FUTEX_CLOCK_REALTIME", 0x100},
	{"FUTEX_PRIVATE_FLAG", 0x80},
	{"FUTEX_CMP_REQUEUE_PI", 0xc},
	{"FUTEX_WAIT_REQUEUE_PI", 0xb},
	{"FUTEX_WAKE_BITSET", 0xa},
	{"FUTEX_WAIT_BITSET", 0x9},
	{"FUTEX_TRYLOCK_PI", 0x8},
	{"FUTEX_UNLOCK_PI", 0x7},
	{"FUTEX_LOCK_PI", 0x6},
	{"FUTEX_WAKE_OP", 0x5},
	{"FUTEX_CMP_REQUEUE", 0x4},
	{"FUTEX_REQUEUE", 0x3},
	{"FUTEX_FD", 0x2},
	{"FUTEX_WAKE", 0x1},
	{"FUTEX_WAIT", 0x0},
	{nullptr, 0},
};
static_assert(entry_count(futex_operations) == 15 && is_terminated(futex_operations));

// One bit for each command: the general ones fill 0x1 to 0x80, and the XFS ones (Q_X...) start at
// 0x100.
constexpr name_value quotactl_cmds[] = {
	{"Q_QUOTAON", 0x1},
	{"Q_QUOTAOFF", 0x2},
	{"Q_GETFMT", 0x4},
	{"Q_GETINFO", 0x8},
	{"Q_SETINFO", 0x10},
	{"Q_GETQUOTA", 0x20},
	{"Q_SETQUOTA", 0x40},
	{"Q_SYNC", 0x80},
	{"Q_XQUOTAON", 0x100},
	{"Q_XQUOTAOFF", 0x200},
	{"Q_XGETQUOTA", 0x400},
	{"Q_XSETQLIM", 0x800},
	{"Q_XGETQSTAT", 0x1000},
	{"Q_XQUOTARM", 0x2000},
	{"Q_XQUOTASYNC", 0x4000},
	{nullptr, 0},
};
static_assert(entry_count(quotactl_cmds) == 15 && is_terminated(quotactl_cmds));

// Linux numbers these 0 and 1. Here they are 0x1 and 0x2, so zero means neither.
constexpr name_value quotactl_types[] = {
	{"USRQUOTA", 0x1},
	{"GRPQUOTA", 0x2},
	{nullptr, 0},
};
static_assert(entry_count(quotactl_types) == 2 && is_terminated(quotactl_types));

// The absence of a format has a value of its own, 0x1, which moves the real formats up:
// QFMT_VFS_V0 is 2 in Linux and 0x4 here.
constexpr name_value quotactl_quota_fmts[] = {
	{"QFMT_NOT_USED", 0x1},
	{"QFMT_VFS_OLD", 0x2},
	{"QFMT_VFS_V0", 0x4},
	{"QFMT_VFS_V1", 0x8},
	{nullptr, 0},
};
static_assert(entry_count(quotactl_quota_fmts) == 4 && is_terminated(quotactl_quota_fmts));

// DQF_NONE is a set bit, not zero, so an empty set of flags is still told apart from a value of 0.
constexpr name_value quotactl_dqi_flags[] = {
	{"DQF_NONE", 0x1},
	{"V1_DQF_RSQUASH", 0x2},
	{nullptr, 0},
};
static_assert(entry_count(quotactl_dqi_flags) == 2 && is_terminated(quotactl_dqi_flags));

// Linux address family numbers, compared whole. 16 and 1 have two names each, and a search that
// stops at the first match gives AF_ROUTE and AF_LOCAL; swapping the entries would change what
// such a reader prints. 27, 28 and numbers above 39 have no name.
constexpr name_value socket_families[] = {
	{"AF_NFC", 39},
	{"AF_ALG", 38},
	{"AF_CAIF", 37},
	{"AF_IEEE802154", 36},
	{"AF_PHONET", 35},
	{"AF_ISDN", 34},
	{"AF_RXRPC", 33},
	{"AF_IUCV", 32},
	{"AF_BLUETOOTH", 31},
	{"AF_TIPC", 30},
	{"AF_CAN", 29},
	{"AF_LLC", 26},
	{"AF_WANPIPE", 25},
	{"AF_PPPOX", 24},
	{"AF_IRDA", 23},
	{"AF_SNA", 22},
	{"AF_RDS", 21},
	{"AF_ATMSVC", 20},
	{"AF_ECONET", 19},
	{"AF_ASH", 18},
	{"AF_PACKET", 17},
	{"AF_ROUTE", 16},
	{"AF_NETLINK", 16},
	{"AF_KEY", 15},
	{"AF_SECURITY", 14},
	{"AF_NETBEUI", 13},
	{"AF_DECnet", 12},
	{"AF_ROSE", 11},
	{"AF_INET6", 10},
	{"AF_X25", 9},
	{"AF_ATMPVC", 8},
	{"AF_BRIDGE", 7},
	{"AF_NETROM", 6},
	{"AF_APPLETALK", 5},
	{"AF_IPX", 4},
	{"AF_AX25", 3},
	{"AF_INET", 2},
	{"AF_LOCAL", 1},
	{"AF_UNIX", 1},
	{"AF_UNSPEC", 0},
	{nullptr, 0},
};
static_assert(entry_count(socket_families) == 40 && is_terminated(socket_families));

// SOL_SOCKET has its x86 number, but SOL_TCP is 6 in Linux and 2 here. 0 is the value for a level
// outside these two.
constexpr name_value sockopt_levels[] = {
	{"SOL_SOCKET", 1},
	{"SOL_TCP", 2},
	{"UNKNOWN", 0},
	{nullptr, 0},
};
static_assert(entry_count(sockopt_levels) == 3 && is_terminated(sockopt_levels));

// The values cover 0 to 53 once each, but the order is not sorted: 33 and 32 stand between 9 and
// 8. Search from the start; a binary search or an index worked out from the value would miss. The
// highest numbers are the wire's own, as SO_COOKIE is 57 in Linux and 53 here.
constexpr name_value sockopt_options[] = {
	{"SO_COOKIE", 53},
	{"SO_MEMINFO", 52},
	{"SO_PEERGROUPS", 51},
	{"SO_ATTACH_BPF", 50},
	{"SO_INCOMING_CPU", 49},
	{"SO_BPF_EXTENSIONS", 48},
	{"SO_MAX_PACING_RATE", 47},
	{"SO_BUSY_POLL", 46},
	{"SO_SELECT_ERR_QUEUE", 45},
	{"SO_LOCK_FILTER", 44},
	{"SO_NOFCS", 43},
	{"SO_PEEK_OFF", 42},
	{"SO_WIFI_STATUS", 41},
	{"SO_RXQ_OVFL", 40},
	{"SO_DOMAIN", 39},
	{"SO_PROTOCOL", 38},
	{"SO_TIMESTAMPING", 37},
	{"SO_MARK", 36},
	{"SO_TIMESTAMPNS", 35},
	{"SO_PASSSEC", 34},
	{"SO_PEERSEC", 31},
	{"SO_ACCEPTCONN", 30},
	{"SO_TIMESTAMP", 29},
	{"SO_PEERNAME", 28},
	{"SO_DETACH_FILTER", 27},
	{"SO_ATTACH_FILTER", 26},
	{"SO_BINDTODEVICE", 25},
	{"SO_SECURITY_ENCRYPTION_NETWORK", 24},
	{"SO_SECURITY_ENCRYPTION_TRANSPORT", 23},
	{"SO_SECURITY_AUTHENTICATION", 22},
	{"SO_SNDTIMEO", 21},
	{"SO_RCVTIMEO", 20},
	{"SO_SNDLOWAT", 19},
	{"SO_RCVLOWAT", 18},
	{"SO_PEERCRED", 17},
	{"SO_PASSCRED", 16},
	{"SO_REUSEPORT", 15},
	{"SO_BSDCOMPAT", 14},
	{"SO_LINGER", 13},
	{"SO_PRIORITY", 12},
	{"SO_NO_CHECK", 11},
	{"SO_OOBINLINE", 10},
	{"SO_KEEPALIVE", 9},
	{"SO_RCVBUFFORCE", 33},
	{"SO_SNDBUFFORCE", 32},
	{"SO_RCVBUF", 8},
	{"SO_SNDBUF", 7},
	{"SO_BROADCAST", 6},
	{"SO_DONTROUTE", 5},
	{"SO_ERROR", 4},
	{"SO_TYPE", 3},
	{"SO_REUSEADDR", 2},
	{"SO_DEBUG", 1},
	{"UNKNOWN", 0},
	{nullptr, 0},
};
static_assert(entry_count(sockopt_options) == 54 && is_terminated(sockopt_options));

// SHUT_RD already uses 0, so the unknown value is 65535, the largest that 16 bits can hold.
constexpr name_value shutdown_how[] = {
	{"SHUT_UNKNOWN", 65535},
	{"SHUT_RDWR", 2},
	{"SHUT_WR", 1},
	{"SHUT_RD", 0},
	{nullptr, 0},
};
static_assert(entry_count(shutdown_how) == 4 && is_terminated(shutdown_how));

// IORING_SQ_NEED_WAKEUP sits at 0x4, so the setup flags after it have twice their kernel value:
// IORING_SETUP_SQ_AFF is 0x4 in the kernel and 0x8 here. IORING_SETUP_IOPOLL and
// IORING_SETUP_SQPOLL are unchanged.
constexpr name_value io_uring_setup_flags[] = {
	{"IORING_SETUP_IOPOLL", 0x1},
	{"IORING_SETUP_SQPOLL", 0x2},
	{"IORING_SQ_NEED_WAKEUP", 0x4},
	{"IORING_SETUP_SQ_AFF", 0x8},
	{"IORING_SETUP_CQSIZE", 0x10},
	{"IORING_SETUP_CLAMP", 0x20},
	{"IORING_SETUP_ATTACH_RW", 0x40},
	{"IORING_SETUP_R_DISABLED", 0x80},
	{nullptr, 0},
};
static_assert(entry_count(io_uring_setup_flags) == 8 && is_terminated(io_uring_setup_flags));

// Same bits as the kernel's feature word, in rising order, so 0x7 names the first three entries.
constexpr name_value io_uring_setup_feats[] = {
	{"IORING_FEAT_SINGLE_MMAP", 0x1},
	{"IORING_FEAT_NODROP", 0x2},
	{"IORING_FEAT_SUBMIT_STABLE", 0x4},
	{"IORING_FEAT_RW_CUR_POS", 0x8},
	{"IORING_FEAT_CUR_PERSONALITY", 0x10},
	{"IORING_FEAT_FAST_POLL", 0x20},
	{"IORING_FEAT_POLL_32BITS", 0x40},
	{"IORING_FEAT_SQPOLL_NONFIXED", 0x80},
	{"IORING_FEAT_ENTER_EXT_ARG", 0x100},
	{"IORING_FEAT_NATIVE_WORKERS", 0x200},
	{"IORING_FEAT_RSRC_TAGS", 0x400},
	{nullptr, 0},
};
static_assert(entry_count(io_uring_setup_feats) == 11 && is_terminated(io_uring_setup_feats));

// Bits as in the kernel: 0x3 waits for completions and wakes the submission thread.
constexpr name_value io_uring_enter_flags[] = {
	{"IORING_ENTER_GETEVENTS", 0x1},
	{"IORING_ENTER_SQ_WAKEUP", 0x2},
	{"IORING_ENTER_SQ_WAIT", 0x4},
	{"IORING_ENTER_EXT_ARG", 0x8},
	{nullptr, 0},
};
static_assert(entry_count(io_uring_enter_flags) == 4 && is_terminated(io_uring_enter_flags));

// Opcodes 0 to 21 in order, each value equal to its index. 0 is a real opcode, so it must not be
// read as unknown; 22 and above have no name.
constexpr name_value io_uring_register_opcodes[] = {
	{"IORING_REGISTER_BUFFERS", 0},
	{"IORING_UNREGISTER_BUFFERS", 1},
	{"IORING_REGISTER_FILES", 2},
	{"IORING_UNREGISTER_FILES", 3},
	{"IORING_REGISTER_EVENTFD", 4},
	{"IORING_UNREGISTER_EVENTFD", 5},
	{"IORING_REGISTER_FILES_UPDATE", 6},
	{"IORING_REGISTER_EVENTFD_ASYNC", 7},
	{"IORING_REGISTER_PROBE", 8},
	{"IORING_REGISTER_PERSONALITY", 9},
	{"IORING_UNREGISTER_PERSONALITY", 10},
	{"IORING_REGISTER_RESTRICTIONS", 11},
	{"IORING_REGISTER_ENABLE_RINGS", 12},
	{"IORING_REGISTER_FILES2", 13},
	{"IORING_REGISTER_FILES_UPDATE2", 14},
	{"IORING_REGISTER_BUFFERS2", 15},
	{"IORING_REGISTER_BUFFERS_UPDATE", 16},
	{"IORING_REGISTER_IOWQ_AFF", 17},
	{"IORING_UNREGISTER_IOWQ_AFF", 18},
	{"IORING_REGISTER_IOWQ_MAX_WORKERS", 19},
	{"IORING_REGISTER_RING_FDS", 20},
	{"IORING_UNREGISTER_RING_FDS", 21},
	{nullptr, 0},
};
static_assert(entry_count(io_uring_register_opcodes) == 22 && is_terminated(io_uring_register_opcodes));

// Bits as in the flock call: 0x6 is an exclusive lock requested without blocking. LOCK_NONE is
// zero and matches only when no bit is set.
constexpr name_value flock_flags[] = {
	{"LOCK_SH", 0x1},
	{"LOCK_EX", 0x2},
	{"LOCK_NB", 0x4},
	{"LOCK_UN", 0x8},
	{"LOCK_NONE", 0x0},
	{nullptr, 0},
};
static_assert(entry_count(flock_flags) == 5 && is_terminated(flock_flags));

// There is no unknown entry: a whence above 2, such as Linux's SEEK_DATA (3), finds no name.
constexpr name_value lseek_whence[] = {
	{"SEEK_END", 2},
	{"SEEK_CUR", 1},
	{"SEEK_SET", 0},
	{nullptr, 0},
};
static_assert(entry_count(lseek_whence) == 3 && is_terminated(lseek_whence));

// F_DUPFD is 0 in Linux but 1 here, which leaves 0 for UNKNOWN and shifts other commands as well:
// F_GETFD is 2, F_SETLK is 8. The order is not sorted, since the F_OFD_* commands (30 to 32) come
// after F_DUPFD, and numbers such as 7, 11 and 14 are unused.
constexpr name_value fcntl_commands[] = {
	{"F_GETPIPE_SZ", 29},
	{"F_SETPIPE_SZ", 28},
	{"F_NOTIFY", 27},
	{"F_DUPFD_CLOEXEC", 26},
	{"F_CANCELLK", 25},
	{"F_GETLEASE", 24},
	{"F_SETLEASE", 23},
	{"F_GETOWN_EX", 22},
	{"F_SETOWN_EX", 21},
	{"F_GETSIG", 15},
	{"F_SETSIG", 13},
	{"F_GETOWN", 12},
	{"F_SETOWN", 10},
	{"F_SETLKW", 9},
	{"F_SETLK", 8},
	{"F_GETLK", 6},
	{"F_SETFL", 5},
	{"F_GETFL", 4},
	{"F_SETFD", 3},
	{"F_GETFD", 2},
	{"F_DUPFD", 1},
	{"F_OFD_GETLK", 30},
	{"F_OFD_SETLK", 31},
	{"F_OFD_SETLKW", 32},
	{"UNKNOWN", 0},
	{nullptr, 0},
};
static_assert(entry_count(fcntl_commands) == 25 && is_terminated(fcntl_commands));

constexpr name_value splice_flags[] = {
	{"SPLICE_F_MOVE", 0x1},
	{"SPLICE_F_NONBLOCK", 0x2},
	{"SPLICE_F_MORE", 0x4},
	{"SPLICE_F_GIFT", 0x8},
	{nullptr, 0},
};
static_assert(entry_count(splice_flags) == 4 && is_terminated(splice_flags));

// The kernel's own low bits: 0x3 is close-on-exec with sealing allowed.
constexpr name_value memfd_create_flags[] = {
	{"MFD_CLOEXEC", 0x1},
	{"MFD_ALLOW_SEALING", 0x2},
	{"MFD_HUGETLB", 0x4},
	{nullptr, 0},
};
static_assert(entry_count(memfd_create_flags) == 3 && is_terminated(memfd_create_flags));

// Linux defines EPOLL_CLOEXEC as O_CLOEXEC, 0x80000 on x86; the wire value is 0x1, and differs
// from O_CLOEXEC in file_flags (0x1000) too.
constexpr name_value epoll_create1_flags[] = {
	{"EPOLL_CLOEXEC", 0x1},
	{nullptr, 0},
};
static_assert(entry_count(epoll_create1_flags) == 1 && is_terminated(epoll_create1_flags));

// Starts at 0x2 like the kernel's flags; bit 0x1 has no name.
constexpr name_value close_range_flags[] = {
	{"CLOSE_RANGE_UNSHARE", 0x2},
	{"CLOSE_RANGE_CLOEXEC", 0x4},
	{nullptr, 0},
};
static_assert(entry_count(close_range_flags) == 2 && is_terminated(close_range_flags));

// Command numbers, not bits: 3 is FSCONFIG_SET_PATH and not a mix of 1 and 2. 0 is a real command.
constexpr name_value fsconfig_cmds[] = {
	{"FSCONFIG_SET_FLAG", 0},
	{"FSCONFIG_SET_STRING", 1},
	{"FSCONFIG_SET_BINARY", 2},
	{"FSCONFIG_SET_PATH", 3},
	{"FSCONFIG_SET_PATH_EMPTY", 4},
	{"FSCONFIG_SET_FD", 5},
	{"FSCONFIG_CMD_CREATE", 6},
	{"FSCONFIG_CMD_RECONFIGURE", 7},
	{nullptr, 0},
};
static_assert(entry_count(fsconfig_cmds) == 8 && is_terminated(fsconfig_cmds));

// Two names share 10, so the 37 entries cover the values 0 to 35. Past that pair the index runs
// one ahead of the value: command 11 is entry 12. Search by value, and never index the table with
// a command. A search for 10 that stops at the first match gives BPF_PROG_TEST_RUN.
constexpr name_value bpf_commands[] = {
	{"BPF_MAP_CREATE", 0},
	{"BPF_MAP_LOOKUP_ELEM", 1},
	{"BPF_MAP_UPDATE_ELEM", 2},
	{"BPF_MAP_DELETE_ELEM", 3},
	{"BPF_MAP_GET_NEXT_KEY", 4},
	{"BPF_PROG_LOAD", 5},
	{"BPF_OBJ_PIN", 6},
	{"BPF_OBJ_GET", 7},
	{"BPF_PROG_ATTACH", 8},
	{"BPF_PROG_DETACH", 9},
	{"BPF_PROG_TEST_RUN", 10},
	{"BPF_PROG_RUN", 10},
	{"BPF_PROG_GET_NEXT_ID", 11},
	{"BPF_MAP_GET_NEXT_ID", 12},
	{"BPF_PROG_GET_FD_BY_ID", 13},
	{"BPF_MAP_GET_FD_BY_ID", 14},
	{"BPF_OBJ_GET_INFO_BY_FD", 15},
	{"BPF_PROG_QUERY", 16},
	{"BPF_RAW_TRACEPOINT_OPEN", 17},
	{"BPF_BTF_LOAD", 18},
	{"BPF_BTF_GET_FD_BY_ID", 19},
	{"BPF_TASK_FD_QUERY", 20},
	{"BPF_MAP_LOOKUP_AND_DELETE_ELEM", 21},
	{"BPF_MAP_FREEZE", 22},
	{"BPF_BTF_GET_NEXT_ID", 23},
	{"BPF_MAP_LOOKUP_BATCH", 24},
	{"BPF_MAP_LOOKUP_AND_DELETE_BATCH", 25},
	{"BPF_MAP_UPDATE_BATCH", 26},
	{"BPF_MAP_DELETE_BATCH", 27},
	{"BPF_LINK_CREATE", 28},
	{"BPF_LINK_UPDATE", 29},
	{"BPF_LINK_GET_FD_BY_ID", 30},
	{"BPF_LINK_GET_NEXT_ID", 31},
	{"BPF_ENABLE_STATS", 32},
	{"BPF_ITER_CREATE", 33},
	{"BPF_LINK_DETACH", 34},
	{"BPF_PROG_BIND_MAP", 35},
	{nullptr, 0},
};
static_assert(entry_count(bpf_commands) == 37 && is_terminated(bpf_commands));

// The kernel's operation numbers 0 to 32 without gaps or repeats, so value and index agree here,
// unlike in bpf_commands.
constexpr name_value keyctl_operations[] = {
	{"KEYCTL_GET_KEYRING_ID", 0},
	{"KEYCTL_JOIN_SESSION_KEYRING", 1},
	{"KEYCTL_UPDATE", 2},
	{"KEYCTL_REVOKE", 3},
	{"KEYCTL_CHOWN", 4},
	{"KEYCTL_SETPERM", 5},
	{"KEYCTL_DESCRIBE", 6},
	{"KEYCTL_CLEAR", 7},
	{"KEYCTL_LINK", 8},
	{"KEYCTL_UNLINK", 9},
	{"KEYCTL_SEARCH", 10},
	{"KEYCTL_READ", 11},
	{"KEYCTL_INSTANTIATE", 12},
	{"KEYCTL_NEGATE", 13},
	{"KEYCTL_SET_REQKEY_KEYRING", 14},
	{"KEYCTL_SET_TIMEOUT", 15},
	{"KEYCTL_ASSUME_AUTHORITY", 16},
	{"KEYCTL_GET_SECURITY", 17},
	{"KEYCTL_SESSION_TO_PARENT", 18},
	{"KEYCTL_REJECT", 19},
	{"KEYCTL_INSTANTIATE_IOV", 20},
	{"KEYCTL_INVALIDATE", 21},
	{"KEYCTL_GET_PERSISTENT", 22},
	{"KEYCTL_DH_COMPUTE", 23},
	{"KEYCTL_PKEY_QUERY", 24},
	{"KEYCTL_PKEY_ENCRYPT", 25},
	{"KEYCTL_PKEY_DECRYPT", 26},
	{"KEYCTL_PKEY_SIGN", 27},
	{"KEYCTL_PKEY_VERIFY", 28},
	{"KEYCTL_RESTRICT_KEYRING", 29},
	{"KEYCTL_MOVE", 30},
	{"KEYCTL_CAPABILITIES", 31},
	{"KEYCTL_WATCH_KEY", 32},
	{nullptr, 0},
};
static_assert(entry_count(keyctl_operations) == 33 && is_terminated(keyctl_operations));

// Kernel bit values, free to combine: 0x3 ignores both the symbol versions and the version string.
constexpr name_value finit_module_flags[] = {
	{"MODULE_INIT_IGNORE_MODVERSIONS", 0x1},
	{"MODULE_INIT_IGNORE_VERMAGIC", 0x2},
	{"MODULE_INIT_COMPRESSED_FILE", 0x4},
	{nullptr, 0},
};
static_assert(entry_count(finit_module_flags) == 3 && is_terminated(finit_module_flags));

// The open flags reused by delete_module have other values here than in file_flags, where
// O_NONBLOCK is 0x40 and O_TRUNC 0x100. A forced removal without waiting is 0x3.
constexpr name_value delete_module_flags[] = {
	{"O_NONBLOCK", 0x2},
	{"O_TRUNC", 0x1},
	{nullptr, 0},
};
static_assert(entry_count(delete_module_flags) == 2 && is_terminated(delete_module_flags));

// A descriptor has one type, so compare the whole number: 3 is inotify, not eventfd together with
// eventpoll. 0 is the type for an inode that none of the other entries describes.
constexpr name_value anon_inode_fd_types[] = {
	{"ANON_INODE_FD_TYPE_UNKNOWN", 0},
	{"ANON_INODE_FD_TYPE_EVENTFD", 1},
	{"ANON_INODE_FD_TYPE_EVENTPOLL", 2},
	{"ANON_INODE_FD_TYPE_INOTIFY", 3},
	{"ANON_INODE_FD_TYPE_SIGNALFD", 4},
	{"ANON_INODE_FD_TYPE_TIMERFD", 5},
	{"ANON_INODE_FD_TYPE_IO_URING", 6},
	{"ANON_INODE_FD_TYPE_USERFAULTFD", 7},
	{"ANON_INODE_FD_TYPE_PIDFD", 8},
	{"ANON_INODE_FD_TYPE_BPF_MAP", 9},
	{"ANON_INODE_FD_TYPE_BPF_PROG", 10},
	{"ANON_INODE_FD_TYPE_BPF_LINK", 11},
	{"ANON_INODE_FD_TYPE_BPF_ITER", 12},
	{"ANON_INODE_FD_TYPE_PERF_EVENT", 13},
	{nullptr, 0},
};
static_assert(entry_count(anon_inode_fd_types) == 14 && is_terminated(anon_inode_fd_types));


// Dynamic-parameter tables: the encoder writes the index byte the filler
// chose, then the value in the type of that entry.
constexpr param_info sockopt_dynamic_param[5] = {
	{"", PARAM_BYTES, FMT_HEX, {}, 0},   // raw option buffer
	{"", PARAM_ERRNO, FMT_DEC, {}, 0},   // error value
	{"", PARAM_UINT32, FMT_DEC, {}, 0},  // 32-bit integer option
	{"", PARAM_UINT64, FMT_DEC, {}, 0},  // 64-bit integer option
	{"", PARAM_RELTIME, FMT_DEC, {}, 0}, // time-out in nanoseconds
};

// Index 0 announces a signed 64-bit number, index 1 a string. The position is what the record
// carries, so swapping the two entries would make readers decode the value in the wrong type.
constexpr param_info keyctl_dynamic_param[2] = {
	{"", PARAM_INT64, FMT_DEC, {}, 0},
	{"", PARAM_STRING, FMT_NONE, {}, 0},
};

// Index 0 is a 64-bit word shown in hexadecimal, such as an address or data; index 1 is a signal
// number.
constexpr param_info ptrace_dynamic_param[2] = {
	{"", PARAM_UINT64, FMT_HEX, {}, 0},
	{"", PARAM_SIGNAL, FMT_DEC, {}, 0},
};

// Index 0 is a file descriptor and index 1 an error value, so the index tells a reader whether the
// number is a descriptor at all.
constexpr param_info bpf_dynamic_param[2] = {
	{"", PARAM_FD, FMT_DEC, {}, 0},
	{"", PARAM_ERRNO, FMT_DEC, {}, 0},
};

// These tables have no terminating entry. A reader learns the length from ninfo in the parameter
// that points to the table, so a changed size needs the same change there; an index byte at or
// past that length has no type.
static_assert(sizeof(sockopt_dynamic_param) / sizeof(param_info) == 5);
static_assert(sizeof(keyctl_dynamic_param) / sizeof(param_info) == 2);
static_assert(sizeof(ptrace_dynamic_param) / sizeof(param_info) == 2);
static_assert(sizeof(bpf_dynamic_param) / sizeof(param_info) == 2);

} // namespace ovrel
