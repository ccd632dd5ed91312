// Fillers of the events that do not come from system calls: context
// switches, drop markers, signal deliveries, page faults and the CPU
// hot-plug notice.
#pragma once

#include "core/recording.h"

namespace ovrel {

int f_sched_switch_e(filler_args *args);
int f_sched_drop(filler_args *args);
int f_sys_signaldeliver_e(filler_args *args);
int f_sys_pagefault_e(filler_args *args);
int f_cpu_hotplug_e(filler_args *args);

} // namespace ovrel
