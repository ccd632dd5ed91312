#include "core/mmap.h"

#include "core/consumer.h"

namespace ovrel {
namespace {

int remap_failed(int err)
{
	kp_printk(KP_LOG_ERR, "ovrel: remap_pfn_range failed (1)\n");
	return err;
}

int invalid_flags(unsigned long flags)
{
	kp_printk(KP_LOG_ERR, "ovrel: invalid mmap flags 0x%lx\n", flags);
	return -KP_EIO;
}

int map_ring(capture_consumer *consumer, ring_buffer *ring, kp_vma *vma)
{
	const uint64_t start = kp_vma_start(vma);
	const long length = long(kp_vma_end(vma) - start);
	const unsigned long flags = kp_vma_flags(vma);

	if (length <= long(PAGE_SIZE)) {
		if (verbose)
			kp_printk(KP_LOG_INFO, "ovrel: mapping the ring info\n");
		// The header page is the kernel's own: a private mapping would be
		// a copy-on-write view in which the reader's tail never reaches
		// the kernel, or, mapped onto the page itself, a way to write it
		// through a descriptor opened read-only.
		if (!(flags & KP_VM_MAYSHARE))
			return invalid_flags(flags);
		kp_vma_forbid_exec(vma);
		int err = kp_remap_vmalloc_page(vma, start, ring->info);
		return err ? remap_failed(err) : 0;
	}

	const uint64_t dim = consumer->buffer_bytes_dim;
	if (uint64_t(length) != 2 * dim) {
		kp_printk(KP_LOG_ERR, "ovrel: Invalid mmap size %ld\n", length);
		return -KP_EIO;
	}
	if (verbose)
		kp_printk(KP_LOG_INFO, "ovrel: mapping the data buffer\n");
	if (flags & KP_VM_WRITE)
		return invalid_flags(flags);
	// Read-only for good: mprotect must not be able to make the reader's
	// view of the ring writable later.
	kp_vma_forbid_write(vma);
	kp_vma_forbid_exec(vma);
	for (uint64_t copy = 0; copy < 2; copy++) {
		for (uint64_t off = 0; off < dim; off += PAGE_SIZE) {
			int err = kp_remap_vmalloc_page(vma, start + copy * dim + off, ring->data + off);
			if (err)
				return remap_failed(err);
		}
	}
	return 0;
}

} // namespace
} // namespace ovrel

using namespace ovrel;

extern "C" int ppm_mmap(struct kp_devfile *filp, struct kp_vma *vma)
{
	kp_task *key = static_cast<kp_task *>(kp_devfile_private(filp));
	kp_mutex_lock(g_consumer_mutex);
	int result;
	capture_consumer *consumer = find_consumer(key);
	const unsigned long pgoff = kp_vma_pgoff(vma);
	const unsigned int ring_no = kp_devfile_minor(filp);
	if (!consumer) {
		kp_printk(KP_LOG_ERR, "ovrel: mmap: unknown consumer %p\n", key);
		result = -KP_EIO;
	} else if (pgoff != 0) {
		kp_printk(KP_LOG_ERR, "ovrel: invalid pgoff %lu, must be 0\n", pgoff);
		result = -KP_EIO;
	} else {
		if (verbose)
			kp_printk(KP_LOG_INFO, "ovrel: mmap for consumer %p, CPU %d, start=%lu len=%ld page_size=%lu\n",
				  key, (int)ring_no, (unsigned long)kp_vma_start(vma),
				  long(kp_vma_end(vma) - kp_vma_start(vma)), (unsigned long)PAGE_SIZE);
		ring_buffer *ring = nullptr;
		if (ring_no < kp_nr_cpu_ids() && kp_cpu_possible(ring_no))
			ring = consumer_ring(consumer, ring_no);
		// A ring that was never set up has nothing to map.
		if (!ring || !ring->allocated || !ring->info || !ring->data)
			result = -KP_ENODEV;
		else
			result = map_ring(consumer, ring, vma);
	}
	kp_mutex_unlock(g_consumer_mutex);
	return result;
}
