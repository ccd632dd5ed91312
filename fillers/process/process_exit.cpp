#include "fillers/process/process_exit.h"

#include "schema/encoder.h"

namespace ovrel {
namespace {

// The parent chain is walked at most this far. The kernel's own chain
// always ends at the initial task long before; the bound only keeps a
// torn view from holding the CPU, with preemption off, for ever.
constexpr unsigned MAX_ANCESTORS = 1u << 16;

inline uint64_t sign_extend(int32_t v) { return uint64_t(int64_t(v)); }

// The parts of an exit code: exit status in the second byte; for a death
// by signal the signal in the low seven bits (0 is a normal exit, 0x7f a
// stopped task) and the core-dump bit above it.
struct exit_status {
	int32_t code;
	uint32_t status() const { return (uint32_t(code) >> 8) & 0xff; }
	uint32_t signal() const
	{
		uint32_t sig = uint32_t(code) & 0x7f;
		return sig == 0 || sig == 0x7f ? 0 : sig;
	}
	uint32_t core() const { return (uint32_t(code) >> 7) & 1; }
};

// The kernel pid of the first thread of t's group that is not exiting;
// 0 when none is left.
int32_t live_thread_pid(const kp_task *t)
{
	const kp_task *thread = kp_task_first_live_thread(t);
	return thread ? kp_task_pid(thread) : 0;
}

// Whom the children of the exiting task `task` will be given to, as the
// kernel chooses it: a live thread of its own group; none when it is
// itself its namespace's init; the namespace's init when no ancestor is a
// child subreaper; otherwise the nearest subreaper ancestor in the same
// namespace that still has a live thread, or the namespace's init. Runs
// inside an RCU read-side section, which keeps every task seen valid.
int32_t reaper_tid(const kp_task *task)
{
	if (!kp_task_has_children(task))
		return 0;
	const int level = kp_task_pid_level(task);
	const kp_pid_ns *ns = kp_task_active_pid_ns(task);

	int32_t pid = live_thread_pid(task);
	if (pid)
		return pid;

	const kp_task *ns_init = ns ? kp_pid_ns_child_reaper(ns) : nullptr;
	if (ns_init == task)
		return 0;
	const int32_t ns_init_pid = ns_init ? kp_task_pid(ns_init) : 0;
	if (!kp_task_has_child_subreaper(task))
		return ns_init_pid;

	const kp_task *ancestor = kp_task_real_parent(task);
	for (unsigned n = 0; ancestor && n < MAX_ANCESTORS; n++) {
		if (kp_task_pid_level(ancestor) != level || kp_task_is_init_task(ancestor))
			break;
		if (kp_task_is_child_subreaper(ancestor) && (pid = live_thread_pid(ancestor)))
			return pid;
		const kp_task *parent = kp_task_real_parent(ancestor);
		if (parent == ancestor)
			break;
		ancestor = parent;
	}
	return ns_init_pid;
}

} // namespace

int f_sys_procexit_e(filler_args *args)
{
	if (!args->prev_task)
		return FILLER_BUFFER_FULL;
	const exit_status exit = {kp_task_exit_code(args->prev_task)};

	// The tracepoint fires in the exiting task's context, before the
	// kernel hands its children over.
	kp_rcu_read_lock();
	const int32_t reaper = reaper_tid(kp_current());
	kp_rcu_read_unlock();

	int res;
	if ((res = put(args, sign_extend(exit.code))) || (res = put(args, exit.status())) ||
	    (res = put(args, exit.signal())) || (res = put(args, exit.core())) ||
	    (res = put(args, sign_extend(reaper))))
		return res;
	return FILLER_OK;
}

} // namespace ovrel
