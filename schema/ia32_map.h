// Translation of 32-bit (i386) system-call numbers to native x86-64
// numbers. Definition in schema/ia32_map.cpp.
#pragma once

#include <stdint.h>

#include "ovrel/wire.h"

namespace ovrel {

// Indexed by i386 number: the native number of the same call, or -1 when
// the call has no native counterpart and is not recorded.
extern const int32_t g_ia32_64_map[SYSCALL_TABLE_SIZE];

// The i386 socket multiplexing call. Its map entry is -1: the probes route
// it by operation through g_socketcall_map instead.
constexpr uint32_t IA32_NR_SOCKETCALL = 102;

} // namespace ovrel
