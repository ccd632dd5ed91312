// Conversion of kernel values into the wire values of the vocabularies.
// Bit conversions are tables of (kernel bits, wire bits): a wire bit is set
// when all of its kernel bits are set, which also covers the two-bit kernel
// flags (temporary file, synchronous writes). Enumerations are tables of
// (kernel value, wire value) or ranges that keep their value.
#include "schema/vocabulary_rules.h"

#include <stddef.h>

namespace ovrel {

namespace {

struct bit_rule {
	uint64_t kernel; // all of these bits must be set
	uint32_t wire;
};

struct value_rule {
	uint64_t kernel;
	uint32_t wire;
};

template <size_t N>
constexpr uint32_t map_bits(uint64_t value, const bit_rule (&rules)[N])
{
	uint32_t wire = 0;
	// Unrolled, every rule's bits are constants of the code: a test and
	// an or each, with no walk of the table in memory.
#pragma GCC unroll 64
	for (const bit_rule &r : rules) {
		if ((value & r.kernel) == r.kernel)
			wire |= r.wire;
	}
	return wire;
}

template <size_t N>
constexpr uint32_t map_value(uint64_t value, const value_rule (&rules)[N], uint32_t otherwise)
{
	for (const value_rule &r : rules) {
		if (r.kernel == value)
			return r.wire;
	}
	return otherwise;
}

constexpr uint32_t low32(uint64_t v)
{
	return static_cast<uint32_t>(v);
}

// --- file_flags ---

// Kernel open flags.
constexpr uint32_t K_O_ACCMODE = 0x3;
constexpr uint32_t K_O_CREAT = 0x40;
constexpr uint32_t K_O_NONBLOCK = 0x800;
constexpr uint32_t K_O_DIRECT = 0x4000;
constexpr uint32_t K_O_CLOEXEC = 0x80000;
constexpr uint32_t K_O_TMPFILE = 0x410000; // includes the directory bit

// Wire file_flags.
constexpr uint32_t W_O_RDONLY = 0x1;
constexpr uint32_t W_O_WRONLY = 0x2;
constexpr uint32_t W_O_RDWR = 0x3;
constexpr uint32_t W_O_NONBLOCK = 0x40;
constexpr uint32_t W_O_DIRECT = 0x200;
constexpr uint32_t W_O_CLOEXEC = 0x1000;

constexpr bit_rule open_flag_rules[] = {
	{K_O_CREAT, 0x4},      // O_CREAT
	{K_O_TMPFILE, 0x2000}, // O_TMPFILE: both bits
	{0x400, 0x8},          // O_APPEND
	{0x1000, 0x10},        // O_DSYNC
	{0x80, 0x20},          // O_EXCL
	{K_O_NONBLOCK, W_O_NONBLOCK},
	{0x101000, 0x80}, // O_SYNC: both bits
	{0x200, 0x100},   // O_TRUNC
	{K_O_DIRECT, W_O_DIRECT},
	{0x10000, 0x400}, // O_DIRECTORY
	{0x8000, 0x800},  // O_LARGEFILE
	{K_O_CLOEXEC, W_O_CLOEXEC},
};

// Access mode 3 is not a valid open mode; it is shown as read-only.
constexpr uint32_t access_mode_wire[4] = {W_O_RDONLY, W_O_WRONLY, W_O_RDWR, W_O_RDONLY};

constexpr bit_rule descriptor_flag_rules[] = {
	{K_O_NONBLOCK, W_O_NONBLOCK},
	{K_O_CLOEXEC, W_O_CLOEXEC},
};

constexpr bool is_negative32(uint64_t v)
{
	return (v & 0x80000000u) != 0;
}

// --- path and metadata calls ---

constexpr uint32_t PERMISSION_BITS = 0xFFF;

constexpr bit_rule resolve_rules[] = {
	{0x1, 0x10},  // no crossing of mount points: RESOLVE_NO_XDEV
	{0x2, 0x4},   // RESOLVE_NO_MAGICLINKS
	{0x4, 0x8},   // RESOLVE_NO_SYMLINKS
	{0x8, 0x1},   // RESOLVE_BENEATH
	{0x10, 0x2},  // RESOLVE_IN_ROOT
	{0x20, 0x20}, // RESOLVE_CACHED
};

constexpr bit_rule fchownat_rules[] = {
	{0x100, 0x400},   // AT_SYMLINK_NOFOLLOW moves to 0x400 on the wire
	{0x1000, 0x1000}, // AT_EMPTY_PATH
};

constexpr uint32_t MOUNT_MAGIC_MASK = 0xFFFF0000;
constexpr uint32_t MOUNT_MAGIC = 0xC0ED0000;

// --- memory ---

constexpr bit_rule prot_rules[] = {
	{0x1, 0x1},        // PROT_READ
	{0x2, 0x2},        // PROT_WRITE
	{0x4, 0x4},        // PROT_EXEC
	{0x8, 0x8},        // PROT_SEM
	{0x1000000, 0x10}, // PROT_GROWSDOWN
	{0x2000000, 0x20}, // PROT_GROWSUP
};

constexpr bit_rule mmap_rules[] = {
	{0x1, 0x1},        // MAP_SHARED
	{0x2, 0x2},        // MAP_PRIVATE
	{0x10, 0x4},       // MAP_FIXED
	{0x20, 0x8},       // MAP_ANONYMOUS
	{0x40, 0x10},      // MAP_32BIT
	{0x4000, 0x40},    // MAP_NORESERVE
	{0x8000, 0x80},    // MAP_POPULATE
	{0x10000, 0x100},  // MAP_NONBLOCK
	{0x100, 0x200},    // MAP_GROWSDOWN
	{0x800, 0x400},    // MAP_DENYWRITE
	{0x1000, 0x800},   // MAP_EXECUTABLE
	{0x2000, 0x4000},  // MAP_LOCKED
};

// --- processes ---

constexpr bit_rule clone_rules[] = {
	{0x400, 0x1},             // CLONE_FILES
	{0x200, 0x2},             // CLONE_FS
	{0x80000000, 0x4},        // CLONE_IO
	{0x8000000, 0x8},         // CLONE_NEWIPC
	{0x40000000, 0x10},       // CLONE_NEWNET
	{0x20000, 0x20},          // CLONE_NEWNS
	{0x20000000, 0x40},       // CLONE_NEWPID
	{0x4000000, 0x80},        // CLONE_NEWUTS
	{0x8000, 0x100},          // CLONE_PARENT
	{0x100000, 0x200},        // CLONE_PARENT_SETTID
	{0x2000, 0x400},          // CLONE_PTRACE
	{0x800, 0x800},           // CLONE_SIGHAND
	{0x40000, 0x1000},        // CLONE_SYSVSEM
	{0x10000, 0x2000},        // CLONE_THREAD
	{0x800000, 0x4000},       // CLONE_UNTRACED
	{0x100, 0x8000},          // CLONE_VM
	{0x10000000, 0x100000},   // CLONE_NEWUSER
	{0x200000, 0x800000},     // CLONE_CHILD_CLEARTID
	{0x1000000, 0x1000000},   // CLONE_CHILD_SETTID
	{0x80000, 0x2000000},     // CLONE_SETTLS
	{0x4000, 0x8000000},      // CLONE_VFORK
	{0x2000000, 0x10000000},  // CLONE_NEWCGROUP
};

constexpr bit_rule poll_rules[] = {
	{0x1, 0x1},      // POLLIN
	{0x2, 0x2},      // POLLPRI
	{0x4, 0x4},      // POLLOUT
	{0x2000, 0x8},   // POLLRDHUP
	{0x8, 0x10},     // POLLERR
	{0x10, 0x20},    // POLLHUP
	{0x20, 0x40},    // POLLNVAL
	{0x40, 0x80},    // POLLRDNORM
	{0x80, 0x100},   // POLLRDBAND
	{0x100, 0x200},  // POLLWRNORM
	{0x200, 0x400},  // POLLWRBAND
};

constexpr uint32_t RLIMIT_LAST_KNOWN = 15;

constexpr value_rule ptrace_rules[] = {
	{0, 1},        // PTRACE_TRACEME
	{1, 2},        // PTRACE_PEEKTEXT
	{2, 3},        // PTRACE_PEEKDATA
	{3, 4},        // PTRACE_PEEKUSR
	{4, 5},        // PTRACE_POKETEXT
	{5, 6},        // PTRACE_POKEDATA
	{6, 7},        // PTRACE_POKEUSR
	{7, 8},        // PTRACE_CONT
	{8, 9},        // PTRACE_KILL
	{9, 10},       // PTRACE_SINGLESTEP
	{12, 26},      // PTRACE_GETREGS
	{13, 27},      // PTRACE_SETREGS
	{14, 28},      // PTRACE_GETFPREGS
	{15, 29},      // PTRACE_SETFPREGS
	{16, 11},      // PTRACE_ATTACH
	{17, 12},      // PTRACE_DETACH
	{18, 30},      // PTRACE_GETFPXREGS
	{19, 31},      // PTRACE_SETFPXREGS
	{21, 32},      // PTRACE_OLDSETOPTIONS
	{24, 13},      // PTRACE_SYSCALL
	{25, 33},      // PTRACE_GET_THREAD_AREA
	{26, 34},      // PTRACE_SET_THREAD_AREA
	{30, 35},      // PTRACE_ARCH_PRCTL
	{31, 36},      // PTRACE_SYSEMU
	{32, 37},      // PTRACE_SYSEMU_SINGLESTEP
	{33, 38},      // PTRACE_SINGLEBLOCK
	{0x4200, 14},  // PTRACE_SETOPTIONS
	{0x4201, 15},  // PTRACE_GETEVENTMSG
	{0x4202, 16},  // PTRACE_GETSIGINFO
	{0x4203, 17},  // PTRACE_SETSIGINFO
	{0x4204, 18},  // PTRACE_GETREGSET
	{0x4205, 19},  // PTRACE_SETREGSET
	{0x4206, 20},  // PTRACE_SEIZE
	{0x4207, 21},  // PTRACE_INTERRUPT
	{0x4208, 22},  // PTRACE_LISTEN
	{0x4209, 23},  // PTRACE_PEEKSIGINFO
	{0x420A, 24},  // PTRACE_GETSIGMASK
	{0x420B, 25},  // PTRACE_SETSIGMASK
};

// --- IPC, synchronisation, quotas ---

constexpr bit_rule semop_rules[] = {
	{0x800, 0x1},  // IPC_NOWAIT
	{0x1000, 0x2}, // SEM_UNDO
};

constexpr bit_rule semget_rules[] = {
	{0x200, 0x2000}, // IPC_CREAT
	{0x400, 0x4000}, // IPC_EXCL
};

// Indexed by the kernel semctl command; 4 to 10 are no command.
constexpr uint32_t semctl_wire[20] = {
	0x4,    // 0 IPC_RMID
	0x2,    // 1 IPC_SET
	0x1,    // 2 IPC_STAT
	0x8,    // 3 IPC_INFO
	0, 0, 0, 0, 0, 0, 0,
	0x100,  // 11 GETPID
	0x200,  // 12 GETVAL
	0x40,   // 13 GETALL
	0x80,   // 14 GETNCNT
	0x400,  // 15 GETZCNT
	0x1000, // 16 SETVAL
	0x800,  // 17 SETALL
	0x20,   // 18 SEM_STAT
	0x10,   // 19 SEM_INFO
};

constexpr uint32_t FUTEX_CMD_MASK = 0x7F;
constexpr uint32_t FUTEX_LAST_CMD = 12; // FUTEX_CMP_REQUEUE_PI
constexpr uint32_t FUTEX_PRIVATE = 0x80;
constexpr uint32_t FUTEX_CLOCK_RT = 0x100;

constexpr value_rule quotactl_cmd_rules[] = {
	{0x800001, 0x80},   // Q_SYNC
	{0x800002, 0x1},    // Q_QUOTAON
	{0x800003, 0x2},    // Q_QUOTAOFF
	{0x800004, 0x4},    // Q_GETFMT
	{0x800005, 0x8},    // Q_GETINFO
	{0x800006, 0x10},   // Q_SETINFO
	{0x800007, 0x20},   // Q_GETQUOTA
	{0x800008, 0x40},   // Q_SETQUOTA
	{0x5801, 0x100},    // Q_XQUOTAON
	{0x5802, 0x200},    // Q_XQUOTAOFF
	{0x5803, 0x400},    // Q_XGETQUOTA
	{0x5804, 0x800},    // Q_XSETQLIM
	{0x5805, 0x1000},   // Q_XGETQSTAT
	{0x5806, 0x2000},   // Q_XQUOTARM
	{0x5807, 0x4000},   // Q_XQUOTASYNC
};

constexpr value_rule quota_fmt_rules[] = {
	{1, 0x2}, // QFMT_VFS_OLD
	{2, 0x4}, // QFMT_VFS_V0
	{3, 0x1}, // QFMT_NOT_USED (the kernel's own "not used" number)
	{4, 0x8}, // QFMT_VFS_V1
};

// --- sockets ---

constexpr uint32_t W_SOL_SOCKET = 1;
constexpr uint32_t W_SOL_TCP = 2;
constexpr uint64_t K_SOL_TCP = 6;

// Socket options at the socket level, 0 to 67; every name not listed in
// the vocabulary's numbering, and the time-stamping options, give 0.
constexpr uint8_t sockopt_option_wire[68] = {
	0,                                              // 0
	1, 2, 3, 4, 5, 6, 7, 8, 9, 10,                  // 1..10
	11, 12, 13, 14, 15, 16, 17, 18, 19, 20,         // 11..20
	21, 22, 23, 24, 25, 26, 27, 28,                 // 21..28
	0,                                              // 29 SO_TIMESTAMP: not produced
	30, 31, 32, 33, 34,                             // 30..34
	0,                                              // 35 SO_TIMESTAMPNS: not produced
	36,                                             // 36
	0,                                              // 37 SO_TIMESTAMPING: not produced
	38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, // 38..49
	50,                                             // 50
	0, 0, 0, 0,                                     // 51..54
	52,                                             // 55 SO_MEMINFO
	0,                                              // 56
	53,                                             // 57 SO_COOKIE
	0,                                              // 58
	51,                                             // 59 SO_PEERGROUPS
	0, 0, 0, 0, 0, 0,                               // 60..65
	20,                                             // 66 SO_RCVTIMEO (new layout)
	21,                                             // 67 SO_SNDTIMEO (new layout)
};
static_assert(sizeof(sockopt_option_wire) == 68);

// --- descriptors ---

constexpr bit_rule io_uring_setup_rules[] = {
	// The submission-queue wake-up flag has the same kernel bit as polled
	// I/O, so both wire entries follow it.
	{0x1, 0x1 | 0x4}, // IORING_SETUP_IOPOLL, IORING_SQ_NEED_WAKEUP
	{0x2, 0x2},       // IORING_SETUP_SQPOLL
	{0x4, 0x8},       // IORING_SETUP_SQ_AFF
	{0x8, 0x10},      // IORING_SETUP_CQSIZE
	{0x10, 0x20},     // IORING_SETUP_CLAMP
	{0x20, 0x40},     // IORING_SETUP_ATTACH_RW
	{0x40, 0x80},     // IORING_SETUP_R_DISABLED
};

// Features carried with their own value; 0x100 (extended enter argument)
// is not carried.
constexpr uint32_t IO_URING_FEATS_CARRIED = 0xFF | 0x200 | 0x400;

constexpr value_rule fcntl_rules[] = {
	{0, 1},     // F_DUPFD
	{1, 2},     // F_GETFD
	{2, 3},     // F_SETFD
	{3, 4},     // F_GETFL
	{4, 5},     // F_SETFL
	{5, 6},     // F_GETLK
	{6, 8},     // F_SETLK
	{7, 9},     // F_SETLKW
	{8, 10},    // F_SETOWN
	{9, 12},    // F_GETOWN
	{10, 13},   // F_SETSIG
	{11, 15},   // F_GETSIG
	{15, 21},   // F_SETOWN_EX
	{16, 22},   // F_GETOWN_EX
	{36, 30},   // F_OFD_GETLK
	{37, 31},   // F_OFD_SETLK
	{38, 32},   // F_OFD_SETLKW
	{1024, 23}, // F_SETLEASE
	{1025, 24}, // F_GETLEASE
	{1026, 27}, // F_NOTIFY
	{1029, 25}, // F_CANCELLK
	{1030, 26}, // F_DUPFD_CLOEXEC
	{1031, 28}, // F_SETPIPE_SZ
	{1032, 29}, // F_GETPIPE_SZ
};

constexpr bit_rule delete_module_rules[] = {
	{0x800, 0x2}, // O_NONBLOCK
	{0x200, 0x1}, // O_TRUNC
};

} // namespace

// --- file_flags ---

uint32_t file_flags_from_open(uint64_t flags)
{
	const uint32_t f = low32(flags);
	return access_mode_wire[f & K_O_ACCMODE] | map_bits(f, open_flag_rules);
}

uint32_t file_flags_open_outcome(bool file_created, int layer)
{
	uint32_t wire = file_created ? WIRE_O_F_CREATED : 0;
	if (layer == OVERLAY_LAYER_UPPER)
		wire |= WIRE_FD_UPPER_LAYER;
	else if (layer == OVERLAY_LAYER_LOWER)
		wire |= WIRE_FD_LOWER_LAYER;
	return wire;
}

uint32_t file_flags_from_open_exit(uint64_t flags, bool file_created, int layer)
{
	return file_flags_from_open(flags) | file_flags_open_outcome(file_created, layer);
}

uint32_t file_flags_from_creation(uint64_t flags)
{
	if (is_negative32(flags))
		return 0;
	return map_bits(flags, descriptor_flag_rules);
}

uint32_t file_flags_from_pipe2(uint64_t flags)
{
	if (is_negative32(flags))
		return 0;
	uint32_t wire = map_bits(flags, descriptor_flag_rules);
	if (flags & K_O_DIRECT)
		wire |= W_O_DIRECT;
	return wire;
}

uint32_t file_flags_from_socket(uint64_t type_or_flags)
{
	return map_bits(type_or_flags, descriptor_flag_rules);
}

uint32_t file_flags_from_dup3(uint64_t flags)
{
	return low32(flags >> 7) & W_O_CLOEXEC;
}

uint32_t open_mode_from_open(uint64_t flags, uint64_t mode)
{
	const uint32_t f = low32(flags);
	if ((f & K_O_CREAT) || (f & K_O_TMPFILE) == K_O_TMPFILE)
		return low32(mode) & PERMISSION_BITS;
	return 0;
}

uint32_t open_mode_from_creat(uint64_t mode)
{
	return low32(mode) & PERMISSION_BITS;
}

// --- path and metadata calls ---

uint32_t creat_flags_from_layer(int layer)
{
	if (layer == OVERLAY_LAYER_UPPER)
		return 0x1; // FD_UPPER_LAYER_CREAT
	if (layer == OVERLAY_LAYER_LOWER)
		return 0x2; // FD_LOWER_LAYER_CREAT
	return 0;
}

uint32_t chmod_mode_from_kernel(uint64_t mode)
{
	return low32(mode) & PERMISSION_BITS;
}

uint32_t mknod_mode_from_kernel(uint64_t mode)
{
	const uint32_t m = low32(mode);
	uint32_t type;
	switch (m & 0xF000) {
	case 0:      // no type: a regular file
	case 0x8000: type = 0x8000; break; // S_IFREG
	case 0x1000: type = 0x1000; break; // S_IFIFO
	case 0x2000: type = 0x2000; break; // S_IFCHR
	case 0x6000: type = 0x6000; break; // S_IFBLK
	case 0xC000: type = 0xC000; break; // S_IFSOCK
	default:     type = 0; break;      // directory, link: no type bits
	}
	return (m & PERMISSION_BITS) | type;
}

uint32_t access_flags_from_kernel(uint64_t mode)
{
	return low32(mode) & 0x7;
}

uint32_t openat2_flags_from_resolve(uint64_t resolve)
{
	return map_bits(resolve, resolve_rules);
}

uint32_t linkat_flags_from_kernel(uint64_t flags)
{
	return low32(flags) & 0x1400;
}

uint32_t unlinkat_flags_from_kernel(uint64_t flags)
{
	return low32(flags) & 0x200;
}

uint32_t fchownat_flags_from_kernel(uint64_t flags)
{
	return map_bits(flags, fchownat_rules);
}

uint32_t newfstatat_flags_from_kernel(uint64_t flags)
{
	return low32(flags) & 0x1900;
}

uint32_t renameat2_flags_from_kernel(uint64_t flags)
{
	return low32(flags);
}

uint32_t mount_flags_from_kernel(uint64_t flags)
{
	const uint32_t f = low32(flags);
	if ((f & MOUNT_MAGIC_MASK) == MOUNT_MAGIC)
		return f & 0xFFFF;
	return f;
}

uint32_t umount_flags_from_kernel(uint64_t flags)
{
	return low32(flags) & 0xF;
}

// --- memory ---

uint32_t prot_flags_from_kernel(uint64_t prot)
{
	return map_bits(prot, prot_rules);
}

uint32_t mmap_flags_from_kernel(uint64_t flags)
{
	return map_bits(flags, mmap_rules);
}

uint32_t mlock2_flags_from_kernel(uint64_t flags)
{
	return low32(flags) & 0x1;
}

uint32_t mlockall_flags_from_kernel(uint64_t flags)
{
	return low32(flags) & 0x7;
}

// --- processes ---

uint32_t clone_flags_from_kernel(uint64_t flags)
{
	return map_bits(low32(flags), clone_rules);
}

uint32_t clone_flags_from_clone(uint64_t flags, bool child_in_pidns)
{
	return clone_flags_from_kernel(flags) | (child_in_pidns ? WIRE_CLONE_CHILD_IN_PIDNS : 0);
}

uint32_t execve_flags_from_exe(bool writable, int layer, bool from_memfd)
{
	uint32_t wire = 0;
	if (writable)
		wire |= WIRE_EXE_WRITABLE;
	if (layer == OVERLAY_LAYER_UPPER)
		wire |= WIRE_EXE_UPPER_LAYER;
	else if (layer == OVERLAY_LAYER_LOWER)
		wire |= WIRE_EXE_LOWER_LAYER;
	if (from_memfd)
		wire |= WIRE_EXE_FROM_MEMFD;
	return wire;
}

uint32_t pf_flags_from_error_code(uint64_t error_code)
{
	uint32_t wire = 0;
	wire |= (error_code & 0x1) ? 0x1 : 0x2;   // PROTECTION_VIOLATION : PAGE_NOT_PRESENT
	wire |= (error_code & 0x2) ? 0x4 : 0x8;   // WRITE_ACCESS : READ_ACCESS
	wire |= (error_code & 0x4) ? 0x10 : 0x20; // USER_FAULT : SUPERVISOR_FAULT
	if (error_code & 0x8)
		wire |= 0x40; // RESERVED_PAGE
	if (error_code & 0x10)
		wire |= 0x80; // INSTRUCTION_FETCH
	return wire;
}

uint16_t poll_flags_from_kernel(uint32_t revents)
{
	return static_cast<uint16_t>(map_bits(revents, poll_rules));
}

uint32_t rlimit_resource_from_kernel(uint64_t resource)
{
	const uint32_t r = low32(resource);
	return r <= RLIMIT_LAST_KNOWN ? r : WIRE_RLIMIT_UNKNOWN;
}

uint32_t prctl_option_from_kernel(uint64_t option)
{
	return low32(option);
}

uint32_t pidfd_open_flags_from_kernel(uint64_t flags)
{
	return low32(flags >> 11) & 0x1;
}

uint32_t ptrace_request_from_kernel(uint64_t request)
{
	return map_value(request, ptrace_rules, WIRE_PTRACE_UNKNOWN);
}

// --- IPC, synchronisation, quotas ---

uint16_t semop_flags_from_kernel(uint32_t sem_flg)
{
	return static_cast<uint16_t>(map_bits(sem_flg, semop_rules));
}

uint32_t semget_flags_from_kernel(uint64_t semflg)
{
	return map_bits(semflg, semget_rules);
}

uint32_t semctl_command_from_kernel(uint64_t cmd)
{
	const uint32_t c = low32(cmd);
	return c < sizeof(semctl_wire) / sizeof(semctl_wire[0]) ? semctl_wire[c] : 0;
}

uint16_t futex_operation_from_kernel(uint64_t op)
{
	const uint32_t o = low32(op);
	const uint32_t cmd = o & FUTEX_CMD_MASK;
	uint32_t wire = cmd <= FUTEX_LAST_CMD ? cmd : 0; // 0 reads as FUTEX_WAIT
	wire |= o & (FUTEX_PRIVATE | FUTEX_CLOCK_RT);
	return static_cast<uint16_t>(wire);
}

uint32_t quotactl_cmd_from_kernel(uint64_t cmd)
{
	return map_value((cmd >> 8) & 0xFFFFFF, quotactl_cmd_rules, 0);
}

uint32_t quotactl_type_from_kernel(uint64_t cmd)
{
	switch (cmd & 0xFF) {
	case 0: return 0x1; // USRQUOTA
	case 1: return 0x2; // GRPQUOTA
	default: return 0;
	}
}

uint32_t quotactl_quota_fmt_from_kernel(uint64_t fmt)
{
	return map_value(fmt, quota_fmt_rules, WIRE_QFMT_NOT_USED);
}

uint32_t quotactl_dqi_flags_from_kernel(uint32_t dqi_flags)
{
	return dqi_flags & 0xFF;
}

// --- sockets ---

uint32_t socket_family_from_kernel(uint64_t domain)
{
	const uint32_t d = domain & 0xFF;
	// 27 and 28 have no entry; 40 and above are past the table.
	if ((d >= 1 && d <= 26) || (d >= 29 && d <= 39))
		return d;
	return 0; // AF_UNSPEC
}

uint32_t sockopt_level_from_kernel(uint64_t level)
{
	const uint32_t l = low32(level);
	if (l == KERNEL_SOL_SOCKET)
		return W_SOL_SOCKET;
	if (l == K_SOL_TCP)
		return W_SOL_TCP;
	return WIRE_UNKNOWN;
}

uint32_t sockopt_option_from_kernel(uint64_t level, uint64_t optname)
{
	if (low32(level) != KERNEL_SOL_SOCKET)
		return WIRE_UNKNOWN;
	const uint32_t o = low32(optname);
	return o < sizeof(sockopt_option_wire) ? sockopt_option_wire[o] : WIRE_UNKNOWN;
}

uint32_t shutdown_how_from_kernel(uint64_t how)
{
	const uint32_t h = how & 0xFF;
	return h <= 2 ? h : WIRE_SHUT_UNKNOWN;
}

// --- descriptors ---

uint32_t io_uring_setup_flags_from_kernel(uint32_t flags)
{
	return map_bits(flags, io_uring_setup_rules);
}

uint32_t io_uring_setup_feats_from_kernel(uint32_t features)
{
	return features & IO_URING_FEATS_CARRIED;
}

uint32_t io_uring_enter_flags_from_kernel(uint64_t flags)
{
	return low32(flags) & 0xF;
}

uint32_t io_uring_register_opcode_from_kernel(uint64_t opcode)
{
	return low32(opcode);
}

uint32_t flock_flags_from_kernel(uint64_t operation)
{
	return low32(operation) & 0xF;
}

uint32_t lseek_whence_from_kernel(uint64_t whence)
{
	// The kernel reads whence as a 32-bit number; so does this rule.
	const uint32_t w = low32(whence);
	return w <= 2 ? w : 0;
}

uint32_t fcntl_command_from_kernel(uint64_t cmd)
{
	return map_value(cmd, fcntl_rules, WIRE_UNKNOWN);
}

uint32_t splice_flags_from_kernel(uint64_t flags)
{
	return low32(flags) & 0xF;
}

uint32_t memfd_create_flags_from_kernel(uint64_t flags)
{
	return low32(flags) & 0x7;
}

uint32_t epoll_create1_flags_from_kernel(uint64_t flags)
{
	return low32(flags >> 19) & 0x1;
}

uint32_t close_range_flags_from_kernel(uint64_t flags)
{
	return low32(flags) & 0x6;
}

// --- commands passed through ---

uint32_t fsconfig_cmd_from_kernel(uint64_t cmd)
{
	return low32(cmd);
}

uint32_t bpf_command_from_kernel(uint64_t cmd)
{
	return low32(cmd);
}

uint32_t keyctl_operation_from_kernel(uint64_t operation)
{
	return low32(operation);
}

// --- modules ---

uint32_t finit_module_flags_from_kernel(uint64_t flags)
{
	return low32(flags) & 0x3;
}

uint32_t delete_module_flags_from_kernel(uint64_t flags)
{
	return map_bits(flags, delete_module_rules);
}

} // namespace ovrel
