/*
 * Each filler writes one event's parameters into the ring. Those with a fixed layout compute their
 * values with the header's shared helpers and hand the array over whole; the rest append values
 * one by one with put.
 */
#include "core/event_fillers.h"

#include "schema/encoder.h"

namespace ovrel {
namespace {

// Every parameter here is a plain kernel value.

} // namespace

int f_sched_switch_e(filler_args *args)
{
	// switch_values needs both tasks, so a missing one ends the filler before anything is written.
	if (!args->prev_task || !args->next_task)
		return FILLER_BUFFER_FULL;
	OVREL_SET_BEFORE_USE uint64_t values[6];
	switch_values(args->prev_task, args->next_task, values);
	return fixed_layout_to_ring<k_switch_layout>(args, values);
}

int f_sched_drop(filler_args *args) { return put(args, args->consumer->sampling_ratio); }

int f_sys_signaldeliver_e(filler_args *args)
{
	OVREL_SET_BEFORE_USE uint64_t values[3];
	signaldeliver_values(args->spid, args->dpid, args->sig_nr, values);
	return fixed_layout_to_ring<k_signaldeliver_layout>(args, values);
}

int f_sys_pagefault_e(filler_args *args)
{
	OVREL_SET_BEFORE_USE uint64_t values[3];
	pagefault_values(args->fault_address, args->fault_regs, args->fault_error_code, values);
	return fixed_layout_to_ring<k_page_fault_layout>(args, values);
}

int f_cpu_hotplug_e(filler_args *args)
{
	int res;
	// The task pointers carry plain numbers here: their low 32 bits are recorded and they are
	// never dereferenced.
	if ((res = put(args, uint32_t(reinterpret_cast<uintptr_t>(args->prev_task)))) ||
	    (res = put(args, uint32_t(reinterpret_cast<uintptr_t>(args->next_task)))))
		return res;
	return FILLER_OK;
}

} // namespace ovrel
