// Printable names of the schema numbering (parameter types, print formats,
// event categories, event flags, route flags) and lookups from a
// parameter's `info` reference back to the vocabulary or dynamic table it
// names. Shared by every reader and by the ovrel tool so that all of them
// print the catalogue with the same words.
#pragma once

#include <stdint.h>

#include "schema/schema.h"
#include "schema/vocabularies.h"

namespace ovrel {

// Type name without its PARAM_ prefix ("FD", "RELPATH"); nullptr for a
// number that is no parameter type.
const char *param_type_name(uint32_t type);

// "" for FMT_NONE, "dec", "hex", "oct"; nullptr for any other number.
const char *print_format_name(uint32_t fmt);

// The parameter's `info` is a vocabulary table (flag, mode and enum types).
bool param_type_has_vocabulary(uint32_t type);

// Kind part of an event category in lower case ("file", "io_read",
// "none"); nullptr when the kind is no known value.
const char *category_kind_name(uint32_t category);

// Source bit of an event category in lower case ("syscall", "kernel",
// "plugin", "meta", "inventory"); nullptr when no source bit is set or the
// bits are no single known source.
const char *category_source_name(uint32_t category);

// Kind and source masks of a category value.
constexpr uint32_t CATEGORY_KIND_MASK = 0x1ff;
constexpr uint32_t CATEGORY_SOURCE_MASK = ~CATEGORY_KIND_MASK;

// Name of one EVF_* bit in lower case ("fd_create"); nullptr for a value
// that is not exactly one known bit.
const char *event_flag_name(uint32_t bit);

// Name of one UF_* bit of a system-call route in lower case ("used",
// "keep_in_dropping_mode", "drop_in_dropping_mode"); nullptr otherwise.
const char *route_flag_name(uint32_t bit);

// The entry of g_vocabularies whose table is `table`; nullptr when the
// table is not one of the vocabularies (or is nullptr).
const vocabulary_entry *find_vocabulary(const name_value *table);

// The entry of g_dynamic_tables whose table is `table`; nullptr otherwise.
const dynamic_table_entry *find_dynamic_table(const param_info *table);

} // namespace ovrel
