#include "fillers/file/descriptors.h"

#include "file_fixture.h"

namespace ovrel::test {
namespace {

constexpr long NR_CLOSE = 3, NR_POLL = 7, NR_LSEEK = 8, NR_IOCTL = 16, NR_PIPE = 22, NR_DUP = 32, NR_DUP2 = 33,
	       NR_FCNTL = 72, NR_FLOCK = 73, NR_EPOLL_CREATE = 213, NR_EPOLL_WAIT = 232, NR_INOTIFY_INIT = 253,
	       NR_PPOLL = 271, NR_SIGNALFD = 282, NR_TIMERFD_CREATE = 283, NR_EVENTFD = 284, NR_SIGNALFD4 = 289,
	       NR_EVENTFD2 = 290, NR_EPOLL_CREATE1 = 291, NR_DUP3 = 292, NR_PIPE2 = 293, NR_INOTIFY_INIT1 = 294,
	       NR_MEMFD_CREATE = 319, NR_IO_URING_SETUP = 425, NR_IO_URING_ENTER = 426, NR_IO_URING_REGISTER = 427,
	       NR_CLOSE_RANGE = 436;
constexpr long NR32_LLSEEK = 140, NR32_PIPE = 42, NR32_PPOLL = 309;
constexpr uint32_t CLOSE_X = 5, PIPE_X = 61, EVENTFD_X = 63, EPOLL_WAIT_X = 79, POLL_X = 81, LSEEK_X = 87,
		   SIGNALFD_X = 127, TIMERFD_CREATE_X = 137, INOTIFY_INIT_X = 139, FCNTL_X = 151, IOCTL_X = 171,
		   FLOCK_X = 243, PPOLL_X = 255, IO_URING_SETUP_X = 339, IO_URING_ENTER_X = 341,
		   IO_URING_REGISTER_X = 343, DUP2_X = 363, DUP3_X = 365, DUP_X = 367, EPOLL_CREATE_X = 375,
		   EPOLL_CREATE1_X = 377, PIPE2_X = 393, INOTIFY_INIT1_X = 395, EVENTFD2_X = 397, SIGNALFD4_X = 399,
		   MEMFD_CREATE_X = 405, CLOSE_RANGE_X = 451;

// Kernel flags and their wire values.
constexpr uint64_t K_O_NONBLOCK = 0x800, K_O_CLOEXEC = 0x80000, K_O_DIRECT = 0x4000;
constexpr uint32_t W_O_NONBLOCK = 0x40, W_O_CLOEXEC = 0x1000, W_O_DIRECT = 0x200;

constexpr uint64_t k_mem = 0x100000, k_unmapped = 0x7000000;

using DescriptorFillersTest = file_call_test;

// Calls that write their arguments: each case is a call, its result and
// the parameters expected, as 64-bit values compared after the encoder
// cut them to their declared widths.
TEST_F(DescriptorFillersTest, ArgumentsAreWrittenConvertedAndWidened)
{
	const uint64_t fd7 = 0xdeadbeef00000007ull; // garbage above a descriptor's 32 bits
	const uint64_t minus1 = uint64_t(-1);
	const struct {
		const char *what;
		long nr;
		uint32_t event;
		std::initializer_list<uint64_t> args;
		int64_t res;
		std::vector<uint64_t> params;
	} cases[] = {
		{"close", NR_CLOSE, CLOSE_X, {fd7}, 0, {0, 7}},
		{"failed close", NR_CLOSE, CLOSE_X, {0xffffffffull}, -9, {uint64_t(-9), minus1}},
		{"close_range", NR_CLOSE_RANGE, CLOSE_RANGE_X, {3, 0xffffffffull, 0xff}, 0, {0, 3, 0xffffffff, 0x6}},
		{"dup", NR_DUP, DUP_X, {fd7}, 8, {8, 7}},
		{"failed dup", NR_DUP, DUP_X, {99}, -9, {uint64_t(-9), 99}},
		{"dup2", NR_DUP2, DUP2_X, {3, fd7}, 7, {7, 3, 7}},
		{"dup3 close-on-exec", NR_DUP3, DUP3_X, {3, 9, K_O_CLOEXEC}, 9, {9, 3, 9, W_O_CLOEXEC}},
		{"dup3 other bits", NR_DUP3, DUP3_X, {3, 9, K_O_NONBLOCK | 0x1}, -22, {uint64_t(-22), 3, 9, 0}},
		{"fcntl F_DUPFD_CLOEXEC", NR_FCNTL, FCNTL_X, {fd7, 1030, 10}, 10, {10, 7, 26, 10}},
		{"fcntl F_GETFL", NR_FCNTL, FCNTL_X, {3, 3, 0xffff000000000000ull}, 0x8002, {0x8002, 3, 4, 0xffff000000000000ull}},
		{"fcntl unknown", NR_FCNTL, FCNTL_X, {3, 12, 0}, -22, {uint64_t(-22), 3, 0, 0}},
		{"flock", NR_FLOCK, FLOCK_X, {fd7, 0xf6}, 0, {0, 7, 0x6}},
		{"lseek", NR_LSEEK, LSEEK_X, {3, 1ull << 40, 1}, int64_t(1ull << 40), {1ull << 40, 3, 1ull << 40, 1}},
		{"lseek data search", NR_LSEEK, LSEEK_X, {3, 0, 3}, -6, {uint64_t(-6), 3, 0, 0}},
		{"ioctl", NR_IOCTL, IOCTL_X, {fd7, 0x5401, 0x7ffc0000}, -25, {uint64_t(-25), 7, 0x5401, 0x7ffc0000}},
		{"eventfd", NR_EVENTFD, EVENTFD_X, {1ull << 35, K_O_CLOEXEC}, 5, {5, 1ull << 35, 0}},
		{"eventfd2", NR_EVENTFD2, EVENTFD2_X, {42, K_O_CLOEXEC}, 5, {5, W_O_CLOEXEC, 42}},
		{"eventfd2 negative flags", NR_EVENTFD2, EVENTFD2_X, {42, 0x80000800}, -22, {uint64_t(-22), 0, 42}},
		{"signalfd", NR_SIGNALFD, SIGNALFD_X, {0xffffffffull, k_mem, 8}, 6, {6, minus1, 0, 0}},
		{"signalfd4", NR_SIGNALFD4, SIGNALFD4_X, {fd7, k_mem, 8, K_O_NONBLOCK | K_O_CLOEXEC}, 7,
		 {7, W_O_NONBLOCK | W_O_CLOEXEC, 7, 0}},
		{"timerfd_create", NR_TIMERFD_CREATE, TIMERFD_CREATE_X, {0x101, K_O_NONBLOCK | K_O_CLOEXEC}, 4, {4, 1, 0x40}},
		{"timerfd_create close-on-exec only", NR_TIMERFD_CREATE, TIMERFD_CREATE_X, {1, K_O_CLOEXEC}, 4, {4, 1, 0}},
		{"timerfd_create negative flags", NR_TIMERFD_CREATE, TIMERFD_CREATE_X, {1, 0x80000800}, -22,
		 {uint64_t(-22), 1, 0}},
		{"inotify_init", NR_INOTIFY_INIT, INOTIFY_INIT_X, {}, 3, {3, 0}},
		{"inotify_init1", NR_INOTIFY_INIT1, INOTIFY_INIT1_X, {K_O_NONBLOCK}, 3, {3, W_O_NONBLOCK}},
		{"epoll_create", NR_EPOLL_CREATE, EPOLL_CREATE_X, {0xfffffffe}, -22, {uint64_t(-22), 0xfffffffe}},
		{"epoll_create1", NR_EPOLL_CREATE1, EPOLL_CREATE1_X, {K_O_CLOEXEC}, 4, {4, 1}},
		{"epoll_wait", NR_EPOLL_WAIT, EPOLL_WAIT_X, {4, k_mem, 0xffffffffull, 100}, -4, {uint64_t(-4), minus1}},
		{"io_uring_enter", NR_IO_URING_ENTER, IO_URING_ENTER_X, {fd7, 8, 1, 0x1f, 0x1234567890ull},
		 8, {8, 7, 8, 1, 0xf, 0x34567890}},
		{"io_uring_register", NR_IO_URING_REGISTER, IO_URING_REGISTER_X, {5, 0x100000002ull, k_mem, 4}, 0,
		 {0, 5, 2, k_mem, 4}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		auto x = exit_record(c.event, c.nr, c.args, c.res);
		ASSERT_EQ(x.params.size(), c.params.size());
		for (size_t i = 0; i < c.params.size(); i++) {
			const size_t width = x.params[i].size();
			ASSERT_GT(width, 0u) << "parameter " << i;
			uint64_t mask = width >= 8 ? ~0ull : (1ull << (8 * width)) - 1;
			EXPECT_EQ(x.u64(i), c.params[i] & mask) << "parameter " << i;
		}
	}
}

TEST_F(DescriptorFillersTest, DupFamilyResultsAreThirtyTwoBit)
{
	// A result register with upper garbage is read by its low half.
	auto x = exit_record(DUP_X, NR_DUP, {3}, int64_t(0x100000005ull));
	EXPECT_EQ(s64(x, 0), 5);
	x = exit_record(SIGNALFD4_X, NR_SIGNALFD4, {3, k_mem, 8, 0}, int64_t(0x1fffffff7ull));
	EXPECT_EQ(s64(x, 0), -9);
}

TEST_F(DescriptorFillersTest, ThirtyTwoBitLlseekIsRecordedAsLseek)
{
	// llseek(fd, offset_high, offset_low, result, whence): the native
	// route's parameters take the high half as offset, the low half as whence.
	task->compat = true;
	auto x = exit_record(LSEEK_X, NR32_LLSEEK, {3, 0x1, 0x2, 0x8000, 0}, 0);
	EXPECT_EQ(s64(x, 1), 3);
	EXPECT_EQ(x.u64(2), 1u);
	EXPECT_EQ(x.u32(3), 2u);
}

class PipeFillersTest : public file_call_test {
protected:
	// The effect of a pipe call: descriptors a and b, a on a pipe inode.
	std::function<void()> makes_pipe(int32_t a, int32_t b, uint64_t addr = k_mem)
	{
		return [=, this] {
			const int32_t fds[2] = {a, b};
			write_user(addr, fds, sizeof(fds));
			sim::add_fs_file(task, a, sim::make_file({.path = "pipe:[51234]", .ino = 51234}));
			sim::add_fs_file(task, b, sim::make_file({.path = "pipe:[51234]", .ino = 51234}));
		};
	}
};

TEST_F(PipeFillersTest, PipeReadsThePairBackAndAddsTheInode)
{
	auto x = exit_record(PIPE_X, NR_PIPE, {k_mem}, 0, makes_pipe(3, 4));
	ASSERT_EQ(x.params.size(), 4u);
	EXPECT_EQ(s64(x, 0), 0);
	EXPECT_EQ(s64(x, 1), 3);
	EXPECT_EQ(s64(x, 2), 4);
	EXPECT_EQ(x.u64(3), 51234u);

	const struct {
		uint64_t flags;
		uint32_t wire;
	} flags[] = {
		{K_O_CLOEXEC | K_O_NONBLOCK, W_O_CLOEXEC | W_O_NONBLOCK}, // 0x1040
		{K_O_DIRECT, W_O_DIRECT},
		{0x80000000, 0}, // negative as a 32-bit number
	};
	for (const auto &f : flags) {
		SCOPED_TRACE(f.flags);
		x = exit_record(PIPE2_X, NR_PIPE2, {k_mem, f.flags}, 0, makes_pipe(5, 6));
		ASSERT_EQ(x.params.size(), 5u);
		EXPECT_EQ(s64(x, 1), 5);
		EXPECT_EQ(s64(x, 2), 6);
		EXPECT_EQ(x.u64(3), 51234u);
		EXPECT_EQ(x.u32(4), f.wire);
	}
}

TEST_F(PipeFillersTest, FailedOrUnreadablePipe)
{
	// A failed call: the array as the caller left it, no inode even
	// though descriptor 3 is an open file.
	makes_pipe(3, 4)();
	const int32_t stale[2] = {3, 4};
	write_user(k_mem, stale, sizeof(stale));
	auto x = exit_record(PIPE_X, NR_PIPE, {k_mem}, -24);
	EXPECT_EQ(s64(x, 0), -24);
	EXPECT_EQ(s64(x, 1), 3);
	EXPECT_EQ(s64(x, 2), 4);
	EXPECT_EQ(x.u64(3), 0u);

	x = exit_record(PIPE2_X, NR_PIPE2, {k_unmapped, 0}, -14);
	EXPECT_EQ(s64(x, 1), -1);
	EXPECT_EQ(s64(x, 2), -1);
	EXPECT_EQ(x.u64(3), 0u);

	// Half of the array readable: both -1.
	const int32_t one = 3;
	write_user(0x200ffc, one);
	x = exit_record(PIPE_X, NR_PIPE, {0x200ffc}, 0);
	EXPECT_EQ(s64(x, 1), -1);
	EXPECT_EQ(s64(x, 2), -1);
	EXPECT_EQ(x.u64(3), 0u);
}

TEST_F(PipeFillersTest, ThirtyTwoBitPipeAddressIsThirtyTwoBit)
{
	task->compat = true;
	auto x = exit_record(PIPE_X, NR32_PIPE, {k_mem}, 0, makes_pipe(7, 8));
	EXPECT_EQ(s64(x, 1), 7);
	EXPECT_EQ(s64(x, 2), 8);
	EXPECT_EQ(x.u64(3), 51234u);
}

TEST_F(DescriptorFillersTest, MemfdCreateWritesItsName)
{
	task->mm->write_string(k_mem, "jit-cache");
	auto x = exit_record(MEMFD_CREATE_X, NR_MEMFD_CREATE, {k_mem, 0xff}, 5);
	ASSERT_EQ(x.params.size(), 3u);
	EXPECT_EQ(s64(x, 0), 5);
	EXPECT_EQ(as_string(x.params[1]), with_nul("jit-cache"));
	EXPECT_EQ(x.u32(2), 0x7u);

	x = exit_record(MEMFD_CREATE_X, NR_MEMFD_CREATE, {k_unmapped, 1}, -14);
	EXPECT_TRUE(x.params[1].empty());
	EXPECT_EQ(x.u32(2), 0x1u);
}

// One poll descriptor as the task lays it out.
struct pollfd_user {
	int32_t fd;
	int16_t events;
	uint16_t revents;
};

// The FDLIST parameter as (fd, flags) pairs, after checking its framing.
std::vector<std::pair<int64_t, uint16_t>> fd_list(const std::vector<uint8_t> &p)
{
	std::vector<std::pair<int64_t, uint16_t>> out;
	EXPECT_GE(p.size(), 2u);
	if (p.size() < 2)
		return out;
	uint16_t count;
	std::memcpy(&count, p.data(), 2);
	EXPECT_EQ(p.size(), 2u + 10u * count);
	for (size_t i = 0; i < count && 2 + 10 * (i + 1) <= p.size(); i++) {
		int64_t fd;
		uint16_t flags;
		std::memcpy(&fd, p.data() + 2 + 10 * i, 8);
		std::memcpy(&flags, p.data() + 10 + 10 * i, 2);
		out.push_back({fd, flags});
	}
	return out;
}

constexpr int16_t K_POLLIN = 0x1, K_POLLOUT = 0x4;
constexpr uint16_t K_POLLHUP = 0x10;
constexpr uint16_t W_POLLIN = 0x1, W_POLLOUT = 0x4, W_POLLHUP = 0x20;

TEST_F(DescriptorFillersTest, PollRecordsTheDescriptorsWithTheirReturnedEvents)
{
	const pollfd_user fds[2] = {{3, K_POLLIN | K_POLLOUT, K_POLLIN | K_POLLHUP}, {-1, K_POLLIN, 0}};
	write_user(k_mem, fds, sizeof(fds));
	auto x = exit_record(POLL_X, NR_POLL, {k_mem, 2, uint64_t(-1)}, 1);
	ASSERT_EQ(x.params.size(), 3u);
	EXPECT_EQ(s64(x, 0), 1);
	using entries = std::vector<std::pair<int64_t, uint16_t>>;
	EXPECT_EQ(fd_list(x.params[1]), (entries{{3, W_POLLIN | W_POLLHUP}, {-1, 0}}));
	EXPECT_EQ(s64(x, 2), -1) << "the time-out as passed";
	// The time-out is an int: -1 with a clear upper half (a 32-bit task, or
	// an int passed through a variadic call) is still -1; garbage above the
	// low 32 bits is not the call's.
	for (uint64_t reg : {0xffffffffull, 0x12345678ffffffffull}) {
		x = exit_record(POLL_X, NR_POLL, {k_mem, 2, reg}, 1);
		EXPECT_EQ(s64(x, 2), -1) << std::hex << reg;
	}
	x = exit_record(POLL_X, NR_POLL, {k_mem, 2, 0x100000000ull | 2500}, 1);
	EXPECT_EQ(s64(x, 2), 2500);

	// An unreadable array: an empty list, the record is written.
	x = exit_record(POLL_X, NR_POLL, {k_unmapped, 2, 500}, -14);
	EXPECT_EQ(fd_list(x.params[1]), entries{});
	EXPECT_EQ(x.u64(2), 500u);

	// Too many descriptors for the scratch page: dropped as a full buffer.
	EXPECT_TRUE(call(NR_POLL, {k_mem, 228, 0}, 0).empty());
	EXPECT_EQ(info()->dr_buf, 1u);
}

TEST_F(DescriptorFillersTest, PpollReadsItsTimeoutAndSignalMask)
{
	const pollfd_user fd = {4, K_POLLOUT, K_POLLOUT};
	write_user(k_mem, fd);
	const int64_t ts[2] = {2, 5};
	write_user(k_mem + 0x100, ts, sizeof(ts));
	const uint64_t mask = 0xabcdef0012345678ull;
	write_user(k_mem + 0x200, mask);

	auto x = exit_record(PPOLL_X, NR_PPOLL, {k_mem, 1, k_mem + 0x100, k_mem + 0x200, 8}, 1);
	ASSERT_EQ(x.params.size(), 4u);
	using entries = std::vector<std::pair<int64_t, uint16_t>>;
	EXPECT_EQ(fd_list(x.params[1]), (entries{{4, W_POLLOUT}}));
	EXPECT_EQ(x.u64(2), 2000000005u);
	ASSERT_EQ(x.params[3].size(), 4u);
	EXPECT_EQ(x.u32(3), 0x12345678u);

	// Null time-out and signal-mask pointers, and unreadable ones: 0.
	for (uint64_t addr : {uint64_t(0), k_unmapped}) {
		x = exit_record(PPOLL_X, NR_PPOLL, {k_mem, 1, addr, addr, 8}, 0);
		EXPECT_EQ(x.u64(2), 0u) << addr;
		EXPECT_EQ(x.u32(3), 0u) << addr;
	}

	// A 32-bit task's time value: two 32-bit words.
	task->compat = true;
	const int32_t ts32[2] = {1, 500};
	write_user(k_mem + 0x300, ts32, sizeof(ts32));
	x = exit_record(PPOLL_X, NR32_PPOLL, {k_mem, 1, k_mem + 0x300, 0, 8}, 0);
	EXPECT_EQ(x.u64(2), 1000000500u);
}

TEST_F(DescriptorFillersTest, IoUringSetupReadsTheParametersTheKernelWroteBack)
{
	constexpr uint32_t K_IORING_SETUP_IOPOLL = 0x1, K_IORING_SETUP_SQPOLL = 0x2;
	constexpr uint32_t K_FEAT_SINGLE_MMAP = 0x1, K_FEAT_NODROP = 0x2, K_FEAT_EXT_ARG = 0x100;
	uint8_t record[120] = {};
	const uint32_t fields[6] = {64, 128, K_IORING_SETUP_IOPOLL | K_IORING_SETUP_SQPOLL, 3, 1000,
				    K_FEAT_SINGLE_MMAP | K_FEAT_NODROP | K_FEAT_EXT_ARG};
	std::memcpy(record, fields, sizeof(fields));
	write_user(k_mem, record, sizeof(record));

	// res, entries, sq_entries, cq_entries, flags, sq_thread_cpu, sq_thread_idle, features
	auto x = exit_record(IO_URING_SETUP_X, NR_IO_URING_SETUP, {0x100000040ull, k_mem}, 3);
	ASSERT_EQ(x.params.size(), 8u);
	EXPECT_EQ(s64(x, 0), 3);
	EXPECT_EQ(x.u32(1), 0x40u);
	EXPECT_EQ(x.u32(2), 64u);
	EXPECT_EQ(x.u32(3), 128u);
	EXPECT_EQ(x.u32(4), 0x5u | 0x2u) << "polled I/O shows with the wake-up flag";
	EXPECT_EQ(x.u32(5), 3u);
	EXPECT_EQ(x.u32(6), 1000u);
	EXPECT_EQ(x.u32(7), 0x3u);

	// The record is read whatever the call returned; a record that cannot
	// be read whole gives zeros.
	x = exit_record(IO_URING_SETUP_X, NR_IO_URING_SETUP, {8, k_mem}, -22);
	EXPECT_EQ(x.u32(2), 64u);
	write_user(0x300000 - 60, record, 60); // the rest of the record is unmapped
	x = exit_record(IO_URING_SETUP_X, NR_IO_URING_SETUP, {8, 0x300000 - 60}, -14);
	for (size_t i = 2; i < 8; i++)
		EXPECT_EQ(x.u32(i), 0u) << i;
}

} // namespace
} // namespace ovrel::test
