/*
 * Builds trace events from capture records and writes them as JSON. add() keeps one open call per
 * thread and one running thread per CPU; it emits a slice when the record that ends it arrives,
 * and an instant where no pair is found. finish() closes what is left, names the CPU slices from
 * the thread table, sorts by time and puts the metadata in front. The order is add() for each
 * record, finish() once, then write(); a second finish() would insert the metadata again.
 */
#include "tools/ovrel/timeline.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <set>

#include "reader/event_codes.h"
#include "reader/event_format.h"
#include "reader/format.h"
#include "reader/json.h"
#include "reader/syscall_names.h"
#include "tools/ovrel/summary.h"

namespace ovrel::tool {
namespace {

using reader::EV_PROCEXIT;
using reader::EV_SIGNALDELIVER;
using reader::EV_SWITCH;

const reader::param_view *param(const reader::record &r, const char *name)
{
	for (uint32_t i = 0; i < r.nparams; i++)
		if (std::strcmp(r.params[i].info->name, name) == 0)
			return &r.params[i];
	return nullptr;
}

int64_t signed_value(const reader::param_view &p)
{
	// Widens a little-endian value of fewer than 8 bytes by its sign: four bytes of 0xff load as
	// 0xffffffff, bit 31 is set, and filling the upper half gives -1. Lengths of 0 and 8 skip
	// this, as the shift counts would be out of range.
	uint64_t v = 0;
	std::memcpy(&v, p.data, p.len < 8 ? p.len : 8);
	if (p.len > 0 && p.len < 8 && (v >> (8 * p.len - 1)) & 1)
		v |= ~uint64_t(0) << (8 * p.len);
	return int64_t(v);
}

// Microseconds since `origin` with three decimals, exactly.
void append_us(std::string &out, uint64_t ns)
{
	// Integer digits avoid the rounding of a double: 1234567 gives 1234, then 5, 6 and 7, so
	// 1234.567.
	out += std::to_string(ns / 1000);
	char frac[5] = {'.', char('0' + ns / 100 % 10), char('0' + ns / 10 % 10), char('0' + ns % 10), 0};
	out += frac;
}

std::string call_name(int nr)
{
	const char *n = reader::syscall_name(uint32_t(nr));
	return n ? n : "syscall_" + std::to_string(nr);
}

// {"res":N,"errno":"E..."} of an exit.
std::string result_args(const reader::record &r)
{
	int64_t res = 0;
	if (!reader::record_result(r, &res))
		return {};
	std::string a = "{\"res\":" + std::to_string(res);
	// INT64_MIN is left out because negating it overflows.
	if (const char *e = res < 0 && res > INT64_MIN ? reader::errno_name(-res) : nullptr)
		a += ",\"errno\":\"" + std::string(e) + "\"";
	return a + "}";
}

} // namespace

void timeline_builder::instant(int64_t pid, int64_t tid, uint64_t ts, std::string name, const char *cat,
			       std::string args)
{
	events_.push_back({'i', pid, tid, ts, 0, std::move(name), cat, std::move(args)});
}

void timeline_builder::add(unsigned cpu, const reader::record &r, const reader::thread_entry &t)
{
	const uint64_t ts = r.hdr.timestamp;
	// Both ends are tracked without assuming time order: write() subtracts first_ts_ and finish()
	// subtracts from last_ts_, both unsigned, and neither may wrap.
	if (!any_ || ts < first_ts_)
		first_ts_ = ts;
	if (!any_ || ts > last_ts_)
		last_ts_ = ts;
	any_ = true;
	max_cpu_ = std::max(max_cpu_, cpu);
	const int64_t tid = int64_t(r.hdr.tid);
	const int64_t pid = t.pid >= 0 ? t.pid : tid;
	pid_of_[tid] = pid;

	if (r.hdr.type == EV_SWITCH) {
		auto it = on_cpu_.find(cpu);
		if (it != on_cpu_.end()) {
			const running &run = it->second;
			// A switch older than the running entry yields no slice, as its length would wrap; the
			// entry is dropped either way. The slice gets its name in finish(), through runner.
			if (ts >= run.ts) {
				trace_event e = {'X', TIMELINE_CPU_PID, int64_t(cpu), run.ts, ts - run.ts, {}, "sched", {}};
				e.runner = run.tid;
				events_.push_back(std::move(e));
			}
			on_cpu_.erase(it);
		}
		// The idle task (0) leaves the CPU track empty.
		if (const reader::param_view *next = param(r, "next"); next && next->len)
			if (int64_t n = signed_value(*next); n > 0)
				on_cpu_[cpu] = {n, ts};
		return;
	}
	if (r.hdr.type == EV_PROCEXIT) {
		std::string a;
		if (const reader::param_view *st = param(r, "status"); st && st->len)
			a = "{\"status\":" + std::to_string(signed_value(*st)) + "}";
		// A call still open for this thread stays in open_ and becomes an instant later.
		instant(pid, tid, ts, "exit", "process", a);
		return;
	}
	if (r.hdr.type == EV_SIGNALDELIVER) {
		std::string name = "signal";
		if (const reader::param_view *sig = param(r, "sig"); sig && sig->len) {
			// signed_value() may have extended the sign, so only the low byte is kept: a one-byte
			// 200 arrives as -56 and becomes 200 again.
			int64_t s = int64_t(uint64_t(signed_value(*sig)) & 0xff);
			const char *sn = reader::signal_name(s);
			name += ' ';
			name += sn ? sn : std::to_string(s);
		}
		instant(pid, tid, ts, name, "signal");
		return;
	}

	const int nr = reader::record_syscall(r);
	if (nr < 0) {
		instant(pid, tid, ts, r.event->name, "event");
		return;
	}
	if (reader::is_enter_event(r.hdr.type)) {
		auto it = open_.find(tid);
		// The catalogue's enter beside the extension's: the same call.
		if (it != open_.end() && it->second.nr == nr && it->second.ts == ts)
			return;
		// A second enter means the first one's exit was not seen, so the first is kept as an
		// instant at its own start.
		if (it != open_.end())
			instant(pid, tid, it->second.ts, it->second.name, "syscall");
		open_[tid] = {nr, ts, call_name(nr)};
		return;
	}
	auto it = open_.find(tid);
	if (it != open_.end() && it->second.nr == nr && ts >= it->second.ts) {
		events_.push_back({'X', pid, tid, it->second.ts, ts - it->second.ts, it->second.name, "syscall",
				   result_args(r)});
		open_.erase(it);
	} else {
		// The pending call and this exit each become an instant, since neither has a partner.
		if (it != open_.end()) {
			instant(pid, tid, it->second.ts, it->second.name, "syscall");
			open_.erase(it);
		}
		instant(pid, tid, ts, call_name(nr), "syscall", result_args(r));
	}
	int64_t res = -1;
	if (reader::is_exec_exit(r.hdr.type) && reader::record_result(r, &res) && res == 0) {
		std::string name = "exec";
		// strnlen stops at a NUL if there is one and does not read past the parameter's length.
		if (const reader::param_view *exe = param(r, "exe"); exe && exe->len)
			name += " " + reader::escape_bytes(
					      std::string_view(reinterpret_cast<const char *>(exe->data), strnlen(reinterpret_cast<const char *>(exe->data), exe->len)));
		instant(pid, tid, ts, name, "process");
	}
}

void timeline_builder::finish(const reader::thread_table &threads)
{
	// add() stores the process before it opens a call, so the thread is found in pid_of_ here.
	for (const auto &[tid, call] : open_)
		instant(pid_of_[tid], tid, call.ts, call.name, "syscall");
	open_.clear();
	for (const auto &[cpu, run] : on_cpu_) {
		// last_ts_ is the latest time seen, so it cannot lie before run.ts.
		trace_event e = {'X', TIMELINE_CPU_PID, int64_t(cpu), run.ts, last_ts_ - run.ts, {}, "sched", {}};
		e.runner = run.tid;
		events_.push_back(std::move(e));
	}
	on_cpu_.clear();

	auto comm_of = [&](int64_t tid) -> std::string {
		const reader::thread_entry *t = threads.find(tid);
		return t && !t->comm.empty() ? t->comm : std::string();
	};
	for (trace_event &e : events_)
		if (e.runner >= 0) {
			std::string c = comm_of(e.runner);
			e.name = (c.empty() ? std::string("?") : c) + " (" + std::to_string(e.runner) + ")";
			e.args = "{\"tid\":" + std::to_string(e.runner) + "}";
		}
	// Slices were added at their end but carry their start time, so the list is not yet in time
	// order. Events with equal times keep the order of adding.
	std::stable_sort(events_.begin(), events_.end(),
			 [](const trace_event &a, const trace_event &b) { return a.ts < b.ts; });

	// Names: every process and thread that has a track, and the CPUs.
	std::vector<trace_event> meta;
	std::set<int64_t> pids;
	std::set<std::pair<int64_t, int64_t>> tracks;
	std::set<int64_t> cpus;
	for (const trace_event &e : events_) {
		if (e.pid == TIMELINE_CPU_PID) {
			cpus.insert(e.tid);
			continue;
		}
		pids.insert(e.pid);
		tracks.insert({e.pid, e.tid});
	}
	auto name_args = [](const std::string &name) { return "{\"name\":" + json_string(name) + "}"; };
	if (!cpus.empty())
		meta.push_back({'M', TIMELINE_CPU_PID, 0, 0, 0, "process_name", "", name_args("CPUs")});
	for (int64_t cpu : cpus) {
		meta.push_back({'M', TIMELINE_CPU_PID, cpu, 0, 0, "thread_name", "", name_args("cpu" + std::to_string(cpu))});
		meta.push_back({'M', TIMELINE_CPU_PID, cpu, 0, 0, "thread_sort_index", "",
				"{\"sort_index\":" + std::to_string(cpu) + "}"});
	}
	for (int64_t pid : pids) {
		std::string c = comm_of(pid);
		meta.push_back({'M', pid, pid, 0, 0, "process_name", "",
				name_args((c.empty() ? std::string("?") : c) + " " + std::to_string(pid))});
	}
	for (const auto &[pid, tid] : tracks) {
		std::string c = comm_of(tid);
		meta.push_back({'M', pid, tid, 0, 0, "thread_name", "",
				name_args((c.empty() ? std::string("?") : c) + " " + std::to_string(tid))});
	}
	// Inserted after the sort and after the loop over events_, so the metadata leads the file.
	events_.insert(events_.begin(), meta.begin(), meta.end());
}

void timeline_builder::write(std::ostream &os) const
{
	std::string out = "{\"displayTimeUnit\":\"ns\",\"otherData\":{\"start_ns\":" + std::to_string(first_ts_) +
			  ",\"start\":\"" + (any_ ? reader::rfc3339_time(first_ts_) : std::string()) + "\"},\n\"traceEvents\":[";
	// A flag is needed because out is emptied at each flush and cannot tell whether an event was
	// written before.
	bool first = true;
	for (const trace_event &e : events_) {
		out += first ? "\n" : ",\n";
		first = false;
		out += "{\"ph\":\"";
		out += e.ph;
		out += "\",\"pid\":" + std::to_string(e.pid) + ",\"tid\":" + std::to_string(e.tid) + ",\"name\":";
		append_json_string(out, e.name);
		// Metadata has no time; subtracting first_ts_ from its 0 would wrap.
		if (e.ph != 'M') {
			out += ",\"cat\":\"" + e.cat + "\",\"ts\":";
			append_us(out, e.ts - first_ts_);
			if (e.ph == 'X') {
				out += ",\"dur\":";
				append_us(out, e.dur);
			} else {
				out += ",\"s\":\"t\"";
			}
		}
		if (!e.args.empty())
			out += ",\"args\":" + e.args;
		out += '}';
		if (out.size() > (1u << 16)) {
			os << out;
			out.clear();
		}
	}
	out += "\n]}\n";
	os << out;
}

} // namespace ovrel::tool
