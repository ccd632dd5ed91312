#include "fillers/process/identity.h"

#include "schema/encoder.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {
namespace {

// Capabilities 0 to 40 exist; higher bits of a set are never written.
constexpr uint64_t CAP_VALID_MASK = 0x1ffffffffffull;

// prctl options whose second argument is not a plain number.
constexpr uint32_t KERNEL_PR_SET_NAME = 15;
constexpr uint32_t KERNEL_PR_GET_NAME = 16;
constexpr uint32_t KERNEL_PR_GET_CHILD_SUBREAPER = 37;


inline int64_t return_value(const filler_args *args) { return kp_regs_return_value(args->regs); }
inline int put_res(filler_args *args) { return put(args, uint64_t(return_value(args))); }

inline uint64_t u32_arg(uint64_t arg) { return uint32_t(arg); }
inline uint64_t s32_arg(uint64_t arg) { return uint64_t(int64_t(int32_t(uint32_t(arg)))); }

// res followed by `n` arguments, each taken as unsigned 32-bit.
int put_res_and_u32_args(filler_args *args, unsigned n)
{
	int res = put_res(args);
	for (unsigned i = 0; i < n && res == 0; i++)
		res = put(args, u32_arg(args->args[i]));
	return res;
}

// ---- resource limits ----

// A limit record of user memory: two 64-bit values, or, for a 32-bit
// task's getrlimit and setrlimit, two 32-bit values widened without sign.
struct limit_pair {
	uint64_t cur;
	uint64_t max;
};
constexpr limit_pair LIMITS_ZERO = {0, 0};
constexpr limit_pair LIMITS_FAILED = {~0ull, ~0ull}; // -1, -1

enum class limit_width { native, compat32 };

// The record at `addr`; both 0 when it is absent or cannot be read.
limit_pair read_limits(uint64_t addr, limit_width width)
{
	if (addr == 0)
		return LIMITS_ZERO;
	if (width == limit_width::compat32) {
		uint32_t v[2] = {};
		if (ppm_copy_from_user(v, addr, sizeof(v)) != 0)
			return LIMITS_ZERO;
		return {v[0], v[1]};
	}
	uint64_t v[2] = {};
	if (ppm_copy_from_user(v, addr, sizeof(v)) != 0)
		return LIMITS_ZERO;
	return {v[0], v[1]};
}

// getrlimit and setrlimit use the caller's own record layout.
inline limit_width caller_limit_width(const filler_args *args)
{
	return args->compat ? limit_width::compat32 : limit_width::native;
}

inline int put_limits(filler_args *args, limit_pair l)
{
	int res = put(args, l.cur);
	return res ? res : put(args, l.max);
}

inline int put_resource(filler_args *args, uint64_t resource)
{
	return put(args, rlimit_resource_from_kernel(resource));
}

} // namespace

// ---- user and group ids ----

int f_sys_setuid_x(filler_args *args) { return put_res_and_u32_args(args, 1); }
int f_sys_setgid_x(filler_args *args) { return put_res_and_u32_args(args, 1); }
int f_sys_setresuid_x(filler_args *args) { return put_res_and_u32_args(args, 3); }
int f_sys_setresgid_x(filler_args *args) { return put_res_and_u32_args(args, 3); }

int f_sys_getresuid_and_gid_x(filler_args *args)
{
	int res = put_res(args);
	for (unsigned i = 0; i < 3 && res == 0; i++) {
		uint32_t id = 0;
		if (ppm_copy_from_user(&id, args->args[i], sizeof(id)) != 0)
			return FILLER_BAD_USER_MEMORY;
		res = put(args, id);
	}
	return res;
}

int f_sys_setpgid_x(filler_args *args)
{
	int res;
	if ((res = put_res(args)) || (res = put(args, s32_arg(args->args[0]))) ||
	    (res = put(args, s32_arg(args->args[1]))))
		return res;
	return FILLER_OK;
}

// ---- capabilities and namespaces ----

int f_sys_capset_x(filler_args *args)
{
	// The sets are read under one reference, dropped before anything is
	// written, so no failed write can leave it held.
	kp_cap_sets caps = {};
	const kp_cred *cred = kp_get_current_cred();
	kp_cred_cap_sets(cred, &caps);
	kp_put_cred(cred);

	int res;
	if ((res = put_res(args)) || (res = put(args, caps.inheritable & CAP_VALID_MASK)) ||
	    (res = put(args, caps.permitted & CAP_VALID_MASK)) || (res = put(args, caps.effective & CAP_VALID_MASK)))
		return res;
	return FILLER_OK;
}

int f_sys_setns_x(filler_args *args)
{
	int res;
	if ((res = put_res(args)) || (res = put(args, s32_arg(args->args[0]))) ||
	    (res = put(args, clone_flags_from_kernel(args->args[1]))))
		return res;
	return FILLER_OK;
}

int f_sys_unshare_x(filler_args *args)
{
	int res = put_res(args);
	return res ? res : put(args, clone_flags_from_kernel(args->args[0]));
}

// ---- process control, limits and seccomp ----

int f_sys_prctl_x(filler_args *args)
{
	const uint32_t option = uint32_t(args->args[0]);
	const uint64_t arg2 = args->args[1];
	int res;
	if ((res = put(args, s32_arg(uint64_t(return_value(args))))) ||
	    (res = put(args, prctl_option_from_kernel(option))))
		return res;

	switch (option) {
	case KERNEL_PR_SET_NAME:
	case KERNEL_PR_GET_NAME:
		if ((res = put_user_text(args, arg2)))
			return res;
		return put(args, 0);
	case KERNEL_PR_GET_CHILD_SUBREAPER: {
		int32_t value = 0;
		if (ppm_copy_from_user(&value, arg2, sizeof(value)) != 0)
			value = 0;
		if ((res = push_empty_param(args)))
			return res;
		return put(args, uint64_t(int64_t(value)));
	}
	default:
		if ((res = push_empty_param(args)))
			return res;
		return put(args, arg2);
	}
}

int f_sys_getrlimit_x(filler_args *args)
{
	// The record holds the limits only when the call filled it.
	const limit_pair limits =
		return_value(args) == 0 ? read_limits(args->args[1], caller_limit_width(args)) : LIMITS_FAILED;
	int res;
	if ((res = put_res(args)) || (res = put_limits(args, limits)) || (res = put_resource(args, args->args[0])))
		return res;
	return FILLER_OK;
}

int f_sys_setrlimit_x(filler_args *args)
{
	const limit_pair limits = read_limits(args->args[1], caller_limit_width(args));
	int res;
	if ((res = put_res(args)) || (res = put_limits(args, limits)) || (res = put_resource(args, args->args[0])))
		return res;
	return FILLER_OK;
}

int f_sys_prlimit_x(filler_args *args)
{
	// prlimit64 takes 64-bit records from 32-bit tasks too.
	const limit_pair new_limits = read_limits(args->args[2], limit_width::native);
	const limit_pair old_limits =
		return_value(args) == 0 ? read_limits(args->args[3], limit_width::native) : LIMITS_FAILED;
	int res;
	if ((res = put_res(args)) || (res = put_limits(args, new_limits)) || (res = put_limits(args, old_limits)) ||
	    (res = put(args, s32_arg(args->args[0]))) || (res = put_resource(args, args->args[1])))
		return res;
	return FILLER_OK;
}

int f_sys_seccomp_x(filler_args *args)
{
	int res;
	if ((res = put_res(args)) || (res = put(args, u32_arg(args->args[0]))) || (res = put(args, args->args[1])))
		return res;
	return FILLER_OK;
}

} // namespace ovrel
