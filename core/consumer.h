// Module parameters and the per-consumer record.
#pragma once

#include "core/list.h"
#include "core/ring.h"
#include "core/util.h"
#include "ovrel/wire.h"
#include "platform/kernel.h"

namespace ovrel {

// Module parameters.
extern bool verbose;
extern unsigned int max_consumers;
extern unsigned long g_buffer_bytes_dim;

constexpr unsigned long DEFAULT_BUFFER_BYTES_DIM = 8388608;
constexpr uint32_t DEFAULT_SNAPLEN = 80;
constexpr uint16_t DEFAULT_STATSD_PORT = 8125;

// The largest ring the recording path can address: head, tail, free space
// and the room of a record (up to dim + 8191) are 32-bit quantities, so
// dim + 8192 must stay below 2^32, and the largest power of two that does
// is 2^31. The reader's double mapping of such a ring spans 4 GiB.
constexpr unsigned long MAX_BUFFER_BYTES_DIM = 1ul << 31;
static_assert(MAX_BUFFER_BYTES_DIM + RING_SPILL_BYTES <= 0xffffffffull, "ring offsets are 32-bit");

struct capture_consumer;

// A zeroed consumer record with room after it for the ring table of every
// CPU id (cpu_rings points there); null when out of memory. Freed with
// kp_kfree.
capture_consumer *alloc_consumer_record();

// Setter of g_buffer_bytes_dim: accepts powers of two above 8192 that are
// multiples of the page size, up to MAX_BUFFER_BYTES_DIM. Returns 0 or
// -EINVAL (previous value kept).
extern "C" int set_g_buffer_bytes_dim(const char *val, const struct kp_param *kp);

struct capture_consumer {
	uint32_t index;
	kp_task *owner;
	kp_percpu *rings; // ring_buffer per possible CPU
	// The ring of each CPU id, looked up once when the rings are set up
	// rather than per record; stored right after the record (see
	// alloc_consumer_record). Null: the rings are found through `rings`.
	ring_buffer **cpu_rings;
	uint32_t snaplen;
	uint32_t sampling_ratio;
	bool lookahead_snaplen;
	uint32_t keep_window_ns;
	uint32_t in_drop_window;
	bool skip_failed_calls;
	// The four fields that send a recording off its common path, side by
	// side so that one test of two words finds them all at rest
	// (consumer_at_rest). `at_rest_pad` is never written: it stays 0.
	alignas(8) uint32_t pending_drop_enter;
	uint32_t pending_drop_exit;
	uint32_t dropping_mode;
	int16_t pending_hotplug_cpu;
	uint16_t at_rest_pad;
	list_node node;
	uint16_t fullcapture_port_range_start;
	uint16_t fullcapture_port_range_end;
	uint16_t statsd_port;
	uint64_t buffer_bytes_dim;
	atomic_bitmap<SYSCALL_TABLE_SIZE> syscall_mask;
	uint32_t tp_set;
	// Set for good once tp_set has been non-empty: from then on a
	// recording may be under way in any of the consumer's rings.
	bool tracepoints_selected_once;
	// Extensions asked for (PPM_IOCTL_SET_SYSCALL_RESULTS, _ENTERS).
	bool syscall_results;
	bool syscall_enters;
	// Opt-in (PPM_IOCTL_SET_OWN_THREADS_LEFT_OUT): the thread group
	// (initial namespace) whose system calls, page faults and signal
	// deliveries this consumer does not record; 0: none left out.
	int32_t left_out_tgid;
	// Opt-in (PPM_IOCTL_SET_WAKE_WATERMARK): bytes a ring holds when its
	// poll reports it readable and wakes the reader; 0: poll reports
	// KP_POLL_DEFAULT and never sleeps.
	uint32_t wake_watermark;
};

// No drop marker pending, dropping mode off, no CPU without a ring seen:
// none of the recording steps that insert, sample or replace records
// applies. The four fields are read as two words (plain reads, as the
// recording path reads each of them).
inline bool consumer_at_rest(const capture_consumer *consumer)
{
	constexpr size_t first = offsetof(capture_consumer, pending_drop_enter);
	static_assert(offsetof(capture_consumer, pending_drop_exit) == first + 4 &&
		      offsetof(capture_consumer, dropping_mode) == first + 8 &&
		      offsetof(capture_consumer, pending_hotplug_cpu) == first + 12 &&
		      offsetof(capture_consumer, at_rest_pad) == first + 14, "the four fields lie in two words");
	// Little-endian: pending_hotplug_cpu is bytes 4 and 5 of the second word.
	constexpr uint64_t at_rest_second = uint64_t(uint16_t(-1)) << 32;
	const uint8_t *base = reinterpret_cast<const uint8_t *>(consumer) + first;
	uint64_t drop_markers = load_unaligned<uint64_t>(base);
	uint64_t mode_and_hotplug = load_unaligned<uint64_t>(base + 8);
	return (drop_markers | (mode_and_hotplug ^ at_rest_second)) == 0;
}

// The ring of CPU `cpu`: from the table when the consumer has one, else
// through the per-CPU allocation.
inline ring_buffer *consumer_ring(capture_consumer *consumer, unsigned int cpu)
{
	if (consumer->cpu_rings)
		return consumer->cpu_rings[cpu];
	return static_cast<ring_buffer *>(kp_per_cpu_ptr(consumer->rings, cpu));
}

extern list_node g_consumer_list;
extern kp_mutex *g_consumer_mutex;

// The system calls that some listed consumer selects. The system-call
// probes skip every other call before they read the clock or walk the
// consumers, since no recording could get past its consumer's mask. It may
// hold more than the union of the masks (a bit set by select_syscall stays
// until the next refresh), never less: a spare bit costs one pass that
// records nothing, a missing one would lose records.
extern atomic_bitmap<SYSCALL_TABLE_SIZE> g_selected_syscalls;

// Some listed consumer may want enter records of every call (syscall_enters):
// the enter probe then looks at every call, not only the few whose enter the
// catalogue records. Kept with g_selected_syscalls, under the same rules.
extern uint32_t g_syscall_enters_wanted;

// Sets `nr` in the consumer's mask and in g_selected_syscalls.
void select_syscall(capture_consumer *consumer, uint64_t nr);

// Recomputes g_selected_syscalls as the union of the listed consumers'
// masks, and g_syscall_enters_wanted. Called under g_consumer_mutex after masks are cleared or a
// consumer leaves the list, so that no two refreshes race.
void refresh_selected_syscalls();

// Sets the wake-up watermark of the consumer and of every ring, giving each
// allocated ring its wake-up first (process context, under
// g_consumer_mutex). Turning it off wakes every poller, whose poll then
// reports the default mask. 0, -EINVAL (not below the ring size) or
// -ENOMEM.
long set_wake_watermark(capture_consumer *consumer, unsigned long bytes);

// The settings that go back to their defaults at every device open.
void reset_consumer_settings(capture_consumer *consumer);

// Consumer whose owner is `key`, walked under RCU; null when none.
capture_consumer *find_consumer(const kp_task *key);

} // namespace ovrel

namespace ovrel {

// Allocates a consumer for `owner` with its per-CPU rings set up for the
// CPUs online now, holding a reference on `owner` (the lookup key must not
// be reused by another task while the consumer lives). Not yet in
// g_consumer_list. Returns 0 or -ENOMEM.
int create_consumer(kp_task *owner, capture_consumer **out);

// Frees a consumer's rings and record and drops its reference on the
// owner. The caller has unlinked it and waited for a grace period.
void destroy_consumer(capture_consumer *consumer);

} // namespace ovrel
