/*
 * Keeps the module's consumer list and the state probes consult before walking it, and manages a
 * consumer record from allocation to release. A consumer gets its owner, ring size and rings
 * first; reset_consumer_settings then applies the defaults and can be run again at later opens.
 * System-call selection lives in two places, the consumer's own mask and a union over the listed
 * consumers, which is widened bit by bit and narrowed by a full recount. Apart from the RCU walks,
 * callers are expected to hold g_consumer_mutex.
 */
#include "core/consumer.h"

namespace ovrel {

bool verbose = false;
unsigned int max_consumers = 5;
// Copied into buffer_bytes_dim when a consumer is created, so a new value leaves existing
// consumers' rings as they are.
unsigned long g_buffer_bytes_dim = DEFAULT_BUFFER_BYTES_DIM;

constinit list_node g_consumer_list = list_head_init(&g_consumer_list);
kp_mutex *g_consumer_mutex = nullptr;
constinit atomic_bitmap<SYSCALL_TABLE_SIZE> g_selected_syscalls = {};
constinit uint32_t g_syscall_enters_wanted = 0;

extern "C" int set_g_buffer_bytes_dim(const char *val, const struct kp_param *kp)
{
	uint64_t dim = 0;
	if (!parse_u64_decimal(val, &dim)) {
		kp_printk(KP_LOG_ERR, "ovrel: parsing of 'g_buffer_bytes_dim' failed!\n");
		return -KP_EINVAL;
	}
	if (dim > MAX_BUFFER_BYTES_DIM) {
		kp_printk(KP_LOG_ERR,
			  "ovrel: the specified per-CPU ring buffer dimension (%lu) is not allowed! The largest "
			  "allowed is %lu!\n",
			  (unsigned long)dim, MAX_BUFFER_BYTES_DIM);
		return -KP_EINVAL;
	}
	// With 4096-byte pages the smallest accepted size is 16384: 8192 fails the first test and
	// 12288 the second.
	if (dim <= 8192 || !is_power_of_two(dim) || dim % PAGE_SIZE != 0) {
		kp_printk(KP_LOG_ERR,
			  "ovrel: the specified per-CPU ring buffer dimension (%lu) is not allowed! Please use a "
			  "power of 2 and a multiple of the actual page_size (%lu)!\n",
			  (unsigned long)dim, (unsigned long)PAGE_SIZE);
		return -KP_EINVAL;
	}
	// The value checked is the value stored: the text is decimal even
	// with leading zeros, which a base-guessing parser would read as octal.
	kp_param_store_ulong(kp, (unsigned long)dim);
	return 0;
}

capture_consumer *alloc_consumer_record()
{
	unsigned int ncpus = kp_nr_cpu_ids();
	// One block holds record and table, so a single kp_kfree releases both. The table is sized by
	// CPU ids, not by possible CPUs, so that a CPU number indexes it directly.
	auto *c = static_cast<capture_consumer *>(kp_kzalloc(sizeof(capture_consumer) + ncpus * sizeof(ring_buffer *)));
	if (c)
		c->cpu_rings = reinterpret_cast<ring_buffer **>(c + 1);
	return c;
}

// buffer_bytes_dim must be set beforehand: with a ring size of 0, even the watermark of 0 below
// would be refused and the old one kept.
void reset_consumer_settings(capture_consumer *consumer)
{
	consumer->snaplen = DEFAULT_SNAPLEN;
	consumer->sampling_ratio = 1;
	consumer->lookahead_snaplen = false;
	consumer->keep_window_ns = 0;
	consumer->in_drop_window = 0;
	consumer->dropping_mode = 0;
	consumer->skip_failed_calls = false;
	consumer->pending_drop_enter = 0;
	consumer->pending_drop_exit = 0;
	consumer->fullcapture_port_range_start = 0;
	consumer->fullcapture_port_range_end = 0;
	consumer->statsd_port = DEFAULT_STATSD_PORT;
	consumer->syscall_results = false;
	consumer->syscall_enters = false;
	consumer->left_out_tgid = 0;
	set_wake_watermark(consumer, 0);
	consumer->syscall_mask.clear_all();
	// Comes after the mask and syscall_enters are cleared, since the recount reads both from
	// listed consumers.
	refresh_selected_syscalls();
}

// Works in two passes: wake-ups are attached first, then the watermark is stored. Running out of
// memory in the first pass leaves the old watermark in force; wake-ups already attached stay and
// are reused by a later call.
long set_wake_watermark(capture_consumer *c, unsigned long bytes)
{
	if (bytes >= c->buffer_bytes_dim)
		return -KP_EINVAL;
	if (!c->rings)
		return 0;
	unsigned int ncpus = kp_nr_cpu_ids();
	for (unsigned int cpu = 0; cpu < ncpus && bytes; cpu++) {
		if (!kp_cpu_possible(cpu))
			continue;
		ring_buffer *ring = consumer_ring(c, cpu);
		if (!ring->allocated || ring->wake)
			continue;
		auto *w = static_cast<ring_wake *>(kp_kzalloc(sizeof(ring_wake)));
		if (w)
			w->waker = kp_waker_alloc();
		if (!w || !w->waker) {
			kp_kfree(w);
			return -KP_ENOMEM;
		}
		// Release order makes the waker visible before the pointer that leads to it.
		atomic_store_release(&ring->wake, w);
	}
	// The cast loses nothing: bytes is below the ring size, which set_g_buffer_bytes_dim caps at
	// 2^31.
	atomic_store_relaxed(&c->wake_watermark, uint32_t(bytes));
	for (unsigned int cpu = 0; cpu < ncpus; cpu++) {
		if (!kp_cpu_possible(cpu))
			continue;
		ring_buffer *ring = consumer_ring(c, cpu);
		if (!ring->wake)
			continue;
		atomic_store_relaxed(&ring->wake->watermark, uint32_t(bytes));
		if (!bytes)
			kp_waker_kick(ring->wake->waker);
	}
	return 0;
}

void select_syscall(capture_consumer *consumer, uint64_t nr)
{
	// The consumer's bit first: both stores are full barriers and x86
	// keeps a probe's loads in order, so a probe that sees the union's bit
	// finds the consumer's too.
	consumer->syscall_mask.set(nr);
	g_selected_syscalls.set(nr);
}

// Words are merged by OR: masks whose first words are 0x5 and 0x6 give 0x7. An empty list gives
// all zeros.
void refresh_selected_syscalls()
{
	constexpr unsigned n_words = sizeof(g_selected_syscalls.words) / sizeof(g_selected_syscalls.words[0]);
	uint64_t words[n_words] = {};
	uint32_t enters = 0;
	kp_rcu_read_lock();
	for (list_node *n = list_next_rcu(&g_consumer_list); n != &g_consumer_list; n = list_next_rcu(n)) {
		const capture_consumer *c = ovrel_container_of(n, capture_consumer, node);
		for (unsigned w = 0; w < n_words; w++)
			words[w] |= atomic_load_relaxed(&c->syscall_mask.words[w]);
		enters |= atomic_load_relaxed(&c->syscall_enters) ? 1u : 0u;
	}
	kp_rcu_read_unlock();
	atomic_store_relaxed(&g_syscall_enters_wanted, enters);
	// Stored from the finished local copy. Zeroing the shared words and refilling them in place
	// would briefly hide calls that are still selected, and their records would be lost.
	for (unsigned w = 0; w < n_words; w++)
		atomic_store_relaxed(&g_selected_syscalls.words[w], words[w]);
}

// The key is compared by address and not dereferenced. The result is used after the RCU section
// ends, so the caller needs g_consumer_mutex to keep the consumer from being destroyed meanwhile.
capture_consumer *find_consumer(const kp_task *key)
{
	capture_consumer *found = nullptr;
	kp_rcu_read_lock();
	for (list_node *n = list_next_rcu(&g_consumer_list); n != &g_consumer_list; n = list_next_rcu(n)) {
		capture_consumer *c = ovrel_container_of(n, capture_consumer, node);
		if (c->owner == key) {
			found = c;
			break;
		}
	}
	kp_rcu_read_unlock();
	return found;
}

} // namespace ovrel

namespace ovrel {

int create_consumer(kp_task *owner, capture_consumer **out)
{
	*out = nullptr;
	capture_consumer *c = alloc_consumer_record();
	if (!c)
		return -KP_ENOMEM;
	kp_task_get(owner);
	c->owner = owner;
	// Zero would name CPU 0; -1 is the resting value that consumer_at_rest compares against.
	c->pending_hotplug_cpu = -1;
	c->buffer_bytes_dim = g_buffer_bytes_dim;
	c->tp_set = 0;
	c->rings = kp_alloc_percpu(sizeof(ring_buffer), alignof(ring_buffer));
	if (!c->rings) {
		kp_task_put(owner);
		kp_kfree(c);
		return -KP_ENOMEM;
	}
	int err = init_consumer_rings(c);
	if (err) {
		// From here on destroy_consumer does the whole undoing, including the owner's reference;
		// the earlier failure above releases the reference and the record by hand.
		destroy_consumer(c);
		return err;
	}
	reset_consumer_settings(c);
	*out = c;
	return 0;
}

// Null is accepted. The rings' contents go before the per-CPU block that holds the ring
// structures, and the record goes last because the ring table lies behind it.
void destroy_consumer(capture_consumer *consumer)
{
	if (!consumer)
		return;
	free_consumer_rings(consumer);
	kp_free_percpu(consumer->rings);
	if (consumer->owner)
		kp_task_put(consumer->owner);
	kp_kfree(consumer);
}

} // namespace ovrel
