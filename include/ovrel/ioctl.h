// Control commands of the capture devices and the layouts of the blocks
// they exchange with user space. Every code is the kernel's plain ioctl
// encoding with type 's' and neither direction nor size: 0x7300 + number.
// The argument is one unsigned long, a value or a user address.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace ovrel {

constexpr uint32_t PPM_IOCTL_MAGIC = 's';

constexpr uint32_t ppm_ioctl_code(uint32_t nr) { return PPM_IOCTL_MAGIC << 8 | nr; }

// Answered on the caller's consumer (-EBUSY when the file's opener has none).
constexpr uint32_t PPM_IOCTL_DISABLE_DROPPING_MODE = ppm_ioctl_code(2);
constexpr uint32_t PPM_IOCTL_ENABLE_DROPPING_MODE = ppm_ioctl_code(3);      // sampling ratio
constexpr uint32_t PPM_IOCTL_SET_SNAPLEN = ppm_ioctl_code(4);               // bytes, at most 65000
constexpr uint32_t PPM_IOCTL_DISABLE_LOOKAHEAD_SNAPLEN = ppm_ioctl_code(8);
constexpr uint32_t PPM_IOCTL_ENABLE_LOOKAHEAD_SNAPLEN = ppm_ioctl_code(9);
constexpr uint32_t PPM_IOCTL_GET_NAMESPACE_TID = ppm_ioctl_code(10);        // thread id, initial namespace
constexpr uint32_t PPM_IOCTL_GET_NAMESPACE_PID = ppm_ioctl_code(11);        // same
constexpr uint32_t PPM_IOCTL_GET_CALLER_TID = ppm_ioctl_code(12);
constexpr uint32_t PPM_IOCTL_GET_CALLER_PID = ppm_ioctl_code(13);
constexpr uint32_t PPM_IOCTL_SET_FULLCAPTURE_PORT_RANGE = ppm_ioctl_code(22); // start bits 0-15, end 16-31
constexpr uint32_t PPM_IOCTL_SET_STATSD_PORT = ppm_ioctl_code(23);           // port bits 0-15
constexpr uint32_t PPM_IOCTL_ENABLE_SYSCALL = ppm_ioctl_code(29);            // native number, 0..511
constexpr uint32_t PPM_IOCTL_DISABLE_SYSCALL = ppm_ioctl_code(30);
constexpr uint32_t PPM_IOCTL_ENABLE_TP = ppm_ioctl_code(31);                 // tracepoint id, 0..8
constexpr uint32_t PPM_IOCTL_DISABLE_TP = ppm_ioctl_code(32);
constexpr uint32_t PPM_IOCTL_ENABLE_SKIP_FAILED = ppm_ioctl_code(33);
constexpr uint32_t PPM_IOCTL_DISABLE_SKIP_FAILED = ppm_ioctl_code(34);
// Extensions, off at every open; argument 1 turns on, 0 off (-EINVAL for
// anything else). docs/capture-format.md describes the records.
// Calls the catalogue records with the generic exit are recorded as
// syscall_raw exits (number, six raw arguments, return value) instead.
constexpr uint32_t PPM_IOCTL_SET_SYSCALL_RESULTS = ppm_ioctl_code(64);
// Every selected call also records a syscall_raw enter (number, six raw
// arguments) at sys_enter, before the catalogue's enter event if it has one.
constexpr uint32_t PPM_IOCTL_SET_SYSCALL_ENTERS = ppm_ioctl_code(65);
// Opt-in, off at every open: 1 leaves the calling consumer's own thread
// group (the opener's process) out of its system-call, page-fault and
// signal records; 0 records it again; any other value: -EINVAL.
constexpr uint32_t PPM_IOCTL_SET_OWN_THREADS_LEFT_OUT = ppm_ioctl_code(66);
// Opt-in, off at every open: poll on each device reports it readable (and
// wakes the poller) once its ring holds at least this many bytes, 1 up to
// the ring size less one; 0 turns it off (poll never sleeps, as before);
// a larger value: -EINVAL. -ENOMEM when the wake-ups cannot be set up.
constexpr uint32_t PPM_IOCTL_SET_WAKE_WATERMARK = ppm_ioctl_code(67);

// Answered without a consumer.
constexpr uint32_t PPM_IOCTL_GET_PROCLIST = ppm_ioctl_code(16);          // address of a ppm_proclist_info
constexpr uint32_t PPM_IOCTL_GET_TRACEPOINT_HITS = ppm_ioctl_code(20);   // address of u64[possible CPUs]
constexpr uint32_t PPM_IOCTL_GET_VERSION_STRING = ppm_ioctl_code(21);    // address of >= 14 bytes
constexpr uint32_t PPM_IOCTL_GET_API_VERSION = ppm_ioctl_code(24);       // address of a u64
constexpr uint32_t PPM_IOCTL_GET_SCHEMA_VERSION = ppm_ioctl_code(25);    // address of a u64

static_assert(PPM_IOCTL_DISABLE_DROPPING_MODE == 0x7302);
static_assert(PPM_IOCTL_SET_SNAPLEN == 0x7304);
static_assert(PPM_IOCTL_GET_NAMESPACE_TID == 0x730a);
static_assert(PPM_IOCTL_GET_CALLER_PID == 0x730d);
static_assert(PPM_IOCTL_GET_PROCLIST == 0x7310);
static_assert(PPM_IOCTL_GET_TRACEPOINT_HITS == 0x7314);
static_assert(PPM_IOCTL_GET_VERSION_STRING == 0x7315);
static_assert(PPM_IOCTL_SET_FULLCAPTURE_PORT_RANGE == 0x7316);
static_assert(PPM_IOCTL_SET_STATSD_PORT == 0x7317);
static_assert(PPM_IOCTL_GET_API_VERSION == 0x7318);
static_assert(PPM_IOCTL_GET_SCHEMA_VERSION == 0x7319);
static_assert(PPM_IOCTL_ENABLE_SYSCALL == 0x731d);
static_assert(PPM_IOCTL_ENABLE_TP == 0x731f);
static_assert(PPM_IOCTL_DISABLE_TP == 0x7320);
static_assert(PPM_IOCTL_DISABLE_SKIP_FAILED == 0x7322);
static_assert(PPM_IOCTL_SET_SYSCALL_RESULTS == 0x7340);
static_assert(PPM_IOCTL_SET_SYSCALL_ENTERS == 0x7341);
static_assert(PPM_IOCTL_SET_OWN_THREADS_LEFT_OUT == 0x7342);
static_assert(PPM_IOCTL_SET_WAKE_WATERMARK == 0x7343);

// Largest snapshot length, sampling ratio, system-call number and
// tracepoint id the commands accept.
constexpr uint32_t PPM_MAX_SNAPLEN = 65000;
constexpr uint32_t PPM_MAX_SAMPLING_RATIO = 128; // and a power of two
constexpr uint32_t PPM_MAX_SYSCALL_NR = 511;
constexpr uint32_t PPM_MAX_TP_ID = 8;

// PPM_IOCTL_GET_PROCLIST block at the argument address, little-endian:
// this header, then max_entries entries.
struct ppm_proclist_info {
	uint64_t n_entries;   // out: threads in the system
	uint64_t max_entries; // in: capacity of the entry array; written back unchanged
};

struct ppm_proc_info {
	uint64_t pid;   // thread id, sign-extended
	uint64_t utime; // user CPU time, clock ticks (100 per second)
	uint64_t stime; // system CPU time, clock ticks
};

constexpr uint64_t PPM_PROCLIST_MAX_ENTRIES = 1000000;
constexpr uint64_t PPM_CLOCK_TICKS_PER_SEC = 100;

static_assert(sizeof(ppm_proclist_info) == 16);
static_assert(offsetof(ppm_proclist_info, n_entries) == 0);
static_assert(offsetof(ppm_proclist_info, max_entries) == 8);
static_assert(sizeof(ppm_proc_info) == 24);
static_assert(offsetof(ppm_proc_info, pid) == 0);
static_assert(offsetof(ppm_proc_info, utime) == 8);
static_assert(offsetof(ppm_proc_info, stime) == 16);

} // namespace ovrel
