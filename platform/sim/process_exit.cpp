// The kp_ functions of platform/kernel.h's "process exit" section.
//
// A task's children are the tasks whose description names it as real
// parent; its thread group is the tasks sharing its tgid, the leader first
// and then the others by thread id (the order threads join a group when
// ids are handed out in rising order). The system's initial task is the
// one with thread id 0, if a test made one; a real parent of 0 names it.
#include <mutex>

#include "platform/sim/process.h"
#include "platform/sim/state.h"

using ovrel::sim::detail::state;

namespace {

// The thread-group leader, which holds the process-wide marks; the task
// itself when its leader is not (or no longer) there.
const kp_task *leader_of(const kp_task *t)
{
	const kp_task *leader = ovrel::sim::find_task(t->tgid);
	return leader ? leader : t;
}

} // namespace

extern "C" {

int32_t kp_task_exit_code(const struct kp_task *t) { return t->exit_code; }

int kp_task_has_children(const struct kp_task *t)
{
	auto &m = state();
	std::lock_guard<std::mutex> g(m.lock);
	for (const auto &[pid, task] : m.tasks)
		if (task.get() != t && task->proc && task->proc->real_parent == t->pid)
			return 1;
	return 0;
}

struct kp_task *kp_task_first_live_thread(const struct kp_task *t)
{
	auto &m = state();
	std::lock_guard<std::mutex> g(m.lock);
	auto leader = m.tasks.find(t->tgid);
	if (leader != m.tasks.end() && leader->second->tgid == t->tgid && !leader->second->exiting)
		return leader->second.get();
	for (const auto &[pid, task] : m.tasks)
		if (task->tgid == t->tgid && pid != t->tgid && !task->exiting)
			return task.get();
	return nullptr;
}

int kp_task_pid_level(const struct kp_task *t)
{
	return t->proc && t->proc->pid_ns ? int(t->proc->pid_ns->level) : 0;
}

struct kp_task *kp_task_real_parent(const struct kp_task *t)
{
	// Parent 0 is the initial task when the machine has one (whose own
	// parent is itself, as the kernel's), else no parent at all.
	if (!t->proc)
		return nullptr;
	return ovrel::sim::find_task(t->proc->real_parent);
}

int kp_task_is_init_task(const struct kp_task *t) { return t->pid == 0; }

int kp_task_is_child_subreaper(const struct kp_task *t) { return leader_of(t)->is_child_subreaper; }

int kp_task_has_child_subreaper(const struct kp_task *t) { return leader_of(t)->has_child_subreaper; }

} // extern "C"
