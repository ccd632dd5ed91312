// The parameters of the exits of read (7), write (9), pread (113) and
// pwrite (115), res | data | fd, size [, pos], written straight into a
// record: the bytes and the failures of f_sys_read_x, f_sys_write_x,
// f_sys_pread64_x and f_sys_pwrite64_x through the encoder, for a consumer
// whose snapshot length does not look at the payload. The recording path's
// short path for the busiest calls uses it (core/recording.cpp); the
// equivalence with the fillers is tested record by record.
#pragma once

#include <stdint.h>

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

// Writes the slots at `slots` and the values at `data` (`room` bytes) of
// exit E for a call of result `res` and arguments `args`. Returns the bytes
// of the values, or -1 where the filler answers FILLER_BUFFER_FULL.
template <uint32_t E>
inline int32_t write_params(uint8_t *slots, uint8_t *data, uint32_t room, int64_t res, const uint64_t *args,
			    uint32_t snaplen)
{
	using R = runs<E>;
	static_assert(R::head.first == 0 && R::head.count == 1 && R::tail.first == 2, "res | data | the tail");
	if (!store_run<R::head>(slots, data, room, {uint64_t(res)}))
		return -1;
	uint32_t used = R::head.total();

	// A read shows the bytes it returned (none when it failed), a write the
	// bytes it was asked to write.
	int32_t kept = 0;
	if (is_write<E> || res > 0) {
		const uint32_t len = uint32_t(is_write<E> && res <= 0 ? args[2] : uint64_t(res));
		kept = user_bytes_param(data + used, room - used, args[1], len, snaplen);
		if (kept < 0)
			return -1;
	}
	store_unaligned<uint16_t>(slots + 2, uint16_t(kept));
	used += uint32_t(kept);

	// fd (the descriptor argument as a C int), size, and pos where there is one.
	const uint64_t fd = uint64_t(int64_t(int32_t(uint32_t(args[0]))));
	bool stored;
	if constexpr (R::tail.count == 2)
		stored = store_run<R::tail>(slots, data + used, room - used, {fd, uint32_t(args[2])});
	else
		stored = store_run<R::tail>(slots, data + used, room - used, {fd, uint32_t(args[2]), args[3]});
	return stored ? int32_t(used + R::tail.total()) : -1;
}

} // namespace ovrel::io_exit
