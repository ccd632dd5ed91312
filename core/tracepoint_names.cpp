// The tracepoint names by id, alone in their unit: the reader library takes
// them without the attachment code (and its probes) that tracepoints.cpp
// holds.
#include "core/tracepoints.h"

namespace ovrel {

constinit const char *const kmod_prog_names[TP_ID_COUNT] = {
	"sys_enter",      "sys_exit",           "sched_process_exit", "sched_switch",       "page_fault_user",
	"page_fault_kernel", "signal_deliver", "sched_process_fork", "sched_process_exec",
};

} // namespace ovrel
