/*
 * Checks the exit records of calls that reach into another process or the key store: process
 * descriptors, cross-process memory copies and keyctl. Each test hands raw arguments and a result
 * to the exit handler and reads the parameters back as numbers, text or bytes. Vectors, buffers
 * and strings are placed in the task's memory by the fixtures' SetUp or by the test. Some
 * arguments carry extra high bits, to show which width is used.
 */
#include "fillers/process/cross_process.h"

#include "fillers/syscall_exit_fixture.h"

namespace ovrel::test {
namespace {

// These are event types, not system call numbers.
constexpr uint32_t PIDFD_GETFD_X = 407, PIDFD_OPEN_X = 409, PROCESS_VM_READV_X = 421, PROCESS_VM_WRITEV_X = 423,
		   KEYCTL_X = 453;

class CrossProcessTest : public syscall_exit_test {};

TEST_F(CrossProcessTest, PidfdOpenKeepsOnlyTheNonBlockingFlag)
{
	// Bit 0x800 alone decides the flag output: 0x7ff and 0x80000 around it give 0, and 0xfff
	// contains it and gives 1. A pid of 0xffffffff is -1 and is written as 64 one bits.
	struct row {
		uint64_t pid, flags;
		int64_t res;
		uint64_t pid_out;
		uint32_t flags_out;
	} rows[] = {
		{1234, 0x800, 5, 1234, 1},
		{1234, 0, 5, 1234, 0},
		{1234, 0x80000 | 0x7ff, -22, 1234, 0},
		{0xffffffffull, 0xfff, -3, ~0ull, 1}, // pid is signed 32-bit
	};
	for (const row &c : rows) {
		auto r = exit_record(PIDFD_OPEN_X, {c.pid, c.flags}, c.res);
		ASSERT_EQ(r.params.size(), 3u);
		EXPECT_EQ(value(r, 0, 8), uint64_t(c.res));
		EXPECT_EQ(value(r, 1, 8), c.pid_out);
		EXPECT_EQ(value(r, 2, 4), c.flags_out);
	}
}

TEST_F(CrossProcessTest, PidfdGetfdWritesBothDescriptorsAndTheFlagsUnchanged)
{
	auto r = exit_record(PIDFD_GETFD_X, {(1ull << 32) | 3, 0xffffffffull, 0x1234567890ull}, 6);
	ASSERT_EQ(r.params.size(), 4u);
	EXPECT_EQ(value(r, 0, 8), 6u);
	EXPECT_EQ(value(r, 1, 8), 3u) << "pid_fd from the low 32 bits";
	EXPECT_EQ(value(r, 2, 8), ~0ull) << "target_fd -1 sign-extended";
	EXPECT_EQ(value(r, 3, 4), 0x34567890u);
}

// process_vm_readv(pid, local, liovcnt, remote, riovcnt, flags).
class ProcessVmTest : public CrossProcessTest {
protected:
	static constexpr uint64_t IOV = 0x10000, BUF_A = 0x20000, BUF_B = 0x30000;

	void SetUp() override
	{
		CrossProcessTest::SetUp();
		consumer->snaplen = 4000;
		write_buffers();
	}
	// Two buffers of 100 bytes in the current task's memory.
	void write_buffers()
	{
		// The first 100 bytes are A and 99 a's, the rest 99 b's and B, so a wrong order, a gap or
		// a short copy shows up in the text.
		const std::string all = expected(200);
		mem().write(BUF_A, all.data(), 100);
		mem().write(BUF_B, all.data() + 100, 100);
	}
	void native_vectors()
	{
		const uint64_t iov[4] = {BUF_A, 100, BUF_B, 100};
		mem().write(IOV, iov, sizeof(iov));
	}
	void compat_vectors()
	{
		const uint32_t iov[4] = {uint32_t(BUF_A), 100, uint32_t(BUF_B), 100};
		mem().write(IOV, iov, sizeof(iov));
	}
	std::string expected(size_t n) const
	{
		std::string s = "A" + std::string(99, 'a') + std::string(99, 'b') + "B";
		return s.substr(0, n);
	}
	static std::string data(const record_view &r) { return std::string(r.params[2].begin(), r.params[2].end()); }
};

TEST_F(ProcessVmTest, DataIsWhatWentThroughTheLocalVectorsUpToTheResult)
{
	native_vectors();
	for (uint32_t event : {PROCESS_VM_READV_X, PROCESS_VM_WRITEV_X}) {
		SCOPED_TRACE(event);
		// The 150 bytes are the whole first buffer and 50 bytes of the second. The remote address
		// 0x70000 is not filled by the fixture, so the data has to come from the local vectors.
		auto r = exit_record(event, {0xffffffffull, IOV, 2, 0x70000, 1, 0}, 150);
		ASSERT_EQ(r.params.size(), 3u);
		EXPECT_EQ(value(r, 0, 8), 150u);
		EXPECT_EQ(value(r, 1, 8), ~0ull) << "pid is signed 32-bit";
		EXPECT_EQ(data(r), expected(150));

		r = exit_record(event, {77, IOV, 2, 0x70000, 1, 0}, 200);
		EXPECT_EQ(data(r), expected(200));
	}
}

TEST_F(ProcessVmTest, NoBytesTransferredGivesEmptyData)
{
	native_vectors();
	for (int64_t res : {int64_t(0), int64_t(-1), int64_t(-14)}) {
		auto r = exit_record(PROCESS_VM_READV_X, {77, IOV, 2, 0x70000, 1, 0}, res);
		ASSERT_EQ(r.params.size(), 3u);
		EXPECT_EQ(value(r, 0, 8), uint64_t(res));
		EXPECT_TRUE(r.params[2].empty()) << res;
	}
	// Not even the vector array is read.
	auto r = exit_record(PROCESS_VM_READV_X, {77, 0xdead0000, 2, 0x70000, 1, 0}, 0);
	EXPECT_TRUE(r.params[2].empty());
}

TEST_F(ProcessVmTest, DataIsCutToTheSnapshotLength)
{
	native_vectors();
	consumer->snaplen = 80;
	auto r = exit_record(PROCESS_VM_WRITEV_X, {77, IOV, 2, 0x70000, 1, 0}, 200);
	EXPECT_EQ(data(r), expected(80));
}

TEST_F(ProcessVmTest, ThirtyTwoBitTaskUsesItsVectorLayoutAtTheLowAddress)
{
	// SetUp wrote the buffers before the switch, so they are written again for the task that now
	// makes the call. The vector address has bit 32 set, which is dropped for a 32-bit task.
	use_compat_task();
	write_buffers();
	compat_vectors();
	auto r = exit_record(PROCESS_VM_READV_X, {77, (1ull << 32) | IOV, 2, 0x70000, 1, 0}, 120);
	EXPECT_EQ(data(r), expected(120));
}

TEST_F(ProcessVmTest, UnreadableVectorsLoseTheEvent)
{
	// A positive result means the vectors are needed, so failing to read them drops the record;
	// with a result of 0 the same bad address still gave one.
	EXPECT_EQ(exit_of(PROCESS_VM_READV_X, {77, 0xdead0000, 2, 0x70000, 1, 0}, 10), 0);
	EXPECT_EQ(info()->dr_pf, 1u);
	EXPECT_TRUE(records().empty());
}

// keyctl(operation, arg2, arg3, arg4, arg5).
class KeyctlTest : public CrossProcessTest {
protected:
	static constexpr uint64_t TYPE = 0x40000, DESC = 0x41000, NAME = 0x42000;
	void SetUp() override
	{
		CrossProcessTest::SetUp();
		mem().write_string(TYPE, "user");
		mem().write_string(DESC, "my:key");
		mem().write_string(NAME, "_ses.1");
	}

	// One argument as written: a number (row 0, 8 bytes) or a text (row 1).
	struct arg {
		bool is_text;
		uint64_t number;
		std::string text;
	};
	static arg num(uint64_t v) { return {false, v, ""}; }
	static arg txt(std::string s) { return {true, 0, std::move(s)}; }

	// Parameters 0 and 1 are the result and the operation, so the four arguments start at 2. A
	// failed ASSERT returns from this helper only, and the calling test goes on.
	void expect_args(const record_view &r, const arg (&want)[4])
	{
		ASSERT_EQ(r.params.size(), 6u);
		for (size_t i = 0; i < 4; i++) {
			SCOPED_TRACE("arg" + std::to_string(i + 2));
			auto d = dynamic(r, 2 + i);
			if (want[i].is_text) {
				EXPECT_EQ(d.index, 1);
				EXPECT_EQ(text_of(d.bytes), want[i].text);
			} else {
				EXPECT_EQ(d.index, 0);
				EXPECT_EQ(d.bytes.size(), 8u);
				EXPECT_EQ(d.number(), want[i].number);
			}
		}
	}
};

TEST_F(KeyctlTest, ArgumentsAreNumbersOrTextsByOperation)
{
	const uint64_t ring = uint64_t(-3); // a special keyring id, whole 64-bit value
	const uint64_t big = 0x1122334455667788ull;
	// The operation decides which arguments it uses and which of them are texts; the others are
	// written as 0 whatever was passed. Update and instantiate take DESC as a plain number, so the
	// address is recorded and not the text. Operation (1 << 32) | 3 counts as 3, while 18 and 33
	// write four zeros.
	struct row {
		const char *what;
		uint64_t op;
		std::vector<uint64_t> a; // arguments 1 to 4
		arg want[4];
	} rows[] = {
		{"search", 10, {ring, TYPE, DESC, 0}, {num(ring), txt("user"), txt("my:key"), num(0)}},
		{"session to parent", 18, {1, TYPE, 3, 4}, {num(0), num(0), num(0), num(0)}},
		{"above the last operation", 33, {1, TYPE, 3, 4}, {num(0), num(0), num(0), num(0)}},
		{"operation taken as 32 bits", (1ull << 32) | 3, {big, 2, 3, 4}, {num(big), num(0), num(0), num(0)}},
		{"join session keyring", 1, {NAME, 2, 3, 4}, {txt("_ses.1"), num(0), num(0), num(0)}},
		{"get keyring id", 0, {ring, 1, 3, 4}, {num(ring), num(1), num(0), num(0)}},
		{"update", 2, {5, DESC, 7, 4}, {num(5), num(DESC), num(7), num(0)}},
		{"instantiate", 12, {5, DESC, 7, big}, {num(5), num(DESC), num(7), num(big)}},
		{"pkey query", 24, {5, 6, DESC, 4}, {num(5), num(6), txt("my:key"), num(0)}},
		{"pkey sign", 27, {5, TYPE, 7, 8}, {num(5), txt("user"), num(7), num(8)}},
		{"restrict keyring", 29, {5, TYPE, DESC, 8}, {num(5), txt("user"), txt("my:key"), num(0)}},
		{"watch key", 32, {5, 6, 7, 8}, {num(5), num(6), num(7), num(0)}},
	};
	for (const row &c : rows) {
		SCOPED_TRACE(c.what);
		std::vector<uint64_t> a = {c.op};
		a.insert(a.end(), c.a.begin(), c.a.end());
		auto r = exit_record(KEYCTL_X, a, 0);
		EXPECT_EQ(value(r, 1, 4), uint32_t(c.op));
		expect_args(r, c.want);
	}
}

TEST_F(KeyctlTest, ResultIsSignedThirtyTwoBitsAndWrittenOnFailureToo)
{
	// The low 32 bits are read as signed: 0xfffffffe is -2, and 0x100000007 below is 7.
	auto r = exit_record(KEYCTL_X, {10, 1, TYPE, DESC, 0}, 0xfffffffeLL);
	EXPECT_EQ(value(r, 0, 8), uint64_t(-2));
	expect_args(r, {num(1), txt("user"), txt("my:key"), num(0)});

	r = exit_record(KEYCTL_X, {10, 1, TYPE, DESC, 0}, 0x100000007LL);
	EXPECT_EQ(value(r, 0, 8), 7u);
}

TEST_F(KeyctlTest, UnreadableTextIsAnEmptyValueAfterItsIndex)
{
	// Index 1 still marks the argument as text, so a failed read can be told from the number 0.
	auto r = exit_record(KEYCTL_X, {1, 0xdead0000}, -14);
	auto d = dynamic(r, 2);
	EXPECT_EQ(d.index, 1);
	EXPECT_TRUE(d.bytes.empty());
	r = exit_record(KEYCTL_X, {1, 0}, -14);
	d = dynamic(r, 2);
	EXPECT_EQ(d.index, 1);
	EXPECT_TRUE(d.bytes.empty()) << "null address";
}

} // namespace
} // namespace ovrel::test
