// The event filters: the lists of events, calls, pids, commands and
// containers as given and resolved, and what a tracer's users reach for
// beside them: call classes (%file, %net, ...) and negation in -s, failed
// calls only (-Z), calls that name a path (-P).
#pragma once

#include <stdint.h>

#include <bitset>
#include <set>
#include <string>
#include <vector>

#include "reader/record.h"
#include "reader/threads.h"
#include "schema/extension_events.h"
#include "schema/syscall_table.h"
#include "tools/ovrel/arg_reader.h"

namespace ovrel::tool {

using syscall_set = std::bitset<SYSCALL_TABLE_SIZE>;

// The calls of a class name without its '%' ("file", "net", "process",
// "memory", "signal", "ipc", "desc"); false for an unknown class. The
// class's names that are no call of the system-call table go to `unknown`.
bool syscall_class(const std::string &name, syscall_set *out, std::vector<std::string> *unknown = nullptr);

// The calls -s NAMES selects: names, native numbers and %classes; a name
// or class after '!' is taken out (a list of only '!' items starts from
// every call). False with `error` set for an unknown name.
bool syscall_selection(const std::vector<std::string> &names, syscall_set *out, std::string *error);

// The exit of a failed call: its result (res or fd) is negative.
bool record_failed(const reader::record &r);

// A record with a path parameter equal to one of `paths`, exactly as the
// call gave it.
bool record_names_path(const reader::record &r, const std::vector<std::string> &paths);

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

} // namespace ovrel::tool
