// What the capture-side subcommands share: command-line helpers, the
// event filters, the kernel-side selection the filters imply, printing
// events and statistics.
#pragma once

#include <stdint.h>

#include <bitset>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "reader/capture.h"
#include "reader/threads.h"
#include "schema/extension_events.h"
#include "tools/ovrel/commands.h"

namespace ovrel::tool {

// Walks a command line: "-x VALUE", "--long VALUE" and "--long=VALUE".
class arg_reader {
public:
	arg_reader(const std::vector<std::string> &args, std::string command) : args_(args), cmd_(std::move(command)) {}
	bool done() const { return i_ >= args_.size(); }
	const std::string &peek() const { return args_[i_]; }
	// The current argument is this option without a value.
	bool flag(const char *shortname, const char *longname);
	// The current argument is this option; its value goes to *value. False
	// with an error noted when the value is missing.
	bool option(const char *shortname, const char *longname, std::string *value);
	// Takes the current argument as a positional one.
	std::string take() { return args_[i_++]; }
	bool failed() const { return !error_.empty(); }
	const std::string &error() const { return error_; }
	void fail(const std::string &what)
	{
		if (error_.empty())
			error_ = what;
	}

private:
	const std::vector<std::string> &args_;
	std::string cmd_;
	size_t i_ = 0;
	std::string error_;
};

bool parse_uint(const std::string &text, uint64_t max, uint64_t *out);
bool parse_seconds(const std::string &text, double *out);
// "a,b,c" (empty parts dropped).
std::vector<std::string> split_list(const std::string &text);

// The filters of -e, -s, -p and -c as given.
struct filter_options {
	std::vector<std::string> events, syscalls, pids, comms, paths, containers;
	bool failed_only = false; // -Z
	bool any() const
	{
		return !events.empty() || !syscalls.empty() || !pids.empty() || !comms.empty() || !paths.empty() ||
		       !containers.empty() || failed_only;
	}
	// Takes the current argument when it is one of the filter options.
	bool parse(arg_reader &a);
};

// The filters resolved against the catalogue and the call names. Names
// in a kind are alternatives; the kinds given must all match.
struct event_filter {
	bool by_event = false, by_syscall = false;
	std::bitset<EXT_EVENT_END> codes; // the catalogue's and the extensions'
	std::bitset<SYSCALL_TABLE_SIZE> syscalls;
	std::set<int64_t> pids;
	std::set<std::string> comms;
	std::set<std::string> containers; // --container: short ids (12 digits) or names
	std::vector<std::string> paths; // -P: records that name one of them
	bool failed_only = false;       // -Z: exits of failed calls only

	bool wants_thread() const { return !pids.empty() || !comms.empty() || !containers.empty(); }
	bool keeps_all() const { return !by_event && !by_syscall && !wants_thread() && paths.empty() && !failed_only; }
	bool matches(const reader::record &r, const reader::thread_entry &t) const;
};

bool build_filter(const filter_options &in, event_filter *out, std::string *error);

// What to ask of the kernel: tracepoints and system calls.
struct kernel_selection {
	uint32_t tp_set = 0;
	std::bitset<SYSCALL_TABLE_SIZE> syscalls;
};

// Tracepoint names ("all" or a list), or empty for the defaults implied
// by the filter: without filters, every system call and the tracepoints
// sys_enter, sys_exit, sched_process_exit and sched_process_exec; with
// -s, those calls; with -e, what produces the named events.
bool select_kernel(const event_filter &filter, const std::vector<std::string> &tracepoints, kernel_selection *out,
		   std::string *error);
// Adds what the process follower and the command names need: the clone,
// exec and prctl calls and the exit, process-exit and exec tracepoints.
void add_follow_needs(kernel_selection *sel);
// Would the kernel have written this record for `sel`? (To drop the
// records a selection widened for following brings in addition.)
bool selection_produces(const kernel_selection &sel, const reader::record &r);
// Applies a selection to an open capture.
int apply_selection(reader::capture *c, const kernel_selection &sel, std::string *error);

// Per-CPU counters and a total line, as key=value text or JSON lines.
void print_stats(std::ostream &os, const std::vector<reader::ring_stats> &per_cpu, const std::vector<bool> &present,
		 bool json);

// The end-of-capture summary for people: per CPU and in all, the events
// read and only the losses that happened, in words ("12 lost: 10 ring
// full, 2 user memory unreadable").
void print_summary(std::ostream &os, const std::vector<reader::ring_stats> &per_cpu, const std::vector<bool> &present);
// The words of its "all:" line.
std::string total_summary_words(const std::vector<reader::ring_stats> &per_cpu, const std::vector<bool> &present);

// Prints "ovrel COMMAND: warning: ..." on `err` when the capture file open
// at `fd` can be read by users other than its owner.
void warn_if_shared(std::ostream &err, const char *command, int fd, const std::string &path);

} // namespace ovrel::tool
