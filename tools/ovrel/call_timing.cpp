/*
 * Pairs each system call's enter record with the exit on the same thread to get its duration, and
 * puts times into output lines. The open_ map holds at most one call per thread: observe() fills
 * and empties it, so records must reach it in order, and append_unfinished() lists what is left.
 * The line helpers edit text already appended to the caller's buffer, so they run before the
 * newline is added.
 */
#include "tools/ovrel/call_timing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <vector>

#include "reader/event_codes.h"
#include "reader/event_format.h"
#include "reader/format.h"
#include "reader/json.h"
#include "reader/syscall_names.h"

namespace ovrel::tool {

// Sets *ns only when it returns true: an enter at 1000 and its exit at 1750 give 750.
bool call_timer::observe(const reader::record &r, uint64_t *ns)
{
	const int64_t tid = int64_t(r.hdr.tid);
	if (r.hdr.type == reader::EV_PROCEXIT) {
		// The thread is gone: its exit_group (or the call it was killed
		// in) never returns.
		open_.erase(tid);
		return false;
	}
	const int nr = reader::record_syscall(r);
	if (nr < 0)
		return false;
	auto it = open_.find(tid);
	if (reader::is_enter_event(r.hdr.type)) {
		// The catalogue's enter of a call written beside the extension's
		// (same call, same time) is the same call.
		if (it != open_.end() && it->second.nr == nr && it->second.ts == r.hdr.timestamp)
			return false;
		// Replaces a call still open on this thread, so an enter whose exit never came cannot pair
		// with a later call's exit.
		open_[tid] = {nr, r.hdr.timestamp};
		return false;
	}
	if (it == open_.end())
		return false;
	// Copied because the erase below invalidates the iterator.
	const open_call c = it->second;
	open_.erase(it);
	// The entry is already gone, so a mismatched exit also ends the open call. The time check
	// keeps the unsigned subtraction from wrapping.
	if (c.nr != nr || r.hdr.timestamp < c.ts)
		return false;
	*ns = r.hdr.timestamp - c.ts;
	return true;
}

void call_timer::append_unfinished(std::string &out, bool json, reader::thread_table &threads) const
{
	std::vector<std::pair<int64_t, open_call>> calls(open_.begin(), open_.end());
	// The map has no order of its own; the thread id settles equal times.
	std::sort(calls.begin(), calls.end(),
		  [](const auto &a, const auto &b) { return a.second.ts != b.second.ts ? a.second.ts < b.second.ts : a.first < b.first; });
	for (const auto &[tid, c] : calls) {
		const reader::thread_entry &t = threads.lookup(tid);
		const char *name = reader::syscall_name(uint32_t(c.nr));
		const std::string call = name ? name : "syscall_" + std::to_string(c.nr);
		if (json) {
			out += "{\"unfinished\":{\"ts\":" + std::to_string(c.ts) + ",\"pid\":" +
			       (t.pid >= 0 ? std::to_string(t.pid) : std::string("null")) + ",\"tid\":" + std::to_string(tid) +
			       ",\"comm\":";
			if (t.comm.empty())
				out += "null";
			else
				append_json_string(out, t.comm);
			out += ",\"syscall\":";
			append_json_string(out, call);
			out += "}}\n";
		} else {
			reader::append_time_of_day(out, c.ts);
			out += ' ';
			out += t.comm.empty() ? std::string("?") : reader::escape_bytes(t.comm);
			out += '(' + (t.pid >= 0 ? std::to_string(t.pid) : std::string("?")) + '/' + std::to_string(tid) + ") " +
			       call + " <unfinished ...>\n";
		}
	}
}

int set_call_extensions(reader::capture *c, bool results, bool enters, std::ostream &err, std::string *error)
{
	int rc = reader::capture_set_syscall_results(c, results, error);
	// Tried only once the results setting was accepted.
	if (rc == 0)
		rc = reader::capture_set_syscall_enters(c, enters, error);
	if (rc == -ENOTTY) {
		if (results || enters)
			err << "ovrel capture: this module records no result, arguments or enter of the calls it has no "
			       "event for (it predates them): those calls show as generic events, without durations\n";
		// The call now counts as successful, so no message may remain.
		error->clear();
		return 0;
	}
	return rc;
}

void make_time_relative(std::string &line, size_t start, uint64_t ts, uint64_t *prev)
{
	size_t end = line.find(' ', start);
	if (end == std::string::npos)
		return;
	// An event older than the previous one shows +0, yet still becomes the new reference.
	const uint64_t d = *prev && ts >= *prev ? ts - *prev : 0;
	*prev = ts;
	char buf[40];
	snprintf(buf, sizeof buf, "+%llu.%09llu", (unsigned long long)(d / 1000000000ull),
		 (unsigned long long)(d % 1000000000ull));
	line.replace(start, end - start, buf);
}

void append_duration_text(std::string &line, uint64_t ns)
{
	char buf[48];
	// Cuts rather than rounds: 1234567 ns gives <0.001234>.
	snprintf(buf, sizeof buf, " <%llu.%06llu>", (unsigned long long)(ns / 1000000000ull),
		 (unsigned long long)(ns % 1000000000ull / 1000ull));
	line += buf;
}

void append_duration_json(std::string &line, uint64_t ns)
{
	if (line.empty() || line.back() != '}')
		return;
	// Reopens the object to append a member, then closes it again.
	line.pop_back();
	line += ",\"duration_ns\":" + std::to_string(ns) + '}';
}

} // namespace ovrel::tool
