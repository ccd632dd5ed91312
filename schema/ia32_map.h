// Translation of 32-bit (i386) system-call numbers to native x86-64
// numbers. Definition in schema/ia32_map.cpp.
#pragma once

#include <stdint.h>

#include "ovrel/wire.h"

namespace ovrel {

// Indexed by i386 number: the native number of the same call, or -1 when
// the call has no native counterpart and is not recorded.
extern const int32_t g_ia32_64_map[SYSCALL_TABLE_SIZE];

// The native calls whose enter side the catalogue records (the open family
// and connect): open, connect, creat, openat, openat2.
constexpr int64_t NR_OPEN = 2;
constexpr int64_t NR_CONNECT = 42;
constexpr int64_t NR_CREAT = 85;
constexpr int64_t NR_OPENAT = 257;
constexpr int64_t NR_OPENAT2 = 437;
constexpr bool is_entry_captured(int64_t nr)
{
	return nr == NR_OPEN || nr == NR_CONNECT || nr == NR_CREAT || nr == NR_OPENAT || nr == NR_OPENAT2;
}

// Bit n (word n / 64, bit n % 64) is set when n is one of those calls as a
// native number or as an i386 one: the enter probe's first test, which must
// not ask the task which it is.
extern const uint64_t g_enter_candidates[SYSCALL_TABLE_SIZE / 64];

// The i386 socket multiplexing call. Its map entry is -1: the probes route
// it by operation through g_socketcall_map instead.
constexpr uint32_t IA32_NR_SOCKETCALL = 102;

} // namespace ovrel
