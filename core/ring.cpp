/*
 * Builds, resets and frees the per-CPU rings a consumer's events are recorded into, and limits how
 * many error lines a ring may log. Setup first puts the record of each possible CPU into a known
 * empty state, then allocates memory for the online ones. A new ring is reset, then left closed to
 * recordings until it is opened. Teardown walks the possible CPUs again, relying on null pointers
 * to tell what exists.
 */
#include "core/ring.h"

#include "core/consumer.h"

namespace ovrel {

// Needs `info` to be allocated. It leaves `busy`, `keep_out` and the log fields alone, so shutting
// recordings out during a reset is up to the caller.
void reset_ring_buffer(ring_buffer *ring)
{
	ring->open = false;
	ring_info *info = ring->info;
	ring->head = 0;
	atomic_store_relaxed(&info->head, uint32_t(0));
	atomic_store_relaxed(&info->tail, uint32_t(0));
	info->ev = 0;
	info->dr_buf = 0;
	info->dr_buf_clone_fork_x = 0;
	info->dr_buf_execve_x = 0;
	info->dr_buf_connect_e = 0;
	info->dr_buf_connect_x = 0;
	info->dr_buf_open_e = 0;
	info->dr_buf_open_x = 0;
	info->dr_buf_dir_file_x = 0;
	info->dr_buf_other_x = 0;
	info->dr_buf_close_exit = 0;
	info->dr_buf_proc_exit = 0;
	info->dr_pf = 0;
	info->pr = 0;
	info->cs = 0;
	ring->record_count = 0;
	ring->last_stats_time = kp_ktime_get_real_ns();
}

bool ring_log_allowed(ring_buffer *ring, uint64_t now)
{
	// At 12 s, `now` is 12000000000 and the window is 2; at 15 s it becomes 3 and the line count
	// restarts.
	uint16_t window = uint16_t(now / 5000000000ull);
	if (window != ring->log_window) {
		ring->log_window = window;
		ring->log_lines = 0;
	}
	// The suppressed count survives a window change. With 13 lines in one window, 10 pass and 3
	// are counted; the first line of a later window reports the 3 and clears them.
	if (ring->log_lines >= RING_LOG_BURST) {
		ring->log_suppressed++;
		return false;
	}
	ring->log_lines++;
	if (ring->log_suppressed) {
		kp_printk_deferred(KP_LOG_ERR, "ovrel: %u error lines of a ring suppressed\n", ring->log_suppressed);
		ring->log_suppressed = 0;
	}
	return true;
}

void free_ring_buffer(ring_buffer *ring)
{
	if (ring->info) {
		kp_vfree(ring->info);
		ring->info = nullptr;
	}
	if (ring->data) {
		kp_vfree(ring->data);
		ring->data = nullptr;
	}
	if (ring->str_storage) {
		kp_free_page(ring->str_storage);
		ring->str_storage = nullptr;
	}
	// The waker is reached through `wake`, so it goes first.
	if (ring->wake) {
		kp_waker_free(ring->wake->waker);
		kp_kfree(ring->wake);
		ring->wake = nullptr;
	}
}

// Allocates the three areas of one ring. On failure the caller frees
// whatever was allocated.
static bool init_ring_buffer(ring_buffer *ring, uint64_t dim)
{
	ring->str_storage = static_cast<uint8_t *>(kp_get_zeroed_page());
	if (!ring->str_storage) {
		kp_printk(KP_LOG_ERR, "ovrel: Error allocating the string storage\n");
		return false;
	}
	ring->data = static_cast<uint8_t *>(kp_vmalloc(dim + RING_SPILL_BYTES));
	if (!ring->data) {
		kp_printk(KP_LOG_ERR, "ovrel: Error allocating ring memory\n");
		return false;
	}
	zero_bytes(ring->data, dim + RING_SPILL_BYTES);
	// The header gets a page of its own, zeroed whole: the reader maps the
	// page, so nothing but ring_info and zeros may be in it.
	ring->info = static_cast<ring_info *>(kp_vmalloc(PAGE_SIZE));
	if (!ring->info) {
		kp_printk(KP_LOG_ERR, "ovrel: Error allocating ring memory\n");
		return false;
	}
	zero_bytes(ring->info, PAGE_SIZE);
	// Writes through `info`, hence only after the header page exists.
	reset_ring_buffer(ring);
	kp_printk(KP_LOG_INFO, "ovrel: CPU buffer initialized, size=%lu\n", (unsigned long)dim);
	atomic_store_relaxed(&ring->busy, int32_t(0));
	atomic_store_relaxed(&ring->keep_out, true); // closed until its first open
	// Set last, so a ring that failed half-way is never marked allocated.
	ring->allocated = true;
	return true;
}

int init_consumer_rings(capture_consumer *consumer)
{
	unsigned int ncpus = kp_nr_cpu_ids();
	for (unsigned int cpu = 0; cpu < ncpus; cpu++) {
		if (!kp_cpu_possible(cpu))
			continue;
		ring_buffer *ring = static_cast<ring_buffer *>(kp_per_cpu_ptr(consumer->rings, cpu));
		if (consumer->cpu_rings)
			consumer->cpu_rings[cpu] = ring;
		// Possible CPUs that are offline get this state too, so free_consumer_rings can visit them
		// without meeting stray pointers.
		ring->allocated = false;
		ring->info = nullptr;
		ring->data = nullptr;
		ring->str_storage = nullptr;
		ring->wake = nullptr;
	}
	for (unsigned int cpu = 0; cpu < ncpus; cpu++) {
		if (!kp_cpu_online(cpu))
			continue;
		kp_printk(KP_LOG_INFO, "ovrel: initializing ring buffer for CPU %u\n", cpu);
		ring_buffer *ring = consumer_ring(consumer, cpu);
		if (!init_ring_buffer(ring, consumer->buffer_bytes_dim)) {
			// Frees only this CPU's partial ring; those set up earlier in the loop stay allocated
			// until free_consumer_rings.
			free_ring_buffer(ring);
			kp_printk(KP_LOG_ERR, "ovrel: can't initialize the ring buffer for CPU %u\n", cpu);
			return -KP_ENOMEM;
		}
	}
	return 0;
}

void free_consumer_rings(capture_consumer *consumer)
{
	if (!consumer->rings)
		return;
	unsigned int ncpus = kp_nr_cpu_ids();
	for (unsigned int cpu = 0; cpu < ncpus; cpu++) {
		if (!kp_cpu_possible(cpu))
			continue;
		ring_buffer *ring = consumer_ring(consumer, cpu);
		free_ring_buffer(ring);
		ring->allocated = false;
	}
}

} // namespace ovrel
