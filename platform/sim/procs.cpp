// The task list, CPU times and pid namespaces as the control commands see
// them, and the process-context copies to and from user memory.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/sim/state.h"

using ovrel::sim::detail::state;

extern "C" {

// Processes by thread-group id, each leader first, then its other
// threads by id: the simulated kernel's task list and thread lists.
void kp_for_each_process_thread(void (*fn)(struct kp_task *t, void *priv), void *priv)
{
	std::vector<kp_task *> all;
	{
		auto &m = state();
		std::lock_guard<std::mutex> g(m.lock);
		for (auto &[pid, t] : m.tasks)
			if (t->pid != 0) // the initial idle task is not listed
				all.push_back(t.get());
	}
	std::stable_sort(all.begin(), all.end(), [](const kp_task *a, const kp_task *b) {
		if (a->tgid != b->tgid)
			return a->tgid < b->tgid;
		return (a->pid == a->tgid) > (b->pid == b->tgid);
	});
	for (kp_task *t : all)
		fn(t, priv);
}

void kp_task_cputime_adjusted(const struct kp_task *t, uint64_t *utime_ns, uint64_t *stime_ns)
{
	*utime_ns = t->utime_ns;
	*stime_ns = t->stime_ns;
}

struct kp_task *kp_find_task_by_pid(int32_t pid) { return ovrel::sim::find_task(pid); }

int32_t kp_task_pid_innermost(const struct kp_task *t) { return t->ns_pid ? t->ns_pid : t->pid; }
int32_t kp_task_tgid_innermost(const struct kp_task *t) { return t->ns_tgid ? t->ns_tgid : t->tgid; }

unsigned long kp_copy_to_user(uint64_t user_dst, const void *src, unsigned long n)
{
	kp_task *t = kp_current();
	if (!t || !t->mm)
		return n;
	const auto *s = static_cast<const uint8_t *>(src);
	const uint64_t page = ovrel::sim::user_memory::page_size;
	while (n > 0) {
		if (!t->mm->mapped(user_dst))
			return n;
		unsigned long chunk = std::min<uint64_t>(n, page - user_dst % page);
		t->mm->write(user_dst, s, chunk);
		user_dst += chunk;
		s += chunk;
		n -= chunk;
	}
	return 0;
}

unsigned long kp_copy_from_user_sleepable(void *dst, uint64_t user_src, unsigned long n)
{
	kp_task *t = kp_current();
	uint64_t left = (t && t->mm) ? t->mm->read(dst, user_src, n) : n;
	// The kernel zero-fills what it could not copy.
	if (left)
		std::memset(static_cast<uint8_t *>(dst) + (n - left), 0, left);
	return left;
}

} // extern "C"
