// `ovrel capture`'s command line: the options it takes and their checks.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "reader/redact.h"
#include "tools/ovrel/capture_output.h"
#include "tools/ovrel/filters.h"
#include "tools/ovrel/ship_options.h"

namespace ovrel::tool {

struct capture_args {
	filter_options filters;
	std::vector<std::string> tracepoints;
	std::vector<int64_t> follow, follow_exec; // roots of the process trees to keep
	std::vector<std::string> command;         // after "--": run and followed
	bool json = false, quiet = false, stats = false, skip_failed = false, lookahead = false, summary = false;
	// Every call's result and arguments (on unless --no-raw-calls); the
	// enter of every call, for durations (-T, and -S's times).
	bool raw_calls = true, durations = false, relative = false;
	bool lost_marks = false; // a line in the stream where records were lost
	int fd_names = 0;        // -y 1, -yy 2
	uint64_t count = 0;   // 0: no limit
	double duration = -1; // < 0: no limit
	std::string write_path;
	std::string ready_path; // --ready: made once recording
	output_options output; // -w and rotation
	reader::redact_set redact = 0;
	bool has_snaplen = false, has_sampling = false, has_ports = false, has_statsd = false;
	uint64_t snaplen = 0, sampling = 0, statsd = 0, buffer_size = 0;
	uint16_t port_lo = 0, port_hi = 0;
	ship_cli ship; // --to and the shipping options
};

// Reads the command line into *o. False with *error set to what is wrong
// with it.
bool parse_capture_args(const std::vector<std::string> &args, capture_args *o, std::string *error);

} // namespace ovrel::tool
