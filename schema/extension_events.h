// Extension events: codes after the catalogue's, produced only for a
// consumer that asks for them (PPM_IOCTL_SET_SYSCALL_RESULTS and
// PPM_IOCTL_SET_SYSCALL_ENTERS), so that a consumer keeping to the
// catalogue never meets them. Both have a fixed layout: the call's native
// number, its six raw arguments as the task passed them and, at the exit,
// its return value. Layouts in docs/capture-format.md.
#pragma once

#include <stdint.h>

#include "schema/fixed_layout.h"
#include "schema/schema.h"

namespace ovrel {

constexpr uint32_t EXT_EVENT_FIRST = EVENT_COUNT;
// Enter of any system call: nr, a0..a5.
constexpr uint32_t PPME_SYSCALL_RAW_E = EXT_EVENT_FIRST;
// Exit of a call the catalogue records with the generic exit: res, nr, a0..a5.
constexpr uint32_t PPME_SYSCALL_RAW_X = EXT_EVENT_FIRST + 1;
constexpr uint32_t EXT_EVENT_END = EXT_EVENT_FIRST + 2;

#define OVREL_RAW_ARGS                                                                                          \
	{"a0", PARAM_UINT64, FMT_HEX, {}, 0}, {"a1", PARAM_UINT64, FMT_HEX, {}, 0}, {"a2", PARAM_UINT64, FMT_HEX, {}, 0},          \
		{"a3", PARAM_UINT64, FMT_HEX, {}, 0}, {"a4", PARAM_UINT64, FMT_HEX, {}, 0}, {"a5", PARAM_UINT64, FMT_HEX, {}, 0}

inline constexpr event_info g_ext_event_info[EXT_EVENT_END - EXT_EVENT_FIRST] = {
	{"syscall_raw", CAT_SRC_SYSCALL | CAT_MISC, EVF_NONE, 7, {{"nr", PARAM_UINT16, FMT_DEC, {}, 0}, OVREL_RAW_ARGS}},
	{"syscall_raw", CAT_SRC_SYSCALL | CAT_MISC, EVF_NONE, 8,
	 {{"res", PARAM_ERRNO, FMT_DEC, {}, 0}, {"nr", PARAM_UINT16, FMT_DEC, {}, 0}, OVREL_RAW_ARGS}},
};

#undef OVREL_RAW_ARGS

inline constexpr bool is_extension_event(uint32_t code) { return code >= EXT_EVENT_FIRST && code < EXT_EVENT_END; }

// The description of any code the module may write: the catalogue's row
// or an extension's; null for every other code.
inline constexpr const event_info *event_info_of(uint32_t code)
{
	if (code < EVENT_COUNT)
		return &g_event_info[code];
	if (is_extension_event(code))
		return &g_ext_event_info[code - EXT_EVENT_FIRST];
	return nullptr;
}

constexpr fixed_layout k_raw_enter_layout = {PPME_SYSCALL_RAW_E, 0, 7, {2, 8, 8, 8, 8, 8, 8}};
constexpr fixed_layout k_raw_exit_layout = {PPME_SYSCALL_RAW_X, 0, 8, {8, 2, 8, 8, 8, 8, 8, 8}};

constexpr bool ext_layout_matches(const fixed_layout &l)
{
	const event_info &e = g_ext_event_info[l.event - EXT_EVENT_FIRST];
	if (l.first != 0 || l.count != e.nparams)
		return false;
	for (uint32_t i = 0; i < l.count; i++)
		if (fixed_width_of(e.params[i].type) != l.width[i])
			return false;
	return true;
}
static_assert(ext_layout_matches(k_raw_enter_layout) && ext_layout_matches(k_raw_exit_layout),
	      "the extension layouts describe their events");
static_assert(EXT_EVENT_END <= 0xffff, "event codes are 16-bit");

} // namespace ovrel
