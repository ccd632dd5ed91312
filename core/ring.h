// Per-CPU rings of a consumer.
//
//   info (one page, shared, reader writes only `tail`)
//   +-----------+------+------------------------------------+
//   | head tail | 15 counters (ev, dr_buf, ..., pr, cs)     | rest of the page zeroed
//   +-----------+------+------------------------------------+
//
//   data (dim + 8192 bytes; the reader maps the first dim bytes twice)
//   +--------------------------------------------+-----------------+
//   | ring proper: records from tail up to head  | spill zone 8192 |
//   +--------------------------------------------+-----------------+
//
// One writer per ring (the ring's CPU, guarded by `busy`). A record that
// starts near the end may run into the spill zone; on completion the
// spilled bytes are copied to the start of the ring, where the reader's
// second mapping shows them right after the end.
#pragma once

#include "core/util.h"
#include "ovrel/wire.h"
#include "platform/kernel.h"

namespace ovrel {

// The wake-up of a reader polling one ring (PPM_IOCTL_SET_WAKE_WATERMARK):
// set up by the command, freed with the ring.
struct ring_wake {
	kp_waker *waker;
	// Bytes held in the ring from which the reader is woken; 0: none.
	uint32_t watermark; // atomic
	// A wake-up was asked for since the reader last polled (atomic).
	uint32_t pending;
};

// One cache line: a recording reads and writes most of these fields, and
// the per-CPU allocator would otherwise only align the record to 8 bytes.
struct alignas(64) ring_buffer {
	bool allocated;
	bool open;
	// Set while the ring is closed (from its set-up to its open, and from
	// each release on) and while an open resets it: recordings keep out of
	// it, so a closed ring is neither written nor counted.
	bool keep_out; // atomic
	// Ring record of a CPU without a ring: its hot-plug notice is on its
	// way (set once, by the first event it saw).
	bool hotplug_announced; // atomic
	// Where the next record starts. The header page's `head` is only the
	// published copy of this: the reader can write that page, so the
	// kernel never takes a write position from it.
	uint32_t head;
	ring_info *info;
	uint8_t *data;
	uint64_t last_stats_time;
	uint32_t record_count;
	int32_t busy; // atomic
	// The error-line limit of the ring's writer (ring_log_allowed): lines
	// let through in the current 5-second window, the window's number
	// (modulo 2^16: only compared for a change), lines held back since the
	// last one let through.
	uint8_t log_lines;
	uint16_t log_window;
	uint32_t log_suppressed;
	uint8_t *str_storage;
	// Null until the consumer asks to be woken (published with release).
	ring_wake *wake;
};

static_assert(sizeof(ring_buffer) == 64, "a ring's record is one cache line");

// At most RING_LOG_BURST error lines of one ring's recordings in every
// 5-second window of `now` (ns): a filler that goes wrong on every call
// must not flood the kernel log. Only the ring's writer calls this (inside
// its busy guard), so the fields need no atomics. The first line let
// through after some were held back is preceded by their number.
constexpr uint8_t RING_LOG_BURST = 10;
bool ring_log_allowed(ring_buffer *ring, uint64_t now);

struct capture_consumer;

// Clears `open`, head, tail, all counters and `record_count`; stamps
// `last_stats_time`. The data bytes are left as they are.
void reset_ring_buffer(ring_buffer *ring);

// Releases whatever of info, data and str_storage exists. Idempotent.
void free_ring_buffer(ring_buffer *ring);

// Sets up the rings of every CPU online now; the others stay unallocated.
// Returns 0 or -ENOMEM (with the failing CPU's ring already freed).
int init_consumer_rings(capture_consumer *consumer);

// Frees the rings of every possible CPU.
void free_consumer_rings(capture_consumer *consumer);


// Free bytes between head and tail; one byte always stays unused.
constexpr uint32_t ring_free_space(uint32_t head, uint32_t tail, uint32_t dim)
{
	return tail > head ? tail - head - 1 : dim + tail - head - 1;
}

// Bytes after the 26-byte header that a record started at `head` may
// fill: never past the end of the spill zone.
constexpr uint32_t ring_record_room(uint32_t free, uint32_t head, uint32_t dim)
{
	return min_of<uint32_t>(free, dim - head + RING_SPILL_BYTES - 1) - EVENT_HEADER_SIZE;
}

// Bytes between `tail` and `head` of a ring of `dim` bytes. The tail is the
// reader's to write: one out of bounds gives some count below 2 * dim, which
// only decides whether a wake-up is asked for.
constexpr uint32_t ring_used_bytes(uint32_t head, uint32_t tail, uint32_t dim)
{
	return head >= tail ? head - tail : dim - tail + head;
}

// After a record is published at `head`: once the ring holds the reader's
// watermark, asks once for the reader to be woken. `pending` is swapped
// here and in ppm_poll (full barriers both): either this swap comes after
// the poll's clear and finds it, and wakes the reader, or it comes before,
// and the poll's swap, which reads what this one wrote, sees the head
// stored before it.
inline void ring_wake_reader(ring_buffer *ring, uint32_t head, uint32_t dim)
{
	ring_wake *w = atomic_load_acquire(&ring->wake);
	uint32_t watermark = atomic_load_relaxed(&w->watermark);
	if (!watermark || ring_used_bytes(head, atomic_load_relaxed(&ring->info->tail), dim) < watermark)
		return;
	if (atomic_exchange(&w->pending, uint32_t(1)) == 0)
		kp_waker_kick(w->waker);
}

// Publishes a complete record of `length` bytes written at offset `start`
// (the head the recording read before writing): copies its spilled part
// to the start of the ring, then stores the new head with release order.
// The head is taken from `start`, never read again: a reset of the ring
// by an open on another CPU while the record was written must not make
// the published head point anywhere but past this record's bytes.
inline void ring_complete_record(ring_buffer *ring, uint32_t dim, uint32_t start, uint32_t length)
{
	uint32_t next = start + length;
	if (next >= dim) {
		// The part past the ring proper lies in the spill zone; the
		// reader's second mapping of the ring must show it at offset 0.
		if (next > dim)
			copy_bytes(ring->data, ring->data + dim, next - dim);
		next -= dim;
	}
	// Release: every byte of the record, `length` included, is in place
	// before the reader can see the new head (pairs with the reader's
	// acquire load of head).
	ring->head = next;
	atomic_store_release(&ring->info->head, next);
	ring->record_count++;
	if (atomic_load_relaxed(&ring->wake))
		ring_wake_reader(ring, next, dim);
}

} // namespace ovrel
