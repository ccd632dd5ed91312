// The summary of a capture: per system call the calls, the errors by
// errno name and, where both the enter and the exit were recorded, the
// time between them; per process the events and the bytes read and
// written. Rows are sorted by count, largest first. Fed one record at a
// time, by `ovrel read`, `ovrel capture` and `ovrel top` alike.
#pragma once

#include <stdint.h>

#include <iosfwd>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "reader/capture.h"
#include "reader/record.h"

namespace ovrel::tool {

struct syscall_row {
	std::string name;
	uint64_t calls = 0;
	uint64_t errors = 0;
	std::map<std::string, uint64_t> errnos; // by name ("E123" for one without)
	uint64_t timed = 0;                     // calls with enter and exit
	uint64_t total_ns = 0;                  // over the timed calls
};

struct process_row {
	int64_t pid = -1; // thread-group id; the thread id when unknown
	std::string comm;
	std::string container;
	uint64_t events = 0;
	uint64_t errors = 0; // failed calls
	uint64_t bytes_read = 0, bytes_written = 0;
};

// Records lost before the reader saw them: buffer drops, unreadable user
// memory, refused re-entries, and corrupt records.
uint64_t lost_records(const reader::ring_stats &s);

class summary {
public:
	void add(const reader::record &r, const reader::thread_entry &t);
	// Counts the calls whose exit never came (blocked at the end, or lost).
	void finish();
	void set_losses(uint64_t lost) { lost_ = lost; }

	// Rows sorted by count, then by name or pid.
	std::vector<syscall_row> syscalls() const;
	std::vector<process_row> processes() const;
	uint64_t events() const { return events_; }

	// The two tables as text, or one JSON object on one line.
	void print(std::ostream &os, bool json) const;

private:
	struct pending {
		int nr;
		uint64_t ts;
	};
	syscall_row &row_of(int nr);
	std::unordered_map<int, syscall_row> calls_;
	std::unordered_map<int64_t, process_row> procs_;
	std::unordered_map<int64_t, pending> open_; // by thread
	uint64_t events_ = 0, lost_ = 0;
};

} // namespace ovrel::tool
