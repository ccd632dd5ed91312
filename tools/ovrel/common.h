// What the capture-side subcommands share: command-line helpers, the
// event filters, the kernel-side selection the filters imply, printing
// statistics, and the check of a capture file's access rights.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/ovrel/arg_reader.h"
#include "tools/ovrel/commands.h"
#include "tools/ovrel/filters.h"
#include "tools/ovrel/kernel_selection.h"
#include "tools/ovrel/ring_counters.h"

namespace ovrel::tool {

// Prints "ovrel COMMAND: warning: ..." on `err` when the capture file open
// at `fd` can be read by users other than its owner.
void warn_if_shared(std::ostream &err, const char *command, int fd, const std::string &path);

} // namespace ovrel::tool
