#include "fillers/file/descriptors.h"

#include "fillers/file/params.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {

using file_io::arg_s32;
using file_io::as_s32;
using file_io::call_result;
using file_io::param_writer;
using file_io::user_addr;

namespace {

// The kernel's non-blocking open flag, the one timerfd_create flag that
// reaches the wire (as 0x40, O_NONBLOCK of file_flags).
constexpr uint64_t K_O_NONBLOCK = 0x800;
constexpr uint32_t W_TIMERFD_NONBLOCK = 0x40;

// The full result of most calls; the ones that can only return a
// descriptor or a negated error number are written as 32-bit results.
inline uint64_t res64(const filler_args *args) { return uint64_t(call_result(args)); }
inline uint64_t res32(const filler_args *args) { return as_s32(call_result(args)); }

// The descriptor pair pipe and pipe2 wrote to the array at argument 0
// (-1 each when it cannot be read), and the inode of the pipe when the
// call succeeded.
struct pipe_pair {
	int32_t fd[2] = {-1, -1};
	uint64_t ino = 0;
};

pipe_pair read_pipe_pair(const filler_args *args)
{
	pipe_pair p;
	int32_t fds[2];
	if (ppm_copy_from_user(fds, user_addr(args, args->args[0]), sizeof(fds)) == 0) {
		p.fd[0] = fds[0];
		p.fd[1] = fds[1];
	}
	if (call_result(args) != 0 || p.fd[0] < 0)
		return p;
	// A pipe's inode goes with its last file: the reference keeps it.
	if (kp_file *file = kp_fd_get(p.fd[0])) {
		uint64_t ino = 0;
		if (kp_file_ino(file, &ino))
			p.ino = ino;
		kp_fput(file);
	}
	return p;
}

param_writer &pipe_params(filler_args *args, param_writer &w)
{
	const pipe_pair p = read_pipe_pair(args);
	return w.num(res64(args)).num(uint64_t(int64_t(p.fd[0]))).num(uint64_t(int64_t(p.fd[1]))).num(p.ino);
}

} // namespace

// ---- closing, duplicating, controlling, seeking ----

int f_sys_close_x(filler_args *args)
{
	return param_writer(args).run<k_close_x>({res64(args), arg_s32(args, 0)}).result();
}

int f_sys_close_range_x(filler_args *args)
{
	const uint64_t *a = args->args;
	return param_writer(args)
		.num(res64(args))
		.num(uint32_t(a[0]))
		.num(uint32_t(a[1]))
		.num(close_range_flags_from_kernel(a[2]))
		.result();
}

int f_sys_dup_x(filler_args *args) { return param_writer(args).num(res32(args)).num(arg_s32(args, 0)).result(); }

int f_sys_dup2_x(filler_args *args)
{
	return param_writer(args).num(res32(args)).num(arg_s32(args, 0)).num(arg_s32(args, 1)).result();
}

int f_sys_dup3_x(filler_args *args)
{
	return param_writer(args)
		.num(res32(args))
		.num(arg_s32(args, 0))
		.num(arg_s32(args, 1))
		.num(file_flags_from_dup3(args->args[2]))
		.result();
}

int f_sys_fcntl_x(filler_args *args)
{
	const uint64_t *a = args->args;
	return param_writer(args)
		.num(res64(args))
		.num(arg_s32(args, 0))
		.num(fcntl_command_from_kernel(a[1]))
		.num(a[2])
		.result();
}

int f_sys_flock_x(filler_args *args)
{
	return param_writer(args)
		.num(res64(args))
		.num(arg_s32(args, 0))
		.num(flock_flags_from_kernel(args->args[1]))
		.result();
}

int f_sys_lseek_x(filler_args *args)
{
	const uint64_t *a = args->args;
	return param_writer(args)
		.num(res64(args))
		.num(arg_s32(args, 0))
		.num(a[1])
		.num(lseek_whence_from_kernel(a[2]))
		.result();
}

int f_sys_ioctl_x(filler_args *args)
{
	const uint64_t *a = args->args;
	return param_writer(args).num(res64(args)).num(arg_s32(args, 0)).num(a[1]).num(a[2]).result();
}

// ---- descriptors of their own kind of object ----

int f_sys_pipe_x(filler_args *args)
{
	param_writer w(args);
	return pipe_params(args, w).result();
}

int f_sys_pipe2_x(filler_args *args)
{
	param_writer w(args);
	return pipe_params(args, w).num(file_flags_from_pipe2(args->args[1])).result();
}

// eventfd has no flags argument: its flags parameter is always 0.
int f_sys_eventfd_x(filler_args *args)
{
	return param_writer(args).num(res64(args)).num(args->args[0]).num(0).result();
}

int f_sys_eventfd2_x(filler_args *args)
{
	return param_writer(args)
		.num(res64(args))
		.num(file_flags_from_creation(args->args[1]))
		.num(args->args[0])
		.result();
}

// The signal masks are not read: mask is written as 0.
int f_sys_signalfd_x(filler_args *args)
{
	return param_writer(args).num(res32(args)).num(arg_s32(args, 0)).num(0).num(0).result();
}

int f_sys_signalfd4_x(filler_args *args)
{
	return param_writer(args)
		.num(res32(args))
		.num(file_flags_from_creation(args->args[3]))
		.num(arg_s32(args, 0))
		.num(0)
		.result();
}

int f_sys_timerfd_create_x(filler_args *args)
{
	const int32_t flags = int32_t(uint32_t(args->args[1]));
	const uint32_t wire = flags >= 0 && (uint64_t(flags) & K_O_NONBLOCK) ? W_TIMERFD_NONBLOCK : 0;
	return param_writer(args).num(res32(args)).num(uint8_t(args->args[0])).num(wire).result();
}

int f_sys_inotify_init_x(filler_args *args) { return param_writer(args).num(res32(args)).num(0).result(); }

int f_sys_inotify_init1_x(filler_args *args)
{
	return param_writer(args).num(res64(args)).num(file_flags_from_creation(args->args[0])).result();
}

int f_sys_memfd_create_x(filler_args *args)
{
	return param_writer(args)
		.num(res64(args))
		.user_text(args->args[0])
		.num(memfd_create_flags_from_kernel(args->args[1]))
		.result();
}

} // namespace ovrel
