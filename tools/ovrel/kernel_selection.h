// What the capture asks of the kernel: the tracepoints and system calls
// the filters imply, widened for what following processes and naming
// descriptors need.
#pragma once

#include <stdint.h>

#include <bitset>
#include <string>
#include <vector>

#include "reader/capture.h"
#include "schema/syscall_table.h"
#include "tools/ovrel/filters.h"

namespace ovrel::tool {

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
// Turns off the selection's tracepoints: nothing new is recorded from
// then on. Goes through them all; *error holds what the last failure
// said.
void stop_tracepoints(reader::capture *c, const kernel_selection &sel, std::string *error);
// The calls that make, copy and close descriptors, and the process
// records, added to what the kernel is asked for so that -y can name the
// descriptors of the calls the filters keep.
void add_fd_needs(kernel_selection *sel);

} // namespace ovrel::tool
