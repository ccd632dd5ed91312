// Fillers of the calls that set sockets up and tear them down: socket,
// socketpair, bind, connect (entry and exit), listen, accept, accept4,
// shutdown, setsockopt and getsockopt. Besides the raw arguments they
// carry the connection tuple from the kernel's socket state, the accept
// queue's fill level and the families, flags, levels and option names in
// their wire vocabularies.
#pragma once

#include "core/recording.h"

namespace ovrel {

int f_sys_socket_x(filler_args *args);      // 19
int f_sys_socket_bind_x(filler_args *args); // 21
int f_sys_connect_e(filler_args *args);     // 22
int f_sys_connect_x(filler_args *args);     // 23
int f_sys_listen_x(filler_args *args);      // 25
int f_sys_shutdown_x(filler_args *args);    // 37
int f_sys_socketpair_x(filler_args *args);  // 43
int f_sys_setsockopt_x(filler_args *args);  // 45
int f_sys_getsockopt_x(filler_args *args);  // 47
int f_sys_accept_x(filler_args *args);      // 247
int f_sys_accept4_x(filler_args *args);     // 389

} // namespace ovrel
