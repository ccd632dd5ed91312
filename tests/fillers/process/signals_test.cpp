/*
 * Runs raw kill, tkill and tgkill arguments and results through the exit path and checks the
 * record that comes out. The result is parameter 0, the target ids follow as signed 64-bit values,
 * and the signal is a single byte at the end. The last test leaves the ring too little room for
 * that byte.
 */
#include "fillers/process/signals.h"

#include "fillers/exit_record_checks.h"

namespace ovrel::test {
namespace {

constexpr uint32_t KILL_X = 129, TKILL_X = 131, TGKILL_X = 133;

class SignalsTest : public exit_filler_test {};

TEST_F(SignalsTest, KillAndTkillWriteResultTargetAndSignal)
{
	const struct {
		const char *what;
		uint32_t event_type;
		// Raw 64-bit registers go in. The target is cut to 32 bits and sign-extended, so
		// 0xffffffff becomes -1; a signal of 0x10a keeps its low byte, 10.
		uint64_t target, sig;
		int64_t res;
		int64_t target_out;
		uint64_t sig_out;
	} cases[] = {
		{"kill of a process", KILL_X, 4000, 9, 0, 4000, 9},
		{"kill of a process group", KILL_X, uint64_t(-77), 15, 0, -77, 15},
		{"kill of every process, zero-extended -1", KILL_X, 0xffffffffull, 1, 0, -1, 1},
		{"the pid is the low 32 bits", KILL_X, 0x100000005ull, 2, 0, 5, 2},
		{"the signal is the low byte", KILL_X, 4000, 0x10a, 0, 4000, 10},
		{"a failed kill", KILL_X, 99999, 9, -3, 99999, 9},
		{"tkill of a thread", TKILL_X, 4001, 34, 0, 4001, 34},
		{"a failed tkill", TKILL_X, 0xfffffffeull, 6, -22, -2, 6},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		auto r = exit_record(c.event_type, 3, {c.target, c.sig}, c.res);
		EXPECT_EQ(int64_t(value(r, 0, 8)), c.res);
		EXPECT_EQ(int64_t(value(r, 1, 8)), c.target_out);
		EXPECT_EQ(value(r, 2, 1), c.sig_out);
	}
}

TEST_F(SignalsTest, TgkillWritesProcessThreadAndSignal)
{
	// 0x1000000fa2 keeps 0xfa2, which is 4002, and 0x113 keeps 0x13.
	auto r = exit_record(TGKILL_X, 4, {4000, 0x1000000fa2ull, 0x113}, 0);
	EXPECT_EQ(value(r, 0, 8), 0u);
	EXPECT_EQ(value(r, 1, 8), 4000u);
	EXPECT_EQ(value(r, 2, 8), 4002u) << "the tid is the low 32 bits";
	EXPECT_EQ(value(r, 3, 1), 0x13u);

	r = exit_record(TGKILL_X, 4, {uint64_t(-1), uint64_t(-2), 9}, -3);
	EXPECT_EQ(int64_t(value(r, 0, 8)), -3);
	EXPECT_EQ(int64_t(value(r, 1, 8)), -1);
	EXPECT_EQ(int64_t(value(r, 2, 8)), -2);
}

TEST_F(SignalsTest, ThirtyTwoBitKillReadsItsRegisters)
{
	use_compat_task();
	auto r = exit_record(KILL_X, 3, {0xfffffff6ull, 19}, 0);
	EXPECT_EQ(int64_t(value(r, 1, 8)), -10) << "a process group from ebx";
	EXPECT_EQ(value(r, 2, 1), 19u);
}

TEST_F(SignalsTest, ARingTooFullForTheLastParameterDropsTheRecord)
{
	// Room for the header, the length slots and res + pid only.
	set_positions(0, EVENT_HEADER_SIZE + 6 + 16 + 1);
	// The final 1 in the position gives no usable byte: the signal still does not fit, so nothing
	// is recorded and dr_buf counts the loss.
	EXPECT_EQ(exit_of(KILL_X, {4000, 9}, 0), 0);
	EXPECT_EQ(info()->dr_buf, 1u);
}

} // namespace
} // namespace ovrel::test
