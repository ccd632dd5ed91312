#include "core/devices.h"

#include "core/tracepoints.h"

namespace ovrel {
namespace {

// Consumers in g_consumer_list, and the indexes they hold. Called with
// g_consumer_mutex held, so the list cannot change meanwhile.
uint32_t count_consumers(uint32_t *used_indexes)
{
	uint32_t n = 0, used = 0;
	for (list_node *p = list_next_rcu(&g_consumer_list); p != &g_consumer_list; p = list_next_rcu(p)) {
		used |= uint32_t(1) << ovrel_container_of(p, capture_consumer, node)->index;
		n++;
	}
	*used_indexes = used;
	return n;
}

uint32_t lowest_clear_bit(uint32_t mask)
{
	uint32_t i = 0;
	while (i < MAX_CONSUMER_INDEXES && (mask >> i) & 1)
		i++;
	return i;
}

// Creates the consumer of `key`, its rings set up for the CPUs online now,
// and publishes it at the head of g_consumer_list.
int create_listed_consumer(kp_task *key, capture_consumer **out)
{
	uint32_t used = 0;
	uint32_t n = count_consumers(&used);
	if (n >= max_consumers || n >= MAX_CONSUMER_INDEXES) {
		kp_printk(KP_LOG_ERR, "ovrel: maximum number of consumers reached\n");
		return -KP_EBUSY;
	}

	kp_printk(KP_LOG_INFO, "ovrel: adding new consumer %p\n", key);
	capture_consumer *c = alloc_consumer_record();
	if (!c) {
		kp_printk(KP_LOG_ERR, "ovrel: can't allocate consumer\n");
		return -KP_ENOMEM;
	}
	c->index = lowest_clear_bit(used);
	// The consumer is found by its opener's task address: a reference on
	// the task keeps that address from naming another task while the
	// consumer lives, even after the opener has exited. destroy_consumer
	// drops it.
	kp_task_get(key);
	c->owner = key;
	c->tp_set = 0;
	// The parameter may be written through sysfs at any time.
	c->buffer_bytes_dim = atomic_load_relaxed(&g_buffer_bytes_dim);
	c->pending_hotplug_cpu = -1;

	c->rings = kp_alloc_percpu(sizeof(ring_buffer), alignof(ring_buffer));
	if (!c->rings) {
		kp_printk(KP_LOG_ERR, "ovrel: can't allocate the ring buffer array\n");
		kp_task_put(key);
		kp_kfree(c);
		return -KP_ENOMEM;
	}
	if (init_consumer_rings(c) != 0) {
		check_remove_consumer(c, false);
		return -KP_ENOMEM;
	}
	// Probes see the consumer as soon as it is linked: every field they
	// read is set before the insertion publishes it.
	reset_consumer_settings(c);
	list_add_tail_rcu(&c->node, list_next_rcu(&g_consumer_list)); // right after the head
	*out = c;
	return 0;
}

int open_ring(capture_consumer *consumer, unsigned int ring_no, kp_task *key)
{
	if (ring_no >= kp_nr_cpu_ids() || !kp_cpu_possible(ring_no))
		return -KP_ENODEV;
	ring_buffer *ring = consumer_ring(consumer, ring_no);
	if (!ring->allocated || !ring->data)
		return -KP_ENODEV;
	if (ring->open) {
		kp_printk(KP_LOG_ERR,
			  "ovrel: invalid operation: attempting to open device %d multiple times for consumer %p\n",
			  (int)ring_no, key);
		return -KP_EBUSY;
	}
	if (verbose)
		kp_printk(KP_LOG_INFO, "ovrel: opening ring %d, consumer %p\n", (int)ring_no, key);
	// A closed ring keeps recordings out, but one that began before its
	// release may still be writing into it on its CPU. Keep new ones out
	// and wait for those under way (probes run inside RCU read sections),
	// so that none straddles the reset: one would publish its head into
	// the fresh ring, over bytes that no record of the fresh ring framed. A
	// consumer that never selected a tracepoint has recorded nothing and
	// pays nothing.
	const bool recordings_possible = consumer->tracepoints_selected_once;
	if (recordings_possible) {
		atomic_store_relaxed(&ring->keep_out, true);
		kp_synchronize_rcu();
	}
	// Every open starts the consumer's settings afresh, including those
	// made after an earlier device was opened.
	reset_consumer_settings(consumer);
	reset_ring_buffer(ring);
	ring->open = true;
	atomic_store_release(&ring->keep_out, false); // pairs with the acquire in record_event_consumer
	return 0;
}

} // namespace

void check_remove_consumer(capture_consumer *consumer, bool in_list)
{
	unsigned int ncpus = kp_nr_cpu_ids();
	for (unsigned int cpu = 0; cpu < ncpus; cpu++)
		if (kp_cpu_possible(cpu) && consumer_ring(consumer, cpu)->open)
			return;

	kp_printk(KP_LOG_INFO, "ovrel: deallocating consumer %p\n", consumer->owner);
	set_consumer_tracepoints(consumer, 0);
	if (in_list) {
		list_del_rcu(&consumer->node);
		refresh_selected_syscalls();
		// No probe may still stand on the consumer when it is freed.
		kp_synchronize_rcu();
	}
	destroy_consumer(consumer);
}

} // namespace ovrel

using namespace ovrel;

extern "C" int ppm_open(struct kp_inode *inode, struct kp_devfile *filp)
{
	kp_task *key = kp_current();
	kp_devfile_set_private(filp, key);
	unsigned int ring_no = kp_inode_minor(inode);

	kp_mutex_lock(g_consumer_mutex);
	bool created = false;
	capture_consumer *consumer = find_consumer(key);
	if (consumer) {
		if (verbose)
			kp_printk(KP_LOG_INFO, "ovrel: found already existent consumer %p\n", key);
	} else {
		int err = create_listed_consumer(key, &consumer);
		if (err) {
			kp_mutex_unlock(g_consumer_mutex);
			return err;
		}
		created = true;
	}

	int err = open_ring(consumer, ring_no, key);
	// A consumer this open created and this open failed to use has no open
	// ring, so no release would ever remove it: it would hold one of the
	// max_consumers places for good. Destroy it now; a consumer that
	// existed before the open stays as it was.
	if (err && created)
		check_remove_consumer(consumer, true);
	kp_mutex_unlock(g_consumer_mutex);
	return err;
}

extern "C" int ppm_release(struct kp_inode *inode, struct kp_devfile *filp)
{
	kp_task *key = static_cast<kp_task *>(kp_devfile_private(filp));
	unsigned int ring_no = kp_inode_minor(inode);

	kp_mutex_lock(g_consumer_mutex);
	capture_consumer *consumer = find_consumer(key);
	if (!consumer) {
		kp_printk(KP_LOG_ERR, "ovrel: release: unknown consumer %p\n", key);
		kp_mutex_unlock(g_consumer_mutex);
		return -KP_EBUSY;
	}
	ring_buffer *ring = nullptr;
	if (ring_no < kp_nr_cpu_ids() && kp_cpu_possible(ring_no))
		ring = consumer_ring(consumer, ring_no);
	if (!ring || !ring->open) {
		kp_printk(KP_LOG_ERR, "ovrel: attempting to close unopened device %d for consumer %p\n", (int)ring_no,
			  key);
		kp_mutex_unlock(g_consumer_mutex);
		return -KP_EBUSY;
	}
	if (verbose) {
		const ring_info *i = ring->info;
		auto c = [](const uint64_t *p) { return (unsigned long long)atomic_load_relaxed(p); };
		kp_printk(KP_LOG_INFO,
			  "ovrel: closing ring %d, consumer:%p evt:%llu, dr_buf:%llu, dr_buf_clone_fork_x:%llu, "
			  "dr_buf_execve_x:%llu, dr_buf_connect_e:%llu, dr_buf_connect_x:%llu, dr_buf_open_e:%llu, "
			  "dr_buf_open_x:%llu, dr_buf_dir_file_x:%llu, dr_buf_other_x:%llu, dr_buf_close_exit:%llu, "
			  "dr_buf_proc_exit:%llu, dr_pf:%llu, pr:%llu, cs:%llu\n",
			  (int)ring_no, key, c(&i->ev), c(&i->dr_buf), c(&i->dr_buf_clone_fork_x),
			  c(&i->dr_buf_execve_x), c(&i->dr_buf_connect_e), c(&i->dr_buf_connect_x), c(&i->dr_buf_open_e),
			  c(&i->dr_buf_open_x), c(&i->dr_buf_dir_file_x), c(&i->dr_buf_other_x),
			  c(&i->dr_buf_close_exit), c(&i->dr_buf_proc_exit), c(&i->dr_pf), c(&i->pr), c(&i->cs));
	}
	// From here on the ring is not recorded into; the next open waits
	// for recordings that began before this store.
	atomic_store_relaxed(&ring->keep_out, true);
	ring->open = false;
	check_remove_consumer(consumer, true);
	kp_mutex_unlock(g_consumer_mutex);
	return 0;
}

extern "C" unsigned int ppm_poll(struct kp_devfile *filp, struct kp_poll_table *pt)
{
	kp_task *key = static_cast<kp_task *>(kp_devfile_private(filp));
	unsigned int ring_no = kp_devfile_minor(filp);
	unsigned int mask = KP_POLL_DEFAULT;

	kp_mutex_lock(g_consumer_mutex);
	capture_consumer *consumer = find_consumer(key);
	if (consumer && consumer->wake_watermark && ring_no < kp_nr_cpu_ids() && kp_cpu_possible(ring_no)) {
		ring_buffer *ring = consumer_ring(consumer, ring_no);
		ring_wake *w = ring->wake;
		// A ring set up after the watermark (a CPU brought online since)
		// has no wake-up: its poller waits for its own timeout.
		mask = 0;
		if (w && ring->info) {
			kp_waker_poll_wait(w->waker, filp, pt);
			// Clear, then look (see ring_wake_reader): a recording whose
			// swap came before this one published its head before it.
			atomic_exchange(&w->pending, uint32_t(0));
			uint32_t used = ring_used_bytes(atomic_load_acquire(&ring->info->head),
							atomic_load_relaxed(&ring->info->tail), uint32_t(consumer->buffer_bytes_dim));
			if (used >= atomic_load_relaxed(&w->watermark))
				mask = KP_POLL_READABLE;
		}
	}
	kp_mutex_unlock(g_consumer_mutex);
	return mask;
}
