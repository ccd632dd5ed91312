// Fillers of the calls that change a task's address space: mmap and
// mmap2, munmap, brk, mprotect and the memory-locking calls. Exit events
// only. The calls that map, unmap or move the break also tell the task's
// memory footprint as it stands after the call.
#pragma once

#include "core/recording.h"

namespace ovrel {

// mmap 161: res, footprint, addr, length, prot, flags, fd, offset.
int f_sys_mmap_x(filler_args *args);
// mmap2 163: as mmap, the last parameter the page offset as passed.
int f_sys_mmap2_x(filler_args *args);
// munmap 165: res, footprint, addr, length.
int f_sys_munmap_x(filler_args *args);
// brk 159: the new break, footprint, the requested break.
int f_sys_brk_x(filler_args *args);
// mprotect 329: res, addr, length, prot.
int f_sys_mprotect_x(filler_args *args);
// mlock 345 and munlock 347: res, addr, len.
int f_sys_mlock_x(filler_args *args);
int f_sys_munlock_x(filler_args *args);
// mlock2 371: res, addr, len, flags.
int f_sys_mlock2_x(filler_args *args);
// mlockall 349: res, flags. munlockall 351: res.
int f_sys_mlockall_x(filler_args *args);
int f_sys_munlockall_x(filler_args *args);

} // namespace ovrel
