// Layouts of records whose parameters are all fixed-width integers, known
// when the filler is compiled: the filler writes them with one room check
// and stores whose widths are constants. Every layout is checked against
// the catalogue at compile time (schema/event_table.cpp), and used only
// while the encoder describes events by that catalogue.
#pragma once

#include <stdint.h>

#include "schema/schema.h"

namespace ovrel {

// Bytes written for a type stored as the low bits of its value; 0 for every
// other type.
constexpr uint32_t fixed_width_of(uint32_t type)
{
	switch (type) {
	case PARAM_INT8: case PARAM_UINT8: case PARAM_SIGNAL: case PARAM_FLAGS8: case PARAM_ENUM8:
		return 1;
	case PARAM_INT16: case PARAM_UINT16: case PARAM_SYSCALL_ID: case PARAM_FLAGS16: case PARAM_ENUM16:
		return 2;
	case PARAM_INT32: case PARAM_UINT32: case PARAM_FLAGS32: case PARAM_UID: case PARAM_GID:
	case PARAM_SIGSET: case PARAM_MODE: case PARAM_ENUM32:
		return 4;
	case PARAM_INT64: case PARAM_UINT64: case PARAM_ERRNO: case PARAM_FD: case PARAM_PID:
	case PARAM_RELTIME: case PARAM_ABSTIME:
		return 8;
	default:
		return 0;
	}
}

// Parameters first .. first + count - 1 of `event`, of these widths.
struct fixed_layout {
	uint32_t event;
	uint32_t first;
	uint32_t count;
	uint8_t width[MAX_EVENT_PARAMS];

	// Bytes of the parameters before parameter `first` + i.
	constexpr uint32_t offset(uint32_t i) const
	{
		uint32_t sum = 0;
		for (uint32_t k = 0; k < i && k < count; k++)
			sum += width[k];
		return sum;
	}
	constexpr uint32_t total() const { return offset(count); }
};

// switch (152): next, pgft_maj, pgft_min, vm_size, vm_rss, vm_swap.
constexpr fixed_layout k_switch_layout = {152, 0, 6, {8, 8, 8, 4, 4, 4}};
// signaldeliver (232): spid, dpid, sig.
constexpr fixed_layout k_signaldeliver_layout = {232, 0, 3, {8, 8, 1}};
// page_fault (290): addr, ip, error.
constexpr fixed_layout k_page_fault_layout = {290, 0, 3, {8, 8, 4}};
// syscall exit (1): ID, nativeID.
constexpr fixed_layout k_generic_exit_layout = {1, 0, 2, {2, 2}};

// Every layout above, for the catalogue check.
constexpr const fixed_layout *k_fixed_layouts[] = {&k_switch_layout, &k_signaldeliver_layout, &k_page_fault_layout,
						   &k_generic_exit_layout};

} // namespace ovrel
