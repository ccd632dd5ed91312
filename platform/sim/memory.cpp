// Kernel allocations, per-CPU storage and user memory of the simulated kernel.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/sim/state.h"

namespace ovrel::sim {
namespace detail {

bool allocation_fails(alloc_kind kind)
{
	auto &m = state();
	std::lock_guard<std::mutex> g(m.lock);
	bool fail = false;
	for (alloc_kind k : {kind, alloc_kind::any}) {
		unsigned int &c = m.fail_countdown[int(k)];
		if (c > 0 && --c == 0)
			fail = true;
	}
	return fail;
}

void count_alloc(alloc_kind kind, int delta)
{
	auto &m = state();
	std::lock_guard<std::mutex> g(m.lock);
	m.live[int(kind)] += delta;
}

} // namespace detail

using namespace detail;

void fail_allocation(alloc_kind kind, unsigned int nth)
{
	auto &m = state();
	std::lock_guard<std::mutex> g(m.lock);
	m.fail_countdown[int(kind)] = nth;
}

size_t live_allocations(alloc_kind kind)
{
	auto &m = state();
	std::lock_guard<std::mutex> g(m.lock);
	if (kind != alloc_kind::any)
		return m.live[int(kind)];
	size_t n = 0;
	for (int k = 1; k < 5; k++)
		n += m.live[k];
	return n;
}

int vmalloc_fd(const void *p, size_t *size)
{
	auto &m = state();
	std::lock_guard<std::mutex> g(m.lock);
	auto it = m.vmalloc_blocks.find(p);
	if (it == m.vmalloc_blocks.end())
		return -1;
	if (size)
		*size = it->second.size;
	return it->second.fd;
}

// ---- user memory ----

void user_memory::map(uint64_t addr, uint64_t len)
{
	if (len == 0)
		return;
	for (uint64_t p = addr / page_size; p <= (addr + len - 1) / page_size; p++)
		pages_.try_emplace(p, std::vector<uint8_t>(page_size, 0));
}

void user_memory::unmap(uint64_t addr, uint64_t len)
{
	if (len == 0)
		return;
	for (uint64_t p = addr / page_size; p <= (addr + len - 1) / page_size; p++)
		pages_.erase(p);
}

void user_memory::write(uint64_t addr, const void *src, uint64_t len)
{
	map(addr, len);
	const uint8_t *s = static_cast<const uint8_t *>(src);
	while (len > 0) {
		uint64_t off = addr % page_size;
		uint64_t n = std::min(len, page_size - off);
		std::memcpy(pages_[addr / page_size].data() + off, s, n);
		addr += n;
		s += n;
		len -= n;
	}
}

uint64_t user_memory::read(void *dst, uint64_t addr, uint64_t len) const
{
	uint8_t *d = static_cast<uint8_t *>(dst);
	while (len > 0) {
		auto it = pages_.find(addr / page_size);
		if (it == pages_.end())
			return len;
		uint64_t off = addr % page_size;
		uint64_t n = std::min(len, page_size - off);
		std::memcpy(d, it->second.data() + off, n);
		addr += n;
		d += n;
		len -= n;
	}
	return 0;
}

// As the kernel's string copy does: a word of 8 bytes per step, tested for
// a zero byte with the carry trick, and single bytes where a word would run
// past the readable part of a page (the kernel falls back to bytes when a
// word read faults). A word that holds the NUL is stored with the bytes after
// the NUL cleared, never past n. The result is the one a byte-by-byte copy
// gives: the NUL's position, n, or -1 at the first byte that cannot be read.
long user_memory::read_string(char *dst, uint64_t addr, uint64_t n, uint64_t limit) const
{
	constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
	if (n == 0)
		return 0;
	if (addr >= limit)
		return -1;
	// Bytes that may be read: n, or fewer when the limit comes first.
	uint64_t max = std::min(n, limit - addr);
	uint64_t done = 0;
	while (done < max) {
		uint64_t at = addr + done;
		auto it = pages_.find(at / page_size);
		if (it == pages_.end())
			return -1;
		uint64_t off = at % page_size;
		uint64_t step = std::min(max - done, page_size - off);
		const uint8_t *src = it->second.data() + off;
		const uint8_t *words_end = src + (step & ~uint64_t(7));
		char *out = dst + done;
		for (const uint8_t *p = src; p != words_end; p += 8, out += 8) {
			uint64_t word;
			std::memcpy(&word, p, 8);
			uint64_t zero = (word - ones) & ~word & highs;
			if (zero) {
				// The lowest flagged byte is the first zero byte; the
				// flag's bit and every bit below it are the bytes kept.
				word &= zero ^ (zero - 1);
				std::memcpy(out, &word, 8);
				return long(done + uint64_t(p - src)) + __builtin_ctzll(zero) / 8;
			}
			std::memcpy(out, &word, 8);
		}
		for (const uint8_t *p = words_end; p != src + step; p++, out++) {
			*out = char(*p);
			if (*p == 0)
				return long(done + uint64_t(p - src));
		}
		done += step;
	}
	// No NUL: all n bytes read, or the limit met before them.
	return max == n ? long(n) : -1;
}

bool user_memory::mapped(uint64_t addr) const { return pages_.count(addr / page_size) != 0; }

} // namespace ovrel::sim

using namespace ovrel::sim;
using namespace ovrel::sim::detail;

extern "C" {

void *kp_kzalloc(size_t size)
{
	if (allocation_fails(alloc_kind::kmalloc))
		return nullptr;
	void *p = calloc(1, size ? size : 1);
	if (p)
		count_alloc(alloc_kind::kmalloc, 1);
	return p;
}

void kp_kfree(void *p)
{
	if (!p)
		return;
	free(p);
	count_alloc(alloc_kind::kmalloc, -1);
}

void *kp_get_zeroed_page(void)
{
	if (allocation_fails(alloc_kind::page))
		return nullptr;
	void *p = aligned_alloc(4096, 4096);
	if (!p)
		return nullptr;
	memset(p, 0, 4096);
	count_alloc(alloc_kind::page, 1);
	return p;
}

void kp_free_page(void *page)
{
	if (!page)
		return;
	free(page);
	count_alloc(alloc_kind::page, -1);
}

// Virtually contiguous memory lives in a memfd, so that a simulated
// reader can map the very same pages (twice, back to back) as the real
// device lets it.
void *kp_vmalloc(size_t size)
{
	if (allocation_fails(alloc_kind::vmalloc) || size == 0)
		return nullptr;
	size_t len = (size + 4095) & ~size_t(4095);
	int fd = memfd_create("ovrel-vmalloc", MFD_CLOEXEC);
	if (fd < 0)
		return nullptr;
	if (ftruncate(fd, off_t(len)) != 0) {
		close(fd);
		return nullptr;
	}
	void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (p == MAP_FAILED) {
		close(fd);
		return nullptr;
	}
	auto &m = state();
	{
		std::lock_guard<std::mutex> g(m.lock);
		m.vmalloc_blocks[p] = {fd, len};
	}
	count_alloc(alloc_kind::vmalloc, 1);
	return p;
}

void kp_vfree(void *p)
{
	if (!p)
		return;
	auto &m = state();
	vmalloc_block b;
	{
		std::lock_guard<std::mutex> g(m.lock);
		auto it = m.vmalloc_blocks.find(p);
		if (it == m.vmalloc_blocks.end())
			abort(); // freeing what was never allocated: a core bug
		b = it->second;
		m.vmalloc_blocks.erase(it);
	}
	munmap(p, b.size);
	close(b.fd);
	count_alloc(alloc_kind::vmalloc, -1);
}

// A per-CPU block is one host allocation: a 64-byte header holding the
// stride, then one slot per possible CPU, each a whole number of cache
// lines.
struct kp_percpu *kp_alloc_percpu(size_t size, size_t align)
{
	if (allocation_fails(alloc_kind::percpu))
		return nullptr;
	// Every CPU's slot starts on a cache line of its own, as the kernel's
	// per-CPU areas do: CPUs writing their own slots never share a line.
	if (align < 64)
		align = 64;
	size_t stride = (size + align - 1) / align * align;
	unsigned int n = kp_nr_cpu_ids();
	size_t total = (64 + stride * n + 63) & ~size_t(63);
	char *base = static_cast<char *>(aligned_alloc(64, total));
	if (!base)
		return nullptr;
	memset(base, 0, total);
	memcpy(base, &stride, sizeof(stride));
	count_alloc(alloc_kind::percpu, 1);
	return reinterpret_cast<struct kp_percpu *>(base + 64);
}

void kp_free_percpu(struct kp_percpu *p)
{
	if (!p)
		return;
	free(reinterpret_cast<char *>(p) - 64);
	count_alloc(alloc_kind::percpu, -1);
}

void *kp_per_cpu_ptr(struct kp_percpu *p, unsigned int cpu)
{
	size_t stride;
	memcpy(&stride, reinterpret_cast<char *>(p) - 64, sizeof(stride));
	return reinterpret_cast<char *>(p) + stride * cpu;
}

unsigned long kp_copy_from_user(void *dst, uint64_t user_src, unsigned long n)
{
	kp_task *t = kp_current();
	if (!t || !t->mm) {
		memset(dst, 0, n);
		return n;
	}
	uint64_t left = t->mm->read(dst, user_src, n);
	// The kernel zero-fills the part it could not copy.
	if (left)
		memset(static_cast<uint8_t *>(dst) + (n - left), 0, left);
	return left;
}

// The kernel's string copy checks against the largest user address of
// any task, not the current task's limit.
long kp_strncpy_from_user(char *dst, uint64_t user_src, long n)
{
	kp_task *t = kp_current();
	if (n <= 0)
		return 0;
	if (!t || !t->mm)
		return -1;
	return t->mm->read_string(dst, user_src, uint64_t(n), user_range_end_64);
}

} // extern "C"
