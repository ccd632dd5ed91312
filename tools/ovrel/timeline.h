// A capture as a Chrome trace-event file (the JSON that trace viewers
// open): one track per CPU with the threads that ran there, from the
// context switches; one track per thread with its system calls as slices
// where both enter and exit were recorded and as instants otherwise; exec,
// exit and signal markers; process and thread names.
//
// Times are microseconds (with nanosecond decimals) since the first event,
// whose wall-clock time is kept in "otherData". Every slice is a complete
// ("X") event, so none is left open; the events are written in time order.
#pragma once

#include <stdint.h>

#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

#include "reader/record.h"
#include "reader/threads.h"

namespace ovrel::tool {

// The process id of the CPU tracks: above any thread-group id the kernel
// hands out (pid_max is at most 2^22).
constexpr int64_t TIMELINE_CPU_PID = int64_t(1) << 30;

class timeline_builder {
public:
	void add(unsigned cpu, const reader::record &r, const reader::thread_entry &t);
	// Closes what is still open at the last event and names the tracks.
	void finish(const reader::thread_table &threads);
	void write(std::ostream &os) const;

private:
	struct trace_event {
		char ph;         // 'X' slice, 'i' instant, 'M' metadata
		int64_t pid, tid;
		uint64_t ts;     // ns, absolute
		uint64_t dur;    // ns, slices
		std::string name, cat;
		std::string args; // a JSON object, or empty
		int64_t runner = -1; // CPU slices: the thread that ran, named at the end
	};
	struct open_call {
		int nr;
		uint64_t ts;
		std::string name;
	};
	struct running {
		int64_t tid;
		uint64_t ts;
	};
	void instant(int64_t pid, int64_t tid, uint64_t ts, std::string name, const char *cat, std::string args = {});

	std::vector<trace_event> events_;
	std::unordered_map<int64_t, open_call> open_;       // by thread
	std::unordered_map<int64_t, int64_t> pid_of_;       // thread -> process as last seen
	std::unordered_map<unsigned, running> on_cpu_;
	unsigned max_cpu_ = 0;
	bool any_ = false;
	uint64_t first_ts_ = 0, last_ts_ = 0;
};

} // namespace ovrel::tool
