// Turning decoded parameters into text: a readable `name=value` form and
// JSON values. Flags and enumerations are spelled with their vocabulary
// names, addresses and tuples in their usual notation, texts and payloads
// escaped so that nothing a traced program wrote can break a line.
#pragma once

#include <string>
#include <string_view>

#include "reader/line_writer.h"
#include "reader/record.h"

namespace ovrel::reader {

// The value of one parameter as a human reads it; the append_ forms add
// to `out` without building a text of their own.
std::string format_value(const param_view &p);
void append_value(std::string &out, const param_view &p);
void append_value(line_writer &out, const param_view &p);

// Appends the value of one parameter as a JSON value.
void append_json_value(std::string &out, const param_view &p);
void append_json_value(line_writer &out, const param_view &p);

// "name=value name=value ..." of a record's parameters.
std::string format_params(const record &r);

// Bytes as an escaped text: printable ASCII as is, \n \r \t \\ \" and \xNN
// for the rest.
// An address as the records' endpoints print it: IPv4 dotted (4 bytes),
// IPv6 (16 bytes) with its longest run of two or more zero words as "::"
// and an IPv4-mapped one as ::ffff:a.b.c.d; no brackets, no port.
std::string address_text(const uint8_t *addr, bool v6);

std::string escape_bytes(std::string_view bytes);
void append_escaped(std::string &out, std::string_view bytes);
void append_escaped(line_writer &out, std::string_view bytes);

// Bit-set value spelled with a vocabulary ("O_RDWR|O_CREAT"), names in the
// table's order; entries that cover several bits are matched before the
// single-bit ones, so S_IFBLK is not read as S_IFCHR plus a stray bit.
// Value 0 uses the table's zero entry if it has one.
std::string flags_text(const name_value *table, uint64_t value);
void append_flags(std::string &out, const name_value *table, uint64_t value);
void append_flags(line_writer &out, const name_value *table, uint64_t value);

// Name of an enumeration value, or nullptr when the table has none.
const char *enum_name(const name_value *table, uint64_t value);

// "ENOENT" for 2; nullptr for unknown numbers.
const char *errno_name(int64_t err);
// "SIGKILL" for 9; nullptr for unknown numbers.
const char *signal_name(int64_t sig);

} // namespace ovrel::reader
