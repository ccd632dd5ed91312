// Event codes the reader interprets itself (to follow processes, name
// threads and choose what the kernel must produce), named once. The
// catalogue in schema/event_table.cpp is the authority; a test checks these
// names against it.
#pragma once

#include <stdint.h>

namespace ovrel::reader {

enum reader_event_code : uint16_t {
	EV_SWITCH = 152,
	EV_PROCEXIT = 186,
	EV_CLONE_X = 223,
	EV_FORK_X = 225,
	EV_VFORK_X = 227,
	EV_SIGNALDELIVER = 232,
	EV_PAGE_FAULT = 290,
	EV_EXECVE_X = 293,
	EV_EXECVEAT_X = 331,
	EV_CLONE3_X = 335,
	EV_PRCTL_X = 401,
};

// The exits of clone, fork, vfork and clone3 as the module writes them:
// written by the parent (res = the new thread's id) and by the child
// (res = 0).
inline bool is_clone_exit(uint16_t t) { return t == EV_CLONE_X || t == EV_FORK_X || t == EV_VFORK_X || t == EV_CLONE3_X; }
// Exits of execve and execveat (a successful one comes from the exec
// tracepoint, a failed one from the system-call exit).
inline bool is_exec_exit(uint16_t t) { return t == EV_EXECVE_X || t == EV_EXECVEAT_X; }

} // namespace ovrel::reader
