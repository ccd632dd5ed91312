// Conversion rules from kernel values (x86-64) to wire values. Where a rule
// maps a kernel constant to "the entry of the same name", the expected wire
// value is looked up by name in the vocabulary table, so the rule and the
// table are checked against each other.
#include "schema/vocabulary_rules.h"
#include "schema/vocabularies.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ovrel {
namespace {

uint32_t wire(const name_value *table, const char *name)
{
	for (size_t i = 0; table[i].name != nullptr; i++) {
		if (std::strcmp(table[i].name, name) == 0)
			return table[i].value;
	}
	ADD_FAILURE() << "no entry " << name;
	return 0xDEADBEEF;
}

struct value_case {
	uint64_t kernel;
	uint32_t wire;
};

struct named_case {
	uint64_t kernel;
	const char *name;
};

template <typename Fn, size_t N>
void expect_cases(Fn fn, const value_case (&cases)[N])
{
	for (const value_case &c : cases)
		EXPECT_EQ(static_cast<uint32_t>(fn(c.kernel)), c.wire) << std::hex << "kernel 0x" << c.kernel;
}

// Each kernel value must give the entry of the given name.
template <typename Fn, size_t N>
void expect_named(Fn fn, const name_value *table, const named_case (&cases)[N])
{
	for (const named_case &c : cases)
		EXPECT_EQ(static_cast<uint32_t>(fn(c.kernel)), wire(table, c.name)) << c.name;
}

// --- file_flags ---

TEST(VocabularyRulesTest, OpenRuleAccessModeAndFlagBits)
{
	const named_case bits[] = {
		{0x40, "O_CREAT"},      {0x400, "O_APPEND"},   {0x1000, "O_DSYNC"},
		{0x80, "O_EXCL"},       {0x800, "O_NONBLOCK"}, {0x200, "O_TRUNC"},
		{0x4000, "O_DIRECT"},   {0x10000, "O_DIRECTORY"}, {0x8000, "O_LARGEFILE"},
		{0x80000, "O_CLOEXEC"},
	};
	const uint32_t rdonly = wire(file_flags, "O_RDONLY");
	for (const named_case &c : bits)
		EXPECT_EQ(file_flags_from_open(c.kernel), rdonly | wire(file_flags, c.name)) << c.name;

	const value_case cases[] = {
		{0x0, 0x1},          // O_RDONLY
		{0x1, 0x2},          // O_WRONLY
		{0x2, 0x3},          // O_RDWR
		{0x3, 0x1},          // invalid access mode 3 shows as O_RDONLY
		{0xC2, 0x27},        // O_RDWR | O_CREAT | O_EXCL
		{0x10000, 0x401},    // plain directory open: no O_TMPFILE
		{0x410002, 0x2403},  // O_TMPFILE, shows O_DIRECTORY too
		{0x400000, 0x1},     // half of the temporary-file flag: nothing
		{0x1000, 0x11},      // O_DSYNC alone
		{0x101000, 0x91},    // full synchronous writes: O_SYNC and O_DSYNC
		{0x100000, 0x1},     // half of the synchronous flag: nothing
		// Dropped: no-tty, async, no-follow, no-atime, path-only.
		{0x100 | 0x2000 | 0x20000 | 0x40000 | 0x200000, 0x1},
		{0xFFFFFFFF00000041, 0x6}, // only the low 32 bits are examined
	};
	expect_cases(file_flags_from_open, cases);
}

TEST(VocabularyRulesTest, OpenExitAddsOutcomeBits)
{
	struct outcome_case {
		uint64_t flags;
		bool created;
		int layer;
		uint32_t wire;
	};
	const outcome_case cases[] = {
		{0x41, true, 0, 0x4006},   // O_WRONLY|O_CREAT that created the file
		{0x41, false, 0, 0x6},     // the same on an existing file
		{0x0, false, 1, 0x8001},   // upper overlay layer
		{0x0, false, 2, 0x10001},  // lower overlay layer
		{0x0, false, 3, 0x1},      // not a layer
		{0x0, false, -1, 0x1},
	};
	for (const outcome_case &c : cases) {
		EXPECT_EQ(file_flags_from_open_exit(c.flags, c.created, c.layer), c.wire)
			<< std::hex << c.flags << " " << c.created << " " << c.layer;
	}
	EXPECT_EQ(file_flags_open_outcome(true, OVERLAY_LAYER_UPPER),
		  wire(file_flags, "O_F_CREATED") | wire(file_flags, "FD_UPPER_LAYER"));
	EXPECT_EQ(file_flags_open_outcome(false, OVERLAY_LAYER_LOWER), wire(file_flags, "FD_LOWER_LAYER"));
}

TEST(VocabularyRulesTest, OpenModeOnlyWhenTheOpenCreates)
{
	struct mode_case {
		uint64_t flags;
		uint64_t mode;
		uint32_t wire;
	};
	const mode_case cases[] = {
		{0x41, 0644, 0644},         // O_CREAT
		{0x0, 0644, 0},             // read-only open of an existing file
		{0x10000, 0755, 0},         // directory open without O_TMPFILE
		{0x410002, 0600, 0600},     // complete temporary-file flag
		{0x400002, 0600, 0},        // half of it
		{0x40, 0177777, 07777},     // type bits and beyond are not permission bits
		{0xFFFFFFFF00000000, 0644, 0}, // O_CREAT only counts in the low 32 bits
	};
	for (const mode_case &c : cases)
		EXPECT_EQ(open_mode_from_open(c.flags, c.mode), c.wire) << std::hex << c.flags;
	EXPECT_EQ(open_mode_from_creat(0100644), 0644u);
}

TEST(VocabularyRulesTest, DescriptorCreationFlags)
{
	const value_case creation[] = {
		{0x800, 0x40},
		{0x80000, 0x1000},
		{0x80800, 0x1040},
		{0x80000800 | 0x80000, 0},  // bit 31: negative, whatever else is set
		{0xFFFFFFFF, 0},
		{0x1, 0},                   // semaphore bit of eventfd2 is not a file flag
		{0x4000, 0},                // O_DIRECT only for pipe2
	};
	expect_cases(file_flags_from_creation, creation);

	const value_case pipe2[] = {
		{0x4000, 0x200},
		{0x84800, 0x1240},
		{0x80004000, 0},
	};
	expect_cases(file_flags_from_pipe2, pipe2);

	// socket's type argument: no negative test.
	const value_case socket[] = {
		{0x1 | 0x800, 0x40},        // SOCK_STREAM | SOCK_NONBLOCK
		{0x2 | 0x80000, 0x1000},    // SOCK_DGRAM | SOCK_CLOEXEC
		{0x80080801, 0x1040},
		{0x3, 0},
	};
	expect_cases(file_flags_from_socket, socket);

	const value_case dup3[] = {
		{0x80000, 0x1000},
		{0x800, 0},                 // no non-blocking for dup3
		{0xFFFFFFFF & ~0x80000u, 0},
	};
	expect_cases(file_flags_from_dup3, dup3);
}

// --- path and metadata calls ---

TEST(VocabularyRulesTest, PathCallFlags)
{
	EXPECT_EQ(creat_flags_from_layer(0), 0u);
	EXPECT_EQ(creat_flags_from_layer(1), wire(creat_flags, "FD_UPPER_LAYER_CREAT"));
	EXPECT_EQ(creat_flags_from_layer(2), wire(creat_flags, "FD_LOWER_LAYER_CREAT"));
	EXPECT_EQ(creat_flags_from_layer(7), 0u);

	const value_case chmod[] = {{04755, 04755}, {0170777, 0777}, {0, 0}};
	expect_cases(chmod_mode_from_kernel, chmod);

	const value_case mknod[] = {
		{0644, 0100644},        // type 0 gains S_IFREG
		{0100600, 0100600},     // S_IFREG
		{010644, 010644},       // S_IFIFO
		{020600, 020600},       // S_IFCHR
		{060600, 060600},       // S_IFBLK
		{0140755, 0140755},     // S_IFSOCK
		{040755, 0755},         // directory: no type bits
		{0120777, 0777},        // symbolic link: no type bits
	};
	expect_cases(mknod_mode_from_kernel, mknod);

	const value_case access[] = {{0, 0}, {7, 7}, {0xF4, 4}};
	expect_cases(access_flags_from_kernel, access);

	const named_case resolve[] = {
		{0x1, "RESOLVE_NO_XDEV"},       {0x2, "RESOLVE_NO_MAGICLINKS"},
		{0x4, "RESOLVE_NO_SYMLINKS"},   {0x8, "RESOLVE_BENEATH"},
		{0x10, "RESOLVE_IN_ROOT"},      {0x20, "RESOLVE_CACHED"},
	};
	expect_named(openat2_flags_from_resolve, openat2_flags, resolve);
	EXPECT_EQ(openat2_flags_from_resolve(0xFFFFFFFFFFFFFFC0), 0u);

	const value_case linkat[] = {{0x400, 0x400}, {0x1000, 0x1000}, {0xFFFF, 0x1400}};
	expect_cases(linkat_flags_from_kernel, linkat);
	const value_case unlinkat[] = {{0x200, 0x200}, {0xFDFF, 0}};
	expect_cases(unlinkat_flags_from_kernel, unlinkat);
	const value_case newfstatat[] = {{0x100, 0x100}, {0x800, 0x800}, {0x1000, 0x1000}, {0xFFFF, 0x1900}};
	expect_cases(newfstatat_flags_from_kernel, newfstatat);
	const value_case fchownat[] = {
		{0x100, 0x400},     // AT_SYMLINK_NOFOLLOW moves
		{0x1000, 0x1000},   // AT_EMPTY_PATH stays
		{0x400, 0},         // the kernel's 0x400 is not a fchownat flag
		{0x1100, 0x1400},
	};
	expect_cases(fchownat_flags_from_kernel, fchownat);
	const value_case renameat2[] = {{0x7, 0x7}, {0x100000008, 0x8}};
	expect_cases(renameat2_flags_from_kernel, renameat2);
}

TEST(VocabularyRulesTest, MountFlags)
{
	const value_case mount[] = {
		{0xC0ED0021, 0x21},         // legacy magic: low 16 bits
		{0xC0EE0021, 0xC0EE0021},   // not the magic: as it stands
		{0x1000 | 0x4000, 0x5000},  // MS_BIND | MS_REC
		{0xFFFFFFFFC0ED0001, 0x1},  // only the low 32 bits count
		{0x100000001, 0x1},
	};
	expect_cases(mount_flags_from_kernel, mount);
	const value_case umount[] = {{0x1, 0x1}, {0xF, 0xF}, {0x1F, 0xF}};
	expect_cases(umount_flags_from_kernel, umount);
}

// --- memory ---

TEST(VocabularyRulesTest, MemoryFlags)
{
	const value_case prot[] = {
		{0x0, 0x0},
		{0x7, 0x7},
		{0x8, 0x8},
		{0x1000000, 0x10},          // PROT_GROWSDOWN
		{0x2000000, 0x20},          // PROT_GROWSUP
		{0x3000003, 0x33},
		{0x10 | 0x40, 0x0},         // unnamed kernel bits are dropped
	};
	expect_cases(prot_flags_from_kernel, prot);
	EXPECT_EQ(prot_flags_from_kernel(0x3000000) & wire(prot_flags, "PROT_SAO"), 0u);

	const named_case mmap[] = {
		{0x1, "MAP_SHARED"},       {0x2, "MAP_PRIVATE"},     {0x10, "MAP_FIXED"},
		{0x20, "MAP_ANONYMOUS"},   {0x40, "MAP_32BIT"},      {0x4000, "MAP_NORESERVE"},
		{0x8000, "MAP_POPULATE"},  {0x10000, "MAP_NONBLOCK"}, {0x100, "MAP_GROWSDOWN"},
		{0x800, "MAP_DENYWRITE"},  {0x1000, "MAP_EXECUTABLE"}, {0x2000, "MAP_LOCKED"},
	};
	expect_named(mmap_flags_from_kernel, mmap_flags, mmap);
	const value_case mmap_more[] = {
		{0x3, 0x3},                 // shared-and-validated shows both
		{0x22, 0xA},                // MAP_PRIVATE | MAP_ANONYMOUS
		{0x4 | 0x8 | 0x80 | 0x200 | 0x400 | 0x20000 | 0x40000 | 0x80000 | 0x100000, 0},
	};
	expect_cases(mmap_flags_from_kernel, mmap_more);

	const value_case mlock2[] = {{1, 1}, {0xFE, 0}};
	expect_cases(mlock2_flags_from_kernel, mlock2);
	const value_case mlockall[] = {{7, 7}, {0xF8, 0}};
	expect_cases(mlockall_flags_from_kernel, mlockall);
}

// --- processes ---

TEST(VocabularyRulesTest, CloneFlags)
{
	const named_case clone[] = {
		{0x400, "CLONE_FILES"},            {0x200, "CLONE_FS"},
		{0x80000000, "CLONE_IO"},          {0x8000000, "CLONE_NEWIPC"},
		{0x40000000, "CLONE_NEWNET"},      {0x20000, "CLONE_NEWNS"},
		{0x20000000, "CLONE_NEWPID"},      {0x4000000, "CLONE_NEWUTS"},
		{0x8000, "CLONE_PARENT"},          {0x100000, "CLONE_PARENT_SETTID"},
		{0x2000, "CLONE_PTRACE"},          {0x800, "CLONE_SIGHAND"},
		{0x40000, "CLONE_SYSVSEM"},        {0x10000, "CLONE_THREAD"},
		{0x800000, "CLONE_UNTRACED"},      {0x100, "CLONE_VM"},
		{0x10000000, "CLONE_NEWUSER"},     {0x200000, "CLONE_CHILD_CLEARTID"},
		{0x1000000, "CLONE_CHILD_SETTID"}, {0x80000, "CLONE_SETTLS"},
		{0x4000, "CLONE_VFORK"},           {0x2000000, "CLONE_NEWCGROUP"},
	};
	expect_named(clone_flags_from_kernel, clone_flags, clone);

	const value_case more[] = {
		{0x11, 0},                  // exit signal (SIGCHLD) dropped
		{0x1000, 0},                // CLONE_PIDFD dropped
		{0x400000, 0},              // CLONE_DETACHED dropped
		{0x100000000, 0},           // bits above 31 are not examined
		// A thread: VM | FS | FILES | SIGHAND | THREAD | SYSVSEM | SETTLS |
		// PARENT_SETTID | CHILD_CLEARTID.
		{0x3D0F00, 0x8000 | 0x2 | 0x1 | 0x800 | 0x2000 | 0x1000 | 0x2000000 | 0x200 | 0x800000},
	};
	expect_cases(clone_flags_from_kernel, more);

	EXPECT_EQ(clone_flags_from_clone(0x11, true), wire(clone_flags, "CLONE_CHILD_IN_PIDNS"));
	EXPECT_EQ(clone_flags_from_clone(0x100, false), 0x8000u);
}

TEST(VocabularyRulesTest, ExecveFlagsFromExecutable)
{
	EXPECT_EQ(execve_flags_from_exe(false, 0, false), 0u);
	EXPECT_EQ(execve_flags_from_exe(true, 0, false), wire(execve_flags, "EXE_WRITABLE"));
	EXPECT_EQ(execve_flags_from_exe(false, 1, false), wire(execve_flags, "EXE_UPPER_LAYER"));
	EXPECT_EQ(execve_flags_from_exe(false, 2, false), wire(execve_flags, "EXE_LOWER_LAYER"));
	EXPECT_EQ(execve_flags_from_exe(false, 0, true), wire(execve_flags, "EXE_FROM_MEMFD"));
	EXPECT_EQ(execve_flags_from_exe(true, 2, true), 0xDu);
}

TEST(VocabularyRulesTest, PageFaultErrorCode)
{
	const value_case cases[] = {
		{0x0, 0x2 | 0x8 | 0x20},    // not present, read, supervisor
		{0x7, 0x1 | 0x4 | 0x10},    // protection, write, user
		{0x4, 0x2 | 0x8 | 0x10},
		{0x8, 0x2 | 0x8 | 0x20 | 0x40},
		{0x15, 0x1 | 0x8 | 0x10 | 0x80}, // user instruction fetch on a present page
		{0x8000, 0x2 | 0x8 | 0x20},  // other error bits are dropped
	};
	expect_cases(pf_flags_from_error_code, cases);
}

TEST(VocabularyRulesTest, PollEventBits)
{
	const named_case cases[] = {
		{0x1, "POLLIN"},      {0x2, "POLLPRI"},     {0x4, "POLLOUT"},
		{0x2000, "POLLRDHUP"}, {0x8, "POLLERR"},    {0x10, "POLLHUP"},
		{0x20, "POLLNVAL"},   {0x40, "POLLRDNORM"}, {0x80, "POLLRDBAND"},
		{0x100, "POLLWRNORM"}, {0x200, "POLLWRBAND"},
	};
	for (const named_case &c : cases)
		EXPECT_EQ(poll_flags_from_kernel(static_cast<uint32_t>(c.kernel)), wire(poll_flags, c.name)) << c.name;
	EXPECT_EQ(poll_flags_from_kernel(0x400 | 0x800 | 0x1000 | 0x4000), 0u); // POLLMSG, POLLREMOVE, ...
	EXPECT_EQ(poll_flags_from_kernel(0x45), 0x85u);
}

TEST(VocabularyRulesTest, ProcessEnumerations)
{
	const value_case rlimit[] = {
		{0, 0}, {7, 7}, {15, 15},
		{16, 255},
		{0xFFFFFFFF, 255},          // a negative resource
		{0x100000007, 7},           // examined as a 32-bit number
	};
	expect_cases(rlimit_resource_from_kernel, rlimit);

	const value_case prctl[] = {{15, 15}, {47, 47}, {0x100000016, 0x16}};
	expect_cases(prctl_option_from_kernel, prctl);

	const value_case pidfd[] = {{0x800, 1}, {0x1, 0}, {0xFFFFF7FF, 0}};
	expect_cases(pidfd_open_flags_from_kernel, pidfd);

	const named_case ptrace[] = {
		{0, "PTRACE_TRACEME"},           {1, "PTRACE_PEEKTEXT"},
		{2, "PTRACE_PEEKDATA"},          {3, "PTRACE_PEEKUSR"},
		{4, "PTRACE_POKETEXT"},          {5, "PTRACE_POKEDATA"},
		{6, "PTRACE_POKEUSR"},           {7, "PTRACE_CONT"},
		{8, "PTRACE_KILL"},              {9, "PTRACE_SINGLESTEP"},
		{12, "PTRACE_GETREGS"},          {13, "PTRACE_SETREGS"},
		{14, "PTRACE_GETFPREGS"},        {15, "PTRACE_SETFPREGS"},
		{16, "PTRACE_ATTACH"},           {17, "PTRACE_DETACH"},
		{18, "PTRACE_GETFPXREGS"},       {19, "PTRACE_SETFPXREGS"},
		{21, "PTRACE_OLDSETOPTIONS"},    {24, "PTRACE_SYSCALL"},
		{25, "PTRACE_GET_THREAD_AREA"},  {26, "PTRACE_SET_THREAD_AREA"},
		{30, "PTRACE_ARCH_PRCTL"},       {31, "PTRACE_SYSEMU"},
		{32, "PTRACE_SYSEMU_SINGLESTEP"}, {33, "PTRACE_SINGLEBLOCK"},
		{0x4200, "PTRACE_SETOPTIONS"},   {0x4201, "PTRACE_GETEVENTMSG"},
		{0x4202, "PTRACE_GETSIGINFO"},   {0x4203, "PTRACE_SETSIGINFO"},
		{0x4204, "PTRACE_GETREGSET"},    {0x4205, "PTRACE_SETREGSET"},
		{0x4206, "PTRACE_SEIZE"},        {0x4207, "PTRACE_INTERRUPT"},
		{0x4208, "PTRACE_LISTEN"},       {0x4209, "PTRACE_PEEKSIGINFO"},
		{0x420A, "PTRACE_GETSIGMASK"},   {0x420B, "PTRACE_SETSIGMASK"},
		// Unknown requests, compared as whole 64-bit numbers.
		{10, "PTRACE_UNKNOWN"},          {34, "PTRACE_UNKNOWN"},
		{0x420C, "PTRACE_UNKNOWN"},      {0x100000010, "PTRACE_UNKNOWN"},
		{0xFFFFFFFFFFFFFFFF, "PTRACE_UNKNOWN"},
	};
	expect_named(ptrace_request_from_kernel, ptrace_requests, ptrace);
}

// --- IPC, synchronisation, quotas ---

TEST(VocabularyRulesTest, SemaphoreFlagsAndCommands)
{
	EXPECT_EQ(semop_flags_from_kernel(0x800), wire(semop_flags, "IPC_NOWAIT"));
	EXPECT_EQ(semop_flags_from_kernel(0x1000), wire(semop_flags, "SEM_UNDO"));
	EXPECT_EQ(semop_flags_from_kernel(0x1800), 3u);
	EXPECT_EQ(semop_flags_from_kernel(0x0003), 0u);

	const named_case semget[] = {{0x200, "IPC_CREAT"}, {0x400, "IPC_EXCL"}};
	expect_named(semget_flags_from_kernel, semget_flags, semget);
	EXPECT_EQ(semget_flags_from_kernel(0x600 | 0666), 0x6000u); // permission bits dropped

	const named_case semctl[] = {
		{0, "IPC_RMID"}, {1, "IPC_SET"},  {2, "IPC_STAT"},  {3, "IPC_INFO"},
		{11, "GETPID"},  {12, "GETVAL"},  {13, "GETALL"},   {14, "GETNCNT"},
		{15, "GETZCNT"}, {16, "SETVAL"},  {17, "SETALL"},   {18, "SEM_STAT"},
		{19, "SEM_INFO"},
	};
	expect_named(semctl_command_from_kernel, semctl_commands, semctl);
	const value_case semctl_none[] = {
		{4, 0}, {10, 0}, {20, 0}, {0xFFFFFFFF, 0},
		{0x100000010, 0x1000},      // examined as a 32-bit number: SETVAL
	};
	expect_cases(semctl_command_from_kernel, semctl_none);
	EXPECT_EQ(semctl_command_from_kernel(KERNEL_SEMCTL_SETVAL), 0x1000u);
}

TEST(VocabularyRulesTest, FutexOperations)
{
	const value_case cases[] = {
		{0, 0},                     // FUTEX_WAIT
		{1, 1}, {9, 9}, {12, 12},
		{13, 0},                    // above 12: reads as FUTEX_WAIT
		{13 | 0x80, 0x80},
		{0x7F, 0},
		{0x81, 0x81},               // FUTEX_WAKE_PRIVATE
		{0x189, 0x189},             // WAIT_BITSET | PRIVATE | CLOCK_REALTIME
		{0x200 | 0x1, 0x1},         // unnamed bits dropped
	};
	expect_cases(futex_operation_from_kernel, cases);
}

TEST(VocabularyRulesTest, QuotactlCommandTypeAndFormat)
{
	// QCMD(sub, type) = sub << 8 | type.
	const named_case cmds[] = {
		{0x80000100, "Q_SYNC"},     {0x80000200, "Q_QUOTAON"},
		{0x80000300, "Q_QUOTAOFF"}, {0x80000400, "Q_GETFMT"},
		{0x80000500, "Q_GETINFO"},  {0x80000600, "Q_SETINFO"},
		{0x80000701, "Q_GETQUOTA"}, {0x80000800, "Q_SETQUOTA"},
		{0x580100, "Q_XQUOTAON"},   {0x580200, "Q_XQUOTAOFF"},
		{0x580300, "Q_XGETQUOTA"},  {0x580400, "Q_XSETQLIM"},
		{0x580500, "Q_XGETQSTAT"},  {0x580600, "Q_XQUOTARM"},
		{0x580700, "Q_XQUOTASYNC"},
		{0xFFFFFFFF80000200, "Q_QUOTAON"}, // a sign-extended int argument
	};
	expect_named(quotactl_cmd_from_kernel, quotactl_cmds, cmds);
	const value_case unknown_cmds[] = {{0x80000900, 0}, {0x580800, 0}, {0, 0}, {0x100, 0}};
	expect_cases(quotactl_cmd_from_kernel, unknown_cmds);
	EXPECT_EQ(quotactl_cmd_from_kernel(0x80000400), WIRE_Q_GETFMT);
	EXPECT_EQ(quotactl_cmd_from_kernel(0x80000200), WIRE_Q_QUOTAON);

	const value_case types[] = {{0x80000700, 1}, {0x80000701, 2}, {0x80000702, 0}, {0xFF, 0}};
	expect_cases(quotactl_type_from_kernel, types);

	const named_case fmts[] = {
		{1, "QFMT_VFS_OLD"}, {2, "QFMT_VFS_V0"}, {3, "QFMT_NOT_USED"}, {4, "QFMT_VFS_V1"},
		{0, "QFMT_NOT_USED"}, {5, "QFMT_NOT_USED"}, {0x100000002, "QFMT_NOT_USED"},
	};
	expect_named(quotactl_quota_fmt_from_kernel, quotactl_quota_fmts, fmts);

	EXPECT_EQ(quotactl_dqi_flags_from_kernel(0x1FF), 0xFFu);
}

// --- sockets ---

TEST(VocabularyRulesTest, SocketFamilies)
{
	const value_case cases[] = {
		{2, 2}, {1, 1}, {3, 3}, {10, 10}, {16, 16}, {26, 26}, {29, 29}, {39, 39},
		{0, 0}, {27, 0}, {28, 0}, {40, 0}, {255, 0},
		{258, 2},                   // only the low 8 bits: AF_INET
		{0x800 | 0x80000 | 2, 2},
	};
	expect_cases(socket_family_from_kernel, cases);
	// Every produced family has an entry in the table.
	for (uint32_t d = 0; d < 256; d++) {
		const uint32_t w = socket_family_from_kernel(d);
		bool found = false;
		for (size_t i = 0; socket_families[i].name != nullptr; i++)
			found |= socket_families[i].value == w;
		EXPECT_TRUE(found) << d;
	}
}

TEST(VocabularyRulesTest, SocketOptionLevelsAndNames)
{
	const named_case levels[] = {
		{1, "SOL_SOCKET"}, {6, "SOL_TCP"}, {0, "UNKNOWN"}, {17, "UNKNOWN"}, {0x100000001, "SOL_SOCKET"},
	};
	expect_named(sockopt_level_from_kernel, sockopt_levels, levels);

	const named_case options[] = {
		{1, "SO_DEBUG"},      {9, "SO_KEEPALIVE"},  {20, "SO_RCVTIMEO"}, {21, "SO_SNDTIMEO"},
		{28, "SO_PEERNAME"},  {30, "SO_ACCEPTCONN"}, {32, "SO_SNDBUFFORCE"},
		{33, "SO_RCVBUFFORCE"}, {34, "SO_PASSSEC"}, {36, "SO_MARK"},  {38, "SO_PROTOCOL"},
		{50, "SO_ATTACH_BPF"}, {55, "SO_MEMINFO"},  {57, "SO_COOKIE"}, {59, "SO_PEERGROUPS"},
		{66, "SO_RCVTIMEO"},  {67, "SO_SNDTIMEO"},
		{0, "UNKNOWN"},  {29, "UNKNOWN"}, {35, "UNKNOWN"}, {37, "UNKNOWN"}, {51, "UNKNOWN"},
		{54, "UNKNOWN"}, {56, "UNKNOWN"}, {58, "UNKNOWN"}, {60, "UNKNOWN"}, {65, "UNKNOWN"},
		{68, "UNKNOWN"}, {0xFFFFFFFF, "UNKNOWN"},
	};
	for (const named_case &c : options) {
		EXPECT_EQ(sockopt_option_from_kernel(KERNEL_SOL_SOCKET, c.kernel), wire(sockopt_options, c.name))
			<< c.kernel;
	}
	// Every value produced at the socket level has an entry in the table,
	// and the time-stamping entries are never produced.
	for (uint32_t o = 0; o < 80; o++) {
		const uint32_t w = sockopt_option_from_kernel(KERNEL_SOL_SOCKET, o);
		EXPECT_NE(w, 0xDEADBEEF);
		EXPECT_NE(w, wire(sockopt_options, "SO_TIMESTAMP")) << o;
		EXPECT_NE(w, wire(sockopt_options, "SO_TIMESTAMPNS")) << o;
		EXPECT_NE(w, wire(sockopt_options, "SO_TIMESTAMPING")) << o;
	}
	// Option 9 at the TCP level: level SOL_TCP, name UNKNOWN.
	EXPECT_EQ(sockopt_level_from_kernel(6), 2u);
	EXPECT_EQ(sockopt_option_from_kernel(6, 9), 0u);
	EXPECT_EQ(sockopt_option_from_kernel(0, 9), 0u);
}

TEST(VocabularyRulesTest, ShutdownHow)
{
	const value_case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 65535}, {0xFFFFFFFF, 65535}, {0x101, 1}};
	expect_cases(shutdown_how_from_kernel, cases);
	// Written as PARAM_ENUM8: the byte 0xFF.
	EXPECT_EQ(static_cast<uint8_t>(shutdown_how_from_kernel(7)), 0xFF);
	EXPECT_EQ(shutdown_how_from_kernel(7), wire(shutdown_how, "SHUT_UNKNOWN"));
}

// --- descriptors ---

TEST(VocabularyRulesTest, IoUringFlags)
{
	const value_case setup[] = {
		{0x1, 0x1 | 0x4},           // IOPOLL also shows SQ_NEED_WAKEUP
		{0x2, 0x2}, {0x4, 0x8}, {0x8, 0x10}, {0x10, 0x20}, {0x20, 0x40}, {0x40, 0x80},
		{0x80 | 0x100 | 0x200, 0},  // later setup flags are dropped
	};
	expect_cases([](uint64_t v) { return io_uring_setup_flags_from_kernel(static_cast<uint32_t>(v)); }, setup);
	EXPECT_EQ(io_uring_setup_flags_from_kernel(0x1),
		  wire(io_uring_setup_flags, "IORING_SETUP_IOPOLL") | wire(io_uring_setup_flags, "IORING_SQ_NEED_WAKEUP"));

	const value_case feats[] = {{0xFF, 0xFF}, {0x100, 0}, {0x200, 0x200}, {0x400, 0x400}, {0xFFFF, 0x6FF}};
	expect_cases([](uint64_t v) { return io_uring_setup_feats_from_kernel(static_cast<uint32_t>(v)); }, feats);

	const value_case enter[] = {{0xF, 0xF}, {0x10, 0}};
	expect_cases(io_uring_enter_flags_from_kernel, enter);
	const value_case reg[] = {{0, 0}, {21, 21}, {0x100000005, 5}};
	expect_cases(io_uring_register_opcode_from_kernel, reg);
}

TEST(VocabularyRulesTest, DescriptorCallValues)
{
	const value_case flock[] = {{0, 0}, {0x6, 0x6}, {0x8, 0x8}, {0x1F, 0xF}};
	expect_cases(flock_flags_from_kernel, flock);

	const value_case lseek[] = {
		{0, 0}, {1, 1}, {2, 2},
		{3, 0}, {4, 0},             // data and hole searches
		{0xFFFFFFFF, 0},
	};
	expect_cases(lseek_whence_from_kernel, lseek);

	const named_case fcntl[] = {
		{0, "F_DUPFD"},       {1, "F_GETFD"},        {2, "F_SETFD"},      {3, "F_GETFL"},
		{4, "F_SETFL"},       {5, "F_GETLK"},        {6, "F_SETLK"},      {7, "F_SETLKW"},
		{8, "F_SETOWN"},      {9, "F_GETOWN"},       {10, "F_SETSIG"},    {11, "F_GETSIG"},
		{15, "F_SETOWN_EX"},  {16, "F_GETOWN_EX"},   {36, "F_OFD_GETLK"}, {37, "F_OFD_SETLK"},
		{38, "F_OFD_SETLKW"}, {1024, "F_SETLEASE"},  {1025, "F_GETLEASE"}, {1026, "F_NOTIFY"},
		{1029, "F_CANCELLK"}, {1030, "F_DUPFD_CLOEXEC"}, {1031, "F_SETPIPE_SZ"},
		{1032, "F_GETPIPE_SZ"},
		{12, "UNKNOWN"},      {1033, "UNKNOWN"},     {0x100000001, "UNKNOWN"}, // full width
	};
	expect_named(fcntl_command_from_kernel, fcntl_commands, fcntl);
	EXPECT_EQ(fcntl_command_from_kernel(12), 0u);
	EXPECT_EQ(fcntl_command_from_kernel(1030), 26u);

	const value_case splice[] = {{0xF, 0xF}, {0x10, 0}};
	expect_cases(splice_flags_from_kernel, splice);
	const value_case memfd[] = {{0x7, 0x7}, {0x8, 0}};     // MFD_NOEXEC_SEAL and later dropped
	expect_cases(memfd_create_flags_from_kernel, memfd);
	const value_case epoll[] = {{0x80000, 1}, {0x800, 0}, {0x7FFFF, 0}};
	expect_cases(epoll_create1_flags_from_kernel, epoll);
	const value_case close_range[] = {{0x2, 0x2}, {0x4, 0x4}, {0x7, 0x6}, {0x1, 0}};
	expect_cases(close_range_flags_from_kernel, close_range);
}

TEST(VocabularyRulesTest, CommandsPassedThroughAndModuleFlags)
{
	EXPECT_EQ(fsconfig_cmd_from_kernel(7), 7u);
	EXPECT_EQ(bpf_command_from_kernel(0xFFFFFFFF00000005), 5u);
	EXPECT_EQ(bpf_command_from_kernel(35), wire(bpf_commands, "BPF_PROG_BIND_MAP"));
	EXPECT_EQ(keyctl_operation_from_kernel(32), wire(keyctl_operations, "KEYCTL_WATCH_KEY"));

	const value_case finit[] = {{0x3, 0x3}, {0x4, 0}, {0x7, 0x3}};
	expect_cases(finit_module_flags_from_kernel, finit);
	const named_case del[] = {{0x800, "O_NONBLOCK"}, {0x200, "O_TRUNC"}};
	expect_named(delete_module_flags_from_kernel, delete_module_flags, del);
	EXPECT_EQ(delete_module_flags_from_kernel(0x1 | 0x2 | 0x400), 0u);
	EXPECT_EQ(delete_module_flags_from_kernel(0xA00), 0x3u);
}

} // namespace
} // namespace ovrel
