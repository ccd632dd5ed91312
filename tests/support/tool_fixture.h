// The subcommands run against the simulated kernel: a scripted scenario of
// two processes that exercises what the summaries, the timeline and the
// JSON output are made of (calls with their enter and exit, failures,
// payloads read and written, context switches, a signal, an exit), saved
// to a capture file for `ovrel read`.
#pragma once

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/reader_fixture.h"
#include "tools/ovrel/commands.h"
#include "platform/sim/sim.h"

namespace ovrel::test {

struct tool_run {
	int rc;
	std::string out;
	std::string err;
};

class tool_test : public reader_test {
protected:
	void TearDown() override;

	tool::tool_env env(std::function<void()> started);
	tool_run run(int (*cmd)(const std::vector<std::string> &, std::ostream &, std::ostream &, const tool::tool_env &),
		     const std::vector<std::string> &args, std::function<void()> started = {});

	// worker(1234) opens /etc/passwd (5 us between enter and exit), fails
	// to open /nope (2 us, ENOENT), reads 6 bytes that are no text and
	// writes 3 that are, on CPU 0; sleeper(1300) calls getuid twice on
	// CPU 1; CPU 0 switches worker -> sleeper -> worker; sleeper gets
	// SIGTERM and exits.
	void run_scenario();
	// Captures the scenario with every tracepoint into `path`.
	void capture_scenario();

	// What a live capture reads as /proc ("" nothing; machine_info.h), and
	// its host name ("" uname's).
	std::string proc_root, proc_host;
	std::string path = ::testing::TempDir() + "ovrel-tooltest-" + std::to_string(getpid()) + ".cap";
};

// Runs `python3 ARGS...` with the source tree's path before the first
// argument; its exit status and what it printed.
tool_run run_python(const std::string &script, const std::vector<std::string> &args);

} // namespace ovrel::test
