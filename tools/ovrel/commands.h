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
#include "reader/machine_info.h"

namespace ovrel::tool {

// Where the subcommands find the devices, and the hooks a test or the
// program's entry sets.
struct tool_env {
	reader::capture_options capture; // backend and paths; the tool sets the rest
	// Set (by a signal handler) to stop a running capture; may be null.
	const std::atomic<bool> *stop = nullptr;
	// Counts the hang-up signals (SIGHUP) received; may be null. A
	// rotating capture starts a new file at each, another one stops.
	const std::atomic<unsigned> *hangups = nullptr;
	// Called once the capture is open and configured, before the first
	// read (tests run their workload here).
	std::function<void()> on_started;
	// Where a live capture reads the boot id, the host name and the
	// descriptors open at its start (the tests give a directory of their
	// own).
	reader::machine_source machine;
};

int run_capture(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env);
int run_read(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env);
// `ovrel ship`: capture files (or the spool) to a ClickHouse table.
int run_ship(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env);
// `ovrel top [FILE]`: the live view, or the replay of a capture file.
int run_top(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env);
int run_stats(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env);
int run_info(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env);
int run_procs(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env);
// Would `ovrel capture` take these options? False with *error set to what
// it would say (checked without any device).
bool check_capture_args(const std::vector<std::string> &args, std::string *error);
// `ovrel vm`: runs scripts/vm_capture.sh of the source tree and returns its
// exit status (the guest command's).
int run_vm(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env);

// The parts of `ovrel vm` that run before the VM: the command line split
// into capture options and the command, and the script's location.
struct vm_request {
	std::vector<std::string> capture_args; // passed to `ovrel capture` in the guest
	std::vector<std::string> command;      // empty: the demonstration workload
	unsigned timeout = 0;                  // seconds; 0: the script's default
	std::string kernel;                    // empty: the scripts' default kernel
	std::string write_path;                // -w FILE (absolute): the guest's capture file saved here
	std::vector<std::string> add_paths;    // --add: absolute paths of this machine put into the guest
	bool stdin_always = false;             // -i: stdin goes to the command even from a terminal
	bool stdin_never = false;              // --no-stdin: the command reads /dev/null
	std::string accel;                     // --accel: auto, kvm or tcg; empty: the scripts' default
	std::string out_dir;                   // --out: the run's directory, kept; empty: a new one, removed
};
// False with *error set for a command line `ovrel vm` refuses.
bool vm_parse_args(const std::vector<std::string> &args, vm_request *req, std::string *error);
// ROOT_ENV/scripts/vm_capture.sh when ROOT_ENV is set and non-empty;
// otherwise the script in the nearest ancestor directory of EXE_PATH that
// has one, else the one of the tree this program was built from
// (BUILT_FROM). Empty when there is none.
std::string vm_find_script(const char *root_env, const std::string &exe_path, const std::string &built_from = "");

} // namespace ovrel::tool
