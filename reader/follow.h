// Following a tree of processes through the capture itself: given the ids
// of the processes (or threads) to start from, every thread they create
// afterwards is followed too, learnt from the records of the clone family
// (the parent's exit names the new thread, the child's own exit names its
// parent), across exec and renames (the ids stay), until it exits.
//
//   process_follower f;
//   f.add_root(pid);
//   for each record r, in order, after thread_table::learn(r):
//           if (f.observe(r, threads.lookup(r.hdr.tid))) keep r;
//
// Every record must be shown to observe(), also those a later filter
// drops: a clone exit that is not printed still adds a thread. The kernel
// must produce the records the follower reads (follow_requirements()).
//
// Ids are reused by the kernel: an exited thread stays followed (its last
// records, such as the final context switch, come after its exit) until a
// thread outside the tree is created with its id.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <unordered_map>
#include <vector>

#include "reader/device.h"
#include "reader/record.h"

namespace ovrel::reader {

class process_follower {
public:
	// Follows this process (or thread) and everything it creates from
	// now on. The process's threads that exist already are taken in as
	// their records come. With `from_exec`, the root's own records are
	// kept only from its next successful exec on (a program started by a
	// waiting wrapper is shown without the wrapper's wait).
	void add_root(int64_t pid, bool from_exec = false);
	bool active() const { return !threads_.empty(); }

	// Learns from one record and says whether its thread is in the tree.
	// `t` is what the thread table knows of the record's thread.
	bool observe(const record &r, const thread_entry &t);

	// Is this thread in the tree (alive or exited)?
	bool follows(int64_t tid) const;
	// Threads of the tree that have not exited.
	size_t live_threads() const { return live_; }
	// Has every thread of the tree exited?
	bool all_exited() const { return active() && live_ == 0; }

private:
	struct member {
		int64_t pid; // thread-group id
		bool alive;
		bool before_exec = false; // a from_exec root not yet past its exec
	};
	void add(int64_t tid, int64_t pid);
	void forget(int64_t tid);
	void exited(int64_t tid);
	bool process_alive(int64_t pid) const;

	std::unordered_map<int64_t, member> threads_;
	std::unordered_map<int64_t, size_t> live_in_process_;
	size_t live_ = 0;
};

// What the kernel must produce for the follower and for the command names
// of thread_table: the calls of the clone, exec and prctl families (their
// exits) and the tracepoints of system-call exits, process exits and execs.
struct follow_needs {
	std::vector<uint32_t> syscalls; // native numbers
	uint32_t tp_set = 0;            // bits of TP_ID_*
};
const follow_needs &follow_requirements();

} // namespace ovrel::reader
