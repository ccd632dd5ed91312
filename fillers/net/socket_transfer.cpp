#include "fillers/net/socket_transfer.h"

#include "fillers/net/net_common.h"
#include "fillers/support/arg_decoders.h"

namespace ovrel {

using namespace net;

namespace {

// User layouts of msghdr and mmsghdr (a header, then the message's byte
// count): native and 32-bit.
constexpr uint32_t MSGHDR_SIZE = 56;
constexpr uint32_t MMSGHDR_STRIDE = 64;
constexpr uint32_t COMPAT_MSGHDR_SIZE = 28;
constexpr uint32_t COMPAT_MMSGHDR_STRIDE = 32;
constexpr uint32_t MSG_LEN_SIZE = 4;

// The fields of a message header the fillers use.
struct msg_header {
	uint64_t name;
	uint32_t namelen;
	uint64_t iov;
	uint64_t iovlen;
	uint64_t control;
	uint64_t controllen;
	uint32_t msg_len; // mmsghdr only
};

// Reads a message header at `uaddr` in the task's layout, followed by the
// message's byte count when `with_len` is set (an mmsghdr entry).
bool read_msghdr(const filler_args *a, uint64_t uaddr, bool with_len, msg_header *h)
{
	uint8_t raw[MSGHDR_SIZE + MSG_LEN_SIZE];
	if (a->compat) {
		if (ppm_copy_from_user(raw, uaddr, COMPAT_MSGHDR_SIZE + (with_len ? MSG_LEN_SIZE : 0)) != 0)
			return false;
		h->name = load_unaligned<uint32_t>(raw);
		h->namelen = load_unaligned<uint32_t>(raw + 4);
		h->iov = load_unaligned<uint32_t>(raw + 8);
		h->iovlen = load_unaligned<uint32_t>(raw + 12);
		h->control = load_unaligned<uint32_t>(raw + 16);
		h->controllen = load_unaligned<uint32_t>(raw + 20);
		h->msg_len = with_len ? load_unaligned<uint32_t>(raw + COMPAT_MSGHDR_SIZE) : 0;
	} else {
		if (ppm_copy_from_user(raw, uaddr, MSGHDR_SIZE + (with_len ? MSG_LEN_SIZE : 0)) != 0)
			return false;
		h->name = load_unaligned<uint64_t>(raw);
		h->namelen = load_unaligned<uint32_t>(raw + 8);
		h->iov = load_unaligned<uint64_t>(raw + 16);
		h->iovlen = load_unaligned<uint64_t>(raw + 24);
		h->control = load_unaligned<uint64_t>(raw + 32);
		h->controllen = load_unaligned<uint64_t>(raw + 40);
		h->msg_len = with_len ? load_unaligned<uint32_t>(raw + MSGHDR_SIZE) : 0;
	}
	return true;
}

// Entry `index` of the message array at args[1].
bool read_mmsghdr(const filler_args *a, msg_header *h)
{
	const uint64_t index = uint64_t(a->mmsg_index);
	const uint64_t entry = a->compat ? user_ptr(a, a->args[1]) + index * COMPAT_MMSGHDR_STRIDE
					 : a->args[1] + index * MMSGHDR_STRIDE;
	return read_msghdr(a, entry, true, h);
}

// The size and/or data of a message's vectors.
int put_vectors(filler_args *a, const msg_header &h, int64_t limit, uint32_t flags)
{
	return a->compat ? compat_parse_readv_writev_bufs(a, h.iov, h.iovlen, limit, flags)
			 : parse_readv_writev_bufs(a, h.iov, h.iovlen, limit, flags);
}

// Ancillary data left by the kernel in a received message, if any. The
// snapshot length stays as writing the data left it.
int put_control(filler_args *a, const msg_header &h)
{
	if (h.control == 0 || h.controllen == 0)
		return push_empty_param(a);
	uint32_t len = uint32_t(min_of(h.controllen, uint64_t(0xffffffffu)));
	return val_to_ring(a, h.control, len, true, 0);
}

// The message's own address as the remote end, when it names one.
void fetch_msg_addr(call_addr *ca, const msg_header &h) { fetch_call_addr(ca, h.name, h.namelen); }

// The payload of send, sendto, recv and recvfrom, cut to the snapshot
// length of the call's descriptor.
int put_payload(filler_args *a, uint32_t len)
{
	a->fd = fd_arg(a);
	a->apply_snaplen = true;
	return val_to_ring(a, a->args[1], len, true, 0);
}

// send and sendto: a failed call still shows what was offered.
int put_sent_payload(filler_args *a, int64_t res)
{
	return put_payload(a, res > 0 ? uint32_t(res) : uint32_t(a->args[2]));
}

int multi_message(filler_args *a, bool incoming)
{
	const int64_t res = retval(a);
	const int32_t fd = fd_arg(a);
	a->mmsg_count = res;

	msg_header h;
	bool have_msg = res >= 0 && read_mmsghdr(a, &h);
	if (!have_msg) {
		// An unreadable entry loses a received message; a sent one is
		// still described, without its contents.
		if (res >= 0 && incoming)
			return FILLER_BAD_USER_MEMORY;
		PUT_OR_RETURN(put(a, uint64_t(res)));
		PUT_OR_RETURN(put(a, widen(fd)));
		PUT_OR_RETURN(put(a, 0));
		PUT_OR_RETURN(push_empty_param(a));
		PUT_OR_RETURN(push_empty_param(a));
		return incoming ? push_empty_param(a) : FILLER_OK;
	}

	PUT_OR_RETURN(put(a, h.msg_len));
	PUT_OR_RETURN(put(a, widen(fd)));
	if (incoming)
		PUT_OR_RETURN(put_vectors(a, h, h.msg_len, IOV_PUSH_SIZE | IOV_PUSH_DATA));
	else
		PUT_OR_RETURN(put_vectors(a, h, a->consumer->snaplen, IOV_PUSH_SIZE | IOV_PUSH_DATA | IOV_IS_WRITE));
	// Only the message's own address makes a tuple here.
	call_addr ca;
	fetch_msg_addr(&ca, h);
	if (ca.valid)
		PUT_OR_RETURN(put_tuple(a, fd, &ca, incoming));
	else
		PUT_OR_RETURN(push_empty_param(a));
	return incoming ? put_control(a, h) : FILLER_OK;
}

} // namespace

int f_sys_send_x(filler_args *args)
{
	const int64_t res = retval(args);
	const int32_t fd = fd_arg(args);
	PUT_OR_RETURN(put(args, uint64_t(res)));
	PUT_OR_RETURN(put_sent_payload(args, res));
	PUT_OR_RETURN(put(args, widen(fd)));
	PUT_OR_RETURN(put(args, uint32_t(args->args[2])));
	if (res < 0)
		return push_empty_param(args);
	return put_tuple(args, fd, nullptr, false);
}

int f_sys_sendto_x(filler_args *args)
{
	const int64_t res = retval(args);
	const int32_t fd = fd_arg(args);
	PUT_OR_RETURN(put(args, uint64_t(res)));
	PUT_OR_RETURN(put_sent_payload(args, res));
	PUT_OR_RETURN(put(args, widen(fd)));
	PUT_OR_RETURN(put(args, uint32_t(args->args[2])));
	if (res < 0)
		return push_empty_param(args);
	call_addr ca;
	fetch_call_addr(&ca, args->args[4], uint32_t(args->args[5]));
	return put_tuple(args, fd, &ca, false);
}

int f_sys_recv_x(filler_args *args)
{
	const int64_t res = retval(args);
	const int32_t fd = fd_arg(args);
	PUT_OR_RETURN(put(args, uint64_t(res)));
	if (res > 0)
		PUT_OR_RETURN(put_payload(args, uint32_t(res)));
	else
		PUT_OR_RETURN(push_empty_param(args));
	PUT_OR_RETURN(put(args, widen(fd)));
	PUT_OR_RETURN(put(args, uint32_t(args->args[2])));
	if (res < 0)
		return push_empty_param(args);
	return put_tuple(args, fd, nullptr, true);
}

int f_sys_recvfrom_x(filler_args *args)
{
	const int64_t res = retval(args);
	const int32_t fd = fd_arg(args);
	PUT_OR_RETURN(put(args, uint64_t(res)));
	if (res < 0) {
		PUT_OR_RETURN(push_empty_param(args));
		PUT_OR_RETURN(push_empty_param(args));
	} else {
		PUT_OR_RETURN(put_payload(args, uint32_t(res)));
		// The source address and the length the kernel stored for it.
		call_addr ca = {};
		const uint64_t src = args->args[4], lenp = args->args[5];
		if (src != 0 && lenp != 0) {
			uint32_t addrlen;
			if (ppm_copy_from_user(&addrlen, user_ptr(args, lenp), sizeof(addrlen)) != 0)
				return FILLER_BAD_USER_MEMORY;
			ca.len = addrlen;
			ca.valid = addr_to_kernel(src, addrlen, ca.kaddr) == 0;
		}
		PUT_OR_RETURN(put_tuple(args, fd, &ca, true));
	}
	PUT_OR_RETURN(put(args, widen(fd)));
	return put(args, uint32_t(args->args[2]));
}

int f_sys_sendmsg_x(filler_args *args)
{
	const int64_t res = retval(args);
	const int32_t fd = fd_arg(args);
	PUT_OR_RETURN(put(args, uint64_t(res)));
	msg_header h;
	if (!read_msghdr(args, user_ptr(args, args->args[1]), false, &h)) {
		PUT_OR_RETURN(push_empty_param(args));
		PUT_OR_RETURN(put(args, widen(fd)));
		PUT_OR_RETURN(push_empty_param(args));
		return push_empty_param(args);
	}
	const int64_t snaplen = args->consumer->snaplen;
	PUT_OR_RETURN(put_vectors(args, h, snaplen, IOV_PUSH_DATA | IOV_IS_WRITE));
	PUT_OR_RETURN(put(args, widen(fd)));
	PUT_OR_RETURN(put_vectors(args, h, snaplen, IOV_PUSH_SIZE | IOV_IS_WRITE));
	if (res < 0)
		return push_empty_param(args);
	call_addr ca;
	fetch_msg_addr(&ca, h);
	return put_tuple(args, fd, &ca, false);
}

int f_sys_recvmsg_x(filler_args *args)
{
	const int64_t res = retval(args);
	const int32_t fd = fd_arg(args);
	PUT_OR_RETURN(put(args, uint64_t(res)));
	if (res < 0) {
		PUT_OR_RETURN(put(args, 0));
		PUT_OR_RETURN(push_empty_param(args));
		PUT_OR_RETURN(push_empty_param(args));
		PUT_OR_RETURN(push_empty_param(args));
		return put(args, widen(fd));
	}
	msg_header h;
	if (!read_msghdr(args, user_ptr(args, args->args[1]), false, &h))
		return FILLER_BAD_USER_MEMORY;
	PUT_OR_RETURN(put_vectors(args, h, res, IOV_PUSH_SIZE | IOV_PUSH_DATA));
	call_addr ca;
	fetch_msg_addr(&ca, h);
	PUT_OR_RETURN(put_tuple(args, fd, &ca, true));
	PUT_OR_RETURN(put_control(args, h));
	return put(args, widen(fd));
}

int f_sys_sendmmsg_x(filler_args *args) { return multi_message(args, false); }

int f_sys_recvmmsg_x(filler_args *args) { return multi_message(args, true); }

} // namespace ovrel
