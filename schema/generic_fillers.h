// Fillers that serve many events without event-specific code: the generic
// system-call exit, the empty and single-value fillers, and the
// table-driven filler that writes an event from its row's argument list.
#pragma once

#include "core/recording.h"

namespace ovrel {

int f_sys_generic(filler_args *args);
int f_sys_empty(filler_args *args);
int f_sys_single(filler_args *args);
int f_sys_single_x(filler_args *args);
int f_sys_autofill(filler_args *args);

} // namespace ovrel
