// Where a capture was made and what was open at its start (the machine
// block of reader/machine_info.h), for the commands: read from /proc when
// a live capture starts, read back from a file, and shown.
#pragma once

#include <iosfwd>
#include <string>

#include "reader/fd_names.h"
#include "reader/machine_info.h"
#include "tools/ovrel/capture_output.h"
#include "tools/ovrel/commands.h"

namespace ovrel::tool {

// At a live capture's start, once its records flow: reads the boot id,
// the host name and the open descriptors (from env.machine, this process
// left out) when the file or -y wants them, masked as --redact asks.
// `fds` (-y; may be null) is given the descriptors; the file gets its
// machine block, and each later file of a rotation reads its own at its
// start.
void start_machine_info(const tool_env &env, uint8_t redact, capture_output *writer, reader::fd_names *fds);

// The machine block of a capture file, which comes before its first
// record; false when the file has none (or cannot be read: the caller's
// own reading says why).
bool read_file_machine(const std::string &path, reader::machine_info *m);

// "made on HOST, boot BOOT_ID; N descriptors open at its start ..." (a
// {"machine":{...}} line with json).
void print_machine_facts(std::ostream &os, const reader::machine_info &m, bool json);

} // namespace ovrel::tool
