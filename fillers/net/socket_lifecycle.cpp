#include "fillers/net/socket_lifecycle.h"

#include "fillers/net/net_common.h"
#include "fillers/support/arg_decoders.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {

using namespace net;

namespace {

// connect's result while a non-blocking connection is being set up.
constexpr int64_t EINPROGRESS_RESULT = -115;

// fd, tuple, queuepct, queuelen, queuemax: the common part of accept and
// accept4.
int put_accepted(filler_args *args)
{
	const int32_t fd = int32_t(retval(args));
	uint32_t queuelen = 0, queuemax = 0;
	PUT_OR_RETURN(put(args, widen(fd)));
	if (fd < 0) {
		PUT_OR_RETURN(push_empty_param(args));
	} else {
		PUT_OR_RETURN(put_tuple(args, fd, nullptr, true));
		if (kp_sock *listener = kp_sockfd_lookup(fd_arg(args))) {
			kp_sock_accept_queue(listener, &queuelen, &queuemax);
			kp_sock_put(listener);
		}
	}
	// The kernel lets the queue run one past its maximum (and a little
	// further under concurrent handshakes): an 8-bit percentage saturates
	// instead of wrapping round to a small number.
	uint64_t pct = queuemax == 0 ? 0 : uint64_t(queuelen) * 100 / queuemax;
	PUT_OR_RETURN(put(args, min_of(pct, uint64_t(255))));
	PUT_OR_RETURN(put(args, queuelen));
	return put(args, queuemax);
}

// res, fd, level, optname, val, optlen of both option calls.
int put_sockopt(filler_args *args, uint32_t optlen)
{
	const uint64_t level = args->args[1], optname = args->args[2];
	PUT_OR_RETURN(put(args, uint64_t(retval(args))));
	PUT_OR_RETURN(put(args, widen(fd_arg(args))));
	PUT_OR_RETURN(put(args, sockopt_level_from_kernel(level)));
	PUT_OR_RETURN(put(args, sockopt_option_from_kernel(level, optname)));
	PUT_OR_RETURN(parse_sockopt(args, level, optname, args->args[3], optlen));
	return put(args, optlen);
}

} // namespace

int f_sys_socket_x(filler_args *args)
{
	PUT_OR_RETURN(put(args, uint64_t(retval(args))));
	PUT_OR_RETURN(put(args, socket_family_from_kernel(args->args[0])));
	PUT_OR_RETURN(put(args, args->args[1]));
	PUT_OR_RETURN(put(args, args->args[2]));
	return put(args, file_flags_from_socket(args->args[1]));
}

int f_sys_socket_bind_x(filler_args *args)
{
	call_addr ca;
	fetch_call_addr(&ca, args->args[1], uint32_t(args->args[2]));
	PUT_OR_RETURN(put(args, uint64_t(retval(args))));
	PUT_OR_RETURN(put_addr(args, ca));
	return put(args, widen(fd_arg(args)));
}

int f_sys_connect_e(filler_args *args)
{
	call_addr ca;
	fetch_call_addr(&ca, args->args[1], uint32_t(args->args[2]));
	PUT_OR_RETURN(put(args, widen(fd_arg(args))));
	return put_addr(args, ca);
}

int f_sys_connect_x(filler_args *args)
{
	const int64_t res = retval(args);
	call_addr ca;
	fetch_call_addr(&ca, args->args[1], uint32_t(args->args[2]));
	PUT_OR_RETURN(put(args, uint64_t(res)));
	// A connection made, or one still being made by a non-blocking
	// connect, has a tuple; a refused one does not.
	if (res == 0 || res == EINPROGRESS_RESULT)
		PUT_OR_RETURN(put_tuple(args, fd_arg(args), &ca, false));
	else
		PUT_OR_RETURN(push_empty_param(args));
	PUT_OR_RETURN(put(args, widen(fd_arg(args))));
	return put_addr(args, ca);
}

int f_sys_listen_x(filler_args *args)
{
	PUT_OR_RETURN(put(args, uint64_t(retval(args))));
	PUT_OR_RETURN(put(args, widen(fd_arg(args))));
	return put(args, widen(int32_t(args->args[1])));
}

int f_sys_shutdown_x(filler_args *args)
{
	PUT_OR_RETURN(put(args, uint64_t(retval(args))));
	PUT_OR_RETURN(put(args, widen(fd_arg(args))));
	return put(args, shutdown_how_from_kernel(args->args[1]));
}

int f_sys_socketpair_x(filler_args *args)
{
	const int64_t res = retval(args);
	int32_t fds[2] = {-1, -1};
	uint64_t source = 0, peer = 0;
	if (res == 0) {
		if (ppm_copy_from_user(fds, user_ptr(args, args->args[3]), sizeof(fds)) != 0)
			return FILLER_BAD_USER_MEMORY;
		// Both ends' protocol-level sockets, as the unix tuple names them.
		// Another thread may have closed the descriptor already: then the
		// identities are unknown (0), as for a failed call.
		if (kp_sock *sock = kp_sockfd_lookup(fds[0])) {
			source = kp_sock_identity(sock, 0);
			peer = kp_sock_identity(sock, 1);
			kp_sock_put(sock);
		}
	}
	PUT_OR_RETURN(put(args, uint64_t(res)));
	PUT_OR_RETURN(put(args, widen(fds[0])));
	PUT_OR_RETURN(put(args, widen(fds[1])));
	PUT_OR_RETURN(put(args, source));
	PUT_OR_RETURN(put(args, peer));
	// The domain as the call passed it: no family conversion here.
	PUT_OR_RETURN(put(args, args->args[0]));
	PUT_OR_RETURN(put(args, args->args[1]));
	return put(args, args->args[2]);
}

int f_sys_setsockopt_x(filler_args *args) { return put_sockopt(args, uint32_t(args->args[4])); }

int f_sys_getsockopt_x(filler_args *args)
{
	// The kernel has stored the returned length through the length
	// pointer.
	uint32_t optlen = 0;
	if (ppm_copy_from_user(&optlen, user_ptr(args, args->args[4]), sizeof(optlen)) != 0)
		optlen = 0;
	return put_sockopt(args, optlen);
}

int f_sys_accept_x(filler_args *args) { return put_accepted(args); }

int f_sys_accept4_x(filler_args *args)
{
	PUT_OR_RETURN(put_accepted(args));
	return put(args, file_flags_from_socket(args->args[3]));
}

} // namespace ovrel
