#include "fillers/support/arg_decoders.h"

#include "core/util.h"
#include "schema/encoder.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {
namespace {

constexpr uint32_t SCRATCH_SIZE = PAGE_SIZE;
constexpr uint64_t NSEC_PER_SEC = 1000000000ull;
constexpr uint64_t NSEC_PER_USEC = 1000ull;

// User layouts (x86-64 and i386 ABI).
constexpr uint32_t IOVEC_SIZE = 16;        // base u64, length u64
constexpr uint32_t COMPAT_IOVEC_SIZE = 8;  // base u32, length u32
constexpr uint32_t POLLFD_SIZE = 8;        // fd s32, events s16, revents u16
constexpr uint32_t POLLFD_REVENTS = 6;
constexpr uint32_t FDLIST_ENTRY_SIZE = 10; // fd i64, flags u16
constexpr uint32_t TIMESPEC_SIZE = 16;     // seconds s64, nanoseconds s64
constexpr uint32_t COMPAT_TIMESPEC_SIZE = 8;
constexpr uint32_t TIMEVAL_SIZE = 16;      // seconds s64, microseconds s64, for both ABIs

static_assert(IOV_MAX_NATIVE * IOVEC_SIZE <= SCRATCH_SIZE - 1 && (IOV_MAX_NATIVE + 1) * IOVEC_SIZE > SCRATCH_SIZE - 1);
static_assert(IOV_MAX_COMPAT * COMPAT_IOVEC_SIZE <= SCRATCH_SIZE - 1 &&
	      (IOV_MAX_COMPAT + 1) * COMPAT_IOVEC_SIZE > SCRATCH_SIZE - 1);
static_assert(POLL_MAX_FDS * (POLLFD_SIZE + FDLIST_ENTRY_SIZE) + 2 <= SCRATCH_SIZE &&
	      (POLL_MAX_FDS + 1) * (POLLFD_SIZE + FDLIST_ENTRY_SIZE) + 2 > SCRATCH_SIZE);

inline uint64_t kaddr(const void *p) { return uint64_t(uintptr_t(p)); }
inline uint64_t compat_addr(uint64_t a) { return a & 0xffffffffull; }

// One I/O vector, whichever layout it was read in.
struct io_vector {
	uint64_t base;
	uint64_t len;
};

struct iov_layout {
	uint32_t size;
	uint64_t max_count;
	io_vector (*read)(const uint8_t *entry);
};

io_vector read_native(const uint8_t *e) { return {load_unaligned<uint64_t>(e), load_unaligned<uint64_t>(e + 8)}; }
io_vector read_compat(const uint8_t *e) { return {load_unaligned<uint32_t>(e), load_unaligned<uint32_t>(e + 4)}; }

constexpr iov_layout native_iov = {IOVEC_SIZE, IOV_MAX_NATIVE, read_native};
constexpr iov_layout compat_iov = {COMPAT_IOVEC_SIZE, IOV_MAX_COMPAT, read_compat};

// Both vector decoders: the layout only changes the entry size and the
// count limit.
int parse_iov(filler_args *args, const iov_layout &layout, uint64_t iov, uint64_t iovcnt, int64_t limit,
	      uint32_t flags)
{
	// Also rejects counts that a 32-bit number cannot hold (the kernel's
	// own limit is far below): the array must fit with one byte left.
	if (iovcnt > layout.max_count)
		return FILLER_BUFFER_FULL;
	const uint32_t array_size = uint32_t(iovcnt) * layout.size;
	uint8_t *vectors = args->str_storage;
	// The array is read once: a task rewriting it meanwhile cannot make
	// this walk more vectors than were counted.
	if (ppm_copy_from_user(vectors, iov, array_size) != 0)
		return FILLER_BAD_USER_MEMORY;

	if (flags & IOV_PUSH_SIZE) {
		uint64_t size = 0;
		for (uint32_t i = 0; i < iovcnt; i++)
			size += layout.read(vectors + i * layout.size).len;
		if (!(flags & IOV_IS_WRITE))
			size = min_of(size, uint64_t(limit)); // a negative limit leaves size as it is
		int res = val_to_ring(args, size, 0, false, 0);
		if (res != FILLER_OK)
			return res;
	}

	if (!(flags & IOV_PUSH_DATA))
		return FILLER_OK;
	if (limit <= 0 || iovcnt == 0)
		return val_to_ring(args, 0, 0, false, 0);

	args->fd = int32_t(args->args[0]);
	uint8_t *data = vectors + array_size;
	const uint64_t room = SCRATCH_SIZE - array_size - 1;
	const bool is_write = flags & IOV_IS_WRITE;
	uint64_t copied = 0;
	for (uint32_t i = 0; i < iovcnt; i++) {
		io_vector v = layout.read(vectors + i * layout.size);
		uint64_t chunk = min_of(v.len, room - copied);
		if (!is_write) {
			if (uint64_t(limit) <= copied)
				break;
			chunk = min_of(chunk, uint64_t(limit) - copied);
		}
		if (ppm_copy_from_user(data + copied, v.base, chunk) != 0)
			return FILLER_BAD_USER_MEMORY;
		copied += chunk;
		if (chunk != v.len)
			break;
	}

	args->apply_snaplen = true;
	return val_to_ring(args, kaddr(data), uint32_t(copied), false, 0);
}

// Reads a 32- or 64-bit integer option value; 0 when it cannot be read.
template <typename T> uint64_t read_user_value(uint64_t uaddr)
{
	T v = 0;
	if (ppm_copy_from_user(&v, uaddr, sizeof(T)) != 0)
		return 0;
	return uint64_t(v);
}

// Socket-level options read as a plain 32-bit integer.
bool is_u32_option(int32_t optname)
{
	switch (optname) {
	case 1 ... 3:
	case 5 ... 12:
	case 14 ... 16:
	case 18:
	case 19:
	case 22 ... 25:
	case 27:
	case 30 ... 34:
	case 36:
	case 38 ... 49:
		return true;
	default:
		return false;
	}
}

constexpr int32_t SO_ERROR = 4;
constexpr int32_t SO_RCVTIMEO_OLD = 20;
constexpr int32_t SO_SNDTIMEO_OLD = 21;
constexpr int32_t SO_COOKIE = 57;
constexpr int32_t SO_RCVTIMEO_NEW = 66;
constexpr int32_t SO_SNDTIMEO_NEW = 67;

} // namespace

int parse_readv_writev_bufs(filler_args *args, uint64_t iov, uint64_t iovcnt, int64_t limit, uint32_t flags)
{
	return parse_iov(args, native_iov, iov, iovcnt, limit, flags);
}

int compat_parse_readv_writev_bufs(filler_args *args, uint64_t iov, uint64_t iovcnt, int64_t limit,
				   uint32_t flags)
{
	return parse_iov(args, compat_iov, iov, iovcnt, limit, flags);
}

int poll_parse_fds(filler_args *args)
{
	const uint64_t nfds = args->args[1];
	if (nfds > POLL_MAX_FDS)
		return FILLER_BUFFER_FULL;
	const uint64_t fds = args->compat ? compat_addr(args->args[0]) : args->args[0];
	uint8_t *scratch = args->str_storage;
	const uint32_t array_size = uint32_t(nfds) * POLLFD_SIZE;

	if (ppm_copy_from_user(scratch, fds, array_size) != 0) {
		store_unaligned<uint16_t>(scratch, 0);
		return val_to_ring(args, kaddr(scratch), 2, false, 0);
	}

	uint8_t *list = scratch + array_size;
	store_unaligned<uint16_t>(list, uint16_t(nfds));
	uint8_t *entry = list + 2;
	for (uint32_t i = 0; i < nfds; i++, entry += FDLIST_ENTRY_SIZE) {
		const uint8_t *pfd = scratch + i * POLLFD_SIZE;
		store_unaligned<int64_t>(entry, load_unaligned<int32_t>(pfd));
		store_unaligned<uint16_t>(entry + 8, poll_flags_from_kernel(load_unaligned<uint16_t>(pfd + POLLFD_REVENTS)));
	}
	return val_to_ring(args, kaddr(list), 2 + uint32_t(nfds) * FDLIST_ENTRY_SIZE, false, 0);
}

int timespec_parse(filler_args *args, uint64_t uaddr)
{
	// Unsigned arithmetic: a hostile time value wraps instead of
	// overflowing.
	uint64_t value = 0;
	if (uaddr != 0) {
		if (args->compat) {
			int32_t ts[2];
			if (ppm_copy_from_user(ts, compat_addr(uaddr), COMPAT_TIMESPEC_SIZE) == 0)
				value = uint64_t(int64_t(ts[0])) * NSEC_PER_SEC + uint64_t(int64_t(ts[1]));
		} else {
			int64_t ts[2];
			if (ppm_copy_from_user(ts, uaddr, TIMESPEC_SIZE) == 0)
				value = uint64_t(ts[0]) * NSEC_PER_SEC + uint64_t(ts[1]);
		}
	}
	return val_to_ring(args, value, 0, false, 0);
}

int parse_sockopt(filler_args *args, uint64_t level, uint64_t optname, uint64_t optval, uint32_t optlen)
{
	const int32_t name = int32_t(optname);
	if (uint32_t(level) == KERNEL_SOL_SOCKET) {
		if (name == SO_ERROR) {
			// The option holds a positive errno; the wire wants it negated.
			uint64_t v = read_user_value<uint32_t>(optval);
			return val_to_ring(args, uint64_t(-int64_t(int32_t(v))), 0, false, SOCKOPT_DYN_ERRNO);
		}
		if (is_u32_option(name))
			return val_to_ring(args, read_user_value<uint32_t>(optval), 0, false, SOCKOPT_DYN_UINT32);
		if (name == SO_COOKIE)
			return val_to_ring(args, read_user_value<uint64_t>(optval), 0, false, SOCKOPT_DYN_UINT64);
		if (name == SO_RCVTIMEO_OLD || name == SO_SNDTIMEO_OLD || name == SO_RCVTIMEO_NEW ||
		    name == SO_SNDTIMEO_NEW) {
			int64_t tv[2];
			uint64_t ns = 0;
			if (ppm_copy_from_user(tv, optval, TIMEVAL_SIZE) == 0)
				ns = uint64_t(tv[0]) * NSEC_PER_SEC + uint64_t(tv[1]) * NSEC_PER_USEC;
			return val_to_ring(args, ns, 0, false, SOCKOPT_DYN_RELTIME);
		}
	}
	return val_to_ring(args, optval, optlen, true, SOCKOPT_DYN_BYTES);
}

} // namespace ovrel
