// The subcommands that talk to the capture devices or read capture files.
// Each takes the arguments that follow its name, writes its output to
// `out` and messages to `err`, and returns the exit code: 0, 1 for a
// failure at run time (no module, no permission, a corrupt file, ...), 2
// for a bad command line. --help prints the usage on `out` and returns 0.
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "reader/capture.h"

namespace ovrel::tool {

// Where the subcommands find the devices, and the hooks a test or the
// program's entry sets.
struct tool_env {
	reader::capture_options capture; // backend and paths; the tool sets the rest
	// Set (by a signal handler) to stop a running capture; may be null.
	const std::atomic<bool> *stop = nullptr;
	// Called once the capture is open and configured, before the first
	// read (tests run their workload here).
	std::function<void()> on_started;
};

int run_capture(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env);
int run_read(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env);
int run_stats(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env);
int run_info(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env);
int run_procs(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env);

} // namespace ovrel::tool
