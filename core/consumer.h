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
	int16_t pending_hotplug_cpu;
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
	uint32_t dropping_mode;
	bool skip_failed_calls;
	uint32_t pending_drop_enter;
	uint32_t pending_drop_exit;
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
};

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
