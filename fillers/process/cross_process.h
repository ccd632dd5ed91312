// Fillers of the calls through which a task reaches into another task or
// shares kernel objects with it: the exits of pidfd_open and pidfd_getfd,
// process_vm_readv and process_vm_writev, and keyctl (keys and keyrings
// are shared between tasks, sessions and their parents).
#pragma once

#include "core/recording.h"

namespace ovrel {

// pidfd_open exit (409): the new descriptor, the pid and the flags.
int f_sys_pidfd_open_x(filler_args *args);

// pidfd_getfd exit (407): the new descriptor, the pid descriptor, the
// target's descriptor number and the flags.
int f_sys_pidfd_getfd_x(filler_args *args);

// process_vm_readv exit (421): result, pid and the bytes that went through
// the caller's own vectors.
int f_sys_process_vm_readv_x(filler_args *args);

// process_vm_writev exit (423): the same parameters as process_vm_readv.
int f_sys_process_vm_writev_x(filler_args *args);

// keyctl exit (453): result, operation and its four arguments, each a
// number or a text by what the operation takes.
int f_sys_keyctl_x(filler_args *args);

} // namespace ovrel
