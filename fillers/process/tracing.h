// Fillers of the calls through which a task observes or controls another
// task or loads programs into the kernel: the exits of ptrace and bpf.
#pragma once

#include "core/recording.h"

namespace ovrel {

// ptrace exit (169): result, the address and data words (each a number or,
// for the resuming requests, the signal to deliver), request and pid. A
// peek request's data is the word the kernel stored for the caller.
int f_sys_ptrace_x(filler_args *args);

// bpf exit (369): the returned descriptor and the command number.
int f_sys_bpf_x(filler_args *args);

} // namespace ovrel
