// Filler of the procexit event: the exit status of a task that is going
// away and the task that will adopt its children.
#pragma once

#include "core/recording.h"

namespace ovrel {

// procexit 186, written by the process-exit tracepoint's probe with the
// exiting task as prev_task (the probe runs in that task's context).
int f_sys_procexit_e(filler_args *args);

} // namespace ovrel
