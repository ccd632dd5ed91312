#include "fillers/process/signals.h"

#include "schema/encoder.h"

namespace ovrel {
namespace {

// A pid argument is a C int: the low 32 bits, sign-extended (a negative
// kill pid names a process group).
inline uint64_t pid_arg(uint64_t arg) { return uint64_t(int64_t(int32_t(uint32_t(arg)))); }
inline uint64_t signal_arg(uint64_t arg) { return arg & 0xff; }
inline uint64_t return_value(const filler_args *args) { return uint64_t(kp_regs_return_value(args->regs)); }

} // namespace

int f_sys_kill_x(filler_args *args)
{
	int res;
	if ((res = put(args, return_value(args))) || (res = put(args, pid_arg(args->args[0]))) ||
	    (res = put(args, signal_arg(args->args[1]))))
		return res;
	return FILLER_OK;
}

int f_sys_tkill_x(filler_args *args) { return f_sys_kill_x(args); }

int f_sys_tgkill_x(filler_args *args)
{
	int res;
	if ((res = put(args, return_value(args))) || (res = put(args, pid_arg(args->args[0]))) ||
	    (res = put(args, pid_arg(args->args[1]))) || (res = put(args, signal_arg(args->args[2]))))
		return res;
	return FILLER_OK;
}

} // namespace ovrel
