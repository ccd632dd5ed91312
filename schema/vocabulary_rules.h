// Conversion rules: each turns a kernel value (a system-call argument, a
// field read from user memory, or a fact about a kernel object) into the
// wire value that a vocabulary table of schema/vocabularies.h names. Wire
// values are this system's own numbering, so a reader can decode a record
// with the vocabulary tables alone.
//
// Kernel values are those of the x86-64 kernel interface. A kernel bit that
// a rule does not name is dropped. System-call arguments are taken as the
// full 64-bit register value; each rule says how much of it it examines.
// All functions are pure: no allocation, no failure, no kernel access.
// Facts that are not plain numbers (whether an open created the file, the
// overlay layer of a file) are passed in by the caller.
#pragma once

#include <stdint.h>

namespace ovrel {

// Overlay layer of a file, as the overlay test reports it: 0 none,
// 1 upper layer, 2 lower layer.
constexpr int OVERLAY_LAYER_UPPER = 1;
constexpr int OVERLAY_LAYER_LOWER = 2;

// Kernel facts the fillers test before calling a rule.
constexpr uint32_t KERNEL_FMODE_CREATED = 0x100000; // open file's mode: created by this open
constexpr uint64_t KERNEL_SOL_SOCKET = 1;           // socket-option level
constexpr uint64_t KERNEL_SEMCTL_SETVAL = 16;       // semctl set-value command

// Wire values the fillers produce or compare outside a rule.
constexpr uint32_t WIRE_O_F_CREATED = 0x4000;
constexpr uint32_t WIRE_FD_UPPER_LAYER = 0x8000;
constexpr uint32_t WIRE_FD_LOWER_LAYER = 0x10000;
constexpr uint32_t WIRE_CLONE_CHILD_IN_PIDNS = 0x20000000;
constexpr uint32_t WIRE_EXE_WRITABLE = 0x1;
constexpr uint32_t WIRE_EXE_UPPER_LAYER = 0x2;
constexpr uint32_t WIRE_EXE_FROM_MEMFD = 0x4;
constexpr uint32_t WIRE_EXE_LOWER_LAYER = 0x8;
constexpr uint32_t WIRE_Q_QUOTAON = 0x1;
constexpr uint32_t WIRE_Q_GETFMT = 0x4;
constexpr uint32_t WIRE_Q_GETINFO = 0x8;
constexpr uint32_t WIRE_Q_SETINFO = 0x10;
constexpr uint32_t WIRE_Q_GETQUOTA = 0x20;
constexpr uint32_t WIRE_Q_SETQUOTA = 0x40;
constexpr uint32_t WIRE_Q_XGETQUOTA = 0x400;
constexpr uint32_t WIRE_Q_XSETQLIM = 0x800;
constexpr uint32_t WIRE_QFMT_NOT_USED = 0x1;
constexpr uint32_t WIRE_RLIMIT_UNKNOWN = 255;
constexpr uint32_t WIRE_PTRACE_UNKNOWN = 0;
constexpr uint32_t WIRE_SHUT_UNKNOWN = 65535;
constexpr uint32_t WIRE_UNKNOWN = 0; // fcntl_commands, sockopt_levels, sockopt_options

// --- file_flags -----------------------------------------------------------

// The open rule (open, openat, openat2, open_by_handle_at): access mode and
// the twelve flag bits, from the low 32 bits of the kernel flags.
uint32_t file_flags_from_open(uint64_t flags);
// Outcome bits an open exit adds: O_F_CREATED when the open file carries
// KERNEL_FMODE_CREATED, FD_UPPER_LAYER / FD_LOWER_LAYER by overlay layer.
uint32_t file_flags_open_outcome(bool file_created, int layer);
// The open rule plus the outcome bits: the flags parameter of an open exit.
uint32_t file_flags_from_open_exit(uint64_t flags, bool file_created, int layer);
// The creation rule (eventfd2, inotify_init1, signalfd4): 0 when the
// argument is negative as a signed 32-bit number, else non-blocking and
// close-on-exec.
uint32_t file_flags_from_creation(uint64_t flags);
// The pipe2 rule: the creation rule plus O_DIRECT.
uint32_t file_flags_from_pipe2(uint64_t flags);
// The socket-flag rule (socket's type argument, accept4's flags): non-blocking
// and close-on-exec, without the negative test.
uint32_t file_flags_from_socket(uint64_t type_or_flags);
// The dup3 rule: close-on-exec only.
uint32_t file_flags_from_dup3(uint64_t flags);

// The open mode rule (mode parameter of the open family, no table): the
// permission bits when the flags create a file (O_CREAT or the complete
// temporary-file flag, low 32 bits examined), else 0.
uint32_t open_mode_from_open(uint64_t flags, uint64_t mode);
// creat's mode: always the permission bits.
uint32_t open_mode_from_creat(uint64_t mode);

// --- path and metadata calls ----------------------------------------------

uint32_t creat_flags_from_layer(int layer);
uint32_t chmod_mode_from_kernel(uint64_t mode);
uint32_t mknod_mode_from_kernel(uint64_t mode);
uint32_t access_flags_from_kernel(uint64_t mode);
uint32_t openat2_flags_from_resolve(uint64_t resolve);
uint32_t linkat_flags_from_kernel(uint64_t flags);
uint32_t unlinkat_flags_from_kernel(uint64_t flags);
uint32_t fchownat_flags_from_kernel(uint64_t flags);
uint32_t newfstatat_flags_from_kernel(uint64_t flags);
uint32_t renameat2_flags_from_kernel(uint64_t flags);
uint32_t mount_flags_from_kernel(uint64_t flags);
uint32_t umount_flags_from_kernel(uint64_t flags);

// --- memory ---------------------------------------------------------------

uint32_t prot_flags_from_kernel(uint64_t prot);
uint32_t mmap_flags_from_kernel(uint64_t flags);
uint32_t mlock2_flags_from_kernel(uint64_t flags);
uint32_t mlockall_flags_from_kernel(uint64_t flags);

// --- processes ------------------------------------------------------------

// The clone_flags rule alone (setns, unshare; low 32 bits examined).
uint32_t clone_flags_from_kernel(uint64_t flags);
// The process-creation form: the rule plus CLONE_CHILD_IN_PIDNS when the
// caller's namespace test says so.
uint32_t clone_flags_from_clone(uint64_t flags, bool child_in_pidns);
// execve_flags are computed from the executable's properties.
uint32_t execve_flags_from_exe(bool writable, int layer, bool from_memfd);
// x86 page-fault error code.
uint32_t pf_flags_from_error_code(uint64_t error_code);
// One returned-event mask of a poll descriptor.
uint16_t poll_flags_from_kernel(uint32_t revents);
uint32_t rlimit_resource_from_kernel(uint64_t resource);
uint32_t prctl_option_from_kernel(uint64_t option);
uint32_t pidfd_open_flags_from_kernel(uint64_t flags);
uint32_t ptrace_request_from_kernel(uint64_t request);

// --- IPC, synchronisation, quotas -----------------------------------------

uint16_t semop_flags_from_kernel(uint32_t sem_flg);
uint32_t semget_flags_from_kernel(uint64_t semflg);
uint32_t semctl_command_from_kernel(uint64_t cmd);
uint16_t futex_operation_from_kernel(uint64_t op);
// Both take the whole quotactl command word.
uint32_t quotactl_cmd_from_kernel(uint64_t cmd);
uint32_t quotactl_type_from_kernel(uint64_t cmd);
// A kernel quota-format number; where there is no format at all the wire
// value is WIRE_QFMT_NOT_USED.
uint32_t quotactl_quota_fmt_from_kernel(uint64_t fmt);
uint32_t quotactl_dqi_flags_from_kernel(uint32_t dqi_flags);

// --- sockets --------------------------------------------------------------

// socket's domain (socketpair writes its domain as it stands).
uint32_t socket_family_from_kernel(uint64_t domain);
uint32_t sockopt_level_from_kernel(uint64_t level);
// The option name is converted only at the socket level.
uint32_t sockopt_option_from_kernel(uint64_t level, uint64_t optname);
// Unknown directions give SHUT_UNKNOWN 65535 (0xFF once written as ENUM8).
uint32_t shutdown_how_from_kernel(uint64_t how);

// --- descriptors ----------------------------------------------------------

// From the parameter record io_uring_setup returns.
uint32_t io_uring_setup_flags_from_kernel(uint32_t flags);
uint32_t io_uring_setup_feats_from_kernel(uint32_t features);
uint32_t io_uring_enter_flags_from_kernel(uint64_t flags);
uint32_t io_uring_register_opcode_from_kernel(uint64_t opcode);
uint32_t flock_flags_from_kernel(uint64_t operation);
uint32_t lseek_whence_from_kernel(uint64_t whence);
uint32_t fcntl_command_from_kernel(uint64_t cmd);
uint32_t splice_flags_from_kernel(uint64_t flags);
uint32_t memfd_create_flags_from_kernel(uint64_t flags);
uint32_t epoll_create1_flags_from_kernel(uint64_t flags);
uint32_t close_range_flags_from_kernel(uint64_t flags);

// --- commands passed through ----------------------------------------------

uint32_t fsconfig_cmd_from_kernel(uint64_t cmd);
uint32_t bpf_command_from_kernel(uint64_t cmd);
uint32_t keyctl_operation_from_kernel(uint64_t operation);

// --- modules --------------------------------------------------------------

uint32_t finit_module_flags_from_kernel(uint64_t flags);
uint32_t delete_module_flags_from_kernel(uint64_t flags);

} // namespace ovrel
