// Redaction: the bytes of chosen kinds of parameters replaced by a marker
// of the same length, in a copy of the record, before anything reads them
// (printing, JSON, a capture file, rows shipped).
//
// Which parameters carry what is found from the catalogue by rules on a
// parameter's type and name (and, where a name means different things,
// the event's category): see k_rules in redact.cpp. Texts keep their NUL
// bytes (a command line keeps its number of arguments and each one's
// length); binary payloads are masked whole. Sizes, results, descriptors,
// timing, command names (comm) and what is not asked for stay as they are.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "reader/record.h"

namespace ovrel::reader {

enum redact_kind : uint8_t {
	REDACT_ENV = 1,     // environment variables of exec
	REDACT_ARGS = 2,    // command lines and module parameters
	REDACT_PAYLOAD = 4, // data read, written, sent, received; option and config values
	REDACT_PATHS = 8,   // file names, directories, unix socket paths
};
using redact_set = uint8_t;

// The byte every redacted byte becomes.
constexpr uint8_t REDACT_MARKER = '*';

// "env,args,payload,paths" (any of them, in any order) or "all". False
// with *error set for another word or an empty list.
bool parse_redact_list(const std::string &text, redact_set *out, std::string *error);

// What parameter `index` of event `code` carries (a set of redact_kind).
redact_set param_redact_kinds(uint16_t code, unsigned index);

// Applies a redaction to records. One per reader thread: the copy it
// makes is its own.
class redactor {
public:
	explicit redactor(redact_set what = 0) : what_(what) {}
	redact_set what() const { return what_; }
	bool active() const { return what_ != 0; }
	// When `r` carries something to redact, copies it with those bytes
	// masked and points `r` at the copy (valid until the next call);
	// returns whether it did. Other records are left as they are.
	bool apply(record *r);

private:
	redact_set what_;
	std::vector<uint8_t> copy_;
};

} // namespace ovrel::reader
