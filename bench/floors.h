// The least work each benchmarked recording must do, compiled with the
// core's flags (general registers only, as the kernel builds it) and kept
// out of line like the core's own entry points, so that a ratio against a
// floor measures the core's extra work and nothing else.
#pragma once

#include <stdint.h>

#include "core/recording.h"
#include "core/ring.h"

namespace ovrel::bench {

// One fixed-size record of `len` bytes (header and parameters prepared in
// `record`) into `ring`: the same re-entry guard as the core, the free-space
// test against the reader's tail, the copy, and head published with
// release order. Returns false when the ring is full.
bool floor_record(ring_buffer *ring, uint32_t dim, const uint8_t *record, uint32_t len);

// One parameter of `len` bytes copied from ordinary memory into the record
// of `a`, its length slot and offsets updated.
void floor_bytes(filler_args *a, const uint8_t *src, uint32_t len);

// The same with one copy from the traced task's memory through the door
// (the single user copy that any recorder of these bytes must make).
void floor_user_bytes(filler_args *a, uint64_t user_src, uint32_t len);

// A NUL-terminated text of ordinary memory: scanned for its NUL (the C
// library's string length) and copied
// with it, its length slot and offsets updated.
void floor_text(filler_args *a, const char *src);

// A NUL-terminated text of the traced task's memory: one string copy
// through the door (which scans for the NUL as it copies), its length slot
// and offsets updated. The text is taken to fit the record's room.
void floor_user_text(filler_args *a, uint64_t user_src);

} // namespace ovrel::bench
