#include "reader/record.h"

#include <cstring>

#include "schema/extension_events.h"

namespace ovrel::reader {

const char *record_error_text(record_error e)
{
	switch (e) {
	case record_error::none:
		return "no error";
	case record_error::truncated_header:
		return "record header truncated";
	case record_error::bad_length:
		return "record length shorter than its header and length slots";
	case record_error::past_available:
		return "record length runs past the available bytes";
	case record_error::bad_type:
		return "event code outside the catalogue";
	case record_error::bad_nparams:
		return "parameter count differs from the catalogue";
	case record_error::slots_mismatch:
		return "parameter lengths do not add up to the record length";
	}
	return "unknown error";
}

namespace {

// Where a record's parameter bytes start: after the header and the slots.
inline uint64_t params_start(const event_header &h) { return EVENT_HEADER_SIZE + 2ull * h.nparams; }

// The checks of a record's header at `p`, `avail` bytes readable:
// catalogue code and count, a length that holds the header and the length
// slots and lies within `avail`.
__attribute__((always_inline)) inline record_error frame_header(const uint8_t *p, size_t avail, event_header *h)
{
	if (avail < EVENT_HEADER_SIZE)
		return record_error::truncated_header;
	std::memcpy(h, p, sizeof *h);
	const event_info *info = event_info_of(h->type);
	if (!info)
		return record_error::bad_type;
	const event_info &ev = *info;
	if (h->nparams != ev.nparams || h->nparams > MAX_EVENT_PARAMS)
		return record_error::bad_nparams;
	if (h->length < params_start(*h))
		return record_error::bad_length;
	if (h->length > avail)
		return record_error::past_available;
	return record_error::none;
}

// The length slot of parameter i.
inline uint16_t slot_length(const uint8_t *p, uint32_t i)
{
	uint16_t len;
	std::memcpy(&len, p + EVENT_HEADER_SIZE + 2 * i, 2);
	return len;
}

} // namespace

record_error parse_record(const uint8_t *p, size_t avail, record *out)
{
	event_header &h = out->hdr;
	if (record_error e = frame_header(p, avail, &h); e != record_error::none)
		return e;
	// Each parameter is tested against the length before it is viewed, so
	// that none runs past the record.
	uint64_t pos = params_start(h);
	const event_info *ev = event_info_of(h.type);
	for (uint32_t i = 0; i < h.nparams; i++) {
		const uint16_t len = slot_length(p, i);
		if (pos + len > h.length)
			return record_error::slots_mismatch;
		out->params[i] = {&ev->params[i], p + pos, len};
		pos += len;
	}
	if (pos != h.length)
		return record_error::slots_mismatch;
	out->event = ev;
	out->nparams = h.nparams;
	out->raw = p;
	return record_error::none;
}

record_error check_record(const uint8_t *p, size_t avail, event_header *hdr)
{
	if (record_error e = frame_header(p, avail, hdr); e != record_error::none)
		return e;
	// No parameter is looked at, so the slots are summed without a test
	// each: a sum that passes the length on the way stays past it (the
	// slots are not negative), and at most 32 of 16 bits cannot wrap.
	uint64_t pos = params_start(*hdr);
	for (uint32_t i = 0; i < hdr->nparams; i++)
		pos += slot_length(p, i);
	return pos == hdr->length ? record_error::none : record_error::slots_mismatch;
}

const param_view *find_param(const record &r, const char *name)
{
	for (uint32_t i = 0; i < r.nparams; i++)
		if (std::strcmp(r.params[i].info->name, name) == 0)
			return &r.params[i];
	return nullptr;
}

const param_view *param_key::in(const record &r) const
{
	const uint16_t type = r.hdr.type;
	if (type >= EVENT_COUNT)
		return find_param(r, name_);
	int8_t slot = slot_[type].load(std::memory_order_relaxed);
	if (slot == 0) {
		slot = -1;
		const event_info &e = g_event_info[type];
		for (uint32_t i = 0; i < e.nparams && i < MAX_EVENT_PARAMS; i++)
			if (std::strcmp(e.params[i].name, name_) == 0) {
				slot = int8_t(i + 1);
				break;
			}
		slot_[type].store(slot, std::memory_order_relaxed);
	}
	if (slot < 0 || uint32_t(slot - 1) >= r.nparams)
		return nullptr;
	return &r.params[slot - 1];
}

bool param_int(const param_view *p, int64_t *out)
{
	if (!p || p->len == 0 || p->len > 8)
		return false;
	uint64_t u = 0;
	std::memcpy(&u, p->data, p->len);
	if (p->len < 8 && (u >> (8 * p->len - 1)) & 1)
		u |= ~uint64_t(0) << (8 * p->len);
	*out = int64_t(u);
	return true;
}

std::string_view param_text(const param_view *p)
{
	if (!p || p->len == 0)
		return {};
	size_t n = strnlen(reinterpret_cast<const char *>(p->data), p->len);
	return std::string_view(reinterpret_cast<const char *>(p->data), n);
}

} // namespace ovrel::reader
