// Fillers of the moments a process's identity is settled: the exits of
// clone, fork, vfork and clone3 (both the caller's and the new task's), the
// exits of execve and execveat that failed, and the execve exit that the
// exec tracepoint reports for every successful program execution. Each
// writes a full description of the current task: command line, ids in the
// initial and in its own pid namespace, limits, memory figures, cgroups,
// credentials and, for exec, environment, terminal, capabilities and the
// properties of the executable.
#pragma once

#include "core/recording.h"

namespace ovrel {

// Finds the running kernel's subsystem index of each controller of the
// cgroup list, which the fillers then use; at module load, before any
// probe runs.
void resolve_cgroup_controllers();

// clone 223, fork 225, vfork 227 and clone3 335 exits; execve 293 and
// execveat 331 exits with a negative result (a successful exec is skipped:
// f_sched_prog_exec reports it).
int f_proc_startupdate(filler_args *args);

// The execve exit (293, res 0) of a successful execve or execveat, written
// from the exec tracepoint with the new program image's areas.
int f_sched_prog_exec(filler_args *args);

} // namespace ovrel
