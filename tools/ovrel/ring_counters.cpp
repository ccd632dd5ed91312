/*
 * Adds up the counters of the per-CPU rings and prints them in two forms: complete name and value
 * fields, as text or JSON, or a sentence that says what was read and why records were lost. Both
 * forms print the CPUs that have a ring and then a total over the same CPUs. The sentence picks
 * its counters by name, so the names in its tables must match those of reader::ring_counter_name.
 */
#include "tools/ovrel/ring_counters.h"

#include <cstring>
#include <ostream>

namespace ovrel::tool {
namespace {

// A CPU counts when it has a ring (no list of rings: every CPU does).
bool has_ring(const std::vector<bool> &present, size_t cpu) { return cpu >= present.size() || present[cpu]; }

// The sum of the rings' counters.
reader::ring_stats total_of(const std::vector<reader::ring_stats> &per_cpu, const std::vector<bool> &present)
{
	reader::ring_stats total;
	for (size_t cpu = 0; cpu < per_cpu.size(); cpu++) {
		if (!has_ring(present, cpu))
			continue;
		const reader::ring_stats &s = per_cpu[cpu];
		total.records += s.records;
		total.corrupt += s.corrupt;
		total.skipped_bytes += s.skipped_bytes;
		// One stopped ring marks the total as stopped.
		total.stopped = total.stopped || s.stopped;
		for (unsigned i = 0; i < RING_COUNTERS; i++)
			total.counters[i] += s.counters[i];
	}
	return total;
}

// Writes the fields without the enclosing braces, which stats_line adds. Names go out unescaped,
// so they must need no JSON quoting.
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

// A line of print_stats: `json_cpu` is the CPU's number or "all" as a
// JSON value, `label` what the text starts with.
void stats_line(std::ostream &os, const std::string &json_cpu, const std::string &label, const reader::ring_stats &s,
		bool json)
{
	if (json) {
		os << "{\"stats\":{\"cpu\":" << json_cpu << ',';
		stats_fields(os, s, true);
		os << "}}\n";
	} else {
		os << label << ": ";
		stats_fields(os, s, false);
		os << '\n';
	}
}

// The ring's loss counters in words, in ring_info order after ev.
struct loss_words {
	const char *counter;
	const char *words;
};
// The losses are the sum of these three alone. The kinds in the next table are already inside
// dr_buf, and adding them would count them twice.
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

// A name that matches no counter gives 0, so a misspelt table entry drops out of the sentence
// without an error.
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

// Parts that are zero are left out. With 10 records, dr_buf 5, dr_buf_connect_e 2,
// dr_buf_connect_x 1 and pr 1, the line is "10 events read, 6 lost: 5 ring full (among them 3
// connects), 1 CPU busy recording".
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
				// Enter and exit counters of a call share their words and are joined into one
				// entry. The vector keeps the kinds in table order, and the text is compared
				// rather than the pointers, since equal literals need not share an address.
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
	// Damaged records are told apart from lost ones and do not enter the lost figure.
	if (s.corrupt)
		line += ", " + plural(s.corrupt, "damaged record", "damaged records") + " skipped (" +
			plural(s.skipped_bytes, "byte", "bytes") + ")";
	if (s.stopped)
		line += ", stream stopped (the ring's head was out of bounds)";
	return line;
}

} // namespace

void print_stats(std::ostream &os, const std::vector<reader::ring_stats> &per_cpu, const std::vector<bool> &present,
		 bool json)
{
	for (size_t cpu = 0; cpu < per_cpu.size(); cpu++)
		if (has_ring(present, cpu))
			stats_line(os, std::to_string(cpu), "cpu" + std::to_string(cpu), per_cpu[cpu], json);
	// The total comes last, also when no CPU has a ring; its fields are then zero. In JSON its cpu
	// is the string "all", where the other lines have a number.
	stats_line(os, "\"all\"", "all", total_of(per_cpu, present), json);
}

void print_summary(std::ostream &os, const std::vector<reader::ring_stats> &per_cpu, const std::vector<bool> &present)
{
	std::string lines;
	for (size_t cpu = 0; cpu < per_cpu.size(); cpu++)
		if (has_ring(present, cpu))
			lines += "cpu" + std::to_string(cpu) + ": " + summary_words(per_cpu[cpu]) + '\n';
	os << lines;
	os << "all: " << summary_words(total_of(per_cpu, present)) << '\n';
}

std::string total_summary_words(const std::vector<reader::ring_stats> &per_cpu, const std::vector<bool> &present)
{
	// The same words as the last line of print_summary, without its label and newline.
	return summary_words(total_of(per_cpu, present));
}

} // namespace ovrel::tool
