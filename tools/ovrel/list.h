// `ovrel list`: the event catalogue, the system-call routes, the i386
// number map and the vocabularies, as readable text or as JSON lines.
#pragma once

#include <stdint.h>

#include <iosfwd>
#include <string>
#include <vector>

#include "schema/vocabularies.h"

namespace ovrel::tool {

// Runs the subcommand with the arguments that follow "list". Output goes
// to `out` (the usage too, for --help), errors to `err`. Returns the
// process exit code: 0, or 2 for a bad command line.
int run_list(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

// One JSON line (no newline) of each listing; empty for a code or number
// outside its table.
std::string event_json(uint32_t code);
std::string syscall_json(uint32_t nr);
std::string ia32_json(uint32_t nr);
std::string vocabulary_json(const vocabulary_entry &vocabulary);
std::string dynamic_table_json(const dynamic_table_entry &table);

} // namespace ovrel::tool
