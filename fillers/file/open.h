// Fillers of the calls that open or create a file and return a new
// descriptor: open, creat, openat, openat2 and open_by_handle_at. The
// enter events of the first four are recorded too; their exit events add
// what the call produced: the descriptor, whether this very open created
// the file, its overlay layer, and the device and inode of the file.
#pragma once

#include "core/recording.h"

namespace ovrel {

int f_sys_open_e(filler_args *args);              // 2
int f_sys_open_x(filler_args *args);              // 3
int f_sys_creat_e(filler_args *args);             // 58
int f_sys_creat_x(filler_args *args);             // 59
int f_sys_openat_e(filler_args *args);            // 306
int f_sys_openat_x(filler_args *args);            // 307
int f_sys_openat2_e(filler_args *args);           // 326
int f_sys_openat2_x(filler_args *args);           // 327
int f_sys_open_by_handle_at_x(filler_args *args); // 337

// What the exits of open and openat say after the path: the flags (with
// the created mark and overlay layer of the file the call opened), the
// mode, and the device and inode of that file (all 0 for a failed call),
// for a call of result `res` passed open flags `flags` and mode `mode`.
// The files are read under a reference of their own.
struct open_exit_values {
	uint32_t flags, mode, dev;
	uint64_t ino;
};
open_exit_values open_exit_values_of(int64_t res, uint64_t flags, uint64_t mode);

} // namespace ovrel
