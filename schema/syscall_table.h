// Routing of system calls to event codes: one route per native x86-64
// system-call number, and the tables that break the 32-bit socket
// multiplexing call into the individual socket calls. Constant data shared
// by the probes and by user-space readers; definitions in
// schema/syscall_table.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "schema/schema.h"

namespace ovrel {

// Indexed by native number. A route without UF_USED has no event pair: its
// calls are recorded as the generic exit event carrying `syscall_code`.
extern const syscall_route g_syscall_table[SYSCALL_TABLE_SIZE];

// Operations of the socket multiplexing call are numbered 0 to 20.
constexpr uint32_t SOCKETCALL_OP_COUNT = 21;

// Bytes of the operation's argument block in user memory: 8-byte words for
// native callers, 4-byte words for 32-bit callers. Never more than six
// words, the size of the argument array the recording path fills.
extern const uint8_t nas[SOCKETCALL_OP_COUNT];
extern const uint8_t compat_nas[SOCKETCALL_OP_COUNT];

// Where one socket multiplexing operation goes. At most one field is set:
// `native` routes the operation as that native system call; `event` is an
// event code recorded directly, for operations without a native call.
// Both -1: the operation is not recorded.
struct socketcall_target {
	int32_t native;
	int32_t event;
};

extern const socketcall_target g_socketcall_map[SOCKETCALL_OP_COUNT];

// The target of operation `op`; operations past the table are not recorded.
constexpr socketcall_target socketcall_lookup(uint32_t op)
{
	if (op >= SOCKETCALL_OP_COUNT)
		return {-1, -1};
	return g_socketcall_map[op];
}

} // namespace ovrel
