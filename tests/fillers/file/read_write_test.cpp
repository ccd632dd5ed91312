#include "fillers/file/read_write.h"

#include "file_fixture.h"

namespace ovrel::test {
namespace {

constexpr long NR_READ = 0, NR_WRITE = 1, NR_PREAD64 = 17, NR_PWRITE64 = 18, NR_READV = 19, NR_WRITEV = 20,
	       NR_SENDFILE = 40, NR_SPLICE = 275, NR_PREADV = 295, NR_PWRITEV = 296, NR_COPY_FILE_RANGE = 326;
constexpr long NR32_READV = 145, NR32_WRITEV = 146, NR32_SENDFILE = 187, NR32_SENDFILE64 = 239;
constexpr uint32_t READ_X = 7, WRITE_X = 9, PREAD_X = 113, PWRITE_X = 115, READV_X = 117, WRITEV_X = 119,
		   PREADV_X = 121, PWRITEV_X = 123, SPLICE_X = 167, SENDFILE_X = 189, COPY_FILE_RANGE_X = 333;

constexpr uint64_t k_buf = 0x100000;  // a large readable buffer of a repeating pattern
constexpr uint64_t k_iov = 0x200000;  // an I/O vector array
constexpr uint64_t k_unmapped = 0x7000000;
constexpr uint32_t k_buf_len = 200000;

// Byte i of the pattern at k_buf.
uint8_t pattern(uint64_t i) { return uint8_t(i * 7 + 3); }
std::string pattern_bytes(uint64_t from, uint64_t n)
{
	std::string s;
	for (uint64_t i = 0; i < n; i++)
		s += char(pattern(from + i));
	return s;
}

// Parameters of the one-buffer calls and of the vector reads.
enum { RW_RES, RW_DATA, RW_FD, RW_SIZE, RW_POS };
enum { RV_RES, RV_SIZE, RV_DATA, RV_FD, RV_POS };

class ReadWriteFillersTest : public file_call_test {
protected:
	void SetUp() override
	{
		file_call_test::SetUp();
		std::vector<uint8_t> buf(k_buf_len);
		for (uint32_t i = 0; i < k_buf_len; i++)
			buf[i] = pattern(i);
		write_user(k_buf, buf.data(), buf.size());
	}

	// Vectors (native or 32-bit layout) over the pattern buffer: each of
	// `lens` bytes, one after the other from k_buf.
	void write_vectors(const std::vector<uint64_t> &lens, bool compat = false)
	{
		std::vector<uint8_t> arr;
		uint64_t base = k_buf;
		for (uint64_t len : lens) {
			if (compat) {
				uint32_t e[2] = {uint32_t(base), uint32_t(len)};
				arr.insert(arr.end(), reinterpret_cast<uint8_t *>(e), reinterpret_cast<uint8_t *>(e) + 8);
			} else {
				uint64_t e[2] = {base, len};
				arr.insert(arr.end(), reinterpret_cast<uint8_t *>(e), reinterpret_cast<uint8_t *>(e) + 16);
			}
			base += len;
		}
		write_user(k_iov, arr.data(), arr.size());
	}
};

TEST_F(ReadWriteFillersTest, ReadKeepsTheReturnedBytesCutToTheSnapshotLength)
{
	sim::add_socket(task, 5, sim::family_ipv4, {"10.0.0.1", 40000}, {"10.0.0.2", 53});
	sim::add_file(task, 3);
	const struct {
		const char *what;
		int fd;
		bool lookahead;
		int64_t res;
		size_t data_len;
	} cases[] = {
		{"end of file", 3, false, 0, 0},
		{"failed read", 3, false, -11, 0},
		{"short read", 3, false, 10, 10},
		{"large read from a file", 3, true, 100000, 80},
		{"large read from a DNS socket", 5, true, 100000, 512},
		{"DNS socket without lookahead", 5, false, 100000, 80},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		consumer->lookahead_snaplen = c.lookahead;
		auto x = exit_record(READ_X, NR_READ, {uint64_t(c.fd), k_buf, 100000}, c.res);
		ASSERT_EQ(x.params.size(), 4u);
		EXPECT_EQ(s64(x, RW_RES), c.res);
		EXPECT_EQ(as_string(x.params[RW_DATA]), pattern_bytes(0, c.data_len));
		EXPECT_EQ(s64(x, RW_FD), c.fd);
		ASSERT_EQ(x.params[RW_SIZE].size(), 4u);
		EXPECT_EQ(x.u32(RW_SIZE), 100000u);
	}
	EXPECT_EQ(info()->dr_pf, 0u);
}

TEST_F(ReadWriteFillersTest, WriteKeepsTheBytesAskedForEvenWhenItFails)
{
	const struct {
		int64_t res;
		size_t data_len;
	} cases[] = {
		{-9, 30}, // EBADF: up to size bytes of the caller's buffer
		{5, 5},   // short write: the bytes written
		{0, 30},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.res);
		auto x = exit_record(WRITE_X, NR_WRITE, {0xffffffff00000007ull, k_buf, 30}, c.res);
		ASSERT_EQ(x.params.size(), 4u);
		EXPECT_EQ(s64(x, RW_RES), c.res);
		EXPECT_EQ(as_string(x.params[RW_DATA]), pattern_bytes(0, c.data_len));
		EXPECT_EQ(s64(x, RW_FD), 7) << "the low half of the register, signed";
		EXPECT_EQ(x.u32(RW_SIZE), 30u);
	}
	// A buffer that cannot be read is recorded empty.
	auto x = exit_record(WRITE_X, NR_WRITE, {1, k_unmapped, 30}, 30);
	EXPECT_TRUE(x.params[RW_DATA].empty());
	EXPECT_EQ(x.u32(RW_SIZE), 30u);
}

TEST_F(ReadWriteFillersTest, PositionalFormsAddThePosition)
{
	auto x = exit_record(PREAD_X, NR_PREAD64, {3, k_buf, 64, 1ull << 40}, 16);
	ASSERT_EQ(x.params.size(), 5u);
	EXPECT_EQ(as_string(x.params[RW_DATA]), pattern_bytes(0, 16));
	EXPECT_EQ(x.u32(RW_SIZE), 64u);
	EXPECT_EQ(x.u64(RW_POS), 1ull << 40);

	x = exit_record(PWRITE_X, NR_PWRITE64, {3, k_buf, 64, 4096}, -28);
	ASSERT_EQ(x.params.size(), 5u);
	EXPECT_EQ(s64(x, RW_RES), -28);
	EXPECT_EQ(as_string(x.params[RW_DATA]), pattern_bytes(0, 64));
	EXPECT_EQ(x.u64(RW_POS), 4096u);
}

TEST_F(ReadWriteFillersTest, VectorReadGathersOnlyTheReturnedBytes)
{
	write_vectors({10, 10, 10});
	auto x = exit_record(READV_X, NR_READV, {4, k_iov, 3}, 15);
	ASSERT_EQ(x.params.size(), 4u);
	EXPECT_EQ(s64(x, RV_RES), 15);
	ASSERT_EQ(x.params[RV_SIZE].size(), 4u);
	EXPECT_EQ(x.u32(RV_SIZE), 15u);
	EXPECT_EQ(as_string(x.params[RV_DATA]), pattern_bytes(0, 15)) << "10 from the first vector, 5 from the second";
	EXPECT_EQ(s64(x, RV_FD), 4);

	// A failed or empty read: size 0, no data, the vectors are not read.
	for (int64_t res : {int64_t(0), int64_t(-11)}) {
		x = exit_record(READV_X, NR_READV, {4, k_unmapped, 3}, res);
		EXPECT_EQ(s64(x, RV_RES), res);
		EXPECT_EQ(x.u32(RV_SIZE), 0u);
		EXPECT_TRUE(x.params[RV_DATA].empty());
	}

	x = exit_record(PREADV_X, NR_PREADV, {4, k_iov, 3, 512}, 30);
	ASSERT_EQ(x.params.size(), 5u);
	EXPECT_EQ(x.u32(RV_SIZE), 30u);
	EXPECT_EQ(as_string(x.params[RV_DATA]), pattern_bytes(0, 30));
	EXPECT_EQ(x.u64(RV_POS), 512u);
}

TEST_F(ReadWriteFillersTest, VectorReadThatCannotBeDecodedIsDropped)
{
	// Unreadable vector array: a page-fault drop.
	EXPECT_TRUE(call(NR_READV, {4, k_unmapped, 3}, 30).empty());
	EXPECT_EQ(info()->dr_pf, 1u);
	// More vectors than the scratch page holds: dropped as a full buffer.
	EXPECT_TRUE(call(NR_READV, {4, k_iov, 256}, 30).empty());
	EXPECT_EQ(info()->dr_buf, 1u);
}

TEST_F(ReadWriteFillersTest, ThirtyTwoBitTaskVectorsHaveTheirOwnLayout)
{
	task->compat = true;
	write_vectors({6, 6}, true);
	auto x = exit_record(READV_X, NR32_READV, {4, k_iov, 2}, 12);
	EXPECT_EQ(x.u32(RV_SIZE), 12u);
	EXPECT_EQ(as_string(x.params[RV_DATA]), pattern_bytes(0, 12));

	x = exit_record(WRITEV_X, NR32_WRITEV, {4, k_iov, 2}, 12);
	EXPECT_EQ(as_string(x.params[1]), pattern_bytes(0, 12));
	EXPECT_EQ(x.u32(3), 12u);
}

// writev: res, data, fd, size.
TEST_F(ReadWriteFillersTest, VectorWriteRecordsAllVectorsWhateverItReturned)
{
	write_vectors({10, 10, 10});
	for (int64_t res : {int64_t(30), int64_t(-32)}) {
		SCOPED_TRACE(res);
		auto x = exit_record(WRITEV_X, NR_WRITEV, {6, k_iov, 3}, res);
		ASSERT_EQ(x.params.size(), 4u);
		EXPECT_EQ(s64(x, 0), res);
		EXPECT_EQ(as_string(x.params[1]), pattern_bytes(0, 30));
		EXPECT_EQ(s64(x, 2), 6);
		EXPECT_EQ(x.u32(3), 30u);
	}

	// The gathered data are cut by the snapshot length, the size is not.
	write_vectors({50, 50});
	auto x = exit_record(PWRITEV_X, NR_PWRITEV, {6, k_iov, 2, 77}, 100);
	ASSERT_EQ(x.params.size(), 5u);
	EXPECT_EQ(as_string(x.params[1]), pattern_bytes(0, 80));
	EXPECT_EQ(x.u32(3), 100u);
	EXPECT_EQ(x.u64(4), 77u);

	// Snapshot length 0: no data, the size is still there.
	consumer->snaplen = 0;
	x = exit_record(WRITEV_X, NR_WRITEV, {6, k_iov, 2}, 100);
	EXPECT_TRUE(x.params[1].empty());
	EXPECT_EQ(x.u32(3), 100u);
}

TEST_F(ReadWriteFillersTest, VectorWriteWithUnreadableMemoryIsStillRecorded)
{
	// The array itself: empty data and size 0.
	auto x = exit_record(WRITEV_X, NR_WRITEV, {6, k_unmapped, 2}, -14);
	EXPECT_TRUE(x.params[1].empty());
	EXPECT_EQ(s64(x, 2), 6);
	EXPECT_EQ(x.u32(3), 0u);

	// A vector's bytes: empty data, the size from the readable array.
	const uint64_t vec[2][2] = {{k_buf, 10}, {k_unmapped, 10}};
	write_user(k_iov, vec, sizeof(vec));
	x = exit_record(WRITEV_X, NR_WRITEV, {6, k_iov, 2}, -14);
	EXPECT_TRUE(x.params[1].empty());
	EXPECT_EQ(x.u32(3), 20u);
	EXPECT_EQ(info()->dr_pf, 0u);
}

TEST_F(ReadWriteFillersTest, SendfileReadsTheOffsetTheKernelLeft)
{
	const uint64_t k_off = 0x300000;
	const uint64_t off = 0x123456789ull;
	write_user(k_off, off);
	// res, offset, out_fd, in_fd, size
	auto x = exit_record(SENDFILE_X, NR_SENDFILE, {0xffffffffull, 9, k_off, 4096}, 4096);
	ASSERT_EQ(x.params.size(), 5u);
	EXPECT_EQ(s64(x, 0), 4096);
	EXPECT_EQ(x.u64(1), off);
	EXPECT_EQ(s64(x, 2), -1);
	EXPECT_EQ(s64(x, 3), 9);
	EXPECT_EQ(x.u64(4), 4096u);

	for (uint64_t addr : {uint64_t(0), k_unmapped}) {
		x = exit_record(SENDFILE_X, NR_SENDFILE, {1, 9, addr, 4096}, 10);
		EXPECT_EQ(x.u64(1), 0u) << addr;
	}

	// A 32-bit task's sendfile offset is 4 bytes, its sendfile64 offset 8.
	task->compat = true;
	x = exit_record(SENDFILE_X, NR32_SENDFILE, {1, 9, k_off, 100}, 100);
	EXPECT_EQ(x.u64(1), 0x23456789u);
	x = exit_record(SENDFILE_X, NR32_SENDFILE64, {1, 9, k_off, 100}, 100);
	EXPECT_EQ(x.u64(1), off);
}

TEST_F(ReadWriteFillersTest, SpliceAndCopyFileRangeCarryDescriptorsOffsetsAndSizes)
{
	// splice(fd_in, off_in, fd_out, off_out, len, flags): res, fd_in, fd_out, size, flags.
	auto x = exit_record(SPLICE_X, NR_SPLICE, {3, 0x1000, 0xdead00000004ull, 0x2000, 1ull << 33, 0x1f}, 65536);
	ASSERT_EQ(x.params.size(), 5u);
	EXPECT_EQ(s64(x, 0), 65536);
	EXPECT_EQ(s64(x, 1), 3);
	EXPECT_EQ(s64(x, 2), 4);
	EXPECT_EQ(x.u64(3), 1ull << 33);
	EXPECT_EQ(x.u32(4), 0xfu) << "only the four known flags";

	// copy_file_range(fd_in, off_in, fd_out, off_out, len, flags):
	// res, fdout, offout, fdin, offin, len.
	x = exit_record(COPY_FILE_RANGE_X, NR_COPY_FILE_RANGE, {5, 0x4000, 6, 0x5000, 1000, 0}, -18);
	ASSERT_EQ(x.params.size(), 6u);
	EXPECT_EQ(s64(x, 0), -18);
	EXPECT_EQ(s64(x, 1), 6);
	EXPECT_EQ(x.u64(2), 0x5000u);
	EXPECT_EQ(s64(x, 3), 5);
	EXPECT_EQ(x.u64(4), 0x4000u);
	EXPECT_EQ(x.u64(5), 1000u);
}

} // namespace
} // namespace ovrel::test
