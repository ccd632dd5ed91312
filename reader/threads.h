// What the reader knows of each thread: its process (thread-group id) and
// command name, learnt from the records that carry them (the exits of the
// clone and exec families), seeded from a capture file or the process
// list, and otherwise asked of the system once per thread.
#pragma once

#include <stdint.h>

#include <functional>
#include <string_view>
#include <unordered_map>

#include "reader/device.h"
#include "reader/event_codes.h"
#include "reader/record.h"

namespace ovrel::reader {

// The longest command name the kernel keeps (without its NUL).
constexpr size_t MAX_COMM_LEN = 15;

class thread_table {
public:
	// Asked once for a thread the table does not know; false: unknown.
	using resolver = std::function<bool(int64_t tid, thread_entry *out)>;
	// Told of every entry the table learns or resolves (a capture file
	// keeps them for later reading).
	using observer = std::function<void(int64_t tid, const thread_entry &entry)>;

	void set_resolver(resolver r) { resolve_ = std::move(r); }
	void set_observer(observer o) { observe_ = std::move(o); }

	// The entry of `tid`, resolving it the first time; an entry with pid
	// -1 and no comm when nothing is known.
	const thread_entry &lookup(int64_t tid);
	// The entry, without resolving; nullptr when unknown.
	const thread_entry *find(int64_t tid) const;
	// Sets what is known; an empty comm or a pid of -1 keeps the old value.
	void set(int64_t tid, int64_t pid, std::string_view comm);
	// The container of a thread, from its cgroups (reader/containers.h).
	void set_container(int64_t tid, const std::string &container);
	// Learns from a record of the clone and exec families: the thread that
	// wrote it (its pid and comm parameters) and, in a parent's clone
	// exit, the new thread; and from a successful prctl(PR_SET_NAME), the
	// calling thread's new name.
	void learn(const record &r);
	// Whether learn() takes anything from records of this code.
	static bool teaches(uint16_t type) { return type == EV_PRCTL_X || is_clone_exit(type) || is_exec_exit(type); }

	size_t size() const { return map_.size(); }
	template <typename F> void for_each(F f) const
	{
		for (const auto &[tid, e] : map_)
			if (e.pid >= 0 || !e.comm.empty())
				f(tid, e);
	}

private:
	std::unordered_map<int64_t, thread_entry> map_;
	resolver resolve_;
	observer observe_;
};

} // namespace ovrel::reader
