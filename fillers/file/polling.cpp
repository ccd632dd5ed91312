// Waiting on descriptors (epoll, poll, ppoll) and io_uring.
#include "fillers/file/descriptors.h"

#include "core/util.h"
#include "fillers/file/params.h"
#include "fillers/support/arg_decoders.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {

using file_io::arg_s32;
using file_io::call_result;
using file_io::param_writer;

namespace {

inline uint64_t res64(const filler_args *args) { return uint64_t(call_result(args)); }

// ppoll's signal mask: the low 32 bits of the 8 bytes at argument 3; 0
// for a null or unreadable address.
uint32_t ppoll_sigmask(const filler_args *args)
{
	const uint64_t addr = args->args[3];
	uint64_t mask = 0;
	if (addr == 0 || ppm_copy_from_user(&mask, addr, sizeof(mask)) != 0)
		return 0;
	return uint32_t(mask);
}

// The parameter record of io_uring_setup as the kernel lays it out; read
// at exit, it holds what the kernel wrote back.
struct io_uring_params {
	uint32_t sq_entries;
	uint32_t cq_entries;
	uint32_t flags;
	uint32_t sq_thread_cpu;
	uint32_t sq_thread_idle;
	uint32_t features;
	uint8_t rest[96]; // work-queue descriptor, reserved words, ring offsets
};
static_assert(sizeof(io_uring_params) == 120);

// The record at argument 1, all zero when it cannot be read whole.
io_uring_params read_io_uring_params(const filler_args *args)
{
	io_uring_params p;
	zero_bytes(&p, sizeof(p));
	if (ppm_copy_from_user(&p, args->args[1], sizeof(p)) != 0)
		zero_bytes(&p, sizeof(p));
	return p;
}

} // namespace

int f_sys_epoll_create_x(filler_args *args)
{
	return param_writer(args).num(res64(args)).num(uint32_t(args->args[0])).result();
}

int f_sys_epoll_create1_x(filler_args *args)
{
	return param_writer(args).num(res64(args)).num(epoll_create1_flags_from_kernel(args->args[0])).result();
}

// Only maxevents is recorded, not the descriptor, event array or time-out.
int f_sys_epoll_wait_x(filler_args *args)
{
	return param_writer(args).num(res64(args)).num(arg_s32(args, 2)).result();
}

// The time-out is the call's int: its low 32 bits read as signed, so that
// -1 (wait for ever) arrives as -1 whatever the upper half of the register
// holds (a 32-bit task's, or a caller's that passed an int, is zero).
int f_sys_poll_x(filler_args *args)
{
	return param_writer(args).num(res64(args)).with(poll_parse_fds).num(arg_s32(args, 2)).result();
}

int f_sys_ppoll_x(filler_args *args)
{
	return param_writer(args)
		.num(res64(args))
		.with(poll_parse_fds)
		.with([](filler_args *a) { return timespec_parse(a, a->args[2]); })
		.num(ppoll_sigmask(args))
		.result();
}

int f_sys_io_uring_setup_x(filler_args *args)
{
	const io_uring_params p = read_io_uring_params(args);
	return param_writer(args)
		.num(res64(args))
		.num(uint32_t(args->args[0]))
		.num(p.sq_entries)
		.num(p.cq_entries)
		.num(io_uring_setup_flags_from_kernel(p.flags))
		.num(p.sq_thread_cpu)
		.num(p.sq_thread_idle)
		.num(io_uring_setup_feats_from_kernel(p.features))
		.result();
}

int f_sys_io_uring_enter_x(filler_args *args)
{
	const uint64_t *a = args->args;
	return param_writer(args)
		.num(res64(args))
		.num(arg_s32(args, 0))
		.num(uint32_t(a[1]))
		.num(uint32_t(a[2]))
		.num(io_uring_enter_flags_from_kernel(a[3]))
		.num(uint32_t(a[4]))
		.result();
}

int f_sys_io_uring_register_x(filler_args *args)
{
	const uint64_t *a = args->args;
	return param_writer(args)
		.num(res64(args))
		.num(arg_s32(args, 0))
		.num(io_uring_register_opcode_from_kernel(a[1]))
		.num(a[2])
		.num(uint32_t(a[3]))
		.result();
}

} // namespace ovrel
