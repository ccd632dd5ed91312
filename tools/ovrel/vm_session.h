// The host's side of one `ovrel vm` run while the VM runs: the channels
// between this program and the guest, and the capture file it brings back.
//
// A run directory holds the channels' host ends:
//   events      FIFO: the guest capture's output, copied to stdout
//   cmdout      FIFO: the guest command's stdout and stderr, copied to stderr
//   ctl.in      FIFO: "stop" lines for the guest (ctl.out: its unused
//               other direction), written here and by scripts/vm_capture.sh
//   stdin.sock  socket this program listens on when the host's stdin goes
//               to the command; the VM connects to it
//   capture.ovrel  the guest capture's file, with -w
// Data only flows through pipes and sockets: nothing grows on disk but the
// capture file that was asked for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace ovrel::tool {

struct vm_channels {
	std::string dir;
	int events = -1, cmdout = -1;             // read ends (non-blocking)
	int events_keep = -1, cmdout_keep = -1;   // write ends held so that a VM that ends is no hang-up
	int ctl_keep = -1;                        // read end of ctl.in held while the run lasts
	int stdin_listen = -1;                    // listening socket, -1 without stdin forwarding
	~vm_channels();
};

// Creates the FIFOs (and the stdin socket when WITH_STDIN) in DIR, which
// exists and is empty.
bool vm_open_channels(const std::string &dir, bool with_stdin, vm_channels *ch, std::string *error);

// Asks the guest to stop: its capture ends and saves what it holds, its
// command is interrupted. False when no VM reads the channel yet.
bool vm_ask_stop(const std::string &dir);

struct vm_forward_result {
	int status = 0;             // the child's wait status
	bool output_closed = false; // stdout went away; the run was stopped
	bool interrupted = false;   // Ctrl-C (or TERM/HUP) stopped the run
	bool forced = false;        // the VM had to be stopped without the guest's consent
};

// Copies the channels until CHILD (the script that runs the VM) exits:
// events to OUT, the command's output to ERR, STDIN_FD (when >= 0) to the
// guest's stdin. The first interrupt or a closed OUT asks the guest to
// stop; a second interrupt, or a guest still running GRACE_SECS after the
// stop was asked, ends CHILD with SIGTERM (which stops the VM at once).
// Nothing is copied before the file HOLD_UNTIL exists (when not empty):
// the boot's progress line is on the terminal until then.
vm_forward_result vm_forward(vm_channels &ch, pid_t child, std::ostream &out, std::ostream &err, int stdin_fd,
			     unsigned grace_secs, const std::string &hold_until = "");

// The length of the longest prefix of a capture file made of its header
// and whole blocks (FD holds SIZE bytes): what stays readable of a file whose writer was cut off.
uint64_t capture_whole_prefix(int fd, uint64_t size);

// Saves the guest's capture file FROM as TO, cut to its whole blocks,
// readable by its owner only and put in place when complete
// (reader/private_file.h).
// *NOTE says what was saved (or why nothing was).
bool vm_save_capture(const std::string &from, const std::string &to, std::string *note, std::string *error);

} // namespace ovrel::tool
