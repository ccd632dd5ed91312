// Fillers of the data-moving file calls. The read and write families
// (read, write, pread64, pwrite64 and their vector forms) carry a snapshot
// of the bytes: for reads the bytes the call returned, for writes the
// bytes it was asked to write, cut by the consumer's snapshot-length
// policy and the room left in the record. The in-kernel transfers
// (copy_file_range, sendfile, splice) carry descriptors, offsets, sizes
// and flags only.
#pragma once

#include "core/recording.h"

namespace ovrel {

int f_sys_read_x(filler_args *args);            // 7
int f_sys_write_x(filler_args *args);           // 9
int f_sys_pread64_x(filler_args *args);         // 113
int f_sys_pwrite64_x(filler_args *args);        // 115
int f_sys_readv_x(filler_args *args);           // 117
int f_sys_writev_x(filler_args *args);          // 119
int f_sys_preadv_x(filler_args *args);          // 121
int f_sys_pwritev_x(filler_args *args);         // 123
int f_sys_splice_x(filler_args *args);          // 167
int f_sys_sendfile_x(filler_args *args);        // 189
int f_sys_copy_file_range_x(filler_args *args); // 333

} // namespace ovrel
