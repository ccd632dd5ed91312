#include "reader/follow.h"

#include <cstring>

#include "reader/event_codes.h"
#include "reader/syscall_names.h"
#include "schema/vocabularies.h"

namespace ovrel::reader {
namespace {

uint32_t clone_thread_flag()
{
	static const uint32_t v = [] {
		for (const name_value *e = clone_flags; e->name; e++)
			if (std::strcmp(e->name, "CLONE_THREAD") == 0)
				return e->value;
		return 0u;
	}();
	return v;
}

// The fields followed through every clone and exec.
const param_key k_res("res"), k_pid("pid"), k_ptid("ptid"), k_flags("flags");

} // namespace

void process_follower::add_root(int64_t pid, bool from_exec)
{
	add(pid, pid);
	if (from_exec)
		threads_.at(pid).before_exec = true;
}

void process_follower::add(int64_t tid, int64_t pid)
{
	auto [it, fresh] = threads_.try_emplace(tid, member{pid, true});
	if (!fresh)
		return; // already known: a second report of the same creation
	live_++;
	live_in_process_[pid]++;
}

void process_follower::exited(int64_t tid)
{
	auto it = threads_.find(tid);
	if (it == threads_.end() || !it->second.alive)
		return;
	it->second.alive = false;
	live_--;
	auto p = live_in_process_.find(it->second.pid);
	if (p != live_in_process_.end() && --p->second == 0)
		live_in_process_.erase(p);
}

void process_follower::forget(int64_t tid)
{
	exited(tid);
	threads_.erase(tid);
}

bool process_follower::follows(int64_t tid) const { return threads_.count(tid) != 0; }

bool process_follower::process_alive(int64_t pid) const { return live_in_process_.count(pid) != 0; }

bool process_follower::observe(const record &r, const thread_entry &t)
{
	const int64_t tid = int64_t(r.hdr.tid);
	const uint16_t type = r.hdr.type;
	if (is_clone_exit(type)) {
		int64_t res = -1, pid = -1, ptid = -1, flags = 0;
		param_int(k_res.in(r), &res);
		param_int(k_pid.in(r), &pid);
		param_int(k_ptid.in(r), &ptid);
		param_int(k_flags.in(r), &flags);
		if (res == 0) {
			// The child's side: it names its parent, and its process
			// when it is a thread. It may come before the parent's side.
			bool thread = pid >= 0 && pid != tid;
			if ((thread && process_alive(pid)) || (ptid > 0 && follows(ptid)))
				add(tid, pid >= 0 ? pid : tid);
			else if (follows(tid) && !threads_.at(tid).alive)
				forget(tid); // the id of an exited thread, reused outside
		} else if (res > 0) {
			bool thread = clone_thread_flag() && (uint64_t(flags) & clone_thread_flag());
			if (follows(tid))
				add(res, thread ? (pid >= 0 ? pid : t.pid) : res);
			else if (follows(res) && !threads_.at(res).alive)
				forget(res);
		}
	}
	bool in = follows(tid);
	if (!in && t.pid >= 0 && process_alive(t.pid)) {
		// A thread of a followed process not seen being created (it
		// existed before, or its creation record was lost).
		add(tid, t.pid);
		in = true;
	}
	if (!in)
		return false;
	member &self = threads_.at(tid);
	if (type == EV_PROCEXIT) {
		exited(tid);
	} else if (is_exec_exit(type)) {
		int64_t res = -1;
		param_int(k_res.in(r), &res);
		if (res == 0) {
			self.before_exec = false;
			// A successful exec leaves one thread in the process; the
			// others are gone (a thread that was not the leader takes
			// the leader's id and leaves its own without an exit).
			int64_t pid = self.pid;
			std::vector<int64_t> gone;
			for (const auto &[other, m] : threads_)
				if (other != tid && m.pid == pid && m.alive)
					gone.push_back(other);
			for (int64_t g : gone)
				exited(g);
		}
	}
	return !self.before_exec;
}

const follow_needs &follow_requirements()
{
	static const follow_needs needs = [] {
		follow_needs n;
		for (const char *call : {"clone", "fork", "vfork", "clone3", "execve", "execveat", "prctl"}) {
			int nr = syscall_number(call);
			if (nr >= 0)
				n.syscalls.push_back(uint32_t(nr));
		}
		n.tp_set = (1u << TP_ID_SYS_EXIT) | (1u << TP_ID_SCHED_PROCESS_EXIT) | (1u << TP_ID_SCHED_PROCESS_EXEC);
		return n;
	}();
	return needs;
}

} // namespace ovrel::reader
