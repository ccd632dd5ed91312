/*
 * Gives the record at a walker's position, or the reason there is none, and words the report for
 * one that does not parse. peek() leaves the position alone, so the caller must then call
 * advance() or skip_to_head(), or it meets the same bytes again.
 */
#include "reader/ring.h"

#include <cstring>

namespace ovrel::reader {

walk_status ring_walker::peek(record *out, record_error *err) const
{
	uint32_t avail = ring_pending(pos, head, dim);
	if (avail == 0)
		return walk_status::empty;
	// pos < dim and avail < dim: everything parse_record may touch lies
	// inside the double mapping.
	record_error e = parse_record(data + pos, avail, out);
	if (e != record_error::none) {
		*err = e;
		return walk_status::corrupt;
	}
	return walk_status::record;
}

std::string corrupt_record_text(unsigned cpu, uint32_t offset, record_error e, const uint8_t *p, uint32_t avail)
{
	std::string s = "cpu " + std::to_string(cpu) + ": corrupt record at offset " + std::to_string(offset) + ": " +
			record_error_text(e);
	// With fewer bytes than a header, the copy below would read past what was published, so only
	// the count is reported.
	if (avail >= EVENT_HEADER_SIZE) {
		event_header h;
		std::memcpy(&h, p, sizeof h);
		s += " (length " + std::to_string(h.length) + ", type " + std::to_string(h.type) + ", nparams " +
		     std::to_string(h.nparams) + "; " + std::to_string(avail) + " bytes published)";
	} else {
		s += " (" + std::to_string(avail) + " bytes published)";
	}
	return s;
}

} // namespace ovrel::reader
