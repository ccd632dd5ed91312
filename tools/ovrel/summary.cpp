/*
 * Turns capture records into totals per system call and per process and renders them as text or
 * JSON. add() books a record under its process, then pairs a call's enter with its exit through
 * one pending slot per thread, so a call counts once: at its exit, or when its slot is given up.
 * finish() empties the slots that remain and has to run before the totals are read if those calls
 * are to count. print() works on the sorted copies from syscalls() and processes().
 */
#include "tools/ovrel/summary.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "reader/event_format.h"
#include "reader/format.h"
#include "reader/json.h"
#include "reader/schema_names.h"
#include "reader/syscall_names.h"

namespace ovrel::tool {
namespace {

std::string errno_label(int64_t err)
{
	// The sign is tested first, so zero or a negative number skips the lookup and is labelled by
	// its digits: 0 becomes E0.
	if (const char *n = err > 0 ? reader::errno_name(err) : nullptr)
		return n;
	return "E" + std::to_string(err);
}

std::string usec_text(uint64_t ns)
{
	char buf[32];
	snprintf(buf, sizeof buf, "%.3f", double(ns) / 1000.0);
	return buf;
}

std::string pad(std::string s, size_t width, bool left)
{
	// Text wider than the column is returned whole, so a long name pushes its row to the right and
	// is not cut.
	if (s.size() >= width)
		return s;
	return left ? s + std::string(width - s.size(), ' ') : std::string(width - s.size(), ' ') + s;
}

} // namespace

uint64_t lost_records(const reader::ring_stats &s)
{
	// Counters are matched by name, not by index; an index without a name is skipped, and other
	// named counters do not add to the loss.
	uint64_t lost = s.corrupt;
	for (unsigned i = 0; i < RING_COUNTERS; i++) {
		const char *name = reader::ring_counter_name(i);
		if (name && (std::strcmp(name, "dr_buf") == 0 || std::strcmp(name, "dr_pf") == 0 ||
			     std::strcmp(name, "pr") == 0))
			lost += s.counters[i];
	}
	return lost;
}

syscall_row &summary::row_of(int nr)
{
	// operator[] creates the row on first use, and the empty name marks it as new and still to be
	// named.
	syscall_row &row = calls_[nr];
	if (row.name.empty()) {
		const char *name = reader::syscall_name(uint32_t(nr));
		row.name = name ? name : "syscall_" + std::to_string(nr);
	}
	return row;
}

void summary::add(const reader::record &r, const reader::thread_entry &t)
{
	events_++;
	const int64_t tid = int64_t(r.hdr.tid);
	// With the process unknown (-1) the thread id serves as the key, so such records still get a
	// row.
	process_row &proc = procs_[t.pid >= 0 ? t.pid : tid];
	proc.pid = t.pid >= 0 ? t.pid : tid;
	// Empty fields do not overwrite, so a name learnt earlier outlives a later record that lacks
	// it.
	if (!t.comm.empty())
		proc.comm = t.comm;
	if (!t.container.empty())
		proc.container = t.container;
	proc.events++;

	const int nr = reader::record_syscall(r);
	if (nr < 0)
		return;
	const bool enter = reader::is_enter_event(r.hdr.type);
	auto it = open_.find(tid);
	if (enter) {
		// The catalogue's enter of a call written beside the extension's
		// (same call, same time) is the same call.
		if (it != open_.end() && it->second.nr == nr && it->second.ts == r.hdr.timestamp)
			return;
		// An earlier enter of this thread whose exit never came.
		if (it != open_.end())
			row_of(it->second.nr).calls++;
		open_[tid] = {nr, r.hdr.timestamp};
		return;
	}
	// This reference stays valid while row_of() below may insert another row, because
	// unordered_map does not move its elements.
	syscall_row &row = row_of(nr);
	row.calls++;
	if (it != open_.end()) {
		// Only the same call with a time not before its enter is measured: enter at 1000 and exit
		// at 1750 add 750 ns. The time check also keeps the unsigned subtraction from wrapping.
		if (it->second.nr == nr && r.hdr.timestamp >= it->second.ts) {
			row.timed++;
			row.total_ns += r.hdr.timestamp - it->second.ts;
		} else {
			// This exit does not fit the pending enter, so the pending call is counted as one
			// without an exit and gets no time.
			row_of(it->second.nr).calls++;
		}
		open_.erase(it);
	}
	int64_t res = 0;
	if (!reader::record_result(r, &res))
		return;
	if (res < 0) {
		row.errors++;
		proc.errors++;
		// INT64_MIN has no positive counterpart, so it is passed as 0 and labelled E0; a result of
		// -2 is looked up as 2.
		row.errnos[errno_label(res == INT64_MIN ? 0 : -res)]++;
		return;
	}
	// From here res is zero or more, so the casts to unsigned keep its value.
	uint32_t kind = r.event->category & CATEGORY_KIND_MASK;
	if (kind == CAT_IO_READ)
		proc.bytes_read += uint64_t(res);
	else if (kind == CAT_IO_WRITE)
		proc.bytes_written += uint64_t(res);
}

void summary::finish()
{
	for (const auto &[tid, p] : open_)
		row_of(p.nr).calls++;
	open_.clear();
}

std::vector<syscall_row> summary::syscalls() const
{
	std::vector<syscall_row> rows;
	for (const auto &[nr, row] : calls_)
		rows.push_back(row);
	std::sort(rows.begin(), rows.end(), [](const syscall_row &a, const syscall_row &b) {
		// Ties go by name, since the order of the unordered map is unspecified.
		return a.calls != b.calls ? a.calls > b.calls : a.name < b.name;
	});
	return rows;
}

std::vector<process_row> summary::processes() const
{
	std::vector<process_row> rows;
	for (const auto &[pid, row] : procs_)
		rows.push_back(row);
	std::sort(rows.begin(), rows.end(), [](const process_row &a, const process_row &b) {
		return a.events != b.events ? a.events > b.events : a.pid < b.pid;
	});
	return rows;
}

void summary::print(std::ostream &os, bool json) const
{
	const std::vector<syscall_row> calls = syscalls();
	const std::vector<process_row> procs = processes();
	std::string out;
	if (json) {
		out = "{\"summary\":{\"events\":" + std::to_string(events_) + ",\"lost\":" + std::to_string(lost_) +
		      ",\"syscalls\":[";
		for (size_t i = 0; i < calls.size(); i++) {
			const syscall_row &c = calls[i];
			out += i ? ",{\"name\":" : "{\"name\":";
			append_json_string(out, c.name);
			out += ",\"calls\":" + std::to_string(c.calls) + ",\"errors\":" + std::to_string(c.errors) +
			       ",\"errnos\":{";
			bool first = true;
			for (const auto &[name, n] : c.errnos) {
				if (!first)
					out += ',';
				first = false;
				append_json_string(out, name);
				out += ':' + std::to_string(n);
			}
			// The average is in whole nanoseconds, rounded down: 10 ns over 3 timed calls gives 3.
			// Without a timed call it is null, which also avoids a division by zero.
			out += "},\"timed\":" + std::to_string(c.timed) + ",\"total_ns\":" + std::to_string(c.total_ns) +
			       ",\"avg_ns\":" + (c.timed ? std::to_string(c.total_ns / c.timed) : std::string("null")) + '}';
		}
		out += "],\"processes\":[";
		for (size_t i = 0; i < procs.size(); i++) {
			const process_row &p = procs[i];
			out += i ? ",{\"pid\":" : "{\"pid\":";
			out += std::to_string(p.pid) + ",\"comm\":";
			if (p.comm.empty())
				out += "null";
			else
				append_json_string(out, p.comm);
			if (!p.container.empty()) {
				out += ",\"container\":";
				append_json_string(out, p.container);
			}
			out += ",\"events\":" + std::to_string(p.events) + ",\"bytes_read\":" + std::to_string(p.bytes_read) +
			       ",\"bytes_written\":" + std::to_string(p.bytes_written) + '}';
		}
		out += "]}}\n";
		os << out;
		return;
	}
	out = pad("syscall", 20, true) + pad("calls", 10, false) + pad("errors", 8, false) + pad("total_us", 14, false) +
	      pad("avg_us", 12, false) + "  errors by name\n";
	uint64_t total_calls = 0, total_errors = 0, total_ns = 0;
	for (const syscall_row &c : calls) {
		std::string errs;
		for (const auto &[name, n] : c.errnos)
			errs += (errs.empty() ? "" : " ") + name + ":" + std::to_string(n);
		out += pad(reader::escape_bytes(c.name), 20, true) + pad(std::to_string(c.calls), 10, false) +
		       pad(std::to_string(c.errors), 8, false) + pad(c.timed ? usec_text(c.total_ns) : "-", 14, false) +
		       pad(c.timed ? usec_text(c.total_ns / c.timed) : "-", 12, false) + (errs.empty() ? "" : "  " + errs) +
		       '\n';
		total_calls += c.calls;
		total_errors += c.errors;
		total_ns += c.total_ns;
	}
	out += pad("total", 20, true) + pad(std::to_string(total_calls), 10, false) +
	       pad(std::to_string(total_errors), 8, false) + pad(usec_text(total_ns), 14, false) + '\n';
	// The container column only when some process runs in one.
	bool containers = false;
	for (const process_row &p : procs)
		containers = containers || !p.container.empty();
	out += '\n' + pad("pid", 10, true) + pad("comm", 18, true) + (containers ? pad("container", 14, true) : "") +
	       pad("events", 10, false) + pad("bytes_read", 14, false) + pad("bytes_written", 15, false) + '\n';
	for (const process_row &p : procs)
		out += pad(std::to_string(p.pid), 10, true) + pad(p.comm.empty() ? "?" : reader::escape_bytes(p.comm), 18, true) +
		       (containers ? pad(p.container.empty() ? "-" : reader::escape_bytes(p.container), 14, true) : "") +
		       pad(std::to_string(p.events), 10, false) + pad(std::to_string(p.bytes_read), 14, false) +
		       pad(std::to_string(p.bytes_written), 15, false) + '\n';
	out += "\nevents " + std::to_string(events_) + ", lost " + std::to_string(lost_) + '\n';
	os << out;
}

} // namespace ovrel::tool
