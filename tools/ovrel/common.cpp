#include "tools/ovrel/common.h"

#include "reader/private_file.h"

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "reader/event_codes.h"
#include "reader/follow.h"
#include "reader/syscall_names.h"
#include "tools/ovrel/command_table.h"
#include "tools/ovrel/filters.h"
#include "schema/schema.h"
#include "schema/syscall_table.h"

namespace ovrel::tool {


bool arg_reader::flag(const char *shortname, const char *longname)
{
	note_undocumented_option(cmd_, shortname, longname);
	if (done())
		return false;
	const std::string &a = args_[i_];
	if ((shortname && a == shortname) || (longname && a == longname)) {
		i_++;
		return true;
	}
	return false;
}

bool arg_reader::option(const char *shortname, const char *longname, std::string *value)
{
	note_undocumented_option(cmd_, shortname, longname);
	if (done())
		return false;
	const std::string &a = args_[i_];
	if (longname) {
		size_t n = std::strlen(longname);
		if (a.size() > n && a.compare(0, n, longname) == 0 && a[n] == '=') {
			*value = a.substr(n + 1);
			i_++;
			return true;
		}
	}
	if ((shortname && a == shortname) || (longname && a == longname)) {
		if (i_ + 1 >= args_.size()) {
			fail(a + " needs a value");
			i_++;
			return true;
		}
		*value = args_[i_ + 1];
		i_ += 2;
		return true;
	}
	return false;
}

bool parse_uint(const std::string &text, uint64_t max, uint64_t *out)
{
	if (text.empty() || text.size() > 20)
		return false;
	uint64_t v = 0;
	for (char ch : text) {
		if (ch < '0' || ch > '9')
			return false;
		uint64_t d = uint64_t(ch - '0');
		if (v > (max - d) / 10)
			return false;
		v = v * 10 + d;
	}
	*out = v;
	return true;
}

bool parse_seconds(const std::string &text, double *out)
{
	if (text.empty())
		return false;
	char *end = nullptr;
	double v = std::strtod(text.c_str(), &end);
	if (!end || *end != '\0' || !(v >= 0) || v > 1e9)
		return false;
	*out = v;
	return true;
}

std::vector<std::string> split_list(const std::string &text)
{
	std::vector<std::string> out;
	size_t start = 0;
	while (start <= text.size()) {
		size_t comma = text.find(',', start);
		if (comma == std::string::npos)
			comma = text.size();
		if (comma > start)
			out.push_back(text.substr(start, comma - start));
		start = comma + 1;
	}
	return out;
}

bool filter_options::parse(arg_reader &a)
{
	std::string v;
	std::vector<std::string> *dst = nullptr;
	const char *name = nullptr;
	if (a.option("-e", "--event", &v))
		dst = &events, name = "--event";
	else if (a.option("-s", "--syscall", &v))
		dst = &syscalls, name = "--syscall";
	else if (a.option("-p", "--pid", &v))
		dst = &pids, name = "--pid";
	else if (a.option("-c", "--comm", &v))
		dst = &comms, name = "--comm";
	else if (a.option(nullptr, "--container", &v))
		dst = &containers, name = "--container";
	else if (a.option("-P", "--path", &v)) {
		paths.push_back(v); // a path may hold commas
		return true;
	} else if (a.flag("-Z", "--failed")) {
		failed_only = true;
		return true;
	} else
		return false;
	std::vector<std::string> values = split_list(v);
	// An empty list ("-c ''", "-e ,") would select nothing and be dropped
	// silently: refused instead.
	if (!a.failed() && values.empty()) {
		a.fail(std::string(name) + " needs a value (comma-separated names), not '" + v + "'");
		return true;
	}
	for (auto &s : values)
		dst->push_back(s);
	return true;
}

bool build_filter(const filter_options &in, event_filter *out, std::string *error)
{
	*out = event_filter();
	for (const std::string &name : in.events) {
		bool found = false;
		uint64_t code = 0;
		if (parse_uint(name, EXT_EVENT_END - 1, &code)) {
			out->codes.set(size_t(code));
			found = true;
		}
		for (uint32_t c = 0; c < EXT_EVENT_END && !found; c++) {
			if (name != event_info_of(c)->name)
				continue;
			// Every code of that name: both directions, older variants.
			for (uint32_t k = c; k < EXT_EVENT_END; k++)
				if (name == event_info_of(k)->name)
					out->codes.set(k);
			found = true;
		}
		if (!found) {
			*error = "unknown event '" + name + "' (see 'ovrel list')";
			return false;
		}
		out->by_event = true;
	}
	if (!in.syscalls.empty()) {
		if (!syscall_selection(in.syscalls, &out->syscalls, error))
			return false;
		out->by_syscall = true;
	}
	out->paths = in.paths;
	out->failed_only = in.failed_only;
	for (const std::string &p : in.pids) {
		uint64_t v = 0;
		if (!parse_uint(p, INT32_MAX, &v)) {
			*error = "'" + p + "' is no process or thread id";
			return false;
		}
		out->pids.insert(int64_t(v));
	}
	for (const std::string &c : in.comms)
		out->comms.insert(c);
	for (const std::string &c : in.containers) {
		// A full 64-digit id matches by the 12 the reader keeps.
		const bool hex = c.size() == 64 && c.find_first_not_of("0123456789abcdef") == std::string::npos;
		out->containers.insert(hex ? c.substr(0, 12) : c);
	}
	return true;
}

bool event_filter::matches(const reader::record &r, const reader::thread_entry &t) const
{
	if (by_event && !codes.test(r.hdr.type))
		return false;
	if (by_syscall) {
		int nr = reader::record_syscall(r);
		if (nr < 0 || !syscalls.test(size_t(nr)))
			return false;
	}
	if (!pids.empty() && !pids.count(int64_t(r.hdr.tid)) && !(t.pid >= 0 && pids.count(t.pid)))
		return false;
	if (!comms.empty() && !comms.count(t.comm))
		return false;
	if (!containers.empty() && !containers.count(t.container))
		return false;
	if (failed_only && !record_failed(r))
		return false;
	if (!paths.empty() && !record_names_path(r, paths))
		return false;
	return true;
}

namespace {

constexpr uint32_t tp_bit(uint32_t id) { return 1u << id; }
constexpr uint32_t k_default_tps = tp_bit(TP_ID_SYS_ENTER) | tp_bit(TP_ID_SYS_EXIT) |
				   tp_bit(TP_ID_SCHED_PROCESS_EXIT) | tp_bit(TP_ID_SCHED_PROCESS_EXEC);

using namespace reader; // the event codes the reader names

// Tracepoints and calls that produce event `code`.
void select_for_event(uint32_t code, kernel_selection *sel)
{
	switch (code) {
	case EV_PROCEXIT:
		sel->tp_set |= tp_bit(TP_ID_SCHED_PROCESS_EXIT);
		return;
	case EV_SWITCH:
		sel->tp_set |= tp_bit(TP_ID_SCHED_SWITCH);
		return;
	case EV_SIGNALDELIVER:
		sel->tp_set |= tp_bit(TP_ID_SIGNAL_DELIVER);
		return;
	case EV_PAGE_FAULT:
		sel->tp_set |= tp_bit(TP_ID_PAGE_FAULT_USER) | tp_bit(TP_ID_PAGE_FAULT_KERNEL);
		return;
	case EV_EXECVE_X:
	case EV_EXECVEAT_X:
		// Successful execs come from the exec tracepoint, failed ones
		// from the system-call exit.
		sel->tp_set |= tp_bit(TP_ID_SCHED_PROCESS_EXEC);
		break;
	default:
		break;
	}
	if (code == PPME_SYSCALL_RAW_E) {
		sel->syscalls.set();
	} else if (code == PPME_GENERIC_E || code == PPME_GENERIC_X || code == PPME_SYSCALL_RAW_X) {
		for (uint32_t nr = 0; nr < SYSCALL_TABLE_SIZE; nr++)
			if (!(g_syscall_table[nr].flags & UF_USED))
				sel->syscalls.set(nr);
	} else {
		int nr = reader::event_syscall(code);
		if (nr < 0)
			return;
		sel->syscalls.set(size_t(nr));
	}
	sel->tp_set |= reader::is_enter_event(uint16_t(code)) ? tp_bit(TP_ID_SYS_ENTER) : tp_bit(TP_ID_SYS_EXIT);
}

} // namespace

bool select_kernel(const event_filter &filter, const std::vector<std::string> &tracepoints, kernel_selection *out,
		   std::string *error)
{
	*out = kernel_selection();
	kernel_selection from_events;
	if (filter.by_event)
		for (uint32_t c = 0; c < EXT_EVENT_END; c++)
			if (filter.codes.test(c))
				select_for_event(c, &from_events);

	if (filter.by_syscall) {
		out->syscalls = filter.syscalls;
		out->tp_set = tp_bit(TP_ID_SYS_ENTER) | tp_bit(TP_ID_SYS_EXIT);
		static const int execve_nr = reader::syscall_number("execve");
		static const int execveat_nr = reader::syscall_number("execveat");
		if (filter.syscalls.test(size_t(execve_nr)) || filter.syscalls.test(size_t(execveat_nr)))
			out->tp_set |= tp_bit(TP_ID_SCHED_PROCESS_EXEC);
	} else if (filter.by_event) {
		out->syscalls = from_events.syscalls;
	} else {
		out->syscalls.set();
		out->tp_set = k_default_tps;
	}
	if (filter.by_event)
		out->tp_set = from_events.tp_set;

	if (!tracepoints.empty()) {
		out->tp_set = 0;
		for (const std::string &name : tracepoints) {
			if (name == "all") {
				out->tp_set = (1u << TP_ID_COUNT) - 1;
				continue;
			}
			int id = reader::tracepoint_id(name);
			if (id < 0) {
				*error = "unknown tracepoint '" + name +
					 "' (sys_enter, sys_exit, sched_process_exit, sched_switch, page_fault_user, "
					 "page_fault_kernel, signal_deliver, sched_process_fork, sched_process_exec, all)";
				return false;
			}
			out->tp_set |= tp_bit(uint32_t(id));
		}
	}
	return true;
}

void add_follow_needs(kernel_selection *sel)
{
	const reader::follow_needs &n = reader::follow_requirements();
	for (uint32_t nr : n.syscalls)
		sel->syscalls.set(nr);
	sel->tp_set |= n.tp_set;
}

bool selection_produces(const kernel_selection &sel, const reader::record &r)
{
	const uint16_t type = r.hdr.type;
	if (type == EV_PROCEXIT)
		return sel.tp_set & tp_bit(TP_ID_SCHED_PROCESS_EXIT);
	if (reader::is_exec_exit(type)) {
		// A successful exec is written by the exec tracepoint.
		int64_t res = -1;
		reader::param_int(reader::find_param(r, "res"), &res);
		if (res == 0)
			return sel.tp_set & tp_bit(TP_ID_SCHED_PROCESS_EXEC);
	}
	int nr = reader::record_syscall(r);
	if (nr < 0)
		return true; // not a system call: nothing the follower adds
	uint32_t tp = reader::is_enter_event(type) ? TP_ID_SYS_ENTER : TP_ID_SYS_EXIT;
	return sel.syscalls.test(size_t(nr)) && (sel.tp_set & tp_bit(tp));
}

int apply_selection(reader::capture *c, const kernel_selection &sel, std::string *error)
{
	for (uint32_t nr = 0; nr < SYSCALL_TABLE_SIZE; nr++)
		if (sel.syscalls.test(nr))
			if (int rc = reader::capture_enable_syscall(c, nr, error))
				return rc;
	for (uint32_t id = 0; id < TP_ID_COUNT; id++)
		if (sel.tp_set & tp_bit(id))
			if (int rc = reader::capture_enable_tracepoint(c, id, error))
				return rc;
	return 0;
}

namespace {

void stats_fields(std::ostream &os, const reader::ring_stats &s, bool json)
{
	auto field = [&](const char *name, uint64_t v, bool first = false) {
		if (json)
			os << (first ? "" : ",") << '"' << name << "\":" << v;
		else
			os << (first ? "" : " ") << name << '=' << v;
	};
	field("records", s.records, true);
	for (unsigned i = 0; i < RING_COUNTERS; i++)
		field(reader::ring_counter_name(i), s.counters[i]);
	field("corrupt", s.corrupt);
	field("skipped_bytes", s.skipped_bytes);
}

} // namespace

void print_stats(std::ostream &os, const std::vector<reader::ring_stats> &per_cpu, const std::vector<bool> &present,
		 bool json)
{
	reader::ring_stats total;
	for (size_t cpu = 0; cpu < per_cpu.size(); cpu++) {
		if (cpu < present.size() && !present[cpu])
			continue;
		const reader::ring_stats &s = per_cpu[cpu];
		total.records += s.records;
		total.corrupt += s.corrupt;
		total.skipped_bytes += s.skipped_bytes;
		for (unsigned i = 0; i < RING_COUNTERS; i++)
			total.counters[i] += s.counters[i];
		if (json) {
			os << "{\"stats\":{\"cpu\":" << cpu << ',';
			stats_fields(os, s, true);
			os << "}}\n";
		} else {
			os << "cpu" << cpu << ": ";
			stats_fields(os, s, false);
			os << '\n';
		}
	}
	if (json) {
		os << "{\"stats\":{\"cpu\":\"all\",";
		stats_fields(os, total, true);
		os << "}}\n";
	} else {
		os << "all: ";
		stats_fields(os, total, false);
		os << '\n';
	}
}

namespace {

// The ring's loss counters in words, in ring_info order after ev.
struct loss_words {
	const char *counter;
	const char *words;
};
constexpr loss_words k_losses[] = {
	{"dr_buf", "ring full"},
	{"dr_pf", "user memory unreadable"},
	{"pr", "CPU busy recording"},
};
// The ring-full losses by kind (a part of dr_buf).
constexpr loss_words k_full_kinds[] = {
	{"dr_buf_clone_fork_x", "process creations"}, {"dr_buf_execve_x", "execs"},
	{"dr_buf_connect_e", "connects"},             {"dr_buf_connect_x", "connects"},
	{"dr_buf_open_e", "opens"},                   {"dr_buf_open_x", "opens"},
	{"dr_buf_dir_file_x", "file and directory calls"}, {"dr_buf_other_x", "other calls"},
	{"dr_buf_close_exit", "closes"},              {"dr_buf_proc_exit", "process exits"},
};

uint64_t counter_of(const reader::ring_stats &s, const char *name)
{
	for (unsigned i = 0; i < RING_COUNTERS; i++)
		if (std::strcmp(reader::ring_counter_name(i), name) == 0)
			return s.counters[i];
	return 0;
}

std::string plural(uint64_t n, const char *one, const char *many)
{
	return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

std::string summary_words(const reader::ring_stats &s)
{
	std::string line = plural(s.records, "event read", "events read");
	uint64_t lost = 0;
	std::string why;
	for (const loss_words &l : k_losses) {
		uint64_t n = counter_of(s, l.counter);
		if (!n)
			continue;
		lost += n;
		why += (why.empty() ? "" : ", ") + std::to_string(n) + ' ' + l.words;
		if (std::strcmp(l.counter, "dr_buf") == 0) {
			// Which kinds of records the full ring cost, merged by words.
			std::vector<std::pair<const char *, uint64_t>> kinds;
			for (const loss_words &k : k_full_kinds) {
				uint64_t kn = counter_of(s, k.counter);
				if (!kn)
					continue;
				auto it = kinds.begin();
				while (it != kinds.end() && std::strcmp(it->first, k.words) != 0)
					++it;
				if (it == kinds.end())
					kinds.emplace_back(k.words, kn);
				else
					it->second += kn;
			}
			if (!kinds.empty()) {
				why += " (among them";
				for (size_t i = 0; i < kinds.size(); i++)
					why += (i ? ", " : " ") + std::to_string(kinds[i].second) + ' ' + kinds[i].first;
				why += ')';
			}
		}
	}
	if (lost)
		line += ", " + std::to_string(lost) + " lost: " + why;
	if (s.corrupt)
		line += ", " + plural(s.corrupt, "damaged record", "damaged records") + " skipped (" +
			plural(s.skipped_bytes, "byte", "bytes") + ")";
	if (s.stopped)
		line += ", stream stopped (the ring's head was out of bounds)";
	return line;
}

} // namespace

namespace {

void add_stats(reader::ring_stats *total, const reader::ring_stats &s)
{
	total->records += s.records;
	total->corrupt += s.corrupt;
	total->skipped_bytes += s.skipped_bytes;
	total->stopped = total->stopped || s.stopped;
	for (unsigned i = 0; i < RING_COUNTERS; i++)
		total->counters[i] += s.counters[i];
}

} // namespace

void print_summary(std::ostream &os, const std::vector<reader::ring_stats> &per_cpu, const std::vector<bool> &present)
{
	reader::ring_stats total;
	std::string lines;
	for (size_t cpu = 0; cpu < per_cpu.size(); cpu++) {
		if (cpu < present.size() && !present[cpu])
			continue;
		const reader::ring_stats &s = per_cpu[cpu];
		add_stats(&total, s);
		lines += "cpu" + std::to_string(cpu) + ": " + summary_words(s) + '\n';
	}
	os << lines;
	os << "all: " << summary_words(total) << '\n';
}

std::string total_summary_words(const std::vector<reader::ring_stats> &per_cpu, const std::vector<bool> &present)
{
	reader::ring_stats total;
	for (size_t cpu = 0; cpu < per_cpu.size(); cpu++)
		if (cpu >= present.size() || present[cpu])
			add_stats(&total, per_cpu[cpu]);
	return summary_words(total);
}

void warn_if_shared(std::ostream &err, const char *command, int fd, const std::string &path)
{
	std::string w = reader::shared_file_warning(fd, path);
	if (!w.empty())
		err << "ovrel " << command << ": " << w << '\n';
}

} // namespace ovrel::tool
