/*
 * Fetches a system call's arguments by delegating to the platform's register reader.
 */
#include "schema/syscall_args.h"

namespace ovrel {

void ppm_syscall_get_arguments(bool compat, const kp_regs *regs, uint64_t args_out[6])
{
	kp_regs_syscall_args(regs, compat, args_out);
}

} // namespace ovrel
