// Records built by parameter name, as the module would write them: the
// parameters named get a value, the others are left empty (length 0). For
// tests of readers that interpret records (threads, process following)
// without running the fillers.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "reader/record.h"

namespace ovrel::test {

class record_builder {
public:
	record_builder(uint16_t code, uint64_t tid, uint64_t ts = 0);
	// An integer parameter: 1, 2, 4 or 8 bytes by its type.
	record_builder &set(const char *name, int64_t value);
	// A text parameter, NUL-terminated.
	record_builder &text(const char *name, const std::string &value);
	// A parameter of these bytes exactly (addresses, tuples).
	record_builder &raw(const char *name, std::vector<uint8_t> value);
	// The bytes of the record.
	std::vector<uint8_t> bytes() const;

private:
	uint16_t code_;
	uint64_t tid_, ts_;
	std::vector<std::vector<uint8_t>> params_;
};

// A built record kept with its parsed form (which points into the bytes).
struct built_record {
	std::vector<uint8_t> bytes;
	reader::record rec;
};
// Parses; fails the calling test when the record does not parse.
built_record parsed(const record_builder &b);

} // namespace ovrel::test
