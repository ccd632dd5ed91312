// `ovrel procs`: the module's process list, every thread with its CPU
// times, named from /proc (or the simulated kernel) where it still lives.
#include <cinttypes>
#include <cstdio>
#include <ostream>

#include "reader/format.h"
#include "reader/json.h"
#include "tools/ovrel/command_table.h"
#include "tools/ovrel/commands.h"

namespace ovrel::tool {
namespace {

// Clock ticks (100 per second) as seconds with two decimals.
std::string ticks_text(uint64_t ticks)
{
	char buf[32];
	// The remainder is printed as hundredths, padded to two digits: 12345 ticks give 123.45 and 7
	// ticks give 0.07.
	snprintf(buf, sizeof buf, "%" PRIu64 ".%02u", ticks / PPM_CLOCK_TICKS_PER_SEC,
		 unsigned(ticks % PPM_CLOCK_TICKS_PER_SEC));
	return buf;
}

} // namespace

int run_procs(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env)
{
	bool json = false;
	// Arguments are taken in order, so --help after an unknown option is not reached and the exit
	// code is 2.
	for (const std::string &a : args) {
		if (a == "--help" || a == "-h") {
			print_command_help(out, "procs");
			return 0;
		}
		if (a == "--json") {
			json = true;
			continue;
		}
		err << "ovrel procs: unknown option '" << a << "'\ntry 'ovrel procs --help'\n";
		return 2;
	}
	// Starts from the options main prepared, which choose the backend, and changes them in a copy.
	reader::capture_options copt = env.capture;
	copt.control_only = true;
	copt.check_versions = false;
	reader::capture *c = nullptr;
	std::string e;
	if (reader::capture_open(copt, &c, &e) != 0) {
		err << "ovrel procs: " << e << '\n';
		return 1;
	}
	std::vector<ppm_proc_info> procs;
	int rc = reader::capture_process_list(c, &procs, &e);
	// From here on each way out has to close the handle.
	if (rc != 0) {
		reader::capture_close(c);
		err << "ovrel procs: " << e << '\n';
		return 1;
	}
	if (!json)
		out << "TID      PID      COMM             USER      SYSTEM\n";
	std::string line;
	for (const ppm_proc_info &p : procs) {
		reader::thread_entry t;
		int64_t tid = int64_t(p.pid);
		// The list itself gives only the thread id and the times. The process id and name are
		// asked for through the same handle, so it stays open until the loop is done. A thread
		// that is not found is still listed, with null in JSON and a question mark in text.
		bool known = reader::capture_thread_info(c, tid, &t);
		line.clear();
		if (json) {
			line = "{\"tid\":" + std::to_string(tid) + ",\"pid\":" +
			       (known && t.pid >= 0 ? std::to_string(t.pid) : "null") + ",\"comm\":";
			if (known && !t.comm.empty())
				append_json_string(line, t.comm);
			else
				line += "null";
			// JSON carries the times as raw ticks; only the text form turns them into seconds.
			line += ",\"utime\":" + std::to_string(p.utime) + ",\"stime\":" + std::to_string(p.stime) + "}\n";
		} else {
			char buf[96];
			std::string pid = known && t.pid >= 0 ? std::to_string(t.pid) : "?";
			std::string comm = known && !t.comm.empty() ? reader::escape_bytes(t.comm) : "?";
			// The widths match the heading printed above. They are minimums, so a longer value
			// pushes the later columns to the right.
			snprintf(buf, sizeof buf, "%-8" PRId64 " %-8s %-16s %-9s %s\n", tid, pid.c_str(), comm.c_str(),
				 ticks_text(p.utime).c_str(), ticks_text(p.stime).c_str());
			line = buf;
		}
		out << line;
	}
	reader::capture_close(c);
	return 0;
}

} // namespace ovrel::tool
