// Wire contract between the kernel side and user-space readers: the shared
// ring header page and the fixed record header. Little-endian, no padding.
// Included by the freestanding core, so only the compiler's own headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace ovrel {

// Shared header page of one ring. The kernel writes everything except
// `tail`, which belongs to the reader. `head` is stored with release order
// once a record is complete; a reader loads it with acquire order.
struct ring_info {
	uint32_t head;
	uint32_t tail;
	uint64_t ev;
	uint64_t dr_buf;
	uint64_t dr_buf_clone_fork_x;
	uint64_t dr_buf_execve_x;
	uint64_t dr_buf_connect_e;
	uint64_t dr_buf_connect_x;
	uint64_t dr_buf_open_e;
	uint64_t dr_buf_open_x;
	uint64_t dr_buf_dir_file_x;
	uint64_t dr_buf_other_x;
	uint64_t dr_buf_close_exit;
	uint64_t dr_buf_proc_exit;
	uint64_t dr_pf;
	uint64_t pr;
	uint64_t cs;
};

static_assert(sizeof(ring_info) == 128);
static_assert(offsetof(ring_info, head) == 0);
static_assert(offsetof(ring_info, tail) == 4);
static_assert(offsetof(ring_info, ev) == 8);
static_assert(offsetof(ring_info, dr_buf) == 16);
static_assert(offsetof(ring_info, dr_buf_clone_fork_x) == 24);
static_assert(offsetof(ring_info, dr_buf_execve_x) == 32);
static_assert(offsetof(ring_info, dr_buf_connect_e) == 40);
static_assert(offsetof(ring_info, dr_buf_connect_x) == 48);
static_assert(offsetof(ring_info, dr_buf_open_e) == 56);
static_assert(offsetof(ring_info, dr_buf_open_x) == 64);
static_assert(offsetof(ring_info, dr_buf_dir_file_x) == 72);
static_assert(offsetof(ring_info, dr_buf_other_x) == 80);
static_assert(offsetof(ring_info, dr_buf_close_exit) == 88);
static_assert(offsetof(ring_info, dr_buf_proc_exit) == 96);
static_assert(offsetof(ring_info, dr_pf) == 104);
static_assert(offsetof(ring_info, pr) == 112);
static_assert(offsetof(ring_info, cs) == 120);

// Number of statistics counters after head/tail, in ring_info order.
constexpr unsigned RING_COUNTERS = 15;

// First 26 bytes of every record. Followed by `nparams` u16 length slots,
// then the parameters' bytes, with no alignment anywhere.
struct __attribute__((packed)) event_header {
	uint64_t timestamp; // wall clock, ns since the epoch
	uint64_t tid;       // thread id, sign-extended from 32 bits
	uint32_t length;    // whole record, header included
	uint16_t type;      // event code
	uint32_t nparams;
};

static_assert(sizeof(event_header) == 26);
static_assert(offsetof(event_header, timestamp) == 0);
static_assert(offsetof(event_header, tid) == 8);
static_assert(offsetof(event_header, length) == 16);
static_assert(offsetof(event_header, type) == 20);
static_assert(offsetof(event_header, nparams) == 22);

constexpr uint32_t EVENT_HEADER_SIZE = sizeof(event_header);

// Bytes after the ring proper that only the kernel writes: a record that
// starts near the end runs on into them and is then copied to the start.
constexpr uint32_t RING_SPILL_BYTES = 8192;

// Event codes and native system-call numbers.
constexpr uint32_t EVENT_COUNT = 454;
constexpr uint32_t SYSCALL_TABLE_SIZE = 512;
constexpr uint32_t MAX_EVENT_PARAMS = 32;

// Tracepoint ids (bit positions of a consumer's tracepoint set).
enum tp_id : uint32_t {
	TP_ID_SYS_ENTER = 0,
	TP_ID_SYS_EXIT = 1,
	TP_ID_SCHED_PROCESS_EXIT = 2,
	TP_ID_SCHED_SWITCH = 3,
	TP_ID_PAGE_FAULT_USER = 4,
	TP_ID_PAGE_FAULT_KERNEL = 5,
	TP_ID_SIGNAL_DELIVER = 6,
	TP_ID_SCHED_PROCESS_FORK = 7,
	TP_ID_SCHED_PROCESS_EXEC = 8,
	TP_ID_INTERNAL = 9,
};

constexpr uint32_t TP_ID_COUNT = 9; // real tracepoints, ids 0..8

} // namespace ovrel
