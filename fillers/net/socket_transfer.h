// Fillers of the exits of the socket calls that move data: send, sendto,
// sendmsg, sendmmsg, recv, recvfrom, recvmsg and recvmmsg. Each carries
// the result, the descriptor, the size, a snapshot of the payload (cut to
// the descriptor's snapshot length) and the connection tuple; the receive
// calls on messages also carry the ancillary data. sendmmsg and recvmmsg
// are called once per message by the exit probe and hand the call's
// result back in `mmsg_count`, which bounds those passes.
#pragma once

#include "core/recording.h"

namespace ovrel {

int f_sys_send_x(filler_args *args);     // 29
int f_sys_sendto_x(filler_args *args);   // 31
int f_sys_recv_x(filler_args *args);     // 33
int f_sys_recvfrom_x(filler_args *args); // 35
int f_sys_sendmsg_x(filler_args *args);  // 49
int f_sys_sendmmsg_x(filler_args *args); // 51
int f_sys_recvmsg_x(filler_args *args);  // 53
int f_sys_recvmmsg_x(filler_args *args); // 55

} // namespace ovrel
