// Durations of system calls: an enter record and the exit of the same call
// on the same thread make one call (the module writes an enter for every
// call when asked to, PPM_IOCTL_SET_SYSCALL_ENTERS). A call whose exit has
// not come is in progress; at the end of a capture it is unfinished.
#pragma once

#include <stdint.h>

#include <iosfwd>
#include <string>
#include <unordered_map>

#include "reader/capture.h"

#include "reader/record.h"
#include "reader/threads.h"

namespace ovrel::tool {

class call_timer {
public:
	// Looks at every record in order. For the exit of a call whose enter
	// this thread recorded, true with the call's duration in `ns`.
	bool observe(const reader::record &r, uint64_t *ns);
	// The calls still in progress, one line each (a JSON object with
	// `json`), oldest first.
	void append_unfinished(std::string &out, bool json, reader::thread_table &threads) const;
	size_t in_progress() const { return open_.size(); }

private:
	struct open_call {
		int nr;
		uint64_t ts;
	};
	std::unordered_map<int64_t, open_call> open_; // by thread id
};

// Asks the module for every call's result and raw arguments (`results`)
// and for the enter of every call (`enters`), or for neither. A module
// without these extensions keeps its catalogue's records: a note on `err`,
// not a failure. Other refusals are returned with `error` set.
int set_call_extensions(reader::capture *c, bool results, bool enters, std::ostream &err, std::string *error);

// -r: the time of day that starts the line at `start` of `line` becomes
// the time since the previous line's event (`*prev`, 0 for none: +0),
// "+0.000123456".
void make_time_relative(std::string &line, size_t start, uint64_t ts, uint64_t *prev);

// " <0.000123>": seconds with microseconds, as a tracer's users read them.
void append_duration_text(std::string &line, uint64_t ns);
// Adds "duration_ns":N to the JSON object that ends `line`.
void append_duration_json(std::string &line, uint64_t ns);

} // namespace ovrel::tool
