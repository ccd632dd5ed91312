// Simulated tracepoints: a registry by name with the probes attached to
// each. Probes run inside an RCU read section, as tracepoint probes run
// with preemption disabled in the kernel, so a grace period waits for them.
#include "platform/sim/tracepoints.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

// Keeps named tracepoints and calls the probes registered on them, standing in for the kernel's
// side of tracing. Probes are attached and detached through the extern "C" functions, while the
// fire_* helpers look a tracepoint up by name, copy its probe list and call each entry with its
// data pointer first. syscall() builds on them to play a whole call. g_tp_lock guards the registry
// and the fields of its entries, and it is not held while probes or iteration callbacks run. The
// registry owns the entries, so removing or resetting one invalidates pointers to it.
struct kp_tracepoint {
	std::string name;
	bool refuse = false;
	std::vector<std::pair<void *, void *>> probes; // (probe, data)
};

namespace ovrel::sim {
namespace {

std::mutex g_tp_lock;
// Callers hold g_tp_lock. The map is built on first use, so it does not depend on the order in
// which static objects are initialised.
std::map<std::string, std::unique_ptr<kp_tracepoint>> &registry()
{
	static std::map<std::string, std::unique_ptr<kp_tracepoint>> r;
	return r;
}

const char *const k_default_tracepoints[] = {
	"sys_enter",       "sys_exit",         "sched_process_exit", "sched_switch",  "page_fault_user",
	"page_fault_kernel", "signal_deliver", "sched_process_fork", "sched_process_exec", "sched_wakeup",
	"irq_handler_entry",
};

std::vector<std::pair<void *, void *>> probes_of(const char *name)
{
	std::lock_guard<std::mutex> g(g_tp_lock);
	auto it = registry().find(name);
	if (it == registry().end())
		return {};
	return it->second->probes;
}

// Fn has to be the exact signature the probe was written with, as the cast from void * checks
// nothing. An unknown name gives an empty list, so firing a removed tracepoint does nothing.
template <typename Fn, typename... Args> void fire(const char *name, Args... args)
{
	// A copy, so a probe that registers or unregisters during this pass neither deadlocks on
	// g_tp_lock nor disturbs the loop.
	auto probes = probes_of(name);
	kp_rcu_read_lock();
	for (auto &[probe, data] : probes)
		reinterpret_cast<Fn>(probe)(data, args...);
	kp_rcu_read_unlock();
}

} // namespace

void reset_tracepoints()
{
	std::lock_guard<std::mutex> g(g_tp_lock);
	registry().clear();
	for (const char *n : k_default_tracepoints) {
		auto tp = std::make_unique<kp_tracepoint>();
		tp->name = n;
		registry()[n] = std::move(tp);
	}
}

void remove_tracepoint(const std::string &name)
{
	std::lock_guard<std::mutex> g(g_tp_lock);
	registry().erase(name);
}

// Affects later registrations only: probes already attached stay and still fire. An unknown name
// is ignored.
void refuse_tracepoint_registration(const std::string &name, bool refuse)
{
	std::lock_guard<std::mutex> g(g_tp_lock);
	auto it = registry().find(name);
	if (it != registry().end())
		it->second->refuse = refuse;
}

// Returns 0 both for an unknown name and for a tracepoint without probes.
size_t tracepoint_probe_count(const std::string &name)
{
	std::lock_guard<std::mutex> g(g_tp_lock);
	auto it = registry().find(name);
	return it == registry().end() ? 0 : it->second->probes.size();
}

void fire_sys_enter(kp_regs *regs, long id) { fire<void (*)(void *, kp_regs *, long)>("sys_enter", regs, id); }
void fire_sys_exit(kp_regs *regs, long ret) { fire<void (*)(void *, kp_regs *, long)>("sys_exit", regs, ret); }
void fire_sched_switch(kp_task *prev, kp_task *next, bool preempt)
{
	// The kernel fires this tracepoint from __schedule with the run-queue
	// lock held.
	set_scheduler_locked(true);
	// Probes take preempt first, unlike this helper's own parameter order.
	fire<void (*)(void *, bool, kp_task *, kp_task *)>("sched_switch", preempt, prev, next);
	set_scheduler_locked(false);
}
void fire_page_fault_user(uint64_t address, kp_regs *regs, uint64_t error_code)
{
	fire<void (*)(void *, unsigned long, kp_regs *, unsigned long)>("page_fault_user", (unsigned long)address, regs,
									  (unsigned long)error_code);
}
void fire_page_fault_kernel(uint64_t address, kp_regs *regs, uint64_t error_code)
{
	fire<void (*)(void *, unsigned long, kp_regs *, unsigned long)>("page_fault_kernel", (unsigned long)address,
									  regs, (unsigned long)error_code);
}
void fire_signal_deliver(int sig, kp_siginfo *info, kp_sigaction *ka)
{
	fire<void (*)(void *, int, kp_siginfo *, kp_sigaction *)>("signal_deliver", sig, info, ka);
}
void fire_sched_process_exit(kp_task *task) { fire<void (*)(void *, kp_task *)>("sched_process_exit", task); }
void fire_sched_process_exec(kp_task *task, int32_t old_pid, kp_binprm *bprm)
{
	fire<void (*)(void *, kp_task *, int32_t, kp_binprm *)>("sched_process_exec", task, old_pid, bprm);
}

syscall_result syscall(long nr, std::initializer_list<uint64_t> args, int64_t ret, const std::function<void()> &effect)
{
	syscall_result r = {};
	kp_task *t = kp_current();
	uint64_t a[6] = {};
	size_t i = 0;
	for (uint64_t v : args)
		if (i < 6)
			a[i++] = v;
	// With arguments {3, 0x1000, 64}, a 32-bit task gets bx=3, cx=0x1000, dx=64, and any other
	// gets di=3, si=0x1000, dx=64. Arguments not given are 0, those past the sixth are dropped,
	// and having no current task counts as 64-bit.
	if (t && t->compat) {
		r.regs.bx = a[0], r.regs.cx = a[1], r.regs.dx = a[2], r.regs.si = a[3], r.regs.di = a[4], r.regs.bp = a[5];
	} else {
		r.regs.di = a[0], r.regs.si = a[1], r.regs.dx = a[2], r.regs.r10 = a[3], r.regs.r8 = a[4], r.regs.r9 = a[5];
	}
	r.regs.orig_ax = uint64_t(nr);
	r.regs.ax = uint64_t(-38); // -ENOSYS until the call is done, as the kernel enters
	fire_sys_enter(&r.regs, nr);
	if (effect)
		effect();
	// The result is the caller's ret, whatever effect did. The same regs object goes to both
	// events, so exit probes still find the arguments in it.
	r.regs.ax = uint64_t(ret);
	fire_sys_exit(&r.regs, long(ret));
	return r;
}

} // namespace ovrel::sim

using namespace ovrel::sim;

extern "C" {

void kp_for_each_kernel_tracepoint(void (*fct)(struct kp_tracepoint *tp, void *priv), void *priv)
{
	// Pointers are collected first because fct may register a probe, which takes the non-recursive
	// g_tp_lock. They come in name order, the map's own.
	std::vector<kp_tracepoint *> all;
	{
		std::lock_guard<std::mutex> g(g_tp_lock);
		for (auto &[name, tp] : registry())
			all.push_back(tp.get());
	}
	for (kp_tracepoint *tp : all)
		fct(tp, priv);
}

const char *kp_tracepoint_name(const struct kp_tracepoint *tp) { return tp->name.c_str(); }

int kp_tracepoint_probe_register(struct kp_tracepoint *tp, void *probe, void *data)
{
	std::lock_guard<std::mutex> g(g_tp_lock);
	if (tp->refuse)
		return -KP_ENOMEM;
	// Only the same probe with the same data is a duplicate; one function may be attached several
	// times with different data.
	for (auto &p : tp->probes)
		if (p.first == probe && p.second == data)
			return -KP_EEXIST;
	tp->probes.emplace_back(probe, data);
	return 0;
}

int kp_tracepoint_probe_unregister(struct kp_tracepoint *tp, void *probe, void *data)
{
	std::lock_guard<std::mutex> g(g_tp_lock);
	auto it = std::find(tp->probes.begin(), tp->probes.end(), std::make_pair(probe, data));
	if (it == tp->probes.end())
		return -KP_ENOENT;
	// A pass that copied the list earlier can still call this probe after the erase.
	tp->probes.erase(it);
	return 0;
}

// Must not be called from a probe, whose thread already holds the RCU lock shared and would wait
// for itself.
void kp_tracepoint_synchronize_unregister(void) { kp_synchronize_rcu(); }

} // extern "C"
