/*
 * Sets the module's parameters and loads it, then reads its per-CPU rings from mapped memory as a
 * user-space reader would. A CPU must be opened before it is mapped and mapped before it is
 * consumed, and its ring stays in one map entry until closed. The fixture resets the simulated
 * machine before loading, and puts the module's globals back after unloading because they outlive
 * a test.
 */
#include "support/capture_fixture.h"

#include <sys/mman.h>

#include "core/consumer.h"
#include "core/recording.h"

namespace ovrel::test {

int load_module(const module_params &p)
{
	verbose = p.verbose;
	max_consumers = p.max_consumers;
	// Set first, so that an empty text leaves the default and not the size used by an earlier
	// load.
	g_buffer_bytes_dim = DEFAULT_BUFFER_BYTES_DIM;
	if (!p.buffer_bytes_dim.empty()) {
		kp_param kp{&g_buffer_bytes_dim};
		if (int rc = set_g_buffer_bytes_dim(p.buffer_bytes_dim.c_str(), &kp))
			return rc;
	}
	return init_module();
}

void unload_module()
{
	EXPECT_EQ(sim::module_references(), 0u) << "the loader does not unload a module with open files";
	cleanup_module();
}

int sim_reader::open(unsigned int cpu)
{
	kp_devfile *f = nullptr;
	int rc = sim::open_device("/dev/ovrel" + std::to_string(cpu), &f);
	// Recorded only on success: a failed open leaves no entry for map_all or close to find.
	if (rc == 0)
		rings_[cpu].file = f;
	return rc;
}

int sim_reader::open_all()
{
	for (unsigned int cpu = 0; cpu < kp_nr_cpu_ids(); cpu++)
		if (int rc = open(cpu))
			return rc;
	return 0;
}

int sim_reader::map(unsigned int cpu)
{
	ring &r = rings_.at(cpu);
	void *info = nullptr, *data = nullptr;
	if (int rc = sim::mmap_device(r.file, PAGE_SIZE, PROT_READ | PROT_WRITE, 0, &info))
		return rc;
	if (int rc = sim::mmap_device(r.file, 2 * dim_, PROT_READ, 0, &data)) {
		// Undoes the first mapping by hand, since r is filled in only once both mappings exist and
		// unmap would not see it.
		sim::munmap_device(info, PAGE_SIZE);
		return rc;
	}
	r.info = static_cast<ring_info *>(info);
	r.data = static_cast<const uint8_t *>(data);
	return 0;
}

int sim_reader::map_all()
{
	for (auto &[cpu, r] : rings_)
		if (int rc = map(cpu))
			return rc;
	return 0;
}

void sim_reader::unmap(ring &r)
{
	// Null fields are skipped, so a ring that was opened but never mapped can be closed too.
	if (r.info)
		sim::munmap_device(r.info, PAGE_SIZE);
	if (r.data)
		sim::munmap_device(const_cast<uint8_t *>(r.data), 2 * dim_);
	r.info = nullptr;
	r.data = nullptr;
}

int sim_reader::close(unsigned int cpu)
{
	auto it = rings_.find(cpu);
	if (it == rings_.end())
		return -KP_EBADF;
	// Mappings hold the file: unmap first so that the close releases it.
	unmap(it->second);
	int rc = sim::close_device(it->second.file);
	rings_.erase(it);
	return rc;
}

void sim_reader::close_all()
{
	// close erases the entry even when closing the device fails, so the loop ends.
	while (!rings_.empty())
		close(rings_.begin()->first);
}

long sim_reader::ioctl(unsigned int cmd, unsigned long arg, unsigned int cpu)
{
	return sim::ioctl_device(file(cpu), cmd, arg);
}

std::vector<record_view> sim_reader::consume(unsigned int cpu)
{
	ring &r = rings_.at(cpu);
	std::vector<record_view> out;
	// Acquire: the record bytes before head are complete (pairs with the
	// kernel's release store of head).
	uint32_t head = __atomic_load_n(&r.info->head, __ATOMIC_ACQUIRE);
	uint32_t pos = r.info->tail;
	while (pos != head) {
		// The second copy of the area makes every record contiguous.
		const uint8_t *rec = r.data + pos;
		record_view v;
		std::memcpy(&v.hdr, rec, sizeof(v.hdr));
		// The lower bound also keeps the loop moving, as an accepted record is at least a header
		// long. On a bad record the loop stops and tail is left at its start.
		if (v.hdr.length < EVENT_HEADER_SIZE + 2 * v.hdr.nparams || v.hdr.length > dim_) {
			ADD_FAILURE() << "bad record length " << v.hdr.length << " at " << pos;
			break;
		}
		// Values start after the header and one 2-byte length slot per parameter. With two
		// parameters of 4 and 2 bytes they start at header + 4 and off ends at header + 10, which
		// must be the record's length.
		uint32_t off = EVENT_HEADER_SIZE + 2 * v.hdr.nparams;
		for (uint32_t p = 0; p < v.hdr.nparams; p++) {
			uint16_t len;
			std::memcpy(&len, rec + EVENT_HEADER_SIZE + 2 * p, 2);
			v.params.emplace_back(rec + off, rec + off + len);
			off += len;
		}
		EXPECT_EQ(off, v.hdr.length) << "length slots do not add up";
		// Wraps into the first copy: with a dim_ of 16384, a 100-byte record at 16300 gives 16400,
		// so the next one is at 16.
		pos = uint32_t((pos + v.hdr.length) % dim_);
		out.push_back(std::move(v));
	}
	// Release: done with the bytes before the new tail (pairs with the
	// kernel's acquire load of tail).
	__atomic_store_n(&r.info->tail, pos, __ATOMIC_RELEASE);
	return out;
}

void capture_test::SetUp()
{
	sim::reset(ncpus());
	sim::reset_devices();
	reader_task = sim::make_task(100);
	sim::set_current(reader_task);
	sim::set_cpu(0);
	ASSERT_EQ(load_module(params()), 0);
	// Reached only when the load succeeded. After a failed ASSERT, TearDown still runs and must
	// not unload.
	loaded = true;
	sim::clear_log();
}

void capture_test::TearDown()
{
	g_filler_table = g_ppm_events;
	if (loaded)
		unload_module();
	verbose = false;
	max_consumers = 5;
	g_buffer_bytes_dim = DEFAULT_BUFFER_BYTES_DIM;
	EXPECT_TRUE(sim::device_nodes().empty());
	EXPECT_TRUE(sim::chrdev_regions().empty());
	EXPECT_TRUE(sim::cdev_numbers().empty());
	EXPECT_EQ(sim::live_allocations(sim::alloc_kind::any), 0u) << "kernel memory leaked";
	EXPECT_EQ(sim::printk_calls_under_scheduler_lock(), 0u) << "printk from a context switch's recording";
}

} // namespace ovrel::test
