// The parameters of the records of the calls that name a path and whose
// recording path writes them itself: the enters and exits of open (2, 3)
// and openat (306, 307) and the exit of newfstatat (419). They are the bytes
// and the failures of f_sys_open_e, f_sys_open_x, f_sys_openat_e,
// f_sys_openat_x and f_sys_newfstatat_x through the encoder. The recording
// path's direct path uses them (core/recording.cpp); the equivalence with
// the fillers is tested record by record.
#pragma once

#include <stdint.h>

#include "fillers/file/open.h"
#include "schema/encoder.h"
#include "schema/filler_runs.h"
#include "schema/vocabulary_rules.h"

namespace ovrel::path_body {

template <uint32_t E>
constexpr bool covers = E == k_open_e_tail.event || E == k_open_x_head.event || E == k_openat_e_head.event ||
			E == k_openat_x_head.event || E == k_newfstatat_x_head.event;

// The run after the path, and the number of parameters, of record E.
template <uint32_t E> constexpr const fixed_layout &tail()
{
	static_assert(covers<E>);
	if constexpr (E == k_open_e_tail.event)
		return k_open_e_tail;
	else if constexpr (E == k_open_x_tail.event)
		return k_open_x_tail;
	else if constexpr (E == k_openat_e_tail.event)
		return k_openat_e_tail;
	else if constexpr (E == k_openat_x_tail.event)
		return k_openat_x_tail;
	else
		return k_newfstatat_x_tail;
}
template <uint32_t E> constexpr uint32_t nparams = tail<E>().first + tail<E>().count;

// Writes the slots at `slots` and the values at `data` (`room` bytes) of
// record E for a call of arguments `a` (and, at an exit, result `res`):
// [res,] [dirfd,] path | the tail run (open's flags, mode [, dev, ino];
// newfstatat's flags). Returns the bytes of the values, or -1 where the
// filler answers FILLER_BUFFER_FULL.
template <uint32_t E>
inline int32_t write_params(uint8_t *slots, uint8_t *data, uint32_t room, int64_t res, const uint64_t *a)
{
	constexpr const fixed_layout &T = tail<E>();
	// open's arguments start with the path; the others' with a directory
	// descriptor.
	constexpr uint32_t path = E == k_open_e_tail.event || E == k_open_x_head.event ? 0 : 1;
	constexpr uint32_t flags = path + 1, mode = path + 2;
	const uint64_t dirfd = uint64_t(int64_t(int32_t(uint32_t(a[0]))));
	bool stored = true;
	if constexpr (E == k_open_x_head.event)
		stored = store_run<k_open_x_head>(slots, data, room, {uint64_t(res)});
	else if constexpr (E == k_openat_e_head.event)
		stored = store_run<k_openat_e_head>(slots, data, room, {dirfd});
	else if constexpr (E == k_openat_x_head.event)
		stored = store_run<k_openat_x_head>(slots, data, room, {uint64_t(res), dirfd});
	else if constexpr (E == k_newfstatat_x_head.event)
		stored = store_run<k_newfstatat_x_head>(slots, data, room, {uint64_t(res), dirfd});
	if (!stored)
		return -1;
	// The bytes of the run before the path: 8 for each of its values.
	static_assert(k_open_x_head.total() == 8 && k_openat_e_head.total() == 8 && k_openat_x_head.total() == 16 &&
			      k_newfstatat_x_head.total() == 16,
		      "the runs before the path are of 64-bit values");
	uint32_t used = 8 * (T.first - 1);

	const int32_t name = user_text_param(data + used, room - used, a[path]);
	if (name < 0)
		return -1;
	store_unaligned<uint16_t>(slots + 2 * (T.first - 1), uint16_t(name));
	used += uint32_t(name);

	if constexpr (E == k_newfstatat_x_head.event) {
		stored = store_run<T>(slots, data + used, room - used, {newfstatat_flags_from_kernel(a[3])});
	} else if constexpr (E == k_open_x_head.event || E == k_openat_x_head.event) {
		// The file is looked at only once the path is written, as the
		// filler does.
		const open_exit_values v = open_exit_values_of(res, a[flags], a[mode]);
		stored = store_run<T>(slots, data + used, room - used, {v.flags, v.mode, v.dev, v.ino});
	} else {
		stored = store_run<T>(slots, data + used, room - used,
				      {file_flags_from_open(a[flags]), open_mode_from_open(a[flags], a[mode])});
	}
	return stored ? int32_t(used + T.total()) : -1;
}

} // namespace ovrel::path_body
