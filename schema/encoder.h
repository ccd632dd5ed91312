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
#include "schema/schema.h"

namespace ovrel {

// No single parameter is longer than this, whatever the free space.
constexpr uint32_t MAX_PARAM_SIZE = 65000;
// Bytes of a user byte buffer read before the snapshot length is decided.
constexpr uint32_t SNAPLEN_LOOKAHEAD = 16;
// A user text gives the result of reading it in steps of this many bytes
// from its start, each step read whole (it is copied faster than that).
constexpr uint32_t STRNCPY_CHUNK = 4;

// Writes parameter `curarg` of the record. `value` is the number for
// integer types, else the address of the first byte (0: no value, an empty
// parameter). `value_len` counts the bytes of byte buffers and prepared
// bytes; texts are measured. `from_user`: `value` is an address in the
// traced task's memory. `dyn_index`: the dynamic-table entry describing the
// value of a PARAM_DYNAMIC parameter. Returns a filler result: FILLER_OK,
// FILLER_BUFFER_FULL or FILLER_INTERNAL_ERROR.
int val_to_ring(filler_args *args, uint64_t value, uint32_t value_len, bool from_user, uint8_t dyn_index);

// Writes parameter `curarg` as empty (length 0).
int push_empty_param(filler_args *args);

// Copies n bytes from the traced task's memory. Returns the number of
// bytes not copied (0: all copied; n: the range is not user memory).
unsigned long ppm_copy_from_user(void *to, uint64_t from, unsigned long n);

// Copies a NUL-terminated text of at most n bytes from the traced task's
// memory. Returns the bytes copied including the NUL, n when no NUL was met
// in n bytes, -1 when one of the STRNCPY_CHUNK-byte steps from the text's
// start up to the one holding the NUL could not be read whole, 0 when n is
// 0. Bytes of `to` past the NUL are not part of the result.
long ppm_strncpy_from_user(char *to, uint64_t from, unsigned long n);

// The event descriptions the encoder reads parameter types from:
// g_event_info unless a test or fuzzer swaps in descriptions of its own.
extern const event_info *g_encoder_events;

} // namespace ovrel
