// The parameters of the enter and exit records of open (2, 3) and openat
// (306, 307), and of the exit of newfstatat (419), written straight into a
// record: the bytes and the failures of f_sys_open_e, f_sys_open_x,
// f_sys_openat_e, f_sys_openat_x and f_sys_newfstatat_x through the
// encoder. The recording path's short path for these calls uses it
// (core/recording.cpp); the equivalence with the fillers is tested record
// by record.
#pragma once

#include <stdint.h>

#include "fillers/file/open.h"
#include "schema/encoder.h"
#include "schema/filler_runs.h"
#include "schema/vocabulary_rules.h"

namespace ovrel::open_body {

template <uint32_t E> constexpr bool is_openat = E == k_openat_e_head.event || E == k_openat_x_head.event;
template <uint32_t E> constexpr bool is_exit = E == k_open_x_head.event || E == k_openat_x_head.event;

// The run after the path, and the number of parameters, of record E.
template <uint32_t E> constexpr const fixed_layout &tail()
{
	if constexpr (E == k_open_e_tail.event)
		return k_open_e_tail;
	else if constexpr (E == k_open_x_tail.event)
		return k_open_x_tail;
	else if constexpr (E == k_openat_e_tail.event)
		return k_openat_e_tail;
	else
		return k_openat_x_tail;
}
template <uint32_t E> constexpr uint32_t nparams = tail<E>().first + tail<E>().count;

// Writes the slots at `slots` and the values at `data` (`room` bytes) of
// record E for a call of arguments `a` (and, at the exit, result `res`):
// [fd,] [dirfd,] name | flags, mode [, dev, ino]. Returns the bytes of the
// values, or -1 where the filler answers FILLER_BUFFER_FULL.
template <uint32_t E>
inline int32_t write_params(uint8_t *slots, uint8_t *data, uint32_t room, int64_t res, const uint64_t *a)
{
	constexpr const fixed_layout &T = tail<E>();
	// The arguments after the directory descriptor of openat.
	constexpr uint32_t path = is_openat<E> ? 1 : 0, flags = path + 1, mode = path + 2;
	const uint64_t dirfd = uint64_t(int64_t(int32_t(uint32_t(a[0]))));
	uint32_t used = 0;
	if constexpr (E == k_open_x_head.event) {
		if (!store_run<k_open_x_head>(slots, data, room, {uint64_t(res)}))
			return -1;
		used = k_open_x_head.total();
	} else if constexpr (E == k_openat_e_head.event) {
		if (!store_run<k_openat_e_head>(slots, data, room, {dirfd}))
			return -1;
		used = k_openat_e_head.total();
	} else if constexpr (E == k_openat_x_head.event) {
		if (!store_run<k_openat_x_head>(slots, data, room, {uint64_t(res), dirfd}))
			return -1;
		used = k_openat_x_head.total();
	}

	const int32_t name = user_text_param(data + used, room - used, a[path]);
	if (name < 0)
		return -1;
	store_unaligned<uint16_t>(slots + 2 * (T.first - 1), uint16_t(name));
	used += uint32_t(name);

	bool stored;
	if constexpr (is_exit<E>) {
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

// newfstatat's exit: res, dirfd | path | flags, as write_params writes
// open's records.
constexpr uint32_t newfstatat_nparams = k_newfstatat_x_tail.first + k_newfstatat_x_tail.count;
inline int32_t write_newfstatat_params(uint8_t *slots, uint8_t *data, uint32_t room, int64_t res, const uint64_t *a)
{
	if (!store_run<k_newfstatat_x_head>(slots, data, room, {uint64_t(res), uint64_t(int64_t(int32_t(uint32_t(a[0]))))}))
		return -1;
	uint32_t used = k_newfstatat_x_head.total();
	const int32_t path = user_text_param(data + used, room - used, a[1]);
	if (path < 0)
		return -1;
	store_unaligned<uint16_t>(slots + 2 * k_newfstatat_x_head.count, uint16_t(path));
	used += uint32_t(path);
	if (!store_run<k_newfstatat_x_tail>(slots, data + used, room - used, {newfstatat_flags_from_kernel(a[3])}))
		return -1;
	return int32_t(used + k_newfstatat_x_tail.total());
}

} // namespace ovrel::open_body
