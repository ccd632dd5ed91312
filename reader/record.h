// Parsing one record from bytes the reader does not trust: a mapped ring
// or a capture file. Every field is checked against the bytes available and
// the catalogue before any parameter is looked at; a record that does not
// add up is reported, never read past.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <string_view>

#include "ovrel/wire.h"
#include "schema/schema.h"

namespace ovrel::reader {

enum class record_error {
	none,
	truncated_header, // fewer than 26 bytes available
	bad_length,       // length below 26 + 2 * nparams
	past_available,   // length claims more bytes than are available
	bad_type,         // event code outside the catalogue
	bad_nparams,      // parameter count other than the catalogue's
	slots_mismatch,   // the length slots do not add up to the length
};

const char *record_error_text(record_error e);

struct param_view {
	const param_info *info;
	const uint8_t *data;
	uint16_t len;
};

struct record {
	event_header hdr;
	const event_info *event;
	uint32_t nparams;
	param_view params[MAX_EVENT_PARAMS];
	const uint8_t *raw; // the whole record, hdr.length bytes
};

// Parses the record at `p`, of which `avail` bytes may be read.
record_error parse_record(const uint8_t *p, size_t avail, record *out);
// The same checks, for a reader that keeps the record as it is: only the
// header is stored.
record_error check_record(const uint8_t *p, size_t avail, event_header *hdr);

// The parameter of that catalogue name, or nullptr.
const param_view *find_param(const record &r, const char *name);

// A parameter name looked up in many records (the thread table's and the
// follower's fields of every clone and exec): its position in each event
// of the catalogue is found on first use for that event and kept, where
// find_param compares the name with each parameter's in turn.
class param_key {
public:
	explicit constexpr param_key(const char *name) : name_(name) {}
	// What find_param(r, name) gives, for a record parse_record made.
	const param_view *in(const record &r) const;

private:
	const char *name_;
	// Per event code: 0 not looked up yet, -1 no such parameter, otherwise
	// its index + 1. Relaxed atomics: every thread finds the same value.
	mutable std::atomic<int8_t> slot_[EVENT_COUNT] = {};
};
// An integer parameter (1 to 8 bytes, sign-extended); false when absent
// or of another size.
bool param_int(const param_view *p, int64_t *out);
// A text parameter up to its first NUL (empty when absent).
std::string_view param_text(const param_view *p);

// Is this an enter (even) or exit (odd) code?
inline bool is_enter_event(uint16_t type) { return (type & 1) == 0; }

} // namespace ovrel::reader
