// Walking one ring's records from the reader's position up to a `head`
// snapshot, in a data area that is mapped twice back to back:
//
//     data                 data + dim               data + 2 * dim
//     | ring bytes 0..dim-1 | the same bytes again   |
//
// A record that starts near the end of the ring continues in the second
// copy, so it reads as one block at data + pos. The walker trusts nothing
// it reads: `head` must lie inside the ring, and each record must fit in
// the bytes between the position and `head` (fewer than dim, so never
// past data + 2 * dim) and add up by its own framing (reader/record.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "reader/record.h"

namespace ovrel::reader {

// Bytes published and not yet read: from `pos` up to `head`, modulo `dim`
// (a power of two: the mask spares a division per record).
constexpr uint32_t ring_pending(uint32_t pos, uint32_t head, uint64_t dim)
{
	return uint32_t((uint64_t(head) + dim - pos) & (dim - 1));
}

// A ring data size the module accepts: a power of two above 8192.
constexpr bool valid_ring_dim(uint64_t dim) { return dim > 8192 && (dim & (dim - 1)) == 0 && dim <= (1ull << 31); }

enum class walk_status {
	record,   // `out` holds the record at the position; advance() moves past it
	empty,    // position == head
	bad_head, // head outside the ring: the header page cannot be trusted
	corrupt,  // the bytes at the position are no well-formed record
};

struct ring_walker {
	const uint8_t *data = nullptr; // start of the double mapping (2 * dim bytes)
	uint64_t dim = 0;              // a valid_ring_dim: a power of two
	uint32_t pos = 0;  // next unread byte, 0 .. dim - 1
	uint32_t head = 0; // last head snapshot

	// Takes a new head snapshot; bad_head when it lies outside the ring
	// (the snapshot is then not taken).
	walk_status set_head(uint32_t h)
	{
		if (h >= dim)
			return walk_status::bad_head;
		head = h;
		return walk_status::empty;
	}

	// Parses the record at the position. On `corrupt`, `*err` says what
	// does not add up.
	walk_status peek(record *out, record_error *err) const;

	// Moves past a record peek() returned.
	void advance(uint32_t length) { pos = uint32_t((uint64_t(pos) + length) & (dim - 1)); }

	// Gives up the bytes up to head (after a corrupt record: record
	// boundaries are only known again at head). Returns the bytes skipped.
	uint32_t skip_to_head()
	{
		uint32_t n = ring_pending(pos, head, dim);
		pos = head;
		return n;
	}
};

// "cpu 3: corrupt record at offset 1234: <what> (length 77, type 306,
// nparams 4; 40 bytes published)": the text for a corrupt record.
std::string corrupt_record_text(unsigned cpu, uint32_t offset, record_error e, const uint8_t *p, uint32_t avail);

} // namespace ovrel::reader
