// Helpers shared by the socket fillers: the call's result and descriptor
// argument, and the parameters built from socket addresses in the ring's
// scratch page.
#pragma once

#include <stdint.h>

#include "core/recording.h"
#include "core/util.h"
#include "fillers/support/sockets.h"
#include "schema/encoder.h"

// Writes parameters in order: the first non-zero result ends the filler.
#define PUT_OR_RETURN(expr)                \
	do {                               \
		int put_res_ = (expr);     \
		if (put_res_ != FILLER_OK) \
			return put_res_;   \
	} while (0)

namespace ovrel::net {

inline int64_t retval(const filler_args *a) { return kp_regs_return_value(a->regs); }

// A descriptor argument: a signed 32-bit number, widened.
inline int32_t fd_arg(const filler_args *a, int i = 0) { return int32_t(a->args[i]); }
inline uint64_t widen(int32_t v) { return uint64_t(int64_t(v)); }

inline int put_prepared(filler_args *a, const uint8_t *bytes, uint32_t len)
{
	return val_to_ring(a, uint64_t(uintptr_t(bytes)), len, false, 0);
}

// A 32-bit task passes 32-bit pointers; the argument's low half is the
// address.
inline uint64_t user_ptr(const filler_args *a, uint64_t p) { return a->compat ? p & 0xffffffffull : p; }

// A socket address the call names by pointer and length, once copied and
// accepted into kernel memory; `valid` is false when either is 0 or the
// address was refused.
struct call_addr {
	uint8_t kaddr[KERNEL_SOCKADDR_SIZE];
	uint32_t len;
	bool valid;

	const uint8_t *get() const { return valid ? kaddr : nullptr; }
};

inline void fetch_call_addr(call_addr *ca, uint64_t uaddr, uint32_t ulen)
{
	ca->len = ulen;
	ca->valid = uaddr != 0 && ulen != 0 && addr_to_kernel(uaddr, ulen, ca->kaddr) == 0;
}

// The packed address of `ca`, or a zero-length parameter without one.
inline int put_addr(filler_args *a, const call_addr &ca)
{
	if (!ca.valid)
		return push_empty_param(a);
	uint16_t n = pack_addr(ca.kaddr, ca.len, a->str_storage, PAGE_SIZE);
	return put_prepared(a, a->str_storage, n);
}

// The tuple of descriptor `fd`, with the call's address when `ca` holds
// one (which is then preferred for the remote end), without otherwise.
inline int put_tuple(filler_args *a, int32_t fd, const call_addr *ca, bool incoming)
{
	const bool with_addr = ca && ca->valid;
	uint16_t n = fd_to_socktuple(fd, with_addr ? ca->kaddr : nullptr, with_addr ? ca->len : 0, with_addr, incoming,
				     a->str_storage, PAGE_SIZE);
	return put_prepared(a, a->str_storage, n);
}

} // namespace ovrel::net
