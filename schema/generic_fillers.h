// Fillers that serve many events without event-specific code: the generic
// system-call exit, the empty and single-value fillers, and the
// table-driven filler that writes an event from its row's argument list.
#pragma once

#include "core/recording.h"
#include "schema/syscall_table.h"

namespace ovrel {

int f_sys_generic(filler_args *args);
int f_sys_empty(filler_args *args);
int f_sys_single(filler_args *args);
int f_sys_single_x(filler_args *args);
int f_sys_autofill(filler_args *args);

// The two values of the generic exit (f_sys_generic): the call's code and
// the native number's low 16 bits. Shared with the recording path's short
// path for this event, so that both write the same bytes. The routing never
// hands over a number outside the table; should it, the record says
// "unknown call" (code 0) and keeps the number's low bits rather than
// reading past the table.
__attribute__((always_inline)) inline void generic_exit_values(int32_t nr, uint64_t values[2])
{
	values[0] = (nr >= 0 && nr < int32_t(SYSCALL_TABLE_SIZE)) ? g_syscall_table[nr].syscall_code : 0;
	values[1] = uint64_t(uint32_t(nr)) & 0xffff;
}

} // namespace ovrel
