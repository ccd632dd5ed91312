/*
 * Serves the control commands of a capture device in two stages. Queries about the whole system or
 * the driver are answered first, without a lock or a consumer. The remaining commands look up the
 * consumer of the task that opened the device and run under g_consumer_mutex, which keeps that
 * consumer alive and orders changes to it. Settings are written with atomic stores because probes
 * reach consumers through RCU, not through the mutex.
 */
#include "core/ioctl.h"

#include "core/consumer.h"
#include "core/tracepoints.h"
#include "ovrel/version.h"

namespace ovrel {
namespace {

// Length of the full sampling period, of which dropping mode keeps one part in `ratio`.
constexpr uint32_t NS_PER_SEC = 1000000000;

bool put_user_u64(uint64_t addr, uint64_t value) { return kp_copy_to_user(addr, &value, sizeof(value)) == 0; }

// ---- commands that need no consumer ----

struct proclist_walk {
	ppm_proc_info *entries;
	uint64_t max_entries;
	// Counts threads that found no room as well, so it can exceed max_entries and tells the caller
	// how much space is needed.
	uint64_t count;
};

// Runs inside the RCU read section of get_proclist, where sleeping is not allowed, so it fills the
// kernel block and leaves copying to user memory for later. With room for 2 entries and 3 threads,
// it writes two entries and ends with a count of 3.
void visit_thread(kp_task *t, void *priv)
{
	auto *w = static_cast<proclist_walk *>(priv);
	if (w->count < w->max_entries) {
		uint64_t utime = 0, stime = 0;
		kp_task_cputime_adjusted(t, &utime, &stime);
		ppm_proc_info &e = w->entries[w->count];
		// This is the thread's own id, the same figure PPM_IOCTL_GET_CALLER_TID returns, so
		// threads of one process get separate entries.
		e.pid = uint64_t(int64_t(kp_task_pid(t)));
		e.utime = nsec_to_clock_t(utime);
		e.stime = nsec_to_clock_t(stime);
	}
	w->count++;
}

long get_proclist(unsigned long arg)
{
	ppm_proclist_info hdr;
	if (kp_copy_from_user_sleepable(&hdr, arg, sizeof(hdr)) != 0)
		return -KP_EINVAL;
	// Checked before the size is computed, which bounds both the multiplication and the allocation
	// a caller can ask for.
	if (hdr.max_entries > PPM_PROCLIST_MAX_ENTRIES) {
		if (verbose)
			kp_printk(KP_LOG_INFO, "ovrel: PPM_IOCTL_GET_PROCLIST: invalid max_entries %llu\n",
				  (unsigned long long)hdr.max_entries);
		return -KP_EINVAL;
	}
	if (verbose)
		kp_printk(KP_LOG_INFO, "ovrel: PPM_IOCTL_GET_PROCLIST, size=%d\n", (int)hdr.max_entries);

	// Up to 24 MB: virtually contiguous memory, not a slab allocation.
	// Only the header and the entries filled below are ever copied out.
	const size_t size = sizeof(ppm_proclist_info) + sizeof(ppm_proc_info) * size_t(hdr.max_entries);
	auto *block = static_cast<uint8_t *>(kp_vmalloc(size));
	if (!block)
		return -KP_EINVAL;

	proclist_walk walk = {reinterpret_cast<ppm_proc_info *>(block + sizeof(ppm_proclist_info)), hdr.max_entries,
			      0};
	kp_rcu_read_lock();
	kp_for_each_process_thread(visit_thread, &walk);
	kp_rcu_read_unlock();
	hdr.n_entries = walk.count;
	copy_bytes(block, &hdr, sizeof(hdr));

	long result;
	// max_entries must exceed the count: with 100 threads, 101 entries succeed and 100 take the
	// branch below.
	if (hdr.max_entries > walk.count) {
		size_t n = sizeof(ppm_proclist_info) + sizeof(ppm_proc_info) * size_t(walk.count);
		result = kp_copy_to_user(arg, block, n) == 0 ? 0 : -KP_EINVAL;
	} else {
		if (verbose)
			kp_printk(KP_LOG_INFO, "ovrel: PPM_IOCTL_GET_PROCLIST: not enough space (%d avail, %d required)\n",
				  (int)hdr.max_entries, (int)walk.count);
		// The header is copied even when the list does not fit, so the caller can read n_entries
		// and retry with a larger buffer. Threads may appear in between, so some spare room helps.
		result = kp_copy_to_user(arg, block, sizeof(hdr)) == 0 ? -KP_ENOSPC : -KP_EINVAL;
	}
	kp_vfree(block);
	return result;
}

// The user array is indexed by CPU id, so CPU 3 lands at byte 24 and the array needs
// kp_nr_cpu_ids() slots. Slots of CPUs that are not possible are left untouched, and a failed copy
// leaves earlier slots written.
long get_tracepoint_hits(unsigned long arg)
{
	unsigned int n = kp_nr_cpu_ids();
	for (unsigned int cpu = 0; cpu < n; cpu++) {
		if (!kp_cpu_possible(cpu))
			continue;
		if (!put_user_u64(arg + uint64_t(cpu) * sizeof(uint64_t), tracepoint_hits(cpu)))
			return -KP_EINVAL;
	}
	return 0;
}

// ---- commands on the caller's consumer ----

long enable_dropping_mode(capture_consumer *c, uint32_t ratio)
{
	// Dropping mode is on from here even when the ratio is refused.
	atomic_store_relaxed(&c->dropping_mode, uint32_t(1));
	if (verbose)
		kp_printk(KP_LOG_INFO, "ovrel: PPM_IOCTL_ENABLE_DROPPING_MODE, consumer %p\n", c->owner);
	// A refused ratio keeps the previous sampling_ratio and keep_window_ns.
	if (!valid_sampling_ratio(ratio)) {
		kp_printk(KP_LOG_ERR, "ovrel: invalid sampling ratio %u\n", ratio);
		return -KP_EINVAL;
	}
	atomic_store_relaxed(&c->sampling_ratio, ratio);
	// A ratio of 4 keeps 250000000 ns of each second. The division is reached only after the ratio
	// has passed valid_sampling_ratio.
	atomic_store_relaxed(&c->keep_window_ns, NS_PER_SEC / ratio);
	if (verbose)
		kp_printk(KP_LOG_INFO, "ovrel: new sampling ratio: %d\n", (int)ratio);
	return 0;
}

// Translates an id into the one the task has in its innermost namespace: the thread's id or its
// thread group's. The lookup takes no reference on the task, so the task is read before the RCU
// section ends. An id that names no task gives -EINVAL.
long namespace_id(uint32_t value, bool thread)
{
	long result = -KP_EINVAL;
	kp_rcu_read_lock();
	if (kp_task *t = kp_find_task_by_pid(int32_t(value)))
		result = thread ? kp_task_pid_innermost(t) : kp_task_tgid_innermost(t);
	kp_rcu_read_unlock();
	return result;
}

long change_syscall(capture_consumer *c, uint32_t nr, bool enable)
{
	if (verbose)
		kp_printk(KP_LOG_INFO,
			  enable ? "ovrel: PPM_IOCTL_ENABLE_SYSCALL (%u), consumer %p\n"
				 : "ovrel: PPM_IOCTL_DISABLE_SYSCALL (%u), consumer %p\n",
			  nr, c->owner);
	if (nr > PPM_MAX_SYSCALL_NR) {
		kp_printk(KP_LOG_ERR, "ovrel: invalid syscall %u\n", nr);
		return -KP_EINVAL;
	}
	if (enable) {
		select_syscall(c, nr);
	} else {
		// The consumer's bit is cleared first, then the union is recounted. Clearing the shared
		// bit directly would lose records for another consumer that still selects the same call.
		c->syscall_mask.clear(nr);
		refresh_selected_syscalls();
	}
	return 0;
}

long change_tracepoint(capture_consumer *c, uint32_t id, bool enable)
{
	// Must precede the shift below, which is undefined for an id of 32 or more.
	if (id > PPM_MAX_TP_ID) {
		kp_printk(KP_LOG_ERR, "ovrel: invalid tp %u\n", id);
		return -KP_EINVAL;
	}
	// With tp_set 0x5, disabling id 2 removes bit 0x4 and passes 0x1; enabling id 1 passes 0x7.
	uint32_t bit = uint32_t(1) << id;
	// A failed attachment is logged there; the command still succeeds.
	set_consumer_tracepoints(c, enable ? c->tp_set | bit : c->tp_set & ~bit);
	return 0;
}

// An extension switch: 1 on, 0 off.
long set_extension(bool *field, unsigned long arg)
{
	// The full argument is tested, so a value such as 2^32 is refused instead of being cut down to
	// 0.
	if (arg > 1)
		return -KP_EINVAL;
	atomic_store_relaxed(field, arg == 1);
	return 0;
}

long set_syscall_enters(capture_consumer *c, unsigned long arg)
{
	// The consumer's own switch is stored before the recount, which reads it. Turning it off may
	// leave g_syscall_enters_wanted at 1 when another listed consumer still wants enter records.
	long r = set_extension(&c->syscall_enters, arg);
	if (r == 0) {
		// On: the probe must look at every call from now (a spare "wanted"
		// costs a pass that records nothing). Off: recounted.
		if (arg == 1)
			atomic_store_relaxed(&g_syscall_enters_wanted, uint32_t(1));
		else
			refresh_selected_syscalls();
	}
	return r;
}

// Expects g_consumer_mutex to be held and `c` to be listed, since several commands recount over
// the list.
long consumer_ioctl(capture_consumer *c, unsigned int cmd, unsigned long arg)
{
	// Keeps the low 32 bits. Commands that must reject larger values use `arg` itself.
	const uint32_t value = uint32_t(arg);
	switch (cmd) {
	case PPM_IOCTL_DISABLE_DROPPING_MODE:
		if (verbose)
			kp_printk(KP_LOG_INFO, "ovrel: PPM_IOCTL_DISABLE_DROPPING_MODE, consumer %p\n", c->owner);
		atomic_store_relaxed(&c->dropping_mode, uint32_t(0));
		// A ratio of 1 keeps the whole second, so the window and ratio stay consistent with each
		// other while the mode is off.
		atomic_store_relaxed(&c->keep_window_ns, NS_PER_SEC);
		atomic_store_relaxed(&c->sampling_ratio, uint32_t(1));
		return 0;
	case PPM_IOCTL_ENABLE_DROPPING_MODE:
		return enable_dropping_mode(c, value);
	case PPM_IOCTL_SET_SNAPLEN:
		if (verbose)
			kp_printk(KP_LOG_INFO, "ovrel: PPM_IOCTL_SET_SNAPLEN, consumer %p\n", c->owner);
		if (value > PPM_MAX_SNAPLEN) {
			kp_printk(KP_LOG_ERR, "ovrel: invalid snaplen %u\n", value);
			return -KP_EINVAL;
		}
		atomic_store_relaxed(&c->snaplen, value);
		if (verbose)
			kp_printk(KP_LOG_INFO, "ovrel: new snaplen: %d\n", (int)value);
		return 0;
	case PPM_IOCTL_DISABLE_LOOKAHEAD_SNAPLEN:
		atomic_store_relaxed(&c->lookahead_snaplen, false);
		return 0;
	case PPM_IOCTL_ENABLE_LOOKAHEAD_SNAPLEN:
		atomic_store_relaxed(&c->lookahead_snaplen, true);
		return 0;
	case PPM_IOCTL_GET_NAMESPACE_TID:
		return namespace_id(value, true);
	case PPM_IOCTL_GET_NAMESPACE_PID:
		return namespace_id(value, false);
	case PPM_IOCTL_GET_CALLER_TID:
		// Answers for the calling thread, which need not be the one that opened the device.
		return kp_task_pid(kp_current());
	case PPM_IOCTL_GET_CALLER_PID:
		return kp_task_tgid(kp_current());
	case PPM_IOCTL_SET_FULLCAPTURE_PORT_RANGE: {
		if (verbose)
			kp_printk(KP_LOG_INFO, "ovrel: PPM_IOCTL_SET_FULLCAPTURE_PORT_RANGE, consumer %p\n", c->owner);
		// The start is in the low half and the end in the high half: 0x1f901f40 gives ports 8000
		// to 8080.
		uint16_t start = uint16_t(value & 0xffff), end = uint16_t(value >> 16);
		atomic_store_relaxed(&c->fullcapture_port_range_start, start);
		atomic_store_relaxed(&c->fullcapture_port_range_end, end);
		kp_printk(KP_LOG_INFO, "ovrel: new fullcapture_port_range_start: %d\n", (int)start);
		kp_printk(KP_LOG_INFO, "ovrel: new fullcapture_port_range_end: %d\n", (int)end);
		return 0;
	}
	case PPM_IOCTL_SET_STATSD_PORT: {
		uint16_t port = uint16_t(arg & 0xffff);
		atomic_store_relaxed(&c->statsd_port, port);
		kp_printk(KP_LOG_INFO, "ovrel: new statsd_port: %d\n", (int)port);
		return 0;
	}
	case PPM_IOCTL_ENABLE_SYSCALL:
		return change_syscall(c, value, true);
	case PPM_IOCTL_DISABLE_SYSCALL:
		return change_syscall(c, value, false);
	case PPM_IOCTL_ENABLE_TP:
		return change_tracepoint(c, value, true);
	case PPM_IOCTL_DISABLE_TP:
		return change_tracepoint(c, value, false);
	case PPM_IOCTL_ENABLE_SKIP_FAILED:
		atomic_store_relaxed(&c->skip_failed_calls, true);
		return 0;
	case PPM_IOCTL_DISABLE_SKIP_FAILED:
		atomic_store_relaxed(&c->skip_failed_calls, false);
		return 0;
	case PPM_IOCTL_SET_SYSCALL_RESULTS:
		return set_extension(&c->syscall_results, arg);
	case PPM_IOCTL_SET_SYSCALL_ENTERS:
		return set_syscall_enters(c, arg);
	case PPM_IOCTL_SET_OWN_THREADS_LEFT_OUT:
		if (arg > 1)
			return -KP_EINVAL;
		// Takes the thread group of the consumer's owner, not of the caller, as the descriptor may
		// be used by another process. The consumer's reference keeps the owner valid even after it
		// has exited.
		atomic_store_relaxed(&c->left_out_tgid, arg ? kp_task_tgid(c->owner) : 0);
		return 0;
	case PPM_IOCTL_SET_WAKE_WATERMARK:
		// Passed at full width, so that an oversized value fails the ring-size check instead of
		// being truncated to one that fits.
		return set_wake_watermark(c, arg);
	default:
		return -KP_ENOTTY;
	}
}

} // namespace
} // namespace ovrel

using namespace ovrel;

extern "C" long ppm_ioctl(struct kp_devfile *filp, unsigned int cmd, unsigned long arg)
{
	switch (cmd) {
	case PPM_IOCTL_GET_PROCLIST:
		return get_proclist(arg);
	case PPM_IOCTL_GET_TRACEPOINT_HITS:
		return get_tracepoint_hits(arg);
	case PPM_IOCTL_GET_VERSION_STRING:
		// Copies a fixed DRIVER_VERSION_SIZE bytes, so the user buffer must hold that many
		// whatever the length of the text.
		return kp_copy_to_user(arg, OVREL_DRIVER_VERSION, DRIVER_VERSION_SIZE) == 0 ? 0 : -KP_EINVAL;
	case PPM_IOCTL_GET_API_VERSION:
		return put_user_u64(arg, OVREL_API_VERSION) ? 0 : -KP_EINVAL;
	case PPM_IOCTL_GET_SCHEMA_VERSION:
		return put_user_u64(arg, OVREL_SCHEMA_VERSION) ? 0 : -KP_EINVAL;
	default:
		break;
	}

	// ppm_open stored the opening task here, so threads sharing the descriptor all act on the
	// opener's consumer.
	kp_task *key = static_cast<kp_task *>(kp_devfile_private(filp));
	// Held until the command ends: a concurrent release could otherwise destroy the consumer
	// between the lookup and its use.
	kp_mutex_lock(g_consumer_mutex);
	long result;
	if (capture_consumer *c = find_consumer(key)) {
		result = consumer_ioctl(c, cmd, arg);
	} else {
		kp_printk(KP_LOG_ERR, "ovrel: ioctl: unknown consumer %p\n", key);
		result = -KP_EBUSY;
	}
	kp_mutex_unlock(g_consumer_mutex);
	return result;
}
