// Small helpers for writing JSON lines: string quoting and escaping.
// Values are appended to a std::string that holds one line under
// construction.
#pragma once

#include <string.h>

#include <cstring>
#include <string>
#include <string_view>

#include "reader/line_writer.h"

namespace ovrel {

// Appends `s` as a JSON string, quotes included. Quotes and backslashes
// are escaped with a backslash, control characters (below 0x20, and 0x7f)
// as \u00XX. Well-formed UTF-8 passes through unchanged; a byte that is not
// part of a well-formed sequence (file names and payloads need not be
// UTF-8) is written as \u00XX of its value, so the line stays valid JSON.
void append_json_string(std::string &out, std::string_view s);
void append_json_string(reader::line_writer &out, std::string_view s);

// A catalogue name held in a fixed array (NUL-padded), as a JSON string:
// names of plain characters, which all the catalogue's are, are copied
// at the array's width in one piece; any other goes the general way.
template <size_t N> void append_json_name(reader::line_writer &out, const char (&name)[N])
{
	size_t n = reader::plain_name_length(name);
	if (n > N) {
		append_json_string(out, std::string_view(name, strnlen(name, N)));
		return;
	}
	char *d = out.room(N + 2);
	d[0] = '"';
	std::memcpy(d + 1, name, N);
	d[n + 1] = '"';
	out.advance(d + n + 2);
}

// The same, returned as a new string.
std::string json_string(std::string_view s);

// Is `s` text: well-formed UTF-8 with no control character other than
// tab, newline and carriage return?
bool is_utf8_text(std::string_view s);

// Appends `s` as a JSON string when it is text (as is_utf8_text says) and
// returns true; returns false, with `out` as it was, when it is not.
bool append_json_text(std::string &out, std::string_view s);
bool append_json_text(reader::line_writer &out, std::string_view s);

// Appends the standard base64 of `bytes` (RFC 4648, with padding).
void append_base64(std::string &out, std::string_view bytes);
void append_base64(reader::line_writer &out, std::string_view bytes);

} // namespace ovrel
