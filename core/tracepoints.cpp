/*
 * Attaches and detaches the module's probes as consumers change the tracepoints they want. Handles
 * are collected by name first, since attaching a probe needs one. Each id then has a mask of the
 * consumers holding it: the first holder attaches the probe and the last one to leave detaches it.
 * Some ids go through the same bookkeeping with no probe behind them. When nothing is attached any
 * more, the hit counters start again from zero.
 */
#include "core/tracepoints.h"

#include "core/probes.h"

namespace ovrel {

constinit kp_tracepoint *g_tracepoints[TP_ID_COUNT] = {};
constinit bool g_fault_tracepoint_disabled = false;
// One bit per tracepoint id.
constinit uint32_t g_tracepoints_attached = 0;
// A mask of consumer indexes per id, not a count: 0b101 means consumers 0 and 2 hold it.
constinit uint32_t g_tracepoints_refs[TP_ID_COUNT] = {};
constinit kp_percpu *g_n_tracepoint_hit = nullptr;

namespace {

// The probe of each id; id 7 is never attached to a probe.
void *probe_of(uint32_t id)
{
	// Registering and unregistering both take the pointer from here, so the two calls name the
	// same function.
	switch (id) {
	case TP_ID_SYS_ENTER:
		return reinterpret_cast<void *>(&syscall_enter_probe);
	case TP_ID_SYS_EXIT:
		return reinterpret_cast<void *>(&syscall_exit_probe);
	case TP_ID_SCHED_PROCESS_EXIT:
		return reinterpret_cast<void *>(&syscall_procexit_probe);
	case TP_ID_SCHED_SWITCH:
		return reinterpret_cast<void *>(&sched_switch_probe);
	case TP_ID_PAGE_FAULT_USER:
		return reinterpret_cast<void *>(&page_fault_user_probe);
	case TP_ID_PAGE_FAULT_KERNEL:
		return reinterpret_cast<void *>(&page_fault_kern_probe);
	case TP_ID_SIGNAL_DELIVER:
		return reinterpret_cast<void *>(&signal_deliver_probe);
	case TP_ID_SCHED_PROCESS_EXEC:
		return reinterpret_cast<void *>(&sched_proc_exec_probe);
	default:
		return nullptr;
	}
}

// Ids that count as attached without a probe behind them.
bool has_no_probe(uint32_t id)
{
	if (id == TP_ID_SCHED_PROCESS_FORK)
		return true;
	return g_fault_tracepoint_disabled && (id == TP_ID_PAGE_FAULT_USER || id == TP_ID_PAGE_FAULT_KERNEL);
}

bool same_name(const char *a, const char *b)
{
	// Stops at the first difference or at the end of `a`; the names are equal only if both then
	// stand at their terminator.
	while (*a && *a == *b)
		a++, b++;
	return *a == *b;
}

} // namespace

extern "C" void visit_tracepoint(struct kp_tracepoint *tp, void *)
{
	const char *name = kp_tracepoint_name(tp);
	for (uint32_t id = 0; id < TP_ID_COUNT; id++) {
		// Its handle stays null, which is fine because has_no_probe keeps this id from being
		// registered.
		if (id == TP_ID_SCHED_PROCESS_FORK)
			continue;
		if (same_name(name, kmod_prog_names[id]))
			g_tracepoints[id] = tp;
	}
}

void set_consumer_tracepoints(capture_consumer *consumer, uint32_t requested)
{
	if (verbose)
		kp_printk(KP_LOG_INFO, "ovrel: consumer %p | requested tp set: %d\n", consumer->owner, (int)requested);

	const uint32_t mine = uint32_t(1) << consumer->index;
	uint32_t processed = 0; // ids whose bit of `requested` is taken over
	for (uint32_t id = 0; id < TP_ID_COUNT; id++) {
		const uint32_t bit = uint32_t(1) << id;
		const bool want = requested & bit;
		const bool attached = g_tracepoints_attached & bit;
		uint32_t &holders = g_tracepoints_refs[id];
		processed |= bit;
		// The probe is already in the wanted state, so only this consumer's holder bit changes.
		if (want == attached) {
			holders = want ? holders | mine : holders & ~mine;
			continue;
		}
		if (!want) {
			// For consumer 2 `mine` is 0b100: holders 0b100 detach the probe, while 0b110 become
			// 0b010 and it stays attached for consumer 1.
			if (holders == mine) {
				if (!has_no_probe(id))
					kp_tracepoint_probe_unregister(g_tracepoints[id], probe_of(id), nullptr);
				g_tracepoints_attached &= ~bit;
				holders = 0;
			} else {
				holders &= ~mine;
			}
			continue;
		}
		if (holders != 0) {
			holders |= mine;
			continue;
		}
		int err = 0;
		if (!has_no_probe(id))
			err = g_tracepoints[id] ? kp_tracepoint_probe_register(g_tracepoints[id], probe_of(id), nullptr)
						: -KP_ENOENT;
		if (err) {
			kp_printk(KP_LOG_ERR, "ovrel: can't %s the %s tracepoint\n", "attach", kmod_prog_names[id]);
			// Later ids are not visited: their holders and their bits of `tp_set` stay as they
			// were.
			break;
		}
		g_tracepoints_attached |= bit;
		holders = mine;
	}
	// Probes on other CPUs read the set while it changes.
	atomic_store_relaxed(&consumer->tp_set, (consumer->tp_set & ~processed) | (requested & processed));
	// Sticky: emptying the set later does not clear it here.
	if (consumer->tp_set)
		consumer->tracepoints_selected_once = true;

	if (g_tracepoints_attached == 0) {
		// Waits for probes still running on other CPUs; one of them could otherwise count a hit
		// after its counter was zeroed.
		kp_tracepoint_synchronize_unregister();
		if (g_n_tracepoint_hit) {
			unsigned int n = kp_nr_cpu_ids();
			for (unsigned int cpu = 0; cpu < n; cpu++)
				if (kp_cpu_possible(cpu))
					*static_cast<uint64_t *>(kp_per_cpu_ptr(g_n_tracepoint_hit, cpu)) = 0;
		}
	}

	if (verbose)
		kp_printk(KP_LOG_INFO, "ovrel: consumer %p | set tp set: %d\n", consumer->owner, (int)consumer->tp_set);
}

uint64_t tracepoint_hits(unsigned int cpu)
{
	if (!g_n_tracepoint_hit)
		return 0;
	// Atomic because that CPU's probes may be counting during the read.
	return atomic_load_relaxed(static_cast<uint64_t *>(kp_per_cpu_ptr(g_n_tracepoint_hit, cpu)));
}

} // namespace ovrel
