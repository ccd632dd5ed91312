// Socket addresses and connection tuples in their packed wire forms.
//
// Packed socket address (PARAM_SOCKADDR), the address a call names:
//
//   IPv4  | 2  | addr 4  | port u16 |                       7 bytes
//   IPv6  | 10 | addr 16 | port u16 |                      19 bytes
//   unix  | 1  | path text ... NUL  |             2 + path length
//
// Packed connection tuple (PARAM_SOCKTUPLE), both ends of a descriptor's
// connection, source first:
//
//   IPv4  | 2  | src 4  | sport | dst 4  | dport |          13 bytes
//   IPv6  | 10 | src 16 | sport | dst 16 | dport |          37 bytes
//   unix  | 1  | first id u64 | second id u64 | path ... NUL | 18 + path
//
// Addresses stay in network byte order as the socket stores them; ports
// are converted to host order and written little-endian. A unix identity
// is the kernel address of the protocol-level socket object. Any other
// family packs to nothing (length 0).
#pragma once

#include <stdint.h>

#include "platform/kernel.h"

namespace ovrel {

// A kernel copy of a socket address: the family (u16) first, then the
// family's own layout (sockaddr_in, sockaddr_in6, sockaddr_un).
constexpr uint32_t KERNEL_SOCKADDR_SIZE = 128;
// No packed tuple is longer: 18 bytes and a unix path of at most 107.
constexpr uint32_t MAX_SOCKTUPLE_SIZE = 125;

constexpr uint16_t SOCK_FAMILY_UNIX = 1;
constexpr uint16_t SOCK_FAMILY_IPV4 = 2;
constexpr uint16_t SOCK_FAMILY_IPV6 = 10;

constexpr int SOCK_EFAULT = -14;
constexpr int SOCK_EINVAL = -22;
constexpr int SOCK_ENOTCONN = -107;

// Copies the `ulen`-byte socket address at user address `uaddr` into
// `kaddr` (KERNEL_SOCKADDR_SIZE bytes), page-fault-safe. 0 on success and
// when `ulen` is 0 (nothing copied); SOCK_EINVAL when `ulen` exceeds
// KERNEL_SOCKADDR_SIZE; SOCK_EFAULT when the range is not user memory or
// not every byte could be read. The bytes of `kaddr` past `ulen` are
// zeroed, so nothing the task did not supply is ever packed.
int addr_to_kernel(uint64_t uaddr, uint32_t ulen, uint8_t *kaddr);

// Packs the socket address `kaddr` (a kernel copy of `ulen` bytes) into
// `target`; returns the packed length, 0 for a family that is not packed.
// A unix path is bounded by the copied bytes. `target_size` is not
// consulted: every packed address fits in 110 bytes.
uint16_t pack_addr(const uint8_t *kaddr, uint32_t ulen, uint8_t *target, uint32_t target_size);

// Packs the connection tuple of descriptor `fd` of the current task into
// `target`; returns its length, 0 when `fd` is not a socket, has no
// protocol-level socket or is of another family. `kaddr`/`ulen`: a kernel
// copy of the address the call named, or null. `prefer_user_addr`: the
// remote end of an IPv4/IPv6 socket may be taken from `kaddr` (always for
// outbound data, only when the socket has no remote port for inbound).
// `incoming`: the data flows from the remote end to this socket, so the
// remote end is the source. `target_size` is not consulted: every tuple
// fits in MAX_SOCKTUPLE_SIZE bytes.
uint16_t fd_to_socktuple(int fd, const uint8_t *kaddr, uint32_t ulen, bool prefer_user_addr, bool incoming,
			 uint8_t *target, uint32_t target_size);

// Writes the local (`peer` 0) or remote (`peer` non-zero) address of the
// kernel socket `sock` as a kernel socket address into `out`
// (KERNEL_SOCKADDR_SIZE bytes, zero-filled past the address). 0, or
// SOCK_ENOTCONN for a family other than IPv4, IPv6 and unix.
int sock_getname(kp_sock *sock, uint8_t *out, int peer);

} // namespace ovrel
