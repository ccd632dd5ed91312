#include "fillers/support/sockets.h"

#include "core/util.h"
#include "schema/encoder.h"

namespace ovrel {
namespace {

// Offsets within the kernel socket-address layouts. The port sits at the
// same place in sockaddr_in and sockaddr_in6.
constexpr uint32_t SA_PORT = 2;
constexpr uint32_t SIN_ADDR = 4;
constexpr uint32_t SIN6_ADDR = 8;
constexpr uint32_t SUN_PATH = 2;
constexpr uint32_t SUN_PATH_SIZE = 108;
// Longest path texts: a path name fills the area but its last byte, an
// abstract name (after its leading NUL) one byte less.
constexpr uint32_t MAX_PATH_TEXT = SUN_PATH_SIZE - 1;
constexpr uint32_t MAX_ABSTRACT_TEXT = SUN_PATH_SIZE - 2;

constexpr uint32_t TUPLE_UNIX_PATH = 1 + 8 + 8;
static_assert(TUPLE_UNIX_PATH + MAX_PATH_TEXT + 1 == MAX_SOCKTUPLE_SIZE);
static_assert(SUN_PATH + SUN_PATH_SIZE <= KERNEL_SOCKADDR_SIZE);

inline uint16_t net_to_host16(uint16_t v) { return __builtin_bswap16(v); }

inline uint16_t family_of(const uint8_t *sa) { return load_unaligned<uint16_t>(sa); }
inline uint16_t port_of(const uint8_t *sa) { return load_unaligned<uint16_t>(sa + SA_PORT); }

// The bytes of a user-supplied address that count as copied: the copy is
// taken as NUL-terminated at byte `ulen`, or at byte 127 for a full-size
// copy.
inline uint32_t copied_bound(uint32_t ulen) { return ulen < KERNEL_SOCKADDR_SIZE ? ulen : KERNEL_SOCKADDR_SIZE - 1; }

// The path text of the local-socket address `sa`, read no further than
// byte `bound` (exclusive): a path name up to its NUL (at most 107
// characters), or an abstract name without its leading NUL (at most 106).
// Writes the text and a NUL to `dst`; returns the text's length.
uint32_t unix_path_text(const uint8_t *sa, uint32_t bound, uint8_t *dst)
{
	uint32_t start = SUN_PATH, max = MAX_PATH_TEXT;
	if (bound > SUN_PATH && sa[SUN_PATH] == 0) {
		start = SUN_PATH + 1;
		max = MAX_ABSTRACT_TEXT;
	}
	uint32_t n = 0;
	while (n < max && start + n < bound && sa[start + n] != 0) {
		dst[n] = sa[start + n];
		n++;
	}
	dst[n] = 0;
	return n;
}

// One end of an IPv4 or IPv6 tuple: address then port in host order.
uint8_t *put_end(uint8_t *p, const uint8_t *sa, uint32_t addr_offset, uint32_t addr_size)
{
	copy_bytes(p, sa + addr_offset, addr_size);
	store_unaligned<uint16_t>(p + addr_size, net_to_host16(port_of(sa)));
	return p + addr_size + 2;
}

bool all_zero(const uint8_t *p, uint32_t n)
{
	for (uint32_t i = 0; i < n; i++)
		if (p[i] != 0)
			return false;
	return true;
}

uint16_t inet_tuple(kp_sock *sock, uint16_t family, const uint8_t *kaddr, bool prefer_user_addr, bool incoming,
		    uint8_t *target)
{
	uint8_t local[KERNEL_SOCKADDR_SIZE], remote[KERNEL_SOCKADDR_SIZE];
	sock_getname(sock, local, 0);
	const uint8_t *rem = remote;
	if (prefer_user_addr && kaddr && !incoming) {
		rem = kaddr;
	} else {
		sock_getname(sock, remote, 1);
		// Inbound data on a socket without a connected peer: the call's
		// address names where it came from.
		if (prefer_user_addr && kaddr && port_of(remote) == 0)
			rem = kaddr;
	}
	const uint8_t *src = incoming ? rem : local;
	const uint8_t *dst = incoming ? local : rem;

	const bool v4 = family == SOCK_FAMILY_IPV4;
	const uint32_t offset = v4 ? SIN_ADDR : SIN6_ADDR, size = v4 ? 4 : 16;
	target[0] = uint8_t(family);
	uint8_t *p = put_end(target + 1, src, offset, size);
	p = put_end(p, dst, offset, size);
	return uint16_t(p - target);
}

uint16_t unix_tuple(kp_sock *sock, const uint8_t *kaddr, uint32_t ulen, bool incoming, uint8_t *target)
{
	// Seen from this socket, inbound data comes from the peer to this
	// socket's path; outbound data goes to the peer's path.
	uint8_t sa[KERNEL_SOCKADDR_SIZE];
	const int peer_path = incoming ? 0 : 1;
	sock_getname(sock, sa, peer_path);
	uint64_t self = kp_sock_identity(sock, 0), peer = kp_sock_identity(sock, 1);
	target[0] = uint8_t(SOCK_FAMILY_UNIX);
	store_unaligned<uint64_t>(target + 1, incoming ? self : peer);
	store_unaligned<uint64_t>(target + 9, incoming ? peer : self);
	uint8_t *path = target + TUPLE_UNIX_PATH;
	uint32_t n = unix_path_text(sa, KERNEL_SOCKADDR_SIZE, path);
	// A peer without a name (an unbound datagram socket's destination):
	// the address the call sent to.
	if (n == 0 && kaddr && !incoming)
		n = unix_path_text(kaddr, copied_bound(ulen), path);
	return uint16_t(TUPLE_UNIX_PATH + n + 1);
}

} // namespace

int addr_to_kernel(uint64_t uaddr, uint32_t ulen, uint8_t *kaddr)
{
	if (ulen > KERNEL_SOCKADDR_SIZE)
		return SOCK_EINVAL;
	zero_bytes(kaddr, KERNEL_SOCKADDR_SIZE);
	if (ulen == 0)
		return 0;
	if (ppm_copy_from_user(kaddr, uaddr, ulen) != 0)
		return SOCK_EFAULT;
	return 0;
}

uint16_t pack_addr(const uint8_t *kaddr, uint32_t ulen, uint8_t *target, uint32_t /* target_size */)
{
	switch (family_of(kaddr)) {
	case SOCK_FAMILY_IPV4:
		target[0] = uint8_t(SOCK_FAMILY_IPV4);
		return uint16_t(put_end(target + 1, kaddr, SIN_ADDR, 4) - target);
	case SOCK_FAMILY_IPV6:
		target[0] = uint8_t(SOCK_FAMILY_IPV6);
		return uint16_t(put_end(target + 1, kaddr, SIN6_ADDR, 16) - target);
	case SOCK_FAMILY_UNIX:
		target[0] = uint8_t(SOCK_FAMILY_UNIX);
		return uint16_t(unix_path_text(kaddr, copied_bound(ulen), target + 1) + 2);
	default:
		return 0;
	}
}

uint16_t fd_to_socktuple(int fd, const uint8_t *kaddr, uint32_t ulen, bool prefer_user_addr, bool incoming,
			 uint8_t *target, uint32_t /* target_size */)
{
	kp_sock *sock = kp_sockfd_lookup(fd);
	if (!sock)
		return 0;
	uint16_t len = 0;
	if (kp_sock_has_sk(sock)) {
		int family = kp_sock_family(sock);
		if (family == SOCK_FAMILY_IPV4 || family == SOCK_FAMILY_IPV6)
			len = inet_tuple(sock, uint16_t(family), kaddr, prefer_user_addr, incoming, target);
		else if (family == SOCK_FAMILY_UNIX)
			len = unix_tuple(sock, kaddr, ulen, incoming, target);
	}
	kp_sock_put(sock);
	return len;
}

int sock_getname(kp_sock *sock, uint8_t *out, int peer)
{
	zero_bytes(out, KERNEL_SOCKADDR_SIZE);
	const int family = kp_sock_family(sock);
	if (family == SOCK_FAMILY_IPV4 || family == SOCK_FAMILY_IPV6) {
		kp_sock_inet inet;
		kp_sock_inet_state(sock, &inet);
		const bool v4 = family == SOCK_FAMILY_IPV4;
		const uint32_t size = v4 ? 4 : 16;
		const uint8_t *addr = inet.daddr;
		uint16_t port = inet.dport;
		if (!peer) {
			// A socket bound to the wildcard address: the source address
			// the kernel chose for it.
			addr = all_zero(inet.rcv_saddr, size) ? inet.saddr : inet.rcv_saddr;
			port = inet.sport;
		}
		store_unaligned<uint16_t>(out, uint16_t(family));
		store_unaligned<uint16_t>(out + SA_PORT, port);
		copy_bytes(out + (v4 ? SIN_ADDR : SIN6_ADDR), addr, size);
		return 0;
	}
	if (family == SOCK_FAMILY_UNIX) {
		// Unbound, or no peer: family alone, an empty path.
		if (kp_sock_unix_addr(sock, peer, out, KERNEL_SOCKADDR_SIZE) == 0)
			store_unaligned<uint16_t>(out, SOCK_FAMILY_UNIX);
		return 0;
	}
	return SOCK_ENOTCONN;
}

} // namespace ovrel
