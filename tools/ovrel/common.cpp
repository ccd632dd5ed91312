#include "tools/ovrel/common.h"

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "reader/syscall_names.h"
#include "schema/schema.h"
#include "schema/syscall_table.h"

namespace ovrel::tool {

const char *const filter_usage =
	"  -e, --event NAMES        only these events (catalogue names or codes, see 'ovrel list')\n"
	"  -s, --syscall NAMES      only these system calls (names or native numbers)\n"
	"  -p, --pid IDS            only these processes or threads\n"
	"  -c, --comm NAMES         only these command names\n"
	"                           (NAMES and IDS: comma-separated; an option may be repeated)\n";

bool arg_reader::flag(const char *shortname, const char *longname)
{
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
	if (a.option("-e", "--event", &v))
		dst = &events;
	else if (a.option("-s", "--syscall", &v))
		dst = &syscalls;
	else if (a.option("-p", "--pid", &v))
		dst = &pids;
	else if (a.option("-c", "--comm", &v))
		dst = &comms;
	else
		return false;
	for (auto &s : split_list(v))
		dst->push_back(s);
	return true;
}

bool build_filter(const filter_options &in, event_filter *out, std::string *error)
{
	*out = event_filter();
	for (const std::string &name : in.events) {
		bool found = false;
		uint64_t code = 0;
		if (parse_uint(name, EVENT_COUNT - 1, &code)) {
			out->codes.set(size_t(code));
			found = true;
		}
		for (uint32_t c = 0; c < EVENT_COUNT && !found; c++) {
			if (name != g_event_info[c].name)
				continue;
			// Every code of that name: both directions, older variants.
			for (uint32_t k = c; k < EVENT_COUNT; k++)
				if (name == g_event_info[k].name)
					out->codes.set(k);
			found = true;
		}
		if (!found) {
			*error = "unknown event '" + name + "' (see 'ovrel list')";
			return false;
		}
		out->by_event = true;
	}
	for (const std::string &name : in.syscalls) {
		int nr = reader::syscall_number(name);
		if (nr < 0) {
			*error = "unknown system call '" + name + "' (see 'ovrel list --syscalls')";
			return false;
		}
		out->syscalls.set(size_t(nr));
		out->by_syscall = true;
	}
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
	return true;
}

namespace {

constexpr uint32_t tp_bit(uint32_t id) { return 1u << id; }
constexpr uint32_t k_default_tps = tp_bit(TP_ID_SYS_ENTER) | tp_bit(TP_ID_SYS_EXIT) |
				   tp_bit(TP_ID_SCHED_PROCESS_EXIT) | tp_bit(TP_ID_SCHED_PROCESS_EXEC);

constexpr uint16_t EV_PROCEXIT = 186, EV_SWITCH = 152, EV_SIGNALDELIVER = 232, EV_PAGE_FAULT = 290,
		   EV_EXECVE_X = 293, EV_EXECVEAT_X = 331;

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
	if (code == PPME_GENERIC_E || code == PPME_GENERIC_X) {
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
		for (uint32_t c = 0; c < EVENT_COUNT; c++)
			if (filter.codes.test(c))
				select_for_event(c, &from_events);

	if (filter.by_syscall) {
		out->syscalls = filter.syscalls;
		out->tp_set = tp_bit(TP_ID_SYS_ENTER) | tp_bit(TP_ID_SYS_EXIT);
		if (filter.syscalls.test(59) || filter.syscalls.test(322))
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

} // namespace ovrel::tool
