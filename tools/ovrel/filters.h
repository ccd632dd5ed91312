// The filters a tracer's users reach for, beside the plain lists of
// events, calls, pids and commands: call classes (%file, %net, ...) and
// negation in -s, failed calls only (-Z), calls that name a path (-P).
#pragma once

#include <bitset>
#include <string>
#include <vector>

#include "reader/record.h"
#include "schema/syscall_table.h"

namespace ovrel::tool {

struct kernel_selection;

using syscall_set = std::bitset<SYSCALL_TABLE_SIZE>;

// The calls of a class name without its '%' ("file", "net", "process",
// "memory", "signal", "ipc", "desc"); false for an unknown class. The
// class's names that are no call of the system-call table go to `unknown`.
bool syscall_class(const std::string &name, syscall_set *out, std::vector<std::string> *unknown = nullptr);

// The calls -s NAMES selects: names, native numbers and %classes; a name
// or class after '!' is taken out (a list of only '!' items starts from
// every call). False with `error` set for an unknown name.
bool syscall_selection(const std::vector<std::string> &names, syscall_set *out, std::string *error);

// The exit of a failed call: its result (res or fd) is negative.
bool record_failed(const reader::record &r);

// A record with a path parameter equal to one of `paths`, exactly as the
// call gave it.
bool record_names_path(const reader::record &r, const std::vector<std::string> &paths);

// The calls that make, copy and close descriptors, and the process
// records, added to what the kernel is asked for so that -y can name the
// descriptors of the calls the filters keep.
void add_fd_needs(kernel_selection *sel);

} // namespace ovrel::tool
