#include "core/event_fillers.h"

#include "schema/encoder.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {
namespace {

// Every parameter here is a plain kernel value.
inline int put(filler_args *args, uint64_t value) { return val_to_ring(args, value, 0, false, 0); }

inline uint64_t sign_extend(int32_t v) { return uint64_t(int64_t(v)); }

// Resident counters may transiently be negative; they are read as 0 then.
inline uint64_t non_negative(int64_t pages) { return pages < 0 ? 0 : uint64_t(pages); }

} // namespace

int f_sched_switch_e(filler_args *args)
{
	if (!args->prev_task || !args->next_task)
		return FILLER_BUFFER_FULL;
	const kp_task *prev = args->prev_task;
	OVREL_SET_BEFORE_USE kp_mm_figures mm; // read only where the door filled it
	uint64_t vm_size = 0, vm_rss = 0, vm_swap = 0;
	if (kp_task_mm_figures(prev, &mm)) {
		vm_size = mm.total_vm * 4;
		vm_rss = (non_negative(mm.rss_file) + non_negative(mm.rss_anon) + non_negative(mm.rss_shmem)) * 4;
		vm_swap = non_negative(mm.swap) * 4;
	}
	const uint64_t values[] = {sign_extend(kp_task_pid(args->next_task)), kp_task_maj_flt(prev), kp_task_min_flt(prev),
				   uint32_t(vm_size), uint32_t(vm_rss), uint32_t(vm_swap)};
	return fixed_layout_to_ring<k_switch_layout>(args, values);
}

int f_sched_drop(filler_args *args) { return put(args, args->consumer->sampling_ratio); }

int f_sys_signaldeliver_e(filler_args *args)
{
	const uint64_t values[] = {sign_extend(args->spid), sign_extend(args->dpid), uint64_t(uint32_t(args->sig_nr))};
	return fixed_layout_to_ring<k_signaldeliver_layout>(args, values);
}

int f_sys_pagefault_e(filler_args *args)
{
	uint64_t ip = args->fault_regs ? kp_regs_ip(args->fault_regs) : 0;
	const uint64_t values[] = {args->fault_address, ip, pf_flags_from_error_code(args->fault_error_code)};
	return fixed_layout_to_ring<k_page_fault_layout>(args, values);
}

int f_cpu_hotplug_e(filler_args *args)
{
	int res;
	if ((res = put(args, uint32_t(reinterpret_cast<uintptr_t>(args->prev_task)))) ||
	    (res = put(args, uint32_t(reinterpret_cast<uintptr_t>(args->next_task)))))
		return res;
	return FILLER_OK;
}

} // namespace ovrel
