// The framing of one record checked against the event catalogue (and its
// extensions, which a consumer that asked for them receives): a known
// type, the catalogue's parameter count, length slots that add up to the
// record's length, and fixed-width parameters of exactly their width (or
// empty). Shared by the guest programs that read records from rings or
// from capture files.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "ovrel/wire.h"
#include "schema/extension_events.h"
#include "schema/fixed_layout.h"
#include "schema/schema.h"

namespace ovrel::vmtest {

// Checks the record of `avail` readable bytes at p (a record may be
// followed by others: avail only bounds it). On a fault, returns false and
// says why in *why; on success *length is the record's length.
inline bool check_record(const uint8_t *p, uint32_t avail, uint32_t *length, std::string *why)
{
	char msg[200];
	event_header h;
	if (avail < EVENT_HEADER_SIZE) {
		snprintf(msg, sizeof msg, "%u bytes, shorter than a record header", avail);
		*why = msg;
		return false;
	}
	memcpy(&h, p, sizeof h);
	const event_info *ev = event_info_of(h.type);
	if (!ev || h.length > avail || h.nparams != ev->nparams ||
	    h.length < EVENT_HEADER_SIZE + 2 * h.nparams) {
		snprintf(msg, sizeof msg, "type %u, length %u, %u params, %u bytes readable", h.type, h.length,
			 h.nparams, avail);
		*why = msg;
		return false;
	}
	uint32_t sum = EVENT_HEADER_SIZE + 2 * h.nparams;
	for (uint32_t i = 0; i < h.nparams; i++) {
		uint16_t len;
		memcpy(&len, p + EVENT_HEADER_SIZE + 2 * i, 2);
		const unsigned w = fixed_width_of(ev->params[i].type);
		if (w && len != 0 && len != w) {
			snprintf(msg, sizeof msg, "event %u (%s) parameter %u (%s): %u bytes, not %u", h.type,
				 ev->name, i, ev->params[i].name, len, w);
			*why = msg;
			return false;
		}
		sum += len;
	}
	if (sum != h.length) {
		snprintf(msg, sizeof msg, "event %u: parameters add up to %u, record length %u", h.type, sum,
			 h.length);
		*why = msg;
		return false;
	}
	*length = h.length;
	return true;
}

} // namespace ovrel::vmtest
