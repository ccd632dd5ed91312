// The parameters of the exits of read (7), write (9), pread (113) and
// pwrite (115), res | data | fd, size [, pos], written straight into a
// record: the bytes and the failures of f_sys_read_x, f_sys_write_x,
// f_sys_pread64_x and f_sys_pwrite64_x through the encoder, for a consumer
// whose snapshot length does not look at the payload. The recording path's
// short path for the busiest calls uses it (core/recording.cpp); the
// equivalence with the fillers is tested record by record.
#pragma once

#include <stdint.h>

#include "core/util.h"
#include "schema/encoder.h"
#include "schema/filler_runs.h"

namespace ovrel::io_exit {

// The runs of fixed-width parameters around the data of exit event E.
template <uint32_t E> struct runs;
template <> struct runs<k_read_x_head.event> {
	static constexpr const fixed_layout &head = k_read_x_head, &tail = k_read_x_tail;
};
template <> struct runs<k_write_x_head.event> {
	static constexpr const fixed_layout &head = k_write_x_head, &tail = k_write_x_tail;
};
template <> struct runs<k_pread_x_head.event> {
	static constexpr const fixed_layout &head = k_pread_x_head, &tail = k_pread_x_tail;
};
template <> struct runs<k_pwrite_x_head.event> {
	static constexpr const fixed_layout &head = k_pwrite_x_head, &tail = k_pwrite_x_tail;
};

template <uint32_t E> constexpr bool is_write = E == k_write_x_head.event || E == k_pwrite_x_head.event;
// res, data, then the tail run.
template <uint32_t E> constexpr uint32_t nparams = 2 + runs<E>::tail.count;

// The data parameter: `len` bytes at user address `addr`, cut to the
// snapshot length `snaplen` past the look-ahead, in a window of `room`
// bytes. Returns the bytes kept, or -1 where the encoder answers
// FILLER_BUFFER_FULL. A buffer that cannot be read is an empty parameter.
inline int32_t user_data(uint8_t *dst, uint32_t room, uint64_t addr, uint32_t len, uint32_t snaplen)
{
	if (room == 0)
		return -1;
	const uint32_t max = min_of(room, MAX_PARAM_SIZE);
	if (addr == 0 || len == 0)
		return 0;
	if (len <= SNAPLEN_LOOKAHEAD) {
		// Copied whole; the snapshot length is not consulted.
		if (len >= max)
			return -1;
		return ppm_copy_from_user(dst, addr, len) == 0 ? int32_t(len) : 0;
	}
	if (SNAPLEN_LOOKAHEAD >= max)
		return -1;
	uint32_t kept = min_of(len, snaplen);
	if (kept >= max)
		kept = max; // a user buffer is cut to the window
	// At least the look-ahead is read: a fault there empties the parameter.
	if (ppm_copy_from_user(dst, addr, kept > SNAPLEN_LOOKAHEAD ? kept : SNAPLEN_LOOKAHEAD) != 0)
		return 0;
	return int32_t(kept);
}

// Writes the slots at `slots` and the values at `data` (`room` bytes) of
// exit E for a call of result `res` and arguments `args`. Returns the bytes
// of the values, or -1 where the filler answers FILLER_BUFFER_FULL.
template <uint32_t E>
inline int32_t write_params(uint8_t *slots, uint8_t *data, uint32_t room, int64_t res, const uint64_t *args,
			    uint32_t snaplen)
{
	using R = runs<E>;
	static_assert(R::head.first == 0 && R::head.count == 1 && R::tail.first == 2, "res | data | the tail");
	constexpr uint32_t res_width = R::head.width[0];
	constexpr uint32_t tail_width = R::tail.total();
	if (room < res_width)
		return -1;
	store_fixed_width(data, res_width, uint64_t(res));
	store_unaligned<uint16_t>(slots, uint16_t(res_width));
	uint32_t used = res_width;

	// A read shows the bytes it returned (none when it failed), a write the
	// bytes it was asked to write.
	int32_t kept = 0;
	if (is_write<E> || res > 0) {
		const uint32_t len = uint32_t(is_write<E> && res <= 0 ? args[2] : uint64_t(res));
		kept = user_data(data + used, room - used, args[1], len, snaplen);
		if (kept < 0)
			return -1;
	}
	store_unaligned<uint16_t>(slots + 2, uint16_t(kept));
	used += uint32_t(kept);

	if (room - used < tail_width)
		return -1;
	// fd (the descriptor argument as a C int), size, and pos where there is one.
	const uint64_t tail[] = {uint64_t(int64_t(int32_t(uint32_t(args[0])))), uint32_t(args[2]), args[3]};
	for (uint32_t i = 0; i < R::tail.count; i++) {
		store_fixed_width(data + used, R::tail.width[i], tail[i]);
		store_unaligned<uint16_t>(slots + 2 * (2 + i), uint16_t(R::tail.width[i]));
		used += R::tail.width[i];
	}
	return int32_t(used);
}

} // namespace ovrel::io_exit
