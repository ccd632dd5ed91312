/*
 * Drives ptrace and bpf exits with raw registers and checks the parameters written. For ptrace,
 * the request and the result together decide what the address and data parameters hold: a
 * successful peek follows the data pointer into the task's memory, a resuming request stores a
 * one-byte signal, and a failed call stores zero words. Memory that a peek reads has to be written
 * before the exit is run, or the event is lost.
 */
#include "fillers/process/tracing.h"

#include "fillers/syscall_exit_fixture.h"

namespace ovrel::test {
namespace {

constexpr uint32_t PTRACE_X = 169, BPF_X = 369;
// The order is that of the parameters in the record, since these values index it directly.
enum ptrace_param { P_RES, P_ADDR, P_DATA, P_REQUEST, P_PID };

// Kernel requests and their wire values.
constexpr uint64_t K_PEEKTEXT = 1, K_PEEKDATA = 2, K_PEEKUSR = 3, K_POKEDATA = 5, K_CONT = 7, K_SINGLESTEP = 9,
		   K_ATTACH = 16, K_DETACH = 17, K_SYSCALL = 24, K_SEIZE = 0x4206;
// Index stored with a dynamic parameter to tell its form: a word takes 8 bytes, a signal 1 byte.
constexpr uint64_t ROW_WORD = 0, ROW_SIGNAL = 1;

constexpr uint64_t WORD_ADDR = 0x5000;
constexpr uint64_t PEEKED = 0x1122334455667788ull;

class TracingTest : public syscall_exit_test {};

TEST_F(TracingTest, PtraceWritesAddrAndDataByRequest)
{
	struct row {
		const char *what;
		// For a peek, data is the address where the word was stored, not the word itself; for the
		// other requests it is the value passed.
		uint64_t request, addr, data;
		int64_t res;
		uint32_t wire_request;
		uint8_t data_row;
		uint64_t addr_out, data_out;
	};
	const row rows[] = {
		{"peekdata reads the stored word back", K_PEEKDATA, 0x7000, WORD_ADDR, 0, 3, ROW_WORD, 0x7000, PEEKED},
		{"peektext", K_PEEKTEXT, 0x7000, WORD_ADDR, 0, 2, ROW_WORD, 0x7000, PEEKED},
		{"peekusr", K_PEEKUSR, 0x40, WORD_ADDR, 0, 4, ROW_WORD, 0x40, PEEKED},
		{"failed peek: both zero, nothing read", K_PEEKDATA, 0x7000, 0xdead0000, -5, 3, ROW_WORD, 0, 0},
		{"cont carries the signal", K_CONT, 0, 9, 0, 8, ROW_SIGNAL, 0, 9},
		{"singlestep", K_SINGLESTEP, 0, 5, 0, 10, ROW_SIGNAL, 0, 5},
		{"detach", K_DETACH, 0, 15, 0, 12, ROW_SIGNAL, 0, 15},
		{"syscall", K_SYSCALL, 0, 0, 0, 13, ROW_SIGNAL, 0, 0},
		{"failed cont: a zero word", K_CONT, 0, 9, -3, 8, ROW_WORD, 0, 0},
		{"pokedata carries the word passed", K_POKEDATA, 0x7000, 0xdeadbeefcafef00dull, 0, 6, ROW_WORD, 0x7000,
		 0xdeadbeefcafef00dull},
		{"attach", K_ATTACH, 0, 0, 0, 11, ROW_WORD, 0, 0},
		{"seize", K_SEIZE, 0, 0x10, 0, 20, ROW_WORD, 0, 0x10},
		{"unknown request: 0, addr and data as given", 0x420e, 0x1234, 0x5678, 0, 0, ROW_WORD, 0x1234, 0x5678},
		{"request compared at full width", (1ull << 32) | K_PEEKDATA, 0x7000, 0x8000, 0, 0, ROW_WORD, 0x7000, 0x8000},
	};
	// The successful peek rows read this word. The failed one points at 0xdead0000, which is never
	// written, so a read there would lose the record and show up as a failure.
	mem().write(WORD_ADDR, &PEEKED, sizeof(PEEKED));
	for (const row &c : rows) {
		SCOPED_TRACE(c.what);
		auto r = exit_record(PTRACE_X, {c.request, 77, c.addr, c.data}, c.res);
		ASSERT_EQ(r.params.size(), 5u);
		EXPECT_EQ(value(r, P_RES, 8), uint64_t(c.res));
		auto addr = dynamic(r, P_ADDR);
		EXPECT_EQ(addr.index, ROW_WORD);
		EXPECT_EQ(addr.bytes.size(), 8u);
		EXPECT_EQ(addr.number(), c.addr_out);
		auto data = dynamic(r, P_DATA);
		EXPECT_EQ(data.index, c.data_row);
		EXPECT_EQ(data.bytes.size(), c.data_row == ROW_SIGNAL ? 1u : 8u);
		EXPECT_EQ(data.number(), c.data_out);
		EXPECT_EQ(value(r, P_REQUEST, 2), c.wire_request);
		EXPECT_EQ(value(r, P_PID, 8), 77u);
	}
}

TEST_F(TracingTest, PtracePidIsSignedThirtyTwoBits)
{
	// The low 32 bits are all ones, so the pid is -1 and fills all 64 bits with ones; the bit
	// above them is discarded.
	auto r = exit_record(PTRACE_X, {K_ATTACH, 0x1ffffffffull, 0, 0}, 0);
	EXPECT_EQ(value(r, P_PID, 8), ~0ull);
}

TEST_F(TracingTest, PtracePeekWhoseWordCannotBeReadLosesTheEvent)
{
	// Nothing was written at 0x9000, so the successful result makes the filler read and fail. The
	// loss is counted in dr_pf, not as a full ring.
	EXPECT_EQ(exit_of(PTRACE_X, {K_PEEKDATA, 77, 0x7000, 0x9000}, 0), 0);
	EXPECT_TRUE(records().empty());
	EXPECT_EQ(info()->dr_pf, 1u);
}

TEST_F(TracingTest, PtracePeekOfA32BitTaskReadsFourBytesAtTheLowAddress)
{
	use_compat_task();
	// The last four bytes are not zero, so reading eight bytes would change the number. The first
	// four, lowest byte first, give 0xaabbccdd.
	const uint8_t word[8] = {0xdd, 0xcc, 0xbb, 0xaa, 0x11, 0x22, 0x33, 0x44};
	mem().write(WORD_ADDR, word, sizeof(word));
	auto r = exit_record(PTRACE_X, {K_PEEKDATA, 77, 0x7000, (1ull << 32) | WORD_ADDR}, 0);
	auto data = dynamic(r, P_DATA);
	EXPECT_EQ(data.index, ROW_WORD);
	EXPECT_EQ(data.number(), 0xaabbccddu) << "zero upper bits";

	// Four readable bytes are enough for a 32-bit task's peek.
	mem().write(0x7ffc, word, 4);
	// The word ends at 0x8000, a page boundary, and the test writes nothing beyond it, so this
	// passes only if no more than four bytes are read.
	EXPECT_EQ(exit_of(PTRACE_X, {K_PEEKDATA, 77, 0, 0x7ffc}, 0), 1);
}

TEST_F(TracingTest, BpfWritesTheDescriptorAndTheCommand)
{
	struct row {
		uint64_t cmd;
		int64_t res;
		uint32_t cmd_out;
	} rows[] = {
		{5, 7, 5},                     // BPF_PROG_LOAD gives descriptor 7
		{0, -1, 0},                    // a failed BPF_MAP_CREATE
		{(7ull << 32) | 35, 0, 35},    // only the low 32 bits are the command
	};
	for (const row &c : rows) {
		// The attribute address and size are passed as in a real call, but the record has just the
		// result and the command.
		auto r = exit_record(BPF_X, {c.cmd, 0x1000, 128}, c.res);
		ASSERT_EQ(r.params.size(), 2u);
		EXPECT_EQ(value(r, 0, 8), uint64_t(c.res));
		EXPECT_EQ(value(r, 1, 4), c.cmd_out);
	}
}

} // namespace
} // namespace ovrel::test
