// Fillers of the calls that create, duplicate, close, seek, control or
// wait on descriptors. Most write their arguments, converted by the
// vocabularies; pipe and pipe2 read the new pair back from the task's
// memory and add the pipe's inode, poll and ppoll the descriptor list with
// the returned events, io_uring_setup the ring parameters the kernel wrote
// back. Only exit events are filled.
#pragma once

#include "core/recording.h"

namespace ovrel {

// Closing, duplicating, controlling and seeking (descriptors.cpp).
int f_sys_close_x(filler_args *args);             // 5
int f_sys_close_range_x(filler_args *args);       // 451
int f_sys_dup_x(filler_args *args);               // 367
int f_sys_dup2_x(filler_args *args);              // 363
int f_sys_dup3_x(filler_args *args);              // 365
int f_sys_fcntl_x(filler_args *args);             // 151
int f_sys_flock_x(filler_args *args);             // 243
int f_sys_lseek_x(filler_args *args);             // 87
int f_sys_ioctl_x(filler_args *args);             // 171

// Descriptors of their own kind of object (descriptors.cpp).
int f_sys_pipe_x(filler_args *args);              // 61
int f_sys_pipe2_x(filler_args *args);             // 393
int f_sys_eventfd_x(filler_args *args);           // 63
int f_sys_eventfd2_x(filler_args *args);          // 397
int f_sys_signalfd_x(filler_args *args);          // 127
int f_sys_signalfd4_x(filler_args *args);         // 399
int f_sys_timerfd_create_x(filler_args *args);    // 137
int f_sys_inotify_init_x(filler_args *args);      // 139
int f_sys_inotify_init1_x(filler_args *args);     // 395
int f_sys_memfd_create_x(filler_args *args);      // 405

// Waiting on descriptors and io_uring (polling.cpp).
int f_sys_epoll_create_x(filler_args *args);      // 375
int f_sys_epoll_create1_x(filler_args *args);     // 377
int f_sys_epoll_wait_x(filler_args *args);        // 79
int f_sys_poll_x(filler_args *args);              // 81
int f_sys_ppoll_x(filler_args *args);             // 255
int f_sys_io_uring_setup_x(filler_args *args);    // 339
int f_sys_io_uring_enter_x(filler_args *args);    // 341
int f_sys_io_uring_register_x(filler_args *args); // 343

} // namespace ovrel
