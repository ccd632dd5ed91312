/*
 * Tests the decoders for I/O vectors, poll descriptor lists and time values through small fillers
 * registered for four event types. A test lays out the task's memory, then exit_of loads the
 * registers and records one syscall exit, and the record is read back from the ring. Decoders
 * append parameters where the filler has got to, so the order of calls in a filler must match the
 * event's parameter list. The task's 32-bit flag has to be set before vectors are written and
 * before exit_of runs, because both choose their layout by it.
 */
#include "fillers/support/arg_decoders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "schema/encoder.h"
#include "support/spine_fixture.h"

namespace ovrel::test {
namespace {

using bytes = std::vector<uint8_t>;

// Events whose parameter lists the decoders are exercised with.
constexpr uint32_t READV_X = 117;  // res, size UINT32, data, fd
constexpr uint32_t WRITEV_X = 119; // res, data, fd, size UINT32
constexpr uint32_t POLL_X = 81;    // res, fds FDLIST, timeout INT64
constexpr uint32_t PPOLL_X = 255;  // res, fds FDLIST, timeout RELTIME, sigmask
constexpr int64_t NR_READV = 19, NR_WRITEV = 20, NR_POLL = 7, NR_PPOLL = 271;

// The regions lie 1 MiB apart, far more than the largest array or buffer written here, so they
// never overlap.
constexpr uint64_t IOV_ADDR = 0x100000;
constexpr uint64_t BUF_ADDR = 0x200000;
constexpr uint64_t POLL_ADDR = 0x300000;
constexpr uint64_t TS_ADDR = 0x400000;

// Consecutive values make a misplaced or missing byte visible. They wrap at 256: a seed of 200
// runs up to 255 and goes on from 0.
bytes pattern(size_t n, uint8_t seed)
{
	bytes b(n);
	for (size_t i = 0; i < n; i++)
		b[i] = uint8_t(seed + i);
	return b;
}

bytes concat(const bytes &a, const bytes &b)
{
	bytes r = a;
	r.insert(r.end(), b.begin(), b.end());
	return r;
}

// Fillers standing in for the read/write and poll families: they write
// their other parameters plainly and hand the rest to the decoder.
int readv_like(filler_args *a)
{
	int r = val_to_ring(a, uint64_t(kp_regs_return_value(a->regs)), 0, false, 0);
	// Later parameters are written only while the earlier ones succeeded, so the first failure
	// code is what the filler returns.
	if (r == FILLER_OK) {
		int64_t ret = kp_regs_return_value(a->regs);
		// One call pushes both size and data, in that order, as they are neighbours in this event.
		// The limit is the syscall's result, since a read fills no more than that.
		r = a->compat ? compat_parse_readv_writev_bufs(a, a->args[1], a->args[2], ret, IOV_PUSH_SIZE | IOV_PUSH_DATA)
			      : parse_readv_writev_bufs(a, a->args[1], a->args[2], ret, IOV_PUSH_SIZE | IOV_PUSH_DATA);
	}
	if (r == FILLER_OK)
		r = val_to_ring(a, a->args[0], 0, false, 0);
	return r;
}

// The descriptor sits between data and size in this event, so the vectors are decoded twice, once
// for each of the two. The limit is the snapshot length and not the result, which lets a failed
// write still show its data.
int writev_like(filler_args *a)
{
	int r = val_to_ring(a, uint64_t(kp_regs_return_value(a->regs)), 0, false, 0);
	auto iov = a->compat ? compat_parse_readv_writev_bufs : parse_readv_writev_bufs;
	if (r == FILLER_OK)
		r = iov(a, a->args[1], a->args[2], a->consumer->snaplen, IOV_PUSH_DATA | IOV_IS_WRITE);
	if (r == FILLER_OK)
		r = val_to_ring(a, a->args[0], 0, false, 0);
	if (r == FILLER_OK)
		r = iov(a, a->args[1], a->args[2], a->consumer->snaplen, IOV_PUSH_SIZE | IOV_IS_WRITE);
	return r;
}

// The list decoder gets no address or count from here; it takes them from the filler's arguments.
// The timeout is then written as a plain number.
int poll_like(filler_args *a)
{
	int r = val_to_ring(a, uint64_t(kp_regs_return_value(a->regs)), 0, false, 0);
	if (r == FILLER_OK)
		r = poll_parse_fds(a);
	if (r == FILLER_OK)
		r = val_to_ring(a, a->args[2], 0, false, 0);
	return r;
}

// Differs from poll_like after the list: the third argument is an address, so the time is read
// from the task's memory, and the signal mask is left as an empty parameter.
int ppoll_like(filler_args *a)
{
	int r = val_to_ring(a, uint64_t(kp_regs_return_value(a->regs)), 0, false, 0);
	if (r == FILLER_OK)
		r = poll_parse_fds(a);
	if (r == FILLER_OK)
		r = timespec_parse(a, a->args[2]);
	if (r == FILLER_OK)
		r = push_empty_param(a);
	return r;
}

class ArgDecodersTest : public spine_test {
protected:
	void SetUp() override
	{
		spine_test::SetUp();
		// Selects all table entries, so that no test loses its event because its syscall was not
		// chosen.
		for (unsigned n = 0; n < SYSCALL_TABLE_SIZE; n++)
			select_syscall(consumer, n);
		set_filler(READV_X, readv_like);
		set_filler(WRITEV_X, writev_like);
		set_filler(POLL_X, poll_like);
		set_filler(PPOLL_X, ppoll_like);
	}

	// Returns 1 when the event was recorded and 0 when it was dropped, as the tests rely on.
	int exit_of(uint32_t event_type, int64_t nr, std::vector<uint64_t> a, int64_t ret)
	{
		// Pads short argument lists with zeros, so that the six reads below stay in range.
		a.resize(6, 0);
		kp_regs regs = {};
		// A 32-bit task passes its arguments in bx, cx, dx, si, di and bp, a 64-bit one in di, si,
		// dx, r10, r8 and r9.
		if (task->compat) {
			regs.bx = a[0], regs.cx = a[1], regs.dx = a[2], regs.si = a[3], regs.di = a[4], regs.bp = a[5];
		} else {
			regs.di = a[0], regs.si = a[1], regs.dx = a[2], regs.r10 = a[3], regs.r8 = a[4], regs.r9 = a[5];
		}
		regs.ax = uint64_t(ret);
		event_source_data src = {};
		src.kind = SRC_SYSCALL;
		src.regs = &regs;
		src.id = nr;
		src.compat = task->compat;
		return record(event_type, &src, TP_ID_SYS_EXIT);
	}

	// Writes vectors over the given buffers (laid out one after the other
	// from BUF_ADDR) in the task's layout; returns the buffers' addresses.
	std::vector<uint64_t> write_vectors(const std::vector<bytes> &bufs)
	{
		std::vector<uint64_t> addrs;
		uint64_t at = BUF_ADDR;
		bytes array;
		for (const auto &b : bufs) {
			task->mm->write(at, b.data(), b.size());
			addrs.push_back(at);
			append_vector(array, at, b.size());
			// The 64-byte gap keeps buffers from touching. Three buffers of 100 bytes start at
			// offsets 0, 164 and 328, so reading past one does not run straight into the next
			// one's pattern.
			at += b.size() + 64;
		}
		task->mm->write(IOV_ADDR, array.data(), array.size());
		return addrs;
	}
	// An entry is a base and a length, 4 bytes each for a 32-bit task and 8 bytes each otherwise,
	// giving 8 or 16 bytes in all.
	void append_vector(bytes &array, uint64_t base, uint64_t len)
	{
		if (task->compat) {
			uint32_t v[2] = {uint32_t(base), uint32_t(len)};
			array.insert(array.end(), reinterpret_cast<uint8_t *>(v), reinterpret_cast<uint8_t *>(v) + 8);
		} else {
			uint64_t v[2] = {base, len};
			array.insert(array.end(), reinterpret_cast<uint8_t *>(v), reinterpret_cast<uint8_t *>(v) + 16);
		}
	}

	// For tests that expect exactly one record in the ring. Those that record repeatedly reset the
	// positions first, as older records would be counted too.
	record_view only_record()
	{
		auto recs = records();
		EXPECT_EQ(recs.size(), 1u);
		return recs.empty() ? record_view{} : recs[0];
	}
};

TEST_F(ArgDecodersTest, ReadvGathersUpToTheResultThenCutsToTheSnapshotLength)
{
	const bytes a = pattern(100, 0), b = pattern(100, 100), c = pattern(100, 200);
	write_vectors({a, b, c});
	// Larger than the result of 150, so the first record shows the cut by result alone; the 80 set
	// afterwards shows the further cut by snapshot length.
	consumer->snaplen = 1000;
	ASSERT_EQ(exit_of(READV_X, NR_READV, {5, IOV_ADDR, 3}, 150), 1);
	consumer->snaplen = 80;
	ASSERT_EQ(exit_of(READV_X, NR_READV, {5, IOV_ADDR, 3}, 150), 1);

	auto recs = records();
	ASSERT_EQ(recs.size(), 2u);
	EXPECT_EQ(recs[0].u32(1), 150u) << "size is the vectors' total, at most the result";
	bytes first_150 = concat(a, bytes(b.begin(), b.begin() + 50));
	EXPECT_EQ(recs[0].params[2], first_150) << "100 bytes of the first vector and 50 of the second";
	EXPECT_EQ(recs[0].u64(3), 5u);
	EXPECT_EQ(recs[1].params[2], bytes(first_150.begin(), first_150.begin() + 80));
}

// The vectors total 300 bytes. A result of 0 cuts the size to 0 and 5000 leaves it at 300, but a
// negative result is not used as a limit for the size and only suppresses the data.
TEST_F(ArgDecodersTest, ReadvSizeAndDataByResult)
{
	const struct {
		const char *what;
		int64_t ret;
		uint32_t size;
		size_t data_len;
	} cases[] = {
		{"failed call: size is the whole total, no data", -14, 300, 0},
		{"nothing read", 0, 0, 0},
		{"more than the vectors hold", 5000, 300, 300},
	};
	write_vectors({pattern(100, 0), pattern(100, 1), pattern(100, 2)});
	consumer->snaplen = 1000;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		set_positions(0, 0);
		ASSERT_EQ(exit_of(READV_X, NR_READV, {5, IOV_ADDR, 3}, c.ret), 1);
		auto r = only_record();
		EXPECT_EQ(r.u32(1), c.size);
		EXPECT_EQ(r.params[2].size(), c.data_len);
	}
}

TEST_F(ArgDecodersTest, WritevTakesTheSnapshotLengthAsLimit)
{
	const bytes a = pattern(10, 0), b = pattern(10, 50);
	write_vectors({a, b});
	// The result of -11 must not matter here: both records report a size of 20, and the snapshot
	// length alone decides how much data is kept.
	ASSERT_EQ(exit_of(WRITEV_X, NR_WRITEV, {4, IOV_ADDR, 2}, -11), 1);
	consumer->snaplen = 0;
	ASSERT_EQ(exit_of(WRITEV_X, NR_WRITEV, {4, IOV_ADDR, 2}, -11), 1);

	auto recs = records();
	ASSERT_EQ(recs.size(), 2u);
	EXPECT_EQ(recs[0].params[1], concat(a, b)) << "a failed write still shows what was offered";
	EXPECT_EQ(recs[0].u32(3), 20u);
	EXPECT_TRUE(recs[1].params[1].empty()) << "snaplen 0: no data";
	EXPECT_EQ(recs[1].u32(3), 20u);
}

TEST_F(ArgDecodersTest, GatheredDataIsBoundedByTheScratchPage)
{
	// This and the result of 100000 both exceed the 8000 bytes offered, which leaves the scratch
	// page as the one limit on the data.
	consumer->snaplen = 65000;
	for (bool compat : {false, true}) {
		SCOPED_TRACE(compat ? "32-bit" : "64-bit");
		task->compat = compat;
		const bytes big = pattern(8000, 7);
		write_vectors({big});
		set_positions(0, 0);
		ASSERT_EQ(exit_of(READV_X, NR_READV, {5, IOV_ADDR, 1}, 100000), 1);
		auto r = only_record();
		// The vector array shares the page with the data and one byte stays unused, which leaves
		// 4079 bytes for a 64-bit task and 4087 for a 32-bit one. The size is summed from the
		// vector lengths, so it remains 8000.
		const size_t room = compat ? 4096 - 8 - 1 : 4096 - 16 - 1;
		EXPECT_EQ(r.u32(1), 8000u);
		EXPECT_EQ(r.params[2], bytes(big.begin(), big.begin() + room));
	}
}

// The array must leave room in the 4096-byte page. 255 entries of 16 bytes take 4080 and leave 15
// for data, while 256 fill it completely; for 8-byte entries the same happens at 511, leaving 7,
// and 512. A count of 1 << 32 has zero low bits, so it would pass as an empty array if it were cut
// to 32 bits.
TEST_F(ArgDecodersTest, VectorCountLimits)
{
	const struct {
		bool compat;
		uint64_t count;
		bool recorded;
		size_t data_len; // one byte per vector, up to the page's room after the array
	} cases[] = {
		{false, 255, true, 4096 - 255 * 16 - 1}, {false, 256, false, 0},
		{true, 511, true, 4096 - 511 * 8 - 1},   {true, 512, false, 0},
		{false, 1ull << 32, false, 0},           {false, ~0ull, false, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << (c.compat ? "32-bit " : "64-bit ") << c.count);
		task->compat = c.compat;
		bytes array;
		task->mm->write(BUF_ADDR, "x", 1);
		// The cap of 600 is above both limits and keeps the huge counts from building a huge
		// array. All entries point at the same mapped byte.
		for (uint64_t i = 0; i < std::min<uint64_t>(c.count, 600); i++)
			append_vector(array, BUF_ADDR, 1);
		task->mm->write(IOV_ADDR, array.data(), array.size());
		set_positions(0, 0);
		// Resetting the positions is not relied on to clear the drop counter, so the check
		// compares it with its value before the call.
		uint64_t dr_buf = info()->dr_buf;
		EXPECT_EQ(exit_of(READV_X, NR_READV, {5, IOV_ADDR, c.count}, 1000), c.recorded ? 1 : 0);
		if (c.recorded) {
			auto r = only_record();
			EXPECT_EQ(r.u32(1), uint32_t(c.count));
			EXPECT_EQ(r.params[2], bytes(c.data_len, 'x'));
		} else {
			EXPECT_EQ(info()->dr_buf, dr_buf + 1) << "dropped as if the ring were full";
		}
	}
}

TEST_F(ArgDecodersTest, UnreadableVectorsOrDataDropTheRecord)
{
	write_vectors({pattern(10, 0), pattern(10, 1)});
	// A third vector whose buffer is not mapped.
	bytes array;
	// The first buffer is readable, so the failure comes midway through gathering, and even then
	// no partial record may remain.
	append_vector(array, BUF_ADDR, 10);
	append_vector(array, 0x7000000, 10);
	task->mm->write(IOV_ADDR + 0x1000, array.data(), array.size());

	EXPECT_EQ(exit_of(READV_X, NR_READV, {5, 0x5000000, 2}, 20), 0) << "array unmapped";
	EXPECT_EQ(exit_of(READV_X, NR_READV, {5, IOV_ADDR + 0x1000, 2}, 20), 0) << "second buffer unmapped";
	EXPECT_EQ(info()->dr_pf, 2u);
	EXPECT_TRUE(records().empty());
}

// With a result of 45, the data is all 30 bytes of the first buffer and 15 of the second. Entries
// read as 64-bit pairs would give wrong addresses and lengths.
TEST_F(ArgDecodersTest, CompatVectorsAreThirtyTwoBitPairs)
{
	task->compat = true;
	const bytes a = pattern(30, 1), b = pattern(30, 90);
	write_vectors({a, b});
	consumer->snaplen = 1000;
	ASSERT_EQ(exit_of(READV_X, NR_READV, {5, IOV_ADDR, 2}, 45), 1);
	auto r = only_record();
	EXPECT_EQ(r.u32(1), 45u);
	EXPECT_EQ(r.params[2], concat(a, bytes(b.begin(), b.begin() + 15)));
}

// A poll descriptor: fd, requested events, returned events.
bytes pollfd(int32_t fd, int16_t events, uint16_t revents)
{
	bytes b(8);
	std::memcpy(b.data(), &fd, 4);
	std::memcpy(b.data() + 4, &events, 2);
	std::memcpy(b.data() + 6, &revents, 2);
	return b;
}

// A descriptor list entry: fd i64, flags u16.
bytes fdlist_entry(int64_t fd, uint16_t flags)
{
	bytes b(10);
	std::memcpy(b.data(), &fd, 8);
	std::memcpy(b.data() + 8, &flags, 2);
	return b;
}

// The list is a 16-bit count followed by 10-byte entries. Returned bits are translated, not
// copied: 0x10 becomes 0x20, 0x1 stays, and the unnamed 0x8000 vanishes. The requested events of
// fd -1 do not appear in its flags.
TEST_F(ArgDecodersTest, PollListCarriesDescriptorsAndConvertedReturnedEvents)
{
	// POLLIN | POLLHUP returned on fd 7; fd -1 with a bit nobody names.
	bytes fds = concat(pollfd(7, 1, 0x1 | 0x10), pollfd(-1, 1, 0x8000));
	task->mm->write(POLL_ADDR, fds.data(), fds.size());
	ASSERT_EQ(exit_of(POLL_X, NR_POLL, {POLL_ADDR, 2, 500}, 1), 1);
	// Unlike an unreadable vector array, an unreadable descriptor array does not drop the record.
	ASSERT_EQ(exit_of(POLL_X, NR_POLL, {0x6000000, 2, 500}, 1), 1);

	auto recs = records();
	ASSERT_EQ(recs.size(), 2u);
	bytes expected = {2, 0};
	expected = concat(concat(expected, fdlist_entry(7, 0x1 | 0x20)), fdlist_entry(-1, 0));
	EXPECT_EQ(recs[0].params[1], expected);
	EXPECT_EQ(recs[1].params[1], (bytes{0, 0})) << "unreadable array: count 0";
}

// The largest accepted list has 227 descriptors and takes 2 + 2270 bytes. One more drops the whole
// record instead of shortening the list.
TEST_F(ArgDecodersTest, PollDescriptorLimit)
{
	bytes fds;
	for (int i = 0; i < 228; i++)
		fds = concat(fds, pollfd(i, 1, 1));
	task->mm->write(POLL_ADDR, fds.data(), fds.size());

	ASSERT_EQ(exit_of(POLL_X, NR_POLL, {POLL_ADDR, 227, 0}, 1), 1);
	auto r = only_record();
	ASSERT_EQ(r.params[1].size(), 2u + 10 * 227);
	// Joins the two count bytes, low byte first.
	EXPECT_EQ(r.params[1][0] | r.params[1][1] << 8, 227);
	EXPECT_EQ(bytes(r.params[1].end() - 10, r.params[1].end()), fdlist_entry(226, 1));

	set_positions(0, 0);
	for (uint64_t n : {228ull, 1ull << 60}) {
		EXPECT_EQ(exit_of(POLL_X, NR_POLL, {POLL_ADDR, n, 0}, 1), 0) << n;
	}
	// One for each of the two refused counts; the accepted call before them added nothing.
	EXPECT_EQ(info()->dr_buf, 2u);
}

// Seconds and nanoseconds are combined into one 64-bit number: 3 s and 7 ns give 3000000007. In
// the 32-bit layout the fields are 4 bytes each, so 0xf4, 1 is 500. A null or unreadable address
// gives 0 and the event is still recorded.
TEST_F(ArgDecodersTest, TimeValuesInNanoseconds)
{
	const struct {
		const char *what;
		bool compat;
		uint64_t addr;
		bytes ts;
		uint64_t ns;
	} cases[] = {
		{"null address", false, 0, {}, 0},
		{"unreadable", false, 0x6000000, {}, 0},
		{"64-bit", false, TS_ADDR, {3, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}, 3000000007},
		{"32-bit 1 s 500 ns", true, TS_ADDR, {1, 0, 0, 0, 0xf4, 1, 0, 0}, 1000000500},
		{"32-bit negative seconds are sign-extended", true, TS_ADDR, {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0},
		 uint64_t(-1000000000ll)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		task->compat = c.compat;
		// The cases without bytes use address 0 or an address never written, so there is nothing
		// to store for them.
		if (!c.ts.empty())
			task->mm->write(TS_ADDR, c.ts.data(), c.ts.size());
		set_positions(0, 0);
		// A count of 0 means no descriptors are needed at POLL_ADDR, so the time value is the one
		// thing that varies.
		ASSERT_EQ(exit_of(PPOLL_X, NR_PPOLL, {POLL_ADDR, 0, c.addr}, 0), 1);
		auto r = only_record();
		ASSERT_EQ(r.params[2].size(), 8u);
		EXPECT_EQ(r.u64(2), c.ns);
	}
}

} // namespace
} // namespace ovrel::test
