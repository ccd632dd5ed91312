// What the simulated kernel answers the socket fillers beyond the
// addresses of platform/sim/files.cpp: the accept queue of a listening
// socket, as tests set it in kp_sock::ack_backlog and max_ack_backlog.
#include "platform/sim/sim.h"

extern "C" {

int kp_sock_accept_queue(const struct kp_sock *sock, uint32_t *queuelen, uint32_t *queuemax)
{
	if (!sock->has_sk) {
		*queuelen = 0;
		*queuemax = 0;
		return -1;
	}
	*queuelen = sock->ack_backlog;
	*queuemax = sock->max_ack_backlog;
	return 0;
}

} // extern "C"
