/*
 * Checks the exit records of the mapping, break, protection and locking calls. The fixture gives
 * the current task fixed page counts, so that mmap, mmap2, munmap and brk, which report a memory
 * footprint, have known values to compare. Pages are reported in kilobytes, 4 to a page, in 32-bit
 * fields. The protection and lock calls carry no footprint; their tests look at addresses, lengths
 * and converted flags.
 */
#include "fillers/file/memory.h"

#include "fillers/exit_record_checks.h"

namespace ovrel::test {
namespace {

constexpr uint32_t BRK_X = 159, MMAP_X = 161, MMAP2_X = 163, MUNMAP_X = 165, MPROTECT_X = 329, MLOCK_X = 345,
		   MUNLOCK_X = 347, MLOCKALL_X = 349, MUNLOCKALL_X = 351, MLOCK2_X = 371;
// Parameter indexes shared by mmap and mmap2. The footprint sits at 1 to 3, as it does for munmap
// and brk, with the call's arguments from 4 on.
enum mmap_param { M_RES, M_VM_SIZE, M_VM_RSS, M_VM_SWAP, M_ADDR, M_LENGTH, M_PROT, M_FLAGS, M_FD, M_OFFSET };

constexpr int64_t ERR_NOMEM = -12;
// The address needs more than 32 bits, so a result or argument cut short would not match it.
constexpr uint64_t MAPPED = 0x7f1234560000ull;

// Kernel mmap bits and their wire values.
constexpr uint64_t K_PROT_READ = 0x1, K_PROT_WRITE = 0x2, K_PROT_GROWSDOWN = 0x1000000;
// Shared and private keep their bits, but fixed moves from 0x10 to 0x4 and anonymous from 0x20 to
// 0x8, so flags passed through unconverted would fail.
constexpr uint64_t K_MAP_SHARED = 0x1, K_MAP_PRIVATE = 0x2, K_MAP_FIXED = 0x10, K_MAP_ANONYMOUS = 0x20;
constexpr uint32_t W_MAP_SHARED = 0x1, W_MAP_PRIVATE = 0x2, W_MAP_FIXED = 0x4, W_MAP_ANONYMOUS = 0x8;

class MemoryTest : public exit_filler_test {
protected:
	// These figures give the footprint the tests expect: 1000 * 4 = 4000, (10 + 20 + 0) * 4 = 120
	// and 7 * 4 = 28. The -5 counts as 0 instead of lowering the resident sum.
	void SetUp() override
	{
		exit_filler_test::SetUp();
		// 1000 mapped pages; resident: 10 file, 20 anonymous, a shared
		// memory counter that reads negative; 7 swapped out.
		task->mm_figures = {1000, 10, 20, -5, 7};
	}

	// The footprint fields of a record, at `first` and the two after it.
	static void expect_footprint(const record_view &r, size_t first, uint64_t size, uint64_t rss, uint64_t swap)
	{
		EXPECT_EQ(value(r, first, 4), size) << "vm_size";
		EXPECT_EQ(value(r, first + 1, 4), rss) << "vm_rss";
		EXPECT_EQ(value(r, first + 2, 4), swap) << "vm_swap";
	}
};

TEST_F(MemoryTest, AnonymousPrivateMappingWithItsFootprint)
{
	auto r = exit_record(MMAP_X, 10,
			     {0, 8192, K_PROT_READ | K_PROT_WRITE, K_MAP_PRIVATE | K_MAP_ANONYMOUS, 0xffffffffull, 0},
			     int64_t(MAPPED));
	EXPECT_EQ(value(r, M_RES, 8), MAPPED);
	expect_footprint(r, M_VM_SIZE, 4000, 120, 28);
	EXPECT_EQ(value(r, M_ADDR, 8), 0u);
	EXPECT_EQ(value(r, M_LENGTH, 8), 8192u);
	EXPECT_EQ(value(r, M_PROT, 4), 0x3u);
	EXPECT_EQ(value(r, M_FLAGS, 4), W_MAP_PRIVATE | W_MAP_ANONYMOUS);
	EXPECT_EQ(signed_value(r, M_FD), -1) << "fd -1 as a 32-bit argument";
	EXPECT_EQ(value(r, M_OFFSET, 8), 0u);
}

TEST_F(MemoryTest, FailedAndFileMappingsAreRecordedInFull)
{
	// A failed call keeps its footprint and arguments, and the length 1 << 40 checks that all 64
	// bits are written.
	auto r = exit_record(MMAP_X, 10, {MAPPED, 1ull << 40, K_PROT_READ, K_MAP_SHARED | K_MAP_FIXED, 3, 0x10000},
			     ERR_NOMEM);
	EXPECT_EQ(signed_value(r, M_RES), ERR_NOMEM);
	expect_footprint(r, M_VM_SIZE, 4000, 120, 28);
	EXPECT_EQ(value(r, M_ADDR, 8), MAPPED);
	EXPECT_EQ(value(r, M_LENGTH, 8), 1ull << 40);
	EXPECT_EQ(value(r, M_PROT, 4), 0x1u);
	EXPECT_EQ(value(r, M_FLAGS, 4), W_MAP_SHARED | W_MAP_FIXED);
	EXPECT_EQ(value(r, M_FD, 8), 3u);
	EXPECT_EQ(value(r, M_OFFSET, 8), 0x10000u);

	// mmap2 shares the layout; its page offset is not scaled.
	r = exit_record(MMAP2_X, 10, {0, 4096, K_PROT_READ, K_MAP_PRIVATE, 4, 16}, int64_t(MAPPED));
	EXPECT_EQ(value(r, M_FD, 8), 4u);
	EXPECT_EQ(value(r, M_OFFSET, 8), 16u);
}

TEST_F(MemoryTest, FootprintCountersAndTheirLimits)
{
	// The figures are total, file, anonymous, shared and swapped pages. In the fourth row
	// 0x40000001 * 4 is 0x100000004, which leaves 4 in 32 bits. The last row has non-zero figures,
	// so its zeros come from the missing descriptor alone.
	const struct {
		const char *what;
		kp_mm_figures mm;
		bool has_mm;
		uint64_t size, rss, swap;
	} cases[] = {
		{"1000 anonymous pages", {1000, 0, 1000, 0, 0}, true, 4000, 4000, 0},
		{"file, anonymous and shared memory add up", {9, 1, 2, 3, 4}, true, 36, 24, 16},
		{"negative counters read as 0", {5, -1, -2, -3, -4}, true, 20, 0, 0},
		{"products keep their low 32 bits", {0x40000001, 0x40000000, 1, 0, 0x40000002}, true, 4, 4, 8},
		{"no memory descriptor", {1000, 10, 20, 30, 40}, false, 0, 0, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		task->mm_figures = c.mm;
		task->has_mm_figures = c.has_mm;
		auto r = exit_record(MUNMAP_X, 6, {MAPPED, 8192}, 0);
		expect_footprint(r, 1, c.size, c.rss, c.swap);
	}
}

TEST_F(MemoryTest, MunmapAndBrkCarryTheirAddresses)
{
	auto r = exit_record(MUNMAP_X, 6, {MAPPED, 8192}, -22);
	EXPECT_EQ(signed_value(r, 0), -22);
	expect_footprint(r, 1, 4000, 120, 28);
	EXPECT_EQ(value(r, 4, 8), MAPPED);
	EXPECT_EQ(value(r, 5, 8), 8192u);

	// brk answers with the break: the new one, or the old one when it
	// could not be moved.
	r = exit_record(BRK_X, 5, {0x5000000}, 0x4000000);
	EXPECT_EQ(value(r, 0, 8), 0x4000000u);
	expect_footprint(r, 1, 4000, 120, 28);
	EXPECT_EQ(value(r, 4, 8), 0x5000000u);
}

TEST_F(MemoryTest, ProtectionAndLockCalls)
{
	// PROT_READ stays 0x1 while PROT_GROWSDOWN moves from 0x1000000 to 0x10.
	auto r = exit_record(MPROTECT_X, 4, {MAPPED, 4096, K_PROT_READ | K_PROT_GROWSDOWN}, 0);
	EXPECT_EQ(value(r, 1, 8), MAPPED);
	EXPECT_EQ(value(r, 2, 8), 4096u);
	EXPECT_EQ(value(r, 3, 4), 0x11u) << "PROT_READ and PROT_GROWSDOWN";

	for (uint32_t event_type : {MLOCK_X, MUNLOCK_X}) {
		SCOPED_TRACE(event_type);
		r = exit_record(event_type, 3, {MAPPED, 1ull << 33}, ERR_NOMEM);
		EXPECT_EQ(signed_value(r, 0), ERR_NOMEM);
		EXPECT_EQ(value(r, 1, 8), MAPPED);
		EXPECT_EQ(value(r, 2, 8), 1ull << 33);
	}

	// Of the flags 3 only bit 0x1 has a wire value; bit 0x2 is dropped.
	r = exit_record(MLOCK2_X, 4, {MAPPED, 4096, 3}, 0);
	EXPECT_EQ(value(r, 2, 8), 4096u);
	EXPECT_EQ(value(r, 3, 4), 1u) << "MLOCK_ONFAULT only";

	// The three low bits are kept and bit 0x8 is dropped, so 0xf gives 0x7.
	r = exit_record(MLOCKALL_X, 2, {0xf}, 0);
	EXPECT_EQ(value(r, 1, 4), 0x7u);

	// The expected count of 1 shows that the record holds the result alone and the stray argument
	// 0xf is not written.
	r = exit_record(MUNLOCKALL_X, 1, {0xf}, 0);
	EXPECT_EQ(value(r, 0, 8), 0u);
}

} // namespace
} // namespace ovrel::test
