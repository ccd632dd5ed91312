/*
 * Maps the capture device as a reader would and checks which mappings are accepted, what they show
 * and what they can be turned into later. There are two kinds, told apart by the length asked for:
 * the page with the ring info, which the reader may write to move its tail, and a read-only view
 * of twice the ring's size that shows the data twice in a row. The fixture opens devices 0 and 1
 * as one consumer. Tests change memory on the kernel's side and read it through the mapping, or
 * the other way round.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "core/consumer.h"
#include "core/devices.h"
#include "platform/sim/devices.h"
#include "support/capture_fixture.h"

namespace ovrel::test {
namespace {

std::string ptr(const void *p) { return sim::format_pointer(p); }

// The flag word of a shared mapping of a file opened read-write.
constexpr unsigned long k_shared_flags = KP_VM_SHARED | 0x80 /* MAYSHARE */ | 0x10 /* MAYREAD */ |
					 KP_VM_MAYWRITE | 0x40 /* MAYEXEC */;

class MmapTest : public capture_test {
protected:
	void SetUp() override
	{
		capture_test::SetUp();
		// Device 0 keeps the consumer alive when a test closes device 1, so ring(1) can still be
		// looked at afterwards.
		ASSERT_EQ(reader.open(0), 0);
		ASSERT_EQ(reader.open(1), 0);
		sim::clear_log();
	}
	void TearDown() override
	{
		reader.close_all();
		capture_test::TearDown();
	}
	// The kernel's side of a ring. It goes through the consumer, so at least one device must still
	// be open.
	ring_buffer *ring(unsigned int cpu) { return consumer_ring(find_consumer(reader_task), cpu); }

	sim_reader reader;
};

// One mmap call that must fail. inject, when set, arms a failure in the simulated kernel just
// before the call; message is the single error line expected in the log.
struct mmap_failure {
	const char *name;
	size_t length;
	int prot;
	unsigned long pgoff;
	std::function<void()> inject;
	int result;
	std::string message;
};

TEST_F(MmapTest, Failures)
{
	// With a ring of 16384 bytes the only valid data length is 32768. One copy, three copies and
	// 32768 + 8192 with the spill zone are all refused. The ring is 4 pages, so the full view
	// takes 8 page mappings, and the sixth is the second page of the second copy.
	const uint64_t dim = 16384;
	const mmap_failure cases[] = {
		{"page offset 1", 4096, PROT_READ, 1, {}, -KP_EIO, "ovrel: invalid pgoff 1, must be 0\n"},
		{"data at page offset 2", 2 * dim, PROT_READ, 2, {}, -KP_EIO, "ovrel: invalid pgoff 2, must be 0\n"},
		{"one copy of the data", dim, PROT_READ, 0, {}, -KP_EIO, "ovrel: Invalid mmap size 16384\n"},
		{"two pages", 8192, PROT_READ, 0, {}, -KP_EIO, "ovrel: Invalid mmap size 8192\n"},
		{"three copies", 3 * dim, PROT_READ, 0, {}, -KP_EIO, "ovrel: Invalid mmap size 49152\n"},
		{"spill zone included", 2 * dim + 8192, PROT_READ, 0, {}, -KP_EIO, "ovrel: Invalid mmap size 40960\n"},
		{"writable data", 2 * dim, PROT_READ | PROT_WRITE, 0, {}, -KP_EIO,
		 sim::format("ovrel: invalid mmap flags 0x%lx\n", k_shared_flags | KP_VM_READ | KP_VM_WRITE)},
		{"header page not mapped", 4096, PROT_READ | PROT_WRITE, 0,
		 [] { sim::fail_device_op(sim::device_op::remap, 1); }, -KP_ENOMEM, "ovrel: remap_pfn_range failed (1)\n"},
		{"first data page not mapped", 2 * dim, PROT_READ, 0, [] { sim::fail_device_op(sim::device_op::remap, 1); },
		 -KP_ENOMEM, "ovrel: remap_pfn_range failed (1)\n"},
		{"page of the second copy not mapped", 2 * dim, PROT_READ, 0,
		 [] { sim::fail_device_op(sim::device_op::remap, 6); }, -KP_ENOMEM, "ovrel: remap_pfn_range failed (1)\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		if (c.inject)
			c.inject();
		sim::clear_log();
		// Neither null nor a real address, so the null expected afterwards shows that the failed
		// call overwrote it.
		void *addr = reinterpret_cast<void *>(1);
		EXPECT_EQ(sim::mmap_device(reader.file(1), c.length, c.prot, c.pgoff, &addr), c.result);
		EXPECT_EQ(addr, nullptr);
		auto lines = sim::log_lines();
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0].level, KP_LOG_ERR);
		EXPECT_EQ(lines[0].text, c.message);
		// Disarms the injected failure so that it can't reach the next case.
		sim::fail_device_op(sim::device_op::remap, 0);
	}
	// Nothing of the failed mappings holds the file.
	EXPECT_EQ(reader.close(1), 0);
	// The ring closes only when the last user of its file is gone. A reference left by a failed
	// mapping would keep it open.
	EXPECT_FALSE(ring(1)->open);
}

TEST_F(MmapTest, UnknownConsumer)
{
	kp_devfile *f = reader.file(0);
	// Both rings have to be released, since either one alone would keep the consumer. The file
	// objects stay in place, so f can still be mapped.
	ASSERT_EQ(ppm_release(sim::file_inode(f), f), 0);
	ASSERT_EQ(ppm_release(sim::file_inode(reader.file(1)), reader.file(1)), 0);
	sim::clear_log();
	void *addr = nullptr;
	EXPECT_EQ(sim::mmap_device(f, 4096, PROT_READ, 0, &addr), -KP_EIO);
	EXPECT_EQ(sim::log_lines().at(0).text, "ovrel: mmap: unknown consumer " + ptr(reader_task) + "\n");
}

TEST_F(MmapTest, HeaderPageIsTheKernelsSharedRingInfo)
{
	// Mappings come in whole pages, so with a length of 128 the rest of the page is visible too
	// and is checked up to byte 4096.
	for (size_t length : {size_t(4096), size_t(128)}) {
		SCOPED_TRACE(length);
		void *addr = nullptr;
		ASSERT_EQ(sim::mmap_device(reader.file(1), length, PROT_READ | PROT_WRITE, 0, &addr), 0);
		auto *user = static_cast<ring_info *>(addr);
		ring_info *kernel = ring(1)->info;
		kernel->head = 4242;
		kernel->dr_buf = 7;
		EXPECT_EQ(user->head, 4242u);
		EXPECT_EQ(user->dr_buf, 7u);
		user->tail = 1000; // the reader's one field
		EXPECT_EQ(kernel->tail, 1000u);
		// The rest of the page holds no kernel bytes.
		const auto *rest = static_cast<const uint8_t *>(addr) + sizeof(ring_info);
		for (size_t i = 0; i < 4096 - sizeof(ring_info); i++)
			ASSERT_EQ(rest[i], 0) << i;
		sim::munmap_device(addr, length);
		// Makes head and tail equal again, which leaves the ring empty for the next length and for
		// the teardown.
		kernel->head = kernel->tail = 0;
	}
}

TEST_F(MmapTest, DataAreaTwiceBackToBackAndReadOnlyForGood)
{
	const uint64_t dim = reader.dim();
	ASSERT_EQ(reader.map(1), 0);
	const uint8_t *user = reader.data(1);
	uint8_t *kernel = ring(1)->data;
	// Both ends of the ring and both sides of the first page boundary, where a page mapped in the
	// wrong place would show.
	for (uint64_t k : {uint64_t(0), uint64_t(1), uint64_t(4095), uint64_t(4096), dim - 1})
		kernel[k] = uint8_t(k * 7 + 1);
	for (uint64_t k = 0; k < dim; k++) {
		ASSERT_EQ(user[k], kernel[k]) << k;
		ASSERT_EQ(user[dim + k], kernel[k]) << k;
	}
	// The spill zone stays the kernel's.
	kernel[dim] = 0x5a;
	// In the kernel the byte at dim begins the spill zone. In the mapping it is byte 0 of the
	// second copy, which was set to 0 * 7 + 1 = 1 above.
	EXPECT_NE(user[dim], 0x5a);
	// Neither copy can be made writable later.
	void *data = const_cast<uint8_t *>(user);
	// The kernel lets mprotect add write access only while the mapping keeps its may-write flag,
	// so EACCES shows that the driver cleared it.
	EXPECT_NE(mprotect(data, 2 * dim, PROT_READ | PROT_WRITE), 0);
	EXPECT_EQ(errno, EACCES);
}

// The header page is only ever mapped shared. A private mapping is
// refused whatever its access; a shared one through a descriptor opened
// read-only (the kernel clears VM_SHARED there but keeps VM_MAYSHARE) is
// the kernel's page, readable and never writable.
TEST_F(MmapTest, HeaderPageIsMappedSharedOnly)
{
	for (int prot : {PROT_READ | PROT_WRITE, PROT_READ}) {
		SCOPED_TRACE(prot);
		sim::clear_log();
		void *addr = reinterpret_cast<void *>(1);
		EXPECT_EQ(sim::mmap_device(reader.file(1), 4096, prot, 0, &addr, MAP_PRIVATE), -KP_EIO);
		EXPECT_EQ(addr, nullptr);
		// A private mapping has neither KP_VM_SHARED nor the may-share bit, so the expected flag
		// word is built without k_shared_flags.
		const unsigned long flags = 0x10 /* MAYREAD */ | KP_VM_MAYWRITE | KP_VM_MAYEXEC | KP_VM_READ |
					    ((prot & PROT_WRITE) ? KP_VM_WRITE : 0);
		EXPECT_EQ(sim::log_lines().at(0).text, sim::format("ovrel: invalid mmap flags 0x%lx\n", flags));
	}

	kp_devfile *ro = nullptr;
	// The last argument opens the device without write access. The current task is still the
	// reader, so this becomes ring 2 of the same consumer.
	ASSERT_EQ(sim::open_device("ovrel2", &ro, false), 0);
	void *addr = nullptr;
	ASSERT_EQ(sim::mmap_device(ro, 4096, PROT_READ, 0, &addr), 0);
	ring(2)->info->head = 77;
	EXPECT_EQ(static_cast<ring_info *>(addr)->head, 77u);
	EXPECT_EQ(sim::mprotect_device(addr, 4096, PROT_READ | PROT_WRITE), -EACCES);
	ring(2)->info->head = 0;
	sim::munmap_device(addr, 4096);
	EXPECT_EQ(sim::close_device(ro), 0);
}

// Neither mapping is executable, nor can mprotect make it so later, even
// when the mapping was asked executable.
TEST_F(MmapTest, RingMappingsAreNeverExecutable)
{
	const uint64_t dim = reader.dim();
	// The second pass asks for execute access outright. The mapping still succeeds, with that
	// access taken away rather than refused.
	for (int extra : {0, PROT_EXEC}) {
		SCOPED_TRACE(extra);
		void *hdr = nullptr, *data = nullptr;
		ASSERT_EQ(sim::mmap_device(reader.file(1), 4096, PROT_READ | PROT_WRITE | extra, 0, &hdr), 0);
		ASSERT_EQ(sim::mmap_device(reader.file(1), 2 * dim, PROT_READ | extra, 0, &data), 0);
		for (auto [addr, len] : {std::pair{hdr, size_t(4096)}, std::pair{data, size_t(2 * dim)}}) {
			EXPECT_EQ(sim::mapping_flags(addr) & (KP_VM_EXEC | KP_VM_MAYEXEC), 0u);
			EXPECT_EQ(sim::mprotect_device(addr, len, PROT_READ | PROT_EXEC), -EACCES);
		}
		EXPECT_EQ(sim::mprotect_device(hdr, 4096, PROT_READ), 0) << "other changes stay possible";
		sim::munmap_device(hdr, 4096);
		sim::munmap_device(data, 2 * dim);
	}
}

// SetUp opens devices 0 and 1, so two CPUs are the fewest this fixture can run with.
class MmapDefaultSizeTest : public MmapTest {
	module_params params() const override { return {false, 5, ""}; }
	unsigned int ncpus() const override { return 2; }
};

TEST_F(MmapDefaultSizeTest, SixteenMegabytesShowTheEightMegabyteRingTwice)
{
	const uint64_t dim = 8388608;
	ASSERT_EQ(find_consumer(reader_task)->buffer_bytes_dim, dim);
	void *addr = nullptr;
	ASSERT_EQ(sim::mmap_device(reader.file(0), 2 * dim, PROT_READ, 0, &addr), 0);
	const auto *user = static_cast<const uint8_t *>(addr);
	uint8_t *kernel = ring(0)->data;
	// The step is a little under a page, so each page is touched, at an offset that moves by 3
	// bytes every time. The value is the page number with its lowest bit set: pages 2 and 3 both
	// give 3, and no page gives 0, so an empty page can't match.
	for (uint64_t k = 0; k < dim; k += 4093)
		kernel[k] = uint8_t(k >> 12 | 1);
	for (uint64_t k = 0; k < dim; k += 4093) {
		ASSERT_EQ(user[k], kernel[k]) << k;
		ASSERT_EQ(user[dim + k], kernel[k]) << k;
	}
	sim::munmap_device(addr, 2 * dim);
	// The accepted length follows the consumer's ring size, so a single copy is refused here as it
	// was with the small ring.
	EXPECT_EQ(sim::mmap_device(reader.file(0), dim, PROT_READ, 0, &addr), -KP_EIO);
}

class MmapVerboseTest : public MmapTest {
	module_params params() const override { return {true, 5, "16384"}; }
};

TEST_F(MmapVerboseTest, Messages)
{
	void *hdr = nullptr, *data = nullptr;
	ASSERT_EQ(sim::mmap_device(reader.file(1), 4096, PROT_READ | PROT_WRITE, 0, &hdr), 0);
	ASSERT_EQ(sim::mmap_device(reader.file(1), 2 * 16384, PROT_READ, 0, &data), 0);
	// SetUp cleared the log after opening, so these lines belong to the two mappings. Each logs
	// the request first and then which kind its length selected.
	auto lines = sim::log_lines();
	ASSERT_EQ(lines.size(), 4u);
	EXPECT_EQ(lines[0].text, sim::format("ovrel: mmap for consumer %p, CPU 1, start=%lu len=4096 page_size=4096\n",
					     static_cast<void *>(reader_task), (unsigned long)(uintptr_t)hdr));
	EXPECT_EQ(lines[1].text, "ovrel: mapping the ring info\n");
	EXPECT_EQ(lines[2].text, sim::format("ovrel: mmap for consumer %p, CPU 1, start=%lu len=32768 page_size=4096\n",
					     static_cast<void *>(reader_task), (unsigned long)(uintptr_t)data));
	EXPECT_EQ(lines[3].text, "ovrel: mapping the data buffer\n");
	for (const auto &l : lines)
		EXPECT_EQ(l.level, KP_LOG_INFO);
	// A mapping holds its file, so both are removed before TearDown closes the devices.
	sim::munmap_device(hdr, 4096);
	sim::munmap_device(data, 2 * 16384);
}

} // namespace
} // namespace ovrel::test
