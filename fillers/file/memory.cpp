#include "fillers/file/memory.h"

#include "schema/encoder.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {
namespace {

// Page counts are written in KiB of 4 KiB pages.
constexpr uint64_t KIB_PER_PAGE = 4;

inline int put_res(filler_args *args) { return put(args, uint64_t(kp_regs_return_value(args->regs))); }
inline uint64_t s32_arg(uint64_t arg) { return uint64_t(int64_t(int32_t(uint32_t(arg)))); }
inline uint64_t non_negative(int64_t pages) { return pages < 0 ? 0 : uint64_t(pages); }

// vm_size, vm_rss and vm_swap of the current task, read with single loads
// and no lock: other threads may change them meanwhile, so they are a
// best-effort sample. A task without a memory descriptor has none.
int put_footprint(filler_args *args)
{
	uint64_t vm_size = 0, vm_rss = 0, vm_swap = 0;
	kp_mm_figures mm = {};
	if (kp_task_mm_figures(kp_current(), &mm)) {
		vm_size = mm.total_vm * KIB_PER_PAGE;
		vm_rss = (non_negative(mm.rss_file) + non_negative(mm.rss_anon) + non_negative(mm.rss_shmem)) *
			 KIB_PER_PAGE;
		vm_swap = non_negative(mm.swap) * KIB_PER_PAGE;
	}
	int res;
	if ((res = put(args, uint32_t(vm_size))) || (res = put(args, uint32_t(vm_rss))) ||
	    (res = put(args, uint32_t(vm_swap))))
		return res;
	return FILLER_OK;
}

// The return value, then the footprint after the call.
inline int put_res_and_footprint(filler_args *args)
{
	int res = put_res(args);
	return res ? res : put_footprint(args);
}

// mmap and mmap2 share their layout; the last argument is written as
// passed (a byte offset for mmap, a page offset for mmap2).
int mmap_exit(filler_args *args)
{
	const uint64_t *a = args->args;
	int res;
	if ((res = put_res_and_footprint(args)) || (res = put(args, a[0])) || (res = put(args, a[1])) ||
	    (res = put(args, prot_flags_from_kernel(a[2]))) || (res = put(args, mmap_flags_from_kernel(a[3]))) ||
	    (res = put(args, s32_arg(a[4]))) || (res = put(args, a[5])))
		return res;
	return FILLER_OK;
}

// res, addr, len.
int lock_range_exit(filler_args *args)
{
	int res;
	if ((res = put_res(args)) || (res = put(args, args->args[0])) || (res = put(args, args->args[1])))
		return res;
	return FILLER_OK;
}

} // namespace

int f_sys_mmap_x(filler_args *args) { return mmap_exit(args); }
int f_sys_mmap2_x(filler_args *args) { return mmap_exit(args); }

int f_sys_munmap_x(filler_args *args)
{
	int res;
	if ((res = put_res_and_footprint(args)) || (res = put(args, args->args[0])) || (res = put(args, args->args[1])))
		return res;
	return FILLER_OK;
}

int f_sys_brk_x(filler_args *args)
{
	int res;
	if ((res = put_res_and_footprint(args)) || (res = put(args, args->args[0])))
		return res;
	return FILLER_OK;
}

int f_sys_mprotect_x(filler_args *args)
{
	int res;
	if ((res = put_res(args)) || (res = put(args, args->args[0])) || (res = put(args, args->args[1])) ||
	    (res = put(args, prot_flags_from_kernel(args->args[2]))))
		return res;
	return FILLER_OK;
}

int f_sys_mlock_x(filler_args *args) { return lock_range_exit(args); }
int f_sys_munlock_x(filler_args *args) { return lock_range_exit(args); }

int f_sys_mlock2_x(filler_args *args)
{
	int res = lock_range_exit(args);
	return res ? res : put(args, mlock2_flags_from_kernel(args->args[2]));
}

int f_sys_mlockall_x(filler_args *args)
{
	int res = put_res(args);
	return res ? res : put(args, mlockall_flags_from_kernel(args->args[0]));
}

int f_sys_munlockall_x(filler_args *args) { return put_res(args); }

} // namespace ovrel
