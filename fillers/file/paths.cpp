/*
 * Builds the exit records of path, mount, attribute and descriptor calls. A filler pushes the
 * call's return value first, then the arguments one by one in the order the record declares,
 * reading paths from the task's memory and passing flags and most modes through converters. The
 * pushes are chained with ||, so the first non-zero result ends the record and is returned; zero
 * means success. Because parameters are identified by position, an absent value is pushed as an
 * empty parameter, not skipped. Small shared helpers widen the arguments, and calls with the same
 * shape share one routine.
 */
#include "fillers/file/paths.h"

#include "schema/encoder.h"
#include "schema/filler_runs.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {
namespace {

// fsconfig commands whose value is a binary buffer or a text.
constexpr uint32_t KERNEL_FSCONFIG_SET_STRING = 1;
constexpr uint32_t KERNEL_FSCONFIG_SET_BINARY = 2;
constexpr uint32_t KERNEL_FSCONFIG_SET_PATH = 3;
constexpr uint32_t KERNEL_FSCONFIG_SET_PATH_EMPTY = 4;

// Kept signed so that callers can tell a failed call, whose result is a negated error number, by
// testing for less than zero.
inline int64_t return_value(const filler_args *args) { return kp_regs_return_value(args->regs); }

inline int put_res(filler_args *args) { return put(args, uint64_t(return_value(args))); }

// Drops the upper half of the register without sign extension: a uid or gid of -1 is passed on as
// 4294967295, where s32_arg would give -1.
inline uint64_t u32_arg(uint64_t arg) { return uint32_t(arg); }
// Descriptors, directory descriptors (AT_FDCWD, -100, included) and other
// C ints: the low 32 bits, sign-extended.
inline uint64_t s32_arg(uint64_t arg) { return uint64_t(int64_t(int32_t(uint32_t(arg)))); }

// A device number argument (the kernel's encoding, 12 bits of major and
// 20 of minor) in the user-space encoding of device numbers.
inline uint32_t encode_dev(uint64_t arg)
{
	// The top 12 bits move to bits 8 to 19, bits 8 to 19 move to bits 20 to 31, and the low 8 bits
	// stay. For example, 0x00800101 gives 0x800, 0x00100000 and 0x01, which combine to 0x00100801.
	// The shift must be done in 32 bits so that the top 12 bits fall off.
	const uint32_t x = uint32_t(arg);
	return ((x >> 20) << 8) | ((x << 12) & 0xFFF00000u) | (x & 0xFFu);
}

// res, fd: the calls that only name a descriptor, L being the event's run.
template <const fixed_layout &L> int descriptor_exit(filler_args *args)
{
	// L has to be a run of exactly two values, in this order; both are stored in one write.
	return fixed_layout_to_ring<L>(args, {uint64_t(return_value(args)), s32_arg(args->args[0])});
}

// res, path, uid, gid.
int chown_exit(filler_args *args)
{
	// The path is pushed whatever the call returned, so a failed chown still shows what it was
	// aimed at.
	int res;
	if ((res = put_res(args)) || (res = put_user_text(args, args->args[0])) || (res = put(args, u32_arg(args->args[1]))) ||
	    (res = put(args, u32_arg(args->args[2]))))
		return res;
	return FILLER_OK;
}

// res, olddirfd, oldpath, newdirfd, newpath.
int rename_exit(filler_args *args)
{
	// Each directory descriptor comes just before the path that is resolved against it. renameat2
	// appends its flags after these five parameters, so nothing may be added at the end here
	// without moving them.
	const uint64_t *a = args->args;
	int res;
	if ((res = put_res(args)) || (res = put(args, s32_arg(a[0]))) || (res = put_user_text(args, a[1])) ||
	    (res = put(args, s32_arg(a[2]))) || (res = put_user_text(args, a[3])))
		return res;
	return FILLER_OK;
}

} // namespace

// ---- mounts ----

int f_sys_mount_x(filler_args *args)
{
	// The data argument is not read.
	const uint64_t *a = args->args;
	int res;
	if ((res = put_res(args)) || (res = put_user_text(args, a[0])) || (res = put_user_text(args, a[1])) ||
	    (res = put_user_text(args, a[2])) || (res = put(args, mount_flags_from_kernel(a[3]))))
		return res;
	return FILLER_OK;
}

int f_sys_umount_x(filler_args *args)
{
	int res = put_res(args);
	return res ? res : put_user_text(args, args->args[0]);
}

int f_sys_umount2_x(filler_args *args)
{
	int res;
	if ((res = put_res(args)) || (res = put_user_text(args, args->args[0])) ||
	    (res = put(args, umount_flags_from_kernel(args->args[1]))))
		return res;
	return FILLER_OK;
}

int f_sys_fsconfig_x(filler_args *args)
{
	const uint64_t *a = args->args;
	// Decides below whether the value is read at all.
	const int64_t call_res = return_value(args);
	const uint32_t cmd = uint32_t(a[1]);
	// Used twice: as the length of a binary value, and as the signed last parameter.
	const int32_t aux = int32_t(uint32_t(a[4]));
	int res;
	if ((res = put_res(args)) || (res = put(args, s32_arg(a[0]))) || (res = put(args, fsconfig_cmd_from_kernel(cmd))) ||
	    (res = put_user_text(args, a[2])))
		return res;

	// value_bytebuf, then value_charbuf: the value in the form its
	// command gives it, only for a call that succeeded.
	if (call_res < 0) {
		// Both value slots are filled even when there is nothing to show, so that aux stays the
		// seventh parameter on every branch.
		if ((res = push_empty_param(args)) || (res = push_empty_param(args)))
			return res;
	} else if (cmd == KERNEL_FSCONFIG_SET_BINARY) {
		// aux is the buffer's length.
		if ((res = put_user_bytes(args, a[3], uint32_t(aux))) || (res = push_empty_param(args)))
			return res;
	} else if (cmd == KERNEL_FSCONFIG_SET_STRING || cmd == KERNEL_FSCONFIG_SET_PATH ||
		   cmd == KERNEL_FSCONFIG_SET_PATH_EMPTY) {
		// The text goes in the second slot; the empty first one marks that there is no binary
		// form.
		if ((res = push_empty_param(args)) || (res = put_user_text(args, a[3])))
			return res;
	} else {
		// The remaining commands have no buffer or text in argument 3, so it must not be followed
		// as an address.
		if ((res = push_empty_param(args)) || (res = push_empty_param(args)))
			return res;
	}
	return put(args, uint64_t(int64_t(aux)));
}

// ---- creating, linking, removing and renaming ----

int f_sys_mkdir_x(filler_args *args)
{
	// The mode is recorded as the raw low 32 bits, unlike the chmod calls, which convert theirs.
	int res;
	if ((res = put_res(args)) || (res = put_user_text(args, args->args[0])) || (res = put(args, u32_arg(args->args[1]))))
		return res;
	return FILLER_OK;
}

int f_sys_mkdirat_x(filler_args *args)
{
	const uint64_t *a = args->args;
	int res;
	if ((res = put_res(args)) || (res = put(args, s32_arg(a[0]))) || (res = put_user_text(args, a[1])) ||
	    (res = put(args, u32_arg(a[2]))))
		return res;
	return FILLER_OK;
}

int f_sys_unlinkat_x(filler_args *args)
{
	const uint64_t *a = args->args;
	int res;
	if ((res = put_res(args)) || (res = put(args, s32_arg(a[0]))) || (res = put_user_text(args, a[1])) ||
	    (res = put(args, unlinkat_flags_from_kernel(a[2]))))
		return res;
	return FILLER_OK;
}

int f_sys_linkat_x(filler_args *args)
{
	const uint64_t *a = args->args;
	int res;
	if ((res = put_res(args)) || (res = put(args, s32_arg(a[0]))) || (res = put_user_text(args, a[1])) ||
	    (res = put(args, s32_arg(a[2]))) || (res = put_user_text(args, a[3])) ||
	    (res = put(args, linkat_flags_from_kernel(a[4]))))
		return res;
	return FILLER_OK;
}

int f_sys_renameat_x(filler_args *args) { return rename_exit(args); }

int f_sys_renameat2_x(filler_args *args)
{
	// The flags are pushed only if the shared part succeeded; otherwise its failure is returned
	// unchanged.
	int res = rename_exit(args);
	return res ? res : put(args, renameat2_flags_from_kernel(args->args[4]));
}

int f_sys_symlinkat_x(filler_args *args)
{
	// The target comes first and has no directory descriptor: argument 1 belongs to the link path
	// that follows it.
	const uint64_t *a = args->args;
	int res;
	if ((res = put_res(args)) || (res = put_user_text(args, a[0])) || (res = put(args, s32_arg(a[1]))) ||
	    (res = put_user_text(args, a[2])))
		return res;
	return FILLER_OK;
}

int f_sys_mknod_x(filler_args *args)
{
	// The device number is recorded for any mode, not only for device nodes.
	const uint64_t *a = args->args;
	int res;
	if ((res = put_res(args)) || (res = put_user_text(args, a[0])) || (res = put(args, mknod_mode_from_kernel(a[1]))) ||
	    (res = put(args, encode_dev(a[2]))))
		return res;
	return FILLER_OK;
}

int f_sys_mknodat_x(filler_args *args)
{
	const uint64_t *a = args->args;
	int res;
	if ((res = put_res(args)) || (res = put(args, s32_arg(a[0]))) || (res = put_user_text(args, a[1])) ||
	    (res = put(args, mknod_mode_from_kernel(a[2]))) || (res = put(args, encode_dev(a[3]))))
		return res;
	return FILLER_OK;
}

// ---- attributes ----

int f_sys_access_x(filler_args *args)
{
	int res;
	if ((res = put_res(args)) || (res = put_user_text(args, args->args[0])) ||
	    (res = put(args, access_flags_from_kernel(args->args[1]))))
		return res;
	return FILLER_OK;
}

int f_sys_chmod_x(filler_args *args)
{
	int res;
	if ((res = put_res(args)) || (res = put_user_text(args, args->args[0])) ||
	    (res = put(args, chmod_mode_from_kernel(args->args[1]))))
		return res;
	return FILLER_OK;
}

int f_sys_fchmod_x(filler_args *args)
{
	int res;
	if ((res = put_res(args)) || (res = put(args, s32_arg(args->args[0]))) ||
	    (res = put(args, chmod_mode_from_kernel(args->args[1]))))
		return res;
	return FILLER_OK;
}

int f_sys_fchmodat_x(filler_args *args)
{
	const uint64_t *a = args->args;
	int res;
	if ((res = put_res(args)) || (res = put(args, s32_arg(a[0]))) || (res = put_user_text(args, a[1])) ||
	    (res = put(args, chmod_mode_from_kernel(a[2]))))
		return res;
	return FILLER_OK;
}

int f_sys_chown_x(filler_args *args) { return chown_exit(args); }
int f_sys_lchown_x(filler_args *args) { return chown_exit(args); }

int f_sys_fchown_x(filler_args *args)
{
	const uint64_t *a = args->args;
	int res;
	if ((res = put_res(args)) || (res = put(args, s32_arg(a[0]))) || (res = put(args, u32_arg(a[1]))) ||
	    (res = put(args, u32_arg(a[2]))))
		return res;
	return FILLER_OK;
}

int f_sys_fchownat_x(filler_args *args)
{
	// The descriptor is sign-extended but the ids are not, so AT_FDCWD stays -100 while an id of
	// -1 becomes 4294967295.
	const uint64_t *a = args->args;
	int res;
	if ((res = put_res(args)) || (res = put(args, s32_arg(a[0]))) || (res = put_user_text(args, a[1])) ||
	    (res = put(args, u32_arg(a[2]))) || (res = put(args, u32_arg(a[3]))) ||
	    (res = put(args, fchownat_flags_from_kernel(a[4]))))
		return res;
	return FILLER_OK;
}

int f_sys_newfstatat_x(filler_args *args)
{
	// The stat buffer (argument 2) is not read.
	const uint64_t *a = args->args;
	// The fixed-width values on either side of the path are written as runs, with the
	// variable-length path between them. write_params in path_body.h and write_newfstatat_params
	// in open_body.h produce the same record, so a change of order or conversion here has to be
	// made there too.
	int res;
	if ((res = fixed_layout_to_ring<k_newfstatat_x_head>(args, {uint64_t(return_value(args)), s32_arg(a[0])})) ||
	    (res = put_user_text(args, a[1])))
		return res;
	return fixed_layout_to_ring<k_newfstatat_x_tail>(args, {newfstatat_flags_from_kernel(a[3])});
}

// ---- directories and descriptors ----

int f_sys_getcwd_x(filler_args *args)
{
	// On failure the record still has two parameters: the error and an empty path.
	const int64_t call_res = return_value(args);
	int res = put_res(args);
	if (res)
		return res;
	// Only a successful call has written the directory into the buffer.
	return call_res >= 0 ? put_user_text(args, args->args[0]) : push_empty_param(args);
}

// These four differ only in their layout. What the kernel wrote to the caller's buffer, such as
// directory entries or file status, is not recorded.
int f_sys_getdents_x(filler_args *args) { return descriptor_exit<k_getdents_x>(args); }
int f_sys_getdents64_x(filler_args *args) { return descriptor_exit<k_getdents64_x>(args); }
int f_sys_fstat_x(filler_args *args) { return descriptor_exit<k_fstat_x>(args); }
int f_sys_fchdir_x(filler_args *args) { return descriptor_exit<k_fchdir_x>(args); }

} // namespace ovrel
