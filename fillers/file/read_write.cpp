#include "fillers/file/read_write.h"

#include "fillers/file/params.h"
#include "fillers/support/arg_decoders.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {

using file_io::arg_s32;
using file_io::call_result;
using file_io::param_writer;
using file_io::user_addr;

namespace {

// ---- one buffer ----

// res and data of a read (the data are the bytes the call returned), with
// the run that starts the event, Head; the caller writes the rest.
template <const fixed_layout &Head> param_writer &read_result(filler_args *args, param_writer &w)
{
	const int64_t res = call_result(args);
	// The descriptor decides the snapshot length when it is a socket.
	args->fd = int32_t(uint32_t(args->args[0]));
	w.run<Head>({uint64_t(res)});
	if (res > 0) {
		args->apply_snaplen = true;
		w.user_bytes(args->args[1], uint32_t(uint64_t(res)));
	} else {
		w.empty();
	}
	return w;
}

// res and data of a write: the data are the bytes the task asked to write,
// so a failed write still shows them.
template <const fixed_layout &Head> param_writer &write_data(filler_args *args, param_writer &w)
{
	const int64_t res = call_result(args);
	args->fd = int32_t(uint32_t(args->args[0]));
	const uint64_t len = res > 0 ? uint64_t(res) : args->args[2];
	args->apply_snaplen = true;
	return w.run<Head>({uint64_t(res)}).user_bytes(args->args[1], uint32_t(len));
}

// The descriptor a read or write named, as its fd parameter.
inline uint64_t call_fd(const filler_args *args) { return uint64_t(int64_t(args->fd)); }

// ---- vectors ----

int parse_vectors(filler_args *args, int64_t limit, uint32_t flags)
{
	if (args->compat)
		return compat_parse_readv_writev_bufs(args, user_addr(args, args->args[1]), args->args[2], limit,
						      flags);
	return parse_readv_writev_bufs(args, args->args[1], args->args[2], limit, flags);
}

// res, size, data, fd of a vector read: size and data from one pass,
// bounded by the bytes the call returned.
param_writer &readv_params(filler_args *args, param_writer &w)
{
	const int64_t res = call_result(args);
	w.num(uint64_t(res));
	if (res > 0)
		w.with([res](filler_args *a) { return parse_vectors(a, res, IOV_PUSH_SIZE | IOV_PUSH_DATA); });
	else
		w.num(0).empty();
	return w.num(arg_s32(args, 0));
}

// res, data, fd, size of a vector write. The data pass gathers up to the
// consumer's snapshot length whatever the call returned; the size pass
// adds up every vector. Unreadable vectors leave data empty and size 0.
param_writer &writev_params(filler_args *args, param_writer &w)
{
	const int64_t res = call_result(args);
	w.num(uint64_t(res)).with([](filler_args *a) {
		int r = parse_vectors(a, int64_t(a->consumer->snaplen), IOV_PUSH_DATA | IOV_IS_WRITE);
		return r == FILLER_BAD_USER_MEMORY ? push_empty_param(a) : r;
	});
	return w.num(arg_s32(args, 0)).with([](filler_args *a) {
		int r = parse_vectors(a, 0, IOV_PUSH_SIZE | IOV_IS_WRITE);
		return r == FILLER_BAD_USER_MEMORY ? val_to_ring(a, 0, 0, false, 0) : r;
	});
}

// ---- transfers ----

// The 32-bit call that passes sendfile a 64-bit offset; the other 32-bit
// sendfile passes a 32-bit one. Both share the native route.
constexpr uint64_t IA32_NR_SENDFILE64 = 239;

// The offset sendfile left behind at the address in argument 2 (0: none,
// or unreadable): 8 bytes, or 4 zero-extended for a 32-bit task's
// sendfile. A 32-bit task's sendfile64 writes 8 bytes too; reading only 4
// of them would cut offsets beyond 4 GiB.
uint64_t sendfile_offset(const filler_args *args)
{
	const uint64_t addr = args->args[2];
	if (addr == 0)
		return 0;
	if (args->compat && kp_regs_syscall_nr(args->regs) != IA32_NR_SENDFILE64) {
		uint32_t off32 = 0;
		return ppm_copy_from_user(&off32, user_addr(args, addr), sizeof(off32)) == 0 ? off32 : 0;
	}
	uint64_t off = 0;
	return ppm_copy_from_user(&off, user_addr(args, addr), sizeof(off)) == 0 ? off : 0;
}

} // namespace

int f_sys_read_x(filler_args *args)
{
	param_writer w(args);
	return read_result<k_read_x_head>(args, w).run<k_read_x_tail>({call_fd(args), args->args[2]}).result();
}

int f_sys_pread64_x(filler_args *args)
{
	param_writer w(args);
	return read_result<k_pread_x_head>(args, w)
		.run<k_pread_x_tail>({call_fd(args), args->args[2], args->args[3]})
		.result();
}

int f_sys_write_x(filler_args *args)
{
	param_writer w(args);
	return write_data<k_write_x_head>(args, w)
		.run<k_write_x_tail>({call_fd(args), uint32_t(args->args[2])})
		.result();
}

int f_sys_pwrite64_x(filler_args *args)
{
	param_writer w(args);
	return write_data<k_pwrite_x_head>(args, w)
		.run<k_pwrite_x_tail>({call_fd(args), uint32_t(args->args[2]), args->args[3]})
		.result();
}

int f_sys_readv_x(filler_args *args)
{
	param_writer w(args);
	return readv_params(args, w).result();
}

int f_sys_preadv_x(filler_args *args)
{
	param_writer w(args);
	return readv_params(args, w).num(args->args[3]).result();
}

int f_sys_writev_x(filler_args *args)
{
	param_writer w(args);
	return writev_params(args, w).result();
}

int f_sys_pwritev_x(filler_args *args)
{
	param_writer w(args);
	return writev_params(args, w).num(args->args[3]).result();
}

int f_sys_copy_file_range_x(filler_args *args)
{
	const uint64_t *a = args->args;
	return param_writer(args)
		.num(uint64_t(call_result(args)))
		.num(arg_s32(args, 2))
		.num(a[3])
		.num(arg_s32(args, 0))
		.num(a[1])
		.num(a[4])
		.result();
}

int f_sys_sendfile_x(filler_args *args)
{
	return param_writer(args)
		.num(uint64_t(call_result(args)))
		.num(sendfile_offset(args))
		.num(arg_s32(args, 0))
		.num(arg_s32(args, 1))
		.num(args->args[3])
		.result();
}

int f_sys_splice_x(filler_args *args)
{
	return param_writer(args)
		.num(uint64_t(call_result(args)))
		.num(arg_s32(args, 0))
		.num(arg_s32(args, 2))
		.num(args->args[4])
		.num(splice_flags_from_kernel(args->args[5]))
		.result();
}

} // namespace ovrel
