// Names of the native x86-64 system calls, by number, and the way back
// from a record to the call it stands for. The consumer filters select
// calls by native number; people name them.
#pragma once

#include <stdint.h>

#include <string_view>

#include "reader/record.h"

namespace ovrel::reader {

// "openat" for 257; nullptr for a number without a call (or 512 and up).
const char *syscall_name(uint32_t nr);

// The native number of a call name, or of a decimal number below 512;
// -1 when it is neither.
int syscall_number(std::string_view name);

// The native system call a record stands for: the route whose enter or
// exit event is the record's code, or the number carried by the generic
// events; -1 for the events that are no system call (context switches,
// page faults, markers, ...).
int record_syscall(const record &r);

// The native call whose route owns event `code`, or -1 (also for the
// generic events, which stand for many calls).
int event_syscall(uint32_t code);

} // namespace ovrel::reader
