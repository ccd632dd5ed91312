#include "schema/syscall_args.h"

namespace ovrel {

void ppm_syscall_get_arguments(const kp_task *task, const kp_regs *regs, uint64_t args_out[6])
{
	kp_regs_syscall_args(regs, kp_task_is_compat(task), args_out);
}

} // namespace ovrel
