// The parameter encoder: the only writer of parameter data into a record,
// and the page-fault-safe copies from the traced task's memory.
//
// A filler writes its event's parameters in catalogue order, one call per
// parameter: val_to_ring encodes a value by the declared type of parameter
// `curarg`, push_empty_param writes an empty one. Each stores the
// parameter's 16-bit length in slot `curarg` of the record's length array
// and its bytes at `buffer` + `data_offset`:
//
//   buffer ─► | len 0 | len 1 | ... | len n-1 | bytes 0 | bytes 1 | ...
//             └──── 2 × nargs bytes ──────────┘▲
//                                              └ data_offset starts here
//
// On success `curarg` grows by one, `data_offset` by the length and
// `data_room` shrinks by it. A non-zero result means the record is
// dropped whole by the recording path; whatever was written for the failed
// parameter is never published.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/recording.h"
#include "core/util.h"
#include "schema/fixed_layout.h"
#include "schema/schema.h"

namespace ovrel {

// No single parameter is longer than this, whatever the free space.
constexpr uint32_t MAX_PARAM_SIZE = 65000;
// Bytes of a user byte buffer read before the snapshot length is decided.
constexpr uint32_t SNAPLEN_LOOKAHEAD = 16;
// A user text gives the result of reading it in steps of this many bytes
// from its start, each step read whole (it is copied faster than that).
constexpr uint32_t STRNCPY_CHUNK = 4;

// The event descriptions the encoder reads parameter types from:
// g_event_info unless a test or fuzzer swaps in descriptions of its own.
extern const event_info *g_encoder_events;

// Writes parameter `curarg` of the record. `value` is the number for
// integer types, else the address of the first byte (0: no value, an empty
// parameter). `value_len` counts the bytes of byte buffers and prepared
// bytes; texts are measured. `from_user`: `value` is an address in the
// traced task's memory. `dyn_index`: the dynamic-table entry describing the
// value of a PARAM_DYNAMIC parameter. Returns a filler result: FILLER_OK,
// FILLER_BUFFER_FULL or FILLER_INTERNAL_ERROR.
int val_to_ring(filler_args *args, uint64_t value, uint32_t value_len, bool from_user, uint8_t dyn_index);

// The fillers' shorthands for val_to_ring. put: a kernel value (a number,
// or the kernel address of a text); `row` as dyn_index. put_user_text and
// put_user_bytes: a text or `len` bytes at an address in the traced task.
inline int put(filler_args *args, uint64_t value, uint8_t row = 0) { return val_to_ring(args, value, 0, false, row); }
inline int put_user_text(filler_args *args, uint64_t addr) { return val_to_ring(args, addr, 0, true, 0); }
inline int put_user_bytes(filler_args *args, uint64_t addr, uint32_t len)
{
	return val_to_ring(args, addr, len, true, 0);
}

// Writes the `count` parameters from `curarg` on, every one a plain kernel
// value (as val_to_ring(args, values[i], 0, false, 0) each): when all are of
// fixed-width types and fit, with one check of the room for all of them;
// otherwise one val_to_ring call per parameter, so the record, the result
// and every log line are the same as those calls give.
int fixed_params_to_ring(filler_args *args, const uint64_t *values, uint32_t count);

// Stores the low `width` bytes (1, 2, 4 or 8) of `value` at dst, unaligned.
__attribute__((always_inline)) inline void store_fixed_width(uint8_t *dst, uint32_t width, uint64_t value)
{
	switch (width) {
	case 1: dst[0] = uint8_t(value); break;
	case 2: store_unaligned<uint16_t>(dst, uint16_t(value)); break;
	case 4: store_unaligned<uint32_t>(dst, uint32_t(value)); break;
	default: store_unaligned<uint64_t>(dst, value); break;
	}
}

namespace detail {

// Parameter I of layout L and those after it, unrolled at compile time.
template <const fixed_layout &L, uint32_t I>
inline void store_fixed_params(uint8_t *slot, uint8_t *dst, const uint64_t *values)
{
	if constexpr (I < L.count) {
		constexpr uint32_t width = L.width[I];
		store_fixed_width(dst + L.offset(I), width, values[I]);
		store_unaligned<uint16_t>(slot + 2 * I, uint16_t(width));
		store_fixed_params<L, I + 1>(slot, dst, values);
	}
}

} // namespace detail

// The same for the parameters of layout L (schema/fixed_layout.h), whose
// widths are constants here: one room check, then the stores. Taken while
// the encoder reads the catalogue the layout was checked against and the
// record is at the layout's first parameter; otherwise the general path.
template <const fixed_layout &L>
inline int fixed_layout_to_ring(filler_args *args, const uint64_t (&values)[L.count])
{
	constexpr uint32_t total = L.total();
	uint32_t curarg = args->curarg;
	uint32_t room = args->data_room;
	if (g_encoder_events == g_event_info && args->event_type == L.event && curarg == L.first &&
	    L.first + L.count <= args->nargs && room >= total) {
		// Every address before the first store: the stores into the record
		// could alias args for all the compiler knows.
		uint8_t *buffer = args->buffer;
		uint32_t offset = args->data_offset;
		uint8_t *slot = buffer + 2 * L.first;
		uint8_t *dst = buffer + offset;
		detail::store_fixed_params<L, 0>(slot, dst, values);
		args->curarg = L.first + L.count;
		args->data_offset = offset + total;
		args->data_room = room - total;
		return FILLER_OK;
	}
	return fixed_params_to_ring(args, values, L.count);
}

// Run L's values stored at `data`, their lengths in the slots of a record
// whose slots start at `slots`, for a writer that stores a record's
// parameters itself: false, and nothing stored, when the `room` bytes left
// cannot hold them, where the encoder answers FILLER_BUFFER_FULL.
template <const fixed_layout &L>
inline bool store_run(uint8_t *slots, uint8_t *data, uint32_t room, const uint64_t (&values)[L.count])
{
	if (room < L.total())
		return false;
	detail::store_fixed_params<L, 0>(slots + 2 * L.first, data, values);
	return true;
}

// A whole record body of layout L, which describes every parameter of its
// event (checked with the catalogue): the length slots, then the values.
// For the recording path's short path, which has checked the room.
template <const fixed_layout &L> constexpr uint32_t fixed_layout_body_size = 2 * L.count + L.total();
template <const fixed_layout &L> inline void store_fixed_layout_body(uint8_t *buffer, const uint64_t (&values)[L.count])
{
	static_assert(L.first == 0, "a record body starts at the first parameter");
	detail::store_fixed_params<L, 0>(buffer, buffer + 2 * L.count, values);
}

// Writes parameter `curarg` as empty (length 0).
int push_empty_param(filler_args *args);

// The encoder's rules for two parameters read from the traced task's
// memory, for writers that store a record's parameters themselves (the
// recording path's short paths). Each writes the value into `dst`, a window
// of `room` bytes, and returns its length, or -1 where the encoder answers
// FILLER_BUFFER_FULL.
// A text at `addr` (0: an empty parameter); an unreadable text is empty.
int32_t user_text_param(uint8_t *dst, uint32_t room, uint64_t addr);
// `len` bytes at `addr` (0: an empty parameter), cut to `snaplen` when
// longer than SNAPLEN_LOOKAHEAD: the rules of a byte buffer whose kept
// length does not depend on its bytes. An unreadable buffer is empty.
int32_t user_bytes_param(uint8_t *dst, uint32_t room, uint64_t addr, uint32_t len, uint32_t snaplen);

// Copies n bytes from the traced task's memory. Returns the number of
// bytes not copied (0: all copied; n: the range is not user memory).
unsigned long ppm_copy_from_user(void *to, uint64_t from, unsigned long n);

// Copies a NUL-terminated text of at most n bytes from the traced task's
// memory. Returns the bytes copied including the NUL, n when no NUL was met
// in n bytes, -1 when one of the STRNCPY_CHUNK-byte steps from the text's
// start up to the one holding the NUL could not be read whole, 0 when n is
// 0. Bytes of `to` past the NUL are not part of the result.
long ppm_strncpy_from_user(char *to, uint64_t from, unsigned long n);


} // namespace ovrel
