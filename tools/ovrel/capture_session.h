// One run of `ovrel capture`: the state its steps share, and the steps
// run_capture takes in order. Each step that can fail says why on `err`
// and returns the exit code; 0 lets the next one go on.
#pragma once

#include <signal.h>
#include <stdint.h>

#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "reader/capture.h"
#include "reader/follow.h"
#include "reader/threads.h"
#include "tools/ovrel/call_timing.h"
#include "tools/ovrel/capture_args.h"
#include "tools/ovrel/capture_output.h"
#include "tools/ovrel/commands.h"
#include "tools/ovrel/held_command.h"
#include "tools/ovrel/kernel_selection.h"
#include "tools/ovrel/ship_live.h"
#include "tools/ovrel/summary.h"

namespace ovrel::tool {

struct closer {
	reader::capture *c = nullptr;
	~closer() { reader::capture_close(c); }
};

// While a file is written: a closed output pipe or a file-size limit makes
// the writes fail (and the file is finished) instead of killing the
// program with the file unfinished.
struct write_signals {
	struct sigaction pipe_was = {}, fsize_was = {};
	bool set = false;
	void ignore()
	{
		struct sigaction ign = {};
		ign.sa_handler = SIG_IGN;
		sigemptyset(&ign.sa_mask);
		sigaction(SIGPIPE, &ign, &pipe_was);
		sigaction(SIGXFSZ, &ign, &fsize_was);
		set = true;
	}
	~write_signals()
	{
		if (set) {
			sigaction(SIGPIPE, &pipe_was, nullptr);
			sigaction(SIGXFSZ, &fsize_was, nullptr);
		}
	}
};

// The members are in the order they are set up: they go in the reverse
// one (the command, then the outputs, and the capture last).
struct capture_session {
	capture_session(std::ostream &out_, std::ostream &err_, const tool_env &env_) : out(out_), err(err_), env(env_) {}
	capture_session(const capture_session &) = delete;
	capture_session &operator=(const capture_session &) = delete;

	// Says "ovrel capture: WHAT" on err.
	void say(const std::string &what) const { err << "ovrel capture: " << what << '\n'; }
	// Says what the last call that failed said; returns the exit code of
	// a failure at run time.
	int failed() const
	{
		say(e);
		return 1;
	}
	// Is the thread of this record this program's own?
	bool own(int64_t tid, const reader::thread_entry &t) const
	{
		return tid == self_tid || (self_pid >= 0 && t.pid == self_pid);
	}

	std::ostream &out, &err;
	const tool_env &env;
	std::string e; // what the last call that failed said

	// The command line and what it asks of the kernel.
	capture_args o;
	event_filter filter;
	kernel_selection wanted; // what the filters keep
	// What the kernel is asked for: `wanted`, widened for following
	// processes, naming threads and naming descriptors.
	kernel_selection sel;
	bool following = false; // -f, --follow-exec or a command
	bool widened = false;   // sel asks for more than wanted
	reader::process_follower follower;

	// The open capture and what is known of its threads.
	closer guard;
	reader::capture *c = nullptr;
	int64_t self_tid = -1, self_pid = -1; // this program's own
	reader::thread_table threads;

	// Where the records go besides the output stream.
	capture_output writer; // -w
	write_signals signals;
	std::unique_ptr<live_shipper> shipper; // --to
	unsigned hangups_seen = 0;

	// The command after "--".
	held_command cmd;
	bool cmd_running = false;

	// What the drain gathers for the end.
	summary sum;      // -S
	call_timer timer; // -T
	bool corrupt_seen = false;
	size_t cpus_told = 0; // CPUs found without a ring, said on `err`
};

// The counters of every ring now; which rings exist go to *present.
std::vector<reader::ring_stats> all_stats(reader::capture *c, std::vector<bool> *present);

// capture_setup.cpp: the command line resolved into the filter, the
// kernel selection and the roots to follow (2 when it is refused).
int take_command_line(capture_session &s, const std::vector<std::string> &args);
// Opens the devices and checks that the processes to follow exist.
int open_capture(capture_session &s);
// Opens the file (or rotation directory) and the shipper.
int open_outputs(capture_session &s);
// Names the threads there are now, sets the module's options and the
// selection, and starts the command at its gate.
int configure_capture(capture_session &s);
// Tells the caller the capture is ready (--ready's file, the test hook)
// and lets the command run; false when the ready file cannot be made.
bool start_capture(capture_session &s);

// capture_loop.cpp: shows and saves what the rings hold until the count,
// the duration, a stop or the end of the command or followed tree, then
// what they still hold.
void drain_until_done(capture_session &s);

} // namespace ovrel::tool
