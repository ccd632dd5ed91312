#include "fillers/file/open.h"

#include "core/util.h"
#include "fillers/file/params.h"
#include "fillers/support/task_facts.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {

using file_io::arg_s32;
using file_io::call_result;
using file_io::param_writer;
using file_io::returned_fd;

namespace {

// What an open produced, as the exit events report it. Everything stays 0
// for a failed call.
struct opened_file {
	uint32_t dev = 0;   // user-space encoding
	uint64_t ino = 0;
	int layer = LAYER_NONE;
	bool created = false; // this open created the file
};

// The identity of the file at the descriptor `res` names, and whether it
// carries the kernel's created mark, read under one reference to the file.
opened_file describe_opened(int64_t res, bool want_created)
{
	opened_file f;
	int fd = returned_fd(res);
	if (fd < 0)
		return f;
	if (kp_file *file = kp_fd_get(fd)) {
		get_dev_ino_overlay_of_file(file, &f.dev, &f.ino, &f.layer);
		if (want_created)
			f.created = (kp_file_f_mode(file) & KERNEL_FMODE_CREATED) != 0;
		kp_fput(file);
	}
	return f;
}

uint32_t exit_flags(uint64_t flags, const opened_file &f) { return file_flags_from_open_exit(flags, f.created, f.layer); }

// The open-how record of openat2, as the task passed it.
struct open_how {
	uint64_t flags;
	uint64_t mode;
	uint64_t resolve;
};
static_assert(sizeof(open_how) == 24);

// The record at argument 2; the size argument is not consulted.
bool read_open_how(const filler_args *args, open_how *how)
{
	return ppm_copy_from_user(how, args->args[2], sizeof(*how)) == 0;
}

// The path of the file at descriptor fd, rendered into the scratch page;
// null when there is no such file or its path cannot be built. A counted
// reference keeps the file while the path is built.
const char *path_of_fd(filler_args *args, int fd)
{
	if (fd < 0)
		return nullptr;
	kp_file *file = kp_fd_get(fd);
	if (!file)
		return nullptr;
	const char *path = kp_d_path(file, reinterpret_cast<char *>(args->str_storage), int(PAGE_SIZE));
	kp_fput(file);
	return path;
}

} // namespace

open_exit_values open_exit_values_of(int64_t res, uint64_t flags, uint64_t mode)
{
	const opened_file f = describe_opened(res, true);
	return {exit_flags(flags, f), open_mode_from_open(flags, mode), f.dev, f.ino};
}

int f_sys_open_e(filler_args *args)
{
	const uint64_t *a = args->args;
	return param_writer(args)
		.user_text(a[0])
		.run<k_open_e_tail>({file_flags_from_open(a[1]), open_mode_from_open(a[1], a[2])})
		.result();
}

int f_sys_open_x(filler_args *args)
{
	const uint64_t *a = args->args;
	const int64_t res = call_result(args);
	param_writer w(args);
	w.run<k_open_x_head>({uint64_t(res)}).user_text(a[0]);
	if (w.result())
		return w.result();
	const open_exit_values v = open_exit_values_of(res, a[1], a[2]);
	return w.run<k_open_x_tail>({v.flags, v.mode, v.dev, v.ino}).result();
}

int f_sys_creat_e(filler_args *args)
{
	const uint64_t *a = args->args;
	return param_writer(args).user_text(a[0]).num(open_mode_from_creat(a[1])).result();
}

int f_sys_creat_x(filler_args *args)
{
	const uint64_t *a = args->args;
	const int64_t res = call_result(args);
	param_writer w(args);
	w.num(uint64_t(res)).user_text(a[0]).num(open_mode_from_creat(a[1]));
	if (w.result())
		return w.result();
	// creat has no flags parameter: the layer goes to creat_flags, and
	// there is no created bit.
	const opened_file f = describe_opened(res, false);
	return w.num(f.dev).num(f.ino).num(creat_flags_from_layer(f.layer)).result();
}

int f_sys_openat_e(filler_args *args)
{
	const uint64_t *a = args->args;
	return param_writer(args)
		.run<k_openat_e_head>({arg_s32(args, 0)})
		.user_text(a[1])
		.run<k_openat_e_tail>({file_flags_from_open(a[2]), open_mode_from_open(a[2], a[3])})
		.result();
}

int f_sys_openat_x(filler_args *args)
{
	const uint64_t *a = args->args;
	const int64_t res = call_result(args);
	param_writer w(args);
	w.run<k_openat_x_head>({uint64_t(res), arg_s32(args, 0)}).user_text(a[1]);
	if (w.result())
		return w.result();
	const open_exit_values v = open_exit_values_of(res, a[2], a[3]);
	return w.run<k_openat_x_tail>({v.flags, v.mode, v.dev, v.ino}).result();
}

int f_sys_openat2_e(filler_args *args)
{
	param_writer w(args);
	w.num(arg_s32(args, 0)).user_text(args->args[1]);
	if (w.result())
		return w.result();
	open_how how;
	if (!read_open_how(args, &how))
		return FILLER_BAD_USER_MEMORY;
	return w.num(file_flags_from_open(how.flags))
		.num(open_mode_from_open(how.flags, how.mode))
		.num(openat2_flags_from_resolve(how.resolve))
		.result();
}

int f_sys_openat2_x(filler_args *args)
{
	const int64_t res = call_result(args);
	param_writer w(args);
	w.num(uint64_t(res)).num(arg_s32(args, 0)).user_text(args->args[1]);
	if (w.result())
		return w.result();
	open_how how;
	if (!read_open_how(args, &how))
		return FILLER_BAD_USER_MEMORY;
	const opened_file f = describe_opened(res, true);
	return w.num(exit_flags(how.flags, f))
		.num(open_mode_from_open(how.flags, how.mode))
		.num(openat2_flags_from_resolve(how.resolve))
		.num(f.dev)
		.num(f.ino)
		.result();
}

int f_sys_open_by_handle_at_x(filler_args *args)
{
	const int64_t res = call_result(args);
	param_writer w(args);
	w.num(uint64_t(res)).num(arg_s32(args, 0));
	if (w.result())
		return w.result();
	// The handle (argument 1) is not read; the path comes from the file
	// the call opened.
	const opened_file f = describe_opened(res, true);
	w.num(exit_flags(args->args[2], f));
	if (w.result())
		return w.result();
	return w.kernel_text(path_of_fd(args, returned_fd(res))).num(f.dev).num(f.ino).result();
}

} // namespace ovrel
