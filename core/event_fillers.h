// Fillers of the events that do not come from system calls: context
// switches, drop markers, signal deliveries, page faults and the CPU
// hot-plug notice.
#pragma once

#include "core/recording.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {

int f_sched_switch_e(filler_args *args);
int f_sched_drop(filler_args *args);
int f_sys_signaldeliver_e(filler_args *args);
int f_sys_pagefault_e(filler_args *args);
int f_cpu_hotplug_e(filler_args *args);

// The parameter values of the fixed-layout records (schema/fixed_layout.h),
// shared by their fillers and the recording path's short path for them, so
// that both write the same bytes.

// Resident counters may transiently be negative; they are read as 0 then.
inline uint64_t non_negative(int64_t pages) { return pages < 0 ? 0 : uint64_t(pages); }

// switch: next, pgft_maj, pgft_min, vm_size, vm_rss, vm_swap (the last three
// in kibibytes, 0 for a task without memory descriptor). Both tasks present.
__attribute__((always_inline)) inline void switch_values(const kp_task *prev, const kp_task *next, uint64_t values[6])
{
	OVREL_SET_BEFORE_USE kp_switch_figures f; // all of it written by the door
	kp_task_switch_figures(prev, next, &f);
	values[0] = uint64_t(int64_t(f.next_tid));
	values[1] = f.maj_flt;
	values[2] = f.min_flt;
	values[3] = uint32_t(f.mm.total_vm * 4);
	values[4] = uint32_t((non_negative(f.mm.rss_file) + non_negative(f.mm.rss_anon) + non_negative(f.mm.rss_shmem)) * 4);
	values[5] = uint32_t(non_negative(f.mm.swap) * 4);
}

// signaldeliver: spid, dpid, sig.
__attribute__((always_inline)) inline void signaldeliver_values(int32_t spid, int32_t dpid, int32_t sig, uint64_t values[3])
{
	values[0] = uint64_t(int64_t(spid));
	values[1] = uint64_t(int64_t(dpid));
	values[2] = uint64_t(uint32_t(sig));
}

// page_fault: addr, ip (0 without registers), error as pf_flags.
__attribute__((always_inline)) inline void pagefault_values(uint64_t address, const kp_regs *regs, uint64_t error_code, uint64_t values[3])
{
	values[0] = address;
	values[1] = regs ? kp_regs_ip(regs) : 0;
	values[2] = pf_flags_from_error_code(error_code);
}

} // namespace ovrel
