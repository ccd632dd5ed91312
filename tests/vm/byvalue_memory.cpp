// By-value checks of the memory calls on the real kernel: mmap, munmap,
// brk, mprotect, mlock, mlock2, munlock, mlockall and munlockall. The
// memory figures that mmap, munmap and brk report for the task after the
// call are compared with what /proc/self/status says right after it.
#include <fcntl.h>
#include <sys/mman.h>

#include "tests/vm/byvalue.h"

namespace {

// Passes each argument with its own type, which lets the mmap check below hand over a descriptor
// wider than 32 bits. Failures come back as -errno.
template <typename... A> long sc(long nr, A... a)
{
	long r = syscall(nr, a...);
	return r < 0 ? -errno : r;
}

struct figures {
	// -1 marks a figure that could not be read, either because the file failed to open or because
	// its line was not found.
	long size = -1, rss = -1, swap = -1; // KiB
};

// VmSize, VmRSS and VmSwap of /proc/self/status, read with plain system
// calls into a stack buffer so that reading them maps nothing new.
figures status_now()
{
	char buf[4096];
	figures f;
	int fd = open("/proc/self/status", O_RDONLY);
	if (fd < 0)
		return f;
	// One byte is held back for the terminator that the strstr() searches below need.
	ssize_t n = read(fd, buf, sizeof buf - 1);
	close(fd);
	if (n <= 0)
		return f;
	buf[n] = 0;
	auto field = [&](const char *name) {
		const char *p = strstr(buf, name);
		return p ? strtol(p + strlen(name), nullptr, 10) : -1;
	};
	f.size = field("VmSize:");
	f.rss = field("VmRSS:");
	f.swap = field("VmSwap:");
	return f;
}

// The event's figures against the status read right after the call.
void footprint(const bv::event &e, const figures &st)
{
	bv::num(e, "vm_size", st.size);
	bv::num(e, "vm_rss", st.rss);
	bv::num(e, "vm_swap", st.swap);
}

void mappings()
{
	const size_t len = 16 * 4096;
	status_now(); // the reading code's own pages, touched once

	bv::context("mmap anonymous");
	bv::mark();
	// MAP_POPULATE brings in all 16 pages during the call, so the resident size already includes
	// them when it is reported and does not grow later by first use.
	long r = sc(SYS_mmap, nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
	// Read straight after the call and before take() and the checks, whose own memory use could
	// shift the figures.
	figures st = status_now();
	bv::call c = bv::take("mmap");
	bv::num(c.exit, "res", r);
	footprint(c.exit, st);
	bv::num(c.exit, "addr", 0);
	bv::num(c.exit, "length", int64_t(len));
	bv::flags(c.exit, "prot", "PROT_READ|PROT_WRITE");
	bv::flags(c.exit, "flags", "MAP_PRIVATE|MAP_ANONYMOUS|MAP_POPULATE");
	bv::num(c.exit, "fd", -1);
	bv::num(c.exit, "offset", 0);
	void *anon = reinterpret_cast<void *>(r);

	bv::context("mmap of a file");
	int fd = open("/tmp/bv-memory", O_RDWR | O_CREAT | O_TRUNC, 0600);
	ftruncate(fd, 8192);
	bv::mark();
	// The offset skips the file's first page, so only the first of the two mapped pages has file
	// data behind it. The mapping is legal and is not touched here.
	r = sc(SYS_mmap, nullptr, 8192, PROT_READ, MAP_SHARED, fd, 4096);
	st = status_now();
	c = bv::take("mmap");
	bv::num(c.exit, "res", r);
	footprint(c.exit, st);
	bv::flags(c.exit, "prot", "PROT_READ");
	bv::flags(c.exit, "flags", "MAP_SHARED");
	bv::num(c.exit, "fd", fd);
	bv::num(c.exit, "offset", 4096);
	void *file_map = reinterpret_cast<void *>(r);

	bv::context("mmap with garbage above the descriptor");
	bv::mark();
	// With descriptor 5 the argument is 0x100000005. The kernel uses the low 32 bits, and the
	// event must report 5 as well.
	r = sc(SYS_mmap, nullptr, 4096, PROT_READ, MAP_PRIVATE, (1ul << 32) | unsigned(fd), 0);
	c = bv::take("mmap");
	bv::expect(r > 0, "the call reads the descriptor's low 32 bits", "got %ld", r);
	bv::num(c.exit, "fd", fd);
	if (r > 0)
		munmap(reinterpret_cast<void *>(r), 4096);

	bv::context("mmap failing");
	bv::mark();
	r = sc(SYS_mmap, nullptr, 4096, PROT_READ, MAP_SHARED, 999, 0);
	st = status_now();
	c = bv::take("mmap");
	bv::num(c.exit, "res", -EBADF);
	// EBADF is 9, and -9 as a 64-bit pattern ends in f7. The result is shown as an address-sized
	// value with the error name.
	bv::shown(c.exit, "res", "0xfffffffffffffff7(EBADF)");
	footprint(c.exit, st);
	bv::num(c.exit, "fd", 999);

	bv::context("mprotect");
	bv::mark();
	r = sc(SYS_mprotect, anon, 4096, PROT_READ);
	c = bv::take("mprotect");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "addr", int64_t(uintptr_t(anon)));
	bv::num(c.exit, "length", 4096);
	bv::flags(c.exit, "prot", "PROT_READ");
	bv::mark();
	r = sc(SYS_mprotect, anon, 4096, PROT_NONE);
	c = bv::take("mprotect");
	bv::flags(c.exit, "prot", "PROT_NONE");

	// Starts at the second page because the first is now PROT_NONE: locking has to bring pages in,
	// and that fails on a page without access.
	char *locked = static_cast<char *>(anon) + 4096;
	bv::context("mlock");
	bv::mark();
	r = sc(SYS_mlock, locked, 8192);
	c = bv::take("mlock");
	// Compared with the actual result rather than 0, since locking can be refused by the task's
	// memory-lock limit.
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "addr", int64_t(uintptr_t(locked)));
	bv::num(c.exit, "len", 8192);

	bv::context("munlock");
	bv::mark();
	r = sc(SYS_munlock, locked, 8192);
	c = bv::take("munlock");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "addr", int64_t(uintptr_t(locked)));
	bv::num(c.exit, "len", 8192);

	bv::context("mlock2");
	bv::mark();
	// MLOCK_ONFAULT locks pages as they are touched instead of bringing them in at once.
	r = sc(SYS_mlock2, locked, 4096, MLOCK_ONFAULT);
	c = bv::take("mlock2");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "addr", int64_t(uintptr_t(locked)));
	bv::num(c.exit, "len", 4096);
	bv::flags(c.exit, "flags", "MLOCK_ONFAULT");
	munlock(locked, 4096);

	bv::context("mlockall");
	bv::mark();
	r = sc(SYS_mlockall, MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT);
	c = bv::take("mlockall");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "flags", "MCL_CURRENT|MCL_FUTURE|MCL_ONFAULT");
	bv::mark();
	// Without any flag there is nothing to lock, and the kernel answers EINVAL.
	r = sc(SYS_mlockall, 0);
	c = bv::take("mlockall");
	bv::num(c.exit, "res", -EINVAL);

	bv::context("munlockall");
	bv::mark();
	// Also ends MCL_FUTURE, which would otherwise lock the memory that later calls such as brk
	// add.
	r = sc(SYS_munlockall);
	c = bv::take("munlockall");
	bv::num(c.exit, "res", 0);

	bv::context("munmap");
	bv::mark();
	// One call removes the whole range, although mprotect gave its first page a different
	// protection.
	r = sc(SYS_munmap, anon, len);
	st = status_now();
	c = bv::take("munmap");
	bv::num(c.exit, "res", 0);
	footprint(c.exit, st);
	bv::num(c.exit, "addr", int64_t(uintptr_t(anon)));
	bv::num(c.exit, "length", int64_t(len));
	munmap(file_map, 8192);
	close(fd);

	bv::context("brk");
	bv::mark();
	// The raw call returns the current break when asked for an address it cannot set, so 0 serves
	// as a query.
	long cur = sc(SYS_brk, 0);
	st = status_now();
	c = bv::take("brk");
	bv::num(c.exit, "res", cur);
	bv::num(c.exit, "addr", 0);
	footprint(c.exit, st);
	bv::mark();
	// On failure brk returns the old break, not an error, so the result must equal the requested
	// address exactly.
	r = sc(SYS_brk, cur + 65536);
	st = status_now();
	c = bv::take("brk");
	bv::num(c.exit, "res", cur + 65536);
	bv::num(c.exit, "addr", cur + 65536);
	footprint(c.exit, st);
	// The raw calls bypass the C library's own record of the break, so it is put back where the
	// library expects it.
	sc(SYS_brk, cur);
}

} // namespace

int main()
{
	if (!bv::start({"mmap", "munmap", "brk", "mprotect", "mlock", "mlock2", "munlock", "mlockall", "munlockall"}))
		return bv::finish();
	mappings();
	return bv::finish();
}
