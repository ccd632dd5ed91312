// Fillers of the signal-sending calls: kill, tkill and tgkill exits.
#pragma once

#include "core/recording.h"

namespace ovrel {

// kill 129: res, pid, sig.
int f_sys_kill_x(filler_args *args);
// tkill 131: res, tid, sig (the same layout as kill).
int f_sys_tkill_x(filler_args *args);
// tgkill 133: res, pid, tid, sig.
int f_sys_tgkill_x(filler_args *args);

} // namespace ovrel
