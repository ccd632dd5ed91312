// CPUs, clock, tasks, registers, signals and parameters of the simulated kernel.
#include <cstdlib>

#include "platform/sim/state.h"
#include "platform/sim/tracepoints.h"

namespace ovrel::sim {
namespace detail {

// The one machine is built on the first call, and C++ makes that initialisation safe between
// threads. Its fields still need m.lock or atomics.
machine &state()
{
	static machine m;
	return m;
}

} // namespace detail

using detail::state;

namespace {
// Current task, CPU and NMI flag are kept per host thread, so several threads can act as different
// CPUs at once.
thread_local kp_task *t_current = nullptr;
thread_local unsigned int t_cpu = 0;
thread_local bool t_in_nmi = false;
} // namespace

// Puts the machine back to a known start. Clearing the task lists destroys the records, so
// pointers from make_task or find_task end here. The thread-local values are set for the calling
// thread only; another thread has to call set_current again before it uses kp_current.
void reset(unsigned int ncpus, uint64_t now_ns)
{
	auto &m = state();
	std::lock_guard<std::mutex> g(m.lock);
	m.ncpus = ncpus;
	m.online.assign(ncpus, true);
	m.clock_ns.store(now_ns, std::memory_order_relaxed);
	m.clock_reads.store(0, std::memory_order_relaxed);
	m.clock_reads_in_nmi.store(0, std::memory_order_relaxed);
	m.unreferenced_file_reads.store(0, std::memory_order_relaxed);
	t_in_nmi = false;
	m.tasks.clear();
	m.reaped.clear();
	m.free_tasks.clear();
	m.log.clear();
	m.printk_under_scheduler_lock = 0;
	// Runs with m.lock held, and std::mutex is not recursive, so reset_tracepoints must not take
	// that lock.
	reset_tracepoints();
	// A countdown of zero means that no allocation failure is pending.
	for (auto &c : m.fail_countdown)
		c = 0;
	auto idle = std::make_unique<kp_task>();
	idle->pid = 1;
	idle->tgid = 1;
	t_current = idle.get();
	m.tasks[1] = std::move(idle);
	t_cpu = 0;
}

kp_task *make_task(int32_t pid, int32_t tgid, bool compat)
{
	auto &m = state();
	std::lock_guard<std::mutex> g(m.lock);
	std::unique_ptr<kp_task> t;
	// Takes the most recently freed record first, so a new task can have the address of an old
	// one. A pointer alone therefore does not identify a task across a reap.
	if (!m.free_tasks.empty()) {
		t = std::move(m.free_tasks.back());
		m.free_tasks.pop_back();
		*t = kp_task{};
	} else {
		t = std::make_unique<kp_task>();
	}
	t->pid = pid;
	// A tgid of 0 makes the task its own group leader: make_task(7, 0, false) gives pid 7 and tgid
	// 7.
	t->tgid = tgid ? tgid : pid;
	t->compat = compat;
	kp_task *raw = t.get();
	// A task made anew under a live pid takes that pid's place; the task
	// it replaces stays as a reaped one while something holds it.
	auto old = m.tasks.find(pid);
	// With no references left, the old record is destroyed by the assignment below instead of
	// moving to the reaped list.
	if (old != m.tasks.end() && old->second->refs > 0)
		m.reaped.push_back(std::move(old->second));
	m.tasks[pid] = std::move(t);
	return raw;
}

kp_task *find_task(int32_t pid)
{
	auto &m = state();
	std::lock_guard<std::mutex> g(m.lock);
	auto it = m.tasks.find(pid);
	return it == m.tasks.end() ? nullptr : it->second.get();
}

void reap_task(kp_task *task)
{
	auto &m = state();
	std::lock_guard<std::mutex> g(m.lock);
	// The pid alone is not enough, as make_task may have put a newer task under it; the record's
	// address must match too.
	auto it = m.tasks.find(task->pid);
	if (it == m.tasks.end() || it->second.get() != task)
		abort(); // not a live task
	std::unique_ptr<kp_task> record = std::move(it->second);
	m.tasks.erase(it);
	// A record that is still referenced keeps its contents until the last kp_task_put; otherwise
	// it is ready for make_task to reuse.
	if (record->refs > 0)
		m.reaped.push_back(std::move(record));
	else
		m.free_tasks.push_back(std::move(record));
}

void set_current(kp_task *task) { t_current = task; }
void set_cpu(unsigned int cpu) { t_cpu = cpu; }

void set_cpu_online(unsigned int cpu, bool online)
{
	auto &m = state();
	std::lock_guard<std::mutex> g(m.lock);
	if (cpu < m.ncpus)
		m.online[cpu] = online;
}

void set_time(uint64_t ns) { state().clock_ns.store(ns, std::memory_order_relaxed); }

void advance_time(uint64_t ns) { state().clock_ns.fetch_add(ns, std::memory_order_relaxed); }

// Reads the clock without counting, so a test can look at the time without disturbing
// clock_reads().
uint64_t now() { return state().clock_ns.load(std::memory_order_relaxed); }

uint64_t clock_reads() { return state().clock_reads.load(std::memory_order_relaxed); }
void set_in_nmi(bool in_nmi) { t_in_nmi = in_nmi; }
uint64_t unreferenced_file_reads() { return state().unreferenced_file_reads.load(std::memory_order_relaxed); }
uint64_t nmi_unsafe_clock_reads() { return state().clock_reads_in_nmi.load(std::memory_order_relaxed); }

} // namespace ovrel::sim

using ovrel::sim::detail::state;

extern "C" {

unsigned int kp_nr_cpu_ids(void) { return state().ncpus; }

int kp_cpu_possible(unsigned int cpu) { return cpu < state().ncpus; }

int kp_cpu_online(unsigned int cpu)
{
	auto &m = state();
	std::lock_guard<std::mutex> g(m.lock);
	// The range test must come first, since m.online has just ncpus entries.
	return cpu < m.ncpus && m.online[cpu];
}

unsigned int kp_smp_processor_id(void) { return ovrel::sim::t_cpu; }

uint64_t kp_ktime_get_real_ns(void)
{
	auto &m = state();
	m.clock_reads.fetch_add(1, std::memory_order_relaxed);
	if (ovrel::sim::t_in_nmi)
		m.clock_reads_in_nmi.fetch_add(1, std::memory_order_relaxed);
	return m.clock_ns.load(std::memory_order_relaxed);
}

// Counts as a clock read but not as one in NMI, even when the thread's NMI flag is set; that is
// the difference from kp_ktime_get_real_ns.
uint64_t kp_ktime_get_real_ns_any_context(void)
{
	auto &m = state();
	m.clock_reads.fetch_add(1, std::memory_order_relaxed);
	return m.clock_ns.load(std::memory_order_relaxed);
}

struct kp_task *kp_current(void) { return ovrel::sim::t_current; }
void kp_get_probe_context(struct kp_probe_context *ctx)
{
	ctx->task = ovrel::sim::t_current;
	ctx->tid = ctx->task ? ctx->task->pid : 0;
	ctx->cpu = ovrel::sim::t_cpu;
	ctx->compat = ctx->task ? ctx->task->compat : 0;
}

int32_t kp_task_pid(const struct kp_task *t) { return t->pid; }
int32_t kp_task_tgid(const struct kp_task *t) { return t->tgid; }
int kp_task_is_compat(const struct kp_task *t) { return t->compat; }
int kp_task_is_kthread(const struct kp_task *t) { return t->kthread; }

void kp_task_get(struct kp_task *t)
{
	auto &m = state();
	std::lock_guard<std::mutex> g(m.lock);
	// The count changes under m.lock because make_task and reap_task decide by it, under the same
	// lock, where a record goes.
	t->refs++;
}

void kp_task_put(struct kp_task *t)
{
	auto &m = state();
	std::lock_guard<std::mutex> g(m.lock);
	if (t->refs <= 0)
		abort(); // a put without its get: a core bug
	if (--t->refs > 0)
		return;
	// The last reference is gone. A reaped record moves to the free list; a live task is not found
	// here and stays in m.tasks. With two references at reaping, the first put returns above and
	// the second gets here.
	for (auto it = m.reaped.begin(); it != m.reaped.end(); ++it) {
		if (it->get() == t) {
			m.free_tasks.push_back(std::move(*it));
			m.reaped.erase(it);
			return;
		}
	}
}
uint64_t kp_task_maj_flt(const struct kp_task *t) { return t->maj_flt; }
uint64_t kp_task_min_flt(const struct kp_task *t) { return t->min_flt; }

int kp_task_mm_figures(const struct kp_task *t, struct kp_mm_figures *out)
{
	// Returns 0 with *out untouched, so a caller that needs zeros has to write them itself, as
	// kp_task_switch_figures does.
	if (!t->has_mm_figures || t->kthread)
		return 0;
	*out = t->mm_figures;
	return 1;
}

void kp_task_switch_figures(const struct kp_task *prev, const struct kp_task *next, struct kp_switch_figures *out)
{
	// Only the tid comes from the next task; the faults and memory figures belong to the task
	// being switched out.
	out->next_tid = next->pid;
	out->maj_flt = prev->maj_flt;
	out->min_flt = prev->min_flt;
	if (kp_task_mm_figures(prev, &out->mm))
		return;
	out->mm.total_vm = 0;
	out->mm.rss_file = 0;
	out->mm.rss_anon = 0;
	out->mm.rss_shmem = 0;
	out->mm.swap = 0;
}

void kp_regs_syscall_args(const struct kp_regs *r, int compat, uint64_t args[6])
{
	// 32-bit system calls pass their arguments in bx, cx, dx, si, di, bp. The 64-bit ones use r10
	// for the fourth, because the syscall instruction overwrites rcx.
	if (compat) {
		args[0] = r->bx;
		args[1] = r->cx;
		args[2] = r->dx;
		args[3] = r->si;
		args[4] = r->di;
		args[5] = r->bp;
	} else {
		args[0] = r->di;
		args[1] = r->si;
		args[2] = r->dx;
		args[3] = r->r10;
		args[4] = r->r8;
		args[5] = r->r9;
	}
}

int64_t kp_regs_return_value(const struct kp_regs *r) { return int64_t(r->ax); }
// The number is read from orig_ax because ax holds the return value once the call has finished.
uint64_t kp_regs_syscall_nr(const struct kp_regs *r) { return r->orig_ax; }
uint64_t kp_regs_ip(const struct kp_regs *r) { return r->ip; }

int32_t kp_siginfo_pid(const struct kp_siginfo *info) { return info->pid; }
int32_t kp_siginfo_code(const struct kp_siginfo *info) { return info->code; }

void kp_param_store_ulong(const struct kp_param *kp, unsigned long value)
{
	*kp->arg = value;
}

} // extern "C"
