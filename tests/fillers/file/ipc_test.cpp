/*
 * Checks the exit records written for futex, nanosleep, the semaphore calls and quotactl. A test
 * lays out the caller's structures in the simulated task's memory, makes an exit record from raw
 * arguments and a return value, and compares the parameters by index and byte width. What is
 * written stays in memory between calls, so the rows of a table can share one structure, and a
 * later write to the same address replaces it. An unreadable structure has two outcomes: nanosleep
 * and semop still leave a record with zeros, while a quotactl command that needs the structure
 * leaves none.
 */
#include "fillers/file/ipc.h"

#include "fillers/syscall_exit_fixture.h"

namespace ovrel::test {
namespace {

constexpr uint32_t FUTEX_X = 65, NANOSLEEP_X = 135, QUOTACTL_X = 191, SEMOP_X = 251, SEMCTL_X = 253,
		   SEMGET_X = 263;

class IpcTest : public syscall_exit_test {};

TEST_F(IpcTest, FutexConvertsItsOperation)
{
	// The low 7 bits select the command, and 0x80 and 0x100 are flags converted apart from it: 13
	// is no command and gives 0, yet 0x80 | 13 keeps its flag and gives 0x80.
	struct row {
		uint64_t op;
		uint32_t out;
	} rows[] = {
		{0x80 | 9, 0x89},   // private wait on a bit set
		{13, 0},            // no such command: reads as FUTEX_WAIT
		{0x80 | 13, 0x80},
		{0x100 | 0, 0x100}, // realtime clock, wait
		{0x180 | 12, 0x18c},
		{1, 1},
		{0x7f | 0x200, 0},  // unnamed bits dropped
	};
	for (const row &c : rows) {
		auto r = exit_record(FUTEX_X, {0x7fff1000, c.op, 0xffffffffffull}, 0);
		ASSERT_EQ(r.params.size(), 4u);
		EXPECT_EQ(value(r, 1, 8), 0x7fff1000u);
		EXPECT_EQ(value(r, 2, 2), c.out) << std::hex << c.op;
		// The argument has 40 bits set, so a value cut to 32 bits would fail here.
		EXPECT_EQ(value(r, 3, 8), 0xffffffffffull);
	}
}

TEST_F(IpcTest, NanosleepWritesTheRequestedInterval)
{
	const int64_t ts[2] = {3, 250};
	mem().write(0x1000, ts, sizeof(ts));
	// The call is interrupted, yet the requested interval is still written: 3 * 1000000000 + 250
	// nanoseconds.
	auto r = exit_record(NANOSLEEP_X, {0x1000, 0}, -4);
	ASSERT_EQ(r.params.size(), 2u);
	EXPECT_EQ(value(r, 0, 8), uint64_t(-4));
	EXPECT_EQ(value(r, 1, 8), 3000000250u);

	r = exit_record(NANOSLEEP_X, {0xdead0000, 0}, -14);
	EXPECT_EQ(value(r, 1, 8), 0u) << "unreadable interval";

	use_compat_task();
	// Read in the native layout, these two words would merge into one 64-bit seconds field; read
	// as 32-bit words they give 1 * 1000000000 + 500.
	const int32_t ts32[2] = {1, 500};
	mem().write(0x1000, ts32, sizeof(ts32));
	r = exit_record(NANOSLEEP_X, {0x1000, 0}, 0);
	EXPECT_EQ(value(r, 1, 8), 1000000500u) << "32-bit layout";
}

// semop(semid, sops, nsops): parameters res, nsops, three per slot, semid.
class SemopTest : public IpcTest {
protected:
	static constexpr uint64_t SOPS = 0x3000;
	struct op {
		uint16_t num;
		int16_t op;
		uint16_t flg;
	};
	// Packs each operation into 6 bytes, number, operation and flags in that order, and writes
	// them back to back. The address can be chosen so that the array ends exactly where readable
	// memory ends.
	void write_ops(const std::vector<op> &ops, uint64_t at = SOPS)
	{
		std::vector<uint8_t> raw;
		for (const op &o : ops) {
			uint8_t b[6];
			std::memcpy(b, &o.num, 2);
			std::memcpy(b + 2, &o.op, 2);
			std::memcpy(b + 4, &o.flg, 2);
			raw.insert(raw.end(), b, b + 6);
		}
		mem().write(at, raw.data(), raw.size());
	}
	// The slots as written: num, op (sign-extended for comparison), flags.
	static std::vector<int64_t> slots(const record_view &r)
	{
		std::vector<int64_t> v;
		// Slot s starts at parameter 2 + 3 * s, so the two slots cover parameters 2 to 4 and 5 to
		// 7, just before the semid at 8.
		for (size_t s = 0; s < 2; s++) {
			v.push_back(int64_t(value(r, 2 + 3 * s, 2)));
			// The cast restores the sign: -1 is stored as 0xffff and would otherwise compare as
			// 65535.
			v.push_back(int16_t(value(r, 3 + 3 * s, 2)));
			v.push_back(int64_t(value(r, 4 + 3 * s, 2)));
		}
		return v;
	}
};

TEST_F(SemopTest, FirstTwoOperationsOfASuccessfulCall)
{
	write_ops({{3, -1, 0x1800}});
	auto r = exit_record(SEMOP_X, {0xffffffffull, SOPS, 1}, 0);
	ASSERT_EQ(r.params.size(), 9u);
	EXPECT_EQ(value(r, 0, 8), 0u);
	EXPECT_EQ(value(r, 1, 4), 1u);
	// The flags 0x1800 are IPC_NOWAIT (0x800) and SEM_UNDO (0x1000), written as 1 and 2, together
	// 3. With a single operation the second slot is all zeros.
	EXPECT_EQ(slots(r), (std::vector<int64_t>{3, -1, 3, 0, 0, 0}));
	EXPECT_EQ(value(r, 8, 4), 0xffffffffu) << "semid";

	write_ops({{1, 2, 0x800}, {4, -5, 0x1000}, {6, 7, 0}, {8, 9, 0}, {10, 11, 0}});
	r = exit_record(SEMOP_X, {9, SOPS, 5}, 0);
	EXPECT_EQ(value(r, 1, 4), 5u);
	EXPECT_EQ(slots(r), (std::vector<int64_t>{1, 2, 1, 4, -5, 2})) << "only the first two";

	// A single operation at the very end of readable memory: only its 6
	// bytes are read.
	write_ops({{7, 1, 0}}, 0x5000 - 6);
	r = exit_record(SEMOP_X, {9, 0x5000 - 6, 1}, 0);
	EXPECT_EQ(slots(r), (std::vector<int64_t>{7, 1, 0, 0, 0, 0}));
}

TEST_F(SemopTest, ZeroSlotsUnlessTheOperationsCouldBeRead)
{
	// Both operations here are readable, so in the rows that use SOPS the zero slots come from the
	// result or the count, not from a failed read.
	write_ops({{3, -1, 0x1800}, {4, 1, 0}});
	struct row {
		const char *what;
		uint64_t sops, nsops;
		int64_t res;
	} rows[] = {
		{"failed with EAGAIN", SOPS, 2, -11},
		{"no array", 0, 2, 0},
		{"no operations", SOPS, 0, 0},
		{"unreadable array", 0xdead0000, 2, 0},
		{"second operation unreadable", 0x6000 - 6, 2, 0},
	};
	// Only the first of two operations fits below 0x6000. Its values 5, 5 must not show up,
	// because the slots are filled from the whole read or not at all.
	write_ops({{5, 5, 0}}, 0x6000 - 6);
	for (const row &c : rows) {
		SCOPED_TRACE(c.what);
		auto r = exit_record(SEMOP_X, {1, c.sops, c.nsops}, c.res);
		EXPECT_EQ(slots(r), (std::vector<int64_t>(6, 0)));
		// The count comes from the argument, so it is kept even when the slots are zero.
		EXPECT_EQ(value(r, 1, 4), uint32_t(c.nsops));
	}
}

TEST_F(IpcTest, SemgetAndSemctl)
{
	// IPC_CREAT (0x200) and IPC_EXCL (0x400) become 0x6000; the permission bits 0666 leave no
	// trace in the flags parameter.
	auto r = exit_record(SEMGET_X, {0x1234abcd, 4, 0x600 | 0666}, 65536);
	ASSERT_EQ(r.params.size(), 4u);
	EXPECT_EQ(value(r, 0, 8), 65536u);
	EXPECT_EQ(value(r, 1, 4), 0x1234abcdu);
	EXPECT_EQ(value(r, 2, 4), 4u);
	EXPECT_EQ(value(r, 3, 4), 0x6000u) << "create and exclusive";

	// The rows all pass 7 as the last argument, so a 0 in val_out shows that it is dropped for
	// commands other than SETVAL.
	struct row {
		uint64_t cmd, arg3;
		uint32_t cmd_out, val_out;
	} rows[] = {
		{16, 7, 0x1000, 7},   // SETVAL carries its value
		{2, 7, 0x1, 0},       // IPC_STAT
		{0, 7, 0x4, 0},       // IPC_RMID
		{17, 7, 0x800, 0},    // SETALL
		{19, 7, 0x10, 0},     // SEM_INFO
		{20, 7, 0, 0},        // past the table
		{5, 7, 0, 0},         // a gap in the table
		{(1ull << 32) | 16, 7, 0x1000, 7}, // the kernel reads the command as 32 bits
	};
	for (const row &c : rows) {
		r = exit_record(SEMCTL_X, {5, 2, c.cmd, c.arg3}, 0);
		ASSERT_EQ(r.params.size(), 5u);
		EXPECT_EQ(value(r, 1, 4), 5u);
		EXPECT_EQ(value(r, 2, 4), 2u);
		EXPECT_EQ(value(r, 3, 2), c.cmd_out) << c.cmd;
		EXPECT_EQ(value(r, 4, 4), c.val_out) << c.cmd;
	}
}

// quotactl(cmd, special, id, addr).
class QuotactlTest : public IpcTest {
protected:
	// The enumerators are parameter indexes, so their order must match the record. BHARD to ITIME
	// must also stay adjacent, because limits() walks them as a range.
	enum param { RES, SPECIAL, QUOTAFILE, BHARD, BSOFT, CURSPACE, IHARD, ISOFT, BTIME, ITIME, BGRACE, IGRACE,
		     DQI_FLAGS, FMT_OUT, CMD, TYPE, ID, FMT };
	static constexpr uint64_t SPECIAL_ADDR = 0x1000, ADDR = 0x2000, PATH = 0x3000;
	static constexpr uint64_t Q_SYNC = 0x800001, Q_QUOTAON = 0x800002, Q_GETFMT = 0x800004, Q_GETINFO = 0x800005,
				  Q_SETINFO = 0x800006, Q_GETQUOTA = 0x800007, Q_SETQUOTA = 0x800008, Q_XGETQUOTA = 0x5803;
	// The type takes the low 8 bits and the sub-command the bits above: Q_GETQUOTA, 0x800007, with
	// type 0 gives 0x80000700.
	static uint64_t cmd(uint64_t sub, uint64_t type) { return sub << 8 | type; }

	void SetUp() override
	{
		IpcTest::SetUp();
		mem().write_string(SPECIAL_ADDR, "/dev/sda1");
		mem().write_string(PATH, "/aquota.user");
	}
	// Writes a 72-byte record: eight 64-bit fields, the valid mask at offset 64 and 4 bytes of
	// padding. The fields all differ, so one that lands in the wrong parameter is noticed.
	void write_limits(uint32_t valid, uint64_t at = ADDR)
	{
		uint8_t rec[72] = {};
		for (uint64_t i = 0; i < 8; i++) {
			uint64_t v = 0x100 * (i + 1) + i; // 0x100, 0x201, 0x302, ...
			std::memcpy(rec + 8 * i, &v, 8);
		}
		std::memcpy(rec + 64, &valid, 4);
		mem().write(at, rec, sizeof(rec));
	}
	// Writes a 24-byte record: block grace at offset 0, inode grace at 8, flags at 16 and the
	// valid mask at 20.
	void write_info(uint32_t flags, uint32_t valid)
	{
		uint8_t rec[24] = {};
		uint64_t bgrace = 604800, igrace = 86400;
		std::memcpy(rec, &bgrace, 8);
		std::memcpy(rec + 8, &igrace, 8);
		std::memcpy(rec + 16, &flags, 4);
		std::memcpy(rec + 20, &valid, 4);
		mem().write(ADDR, rec, sizeof(rec));
	}
	// Parameters BHARD .. ITIME.
	static std::vector<uint64_t> limits(const record_view &r)
	{
		std::vector<uint64_t> v;
		for (size_t i = BHARD; i <= ITIME; i++)
			v.push_back(value(r, i, 8));
		return v;
	}
	static void expect_no_info(const record_view &r)
	{
		EXPECT_EQ(value(r, BGRACE, 8), 0u);
		EXPECT_EQ(value(r, IGRACE, 8), 0u);
		EXPECT_EQ(value(r, DQI_FLAGS, 1), 0u);
	}
};

TEST_F(QuotactlTest, GetQuotaWritesTheValidLimits)
{
	// Valid bit 0x1 covers both block limits, so fields 0 and 1 come through and the others read
	// as 0.
	write_limits(0x1);
	auto r = exit_record(QUOTACTL_X, {0x80000700, SPECIAL_ADDR, 1000, ADDR}, 0);
	ASSERT_EQ(r.params.size(), 18u);
	EXPECT_EQ(value(r, RES, 8), 0u);
	EXPECT_EQ(text(r, SPECIAL), "/dev/sda1");
	EXPECT_EQ(text(r, QUOTAFILE), "") << "an empty text for any command but quota-on";
	EXPECT_EQ(limits(r), (std::vector<uint64_t>{0x100, 0x201, 0, 0, 0, 0, 0}));
	expect_no_info(r);
	EXPECT_EQ(value(r, FMT_OUT, 1), 0x1u);
	EXPECT_EQ(value(r, CMD, 2), 0x20u);
	EXPECT_EQ(value(r, TYPE, 1), 0x1u);
	EXPECT_EQ(value(r, ID, 4), 1000u);
	EXPECT_EQ(value(r, FMT, 1), 0x1u);

	// Every valid bit: the inode count is never written.
	write_limits(0x3f);
	r = exit_record(QUOTACTL_X, {cmd(Q_SETQUOTA, 1), SPECIAL_ADDR, 5, ADDR}, -1);
	// The values jump from 0x504 to 0x706 because field 5, 0x605, is the inode count. The call
	// failed with -1, but its limits are still recorded.
	EXPECT_EQ(limits(r), (std::vector<uint64_t>{0x100, 0x201, 0x302, 0x403, 0x504, 0x706, 0x807}));
	EXPECT_EQ(value(r, CMD, 2), 0x40u);
	EXPECT_EQ(value(r, TYPE, 1), 0x2u) << "group quota";
	EXPECT_EQ(value(r, ID, 4), 5u);

	// Bit 0x2 admits the space in use, 0x302, and bit 0x10 the block time, 0x706.
	write_limits(0x2 | 0x10);
	r = exit_record(QUOTACTL_X, {cmd(Q_GETQUOTA, 0), SPECIAL_ADDR, 5, ADDR}, 0);
	EXPECT_EQ(limits(r), (std::vector<uint64_t>{0, 0, 0x302, 0, 0, 0x706, 0}));
}

TEST_F(QuotactlTest, QuotaOnWritesTheFileAndTheFormat)
{
	// Quota-on passes the format as the third argument. Formats 9 and 3 both fall back to 0x1, and
	// only the low 32 bits count, so the last row reads as format 2.
	struct row {
		uint64_t format;
		uint32_t out;
	} rows[] = {{4, 0x8}, {9, 0x1}, {1, 0x2}, {2, 0x4}, {3, 0x1}, {(1ull << 32) | 2, 0x4}};
	for (const row &c : rows) {
		auto r = exit_record(QUOTACTL_X, {cmd(Q_QUOTAON, 0), SPECIAL_ADDR, c.format, PATH}, 0);
		EXPECT_EQ(text(r, QUOTAFILE), "/aquota.user");
		EXPECT_EQ(value(r, FMT, 1), c.out) << c.format;
		EXPECT_EQ(value(r, CMD, 2), 0x1u);
		EXPECT_EQ(value(r, ID, 4), 0u) << "the format is not an id";
		EXPECT_EQ(value(r, FMT_OUT, 1), 0x1u);
	}
}

TEST_F(QuotactlTest, GetFormatAndInformation)
{
	// The format read from memory is converted like the quota-on argument: 2 gives 0x4.
	const uint32_t fmt = 2;
	mem().write(ADDR, &fmt, sizeof(fmt));
	auto r = exit_record(QUOTACTL_X, {cmd(Q_GETFMT, 0), SPECIAL_ADDR, 0, ADDR}, 0);
	EXPECT_EQ(value(r, FMT_OUT, 1), 0x4u);
	EXPECT_EQ(value(r, CMD, 2), 0x4u);
	EXPECT_EQ(limits(r), (std::vector<uint64_t>(7, 0)));

	write_info(0x1ff, 0x7);
	r = exit_record(QUOTACTL_X, {cmd(Q_GETINFO, 0), SPECIAL_ADDR, 0, ADDR}, 0);
	EXPECT_EQ(value(r, BGRACE, 8), 604800u);
	EXPECT_EQ(value(r, IGRACE, 8), 86400u);
	EXPECT_EQ(value(r, DQI_FLAGS, 1), 0xffu) << "the low 8 bits, unconverted";
	EXPECT_EQ(value(r, CMD, 2), 0x8u);

	// Mask 0x2 admits only the inode grace time. The flags need bit 0x4, so they are written as 0
	// although the record holds 0x2.
	write_info(0x2, 0x2);
	r = exit_record(QUOTACTL_X, {cmd(Q_SETINFO, 1), SPECIAL_ADDR, 0, ADDR}, 0);
	EXPECT_EQ(value(r, BGRACE, 8), 0u);
	EXPECT_EQ(value(r, IGRACE, 8), 86400u);
	EXPECT_EQ(value(r, DQI_FLAGS, 1), 0u);
	EXPECT_EQ(value(r, CMD, 2), 0x10u);
}

TEST_F(QuotactlTest, OtherCommandsWriteTheDefaults)
{
	// A readable record with its valid bits set lies at ADDR, so zero limits show that these
	// commands do not take it as limits.
	write_limits(0x3f);
	struct row {
		uint64_t cmd_word;
		uint32_t cmd_out, type_out, id_out;
	} rows[] = {
		{cmd(0x123456, 0), 0, 0x1, 0},    // unknown sub-command
		{cmd(Q_SYNC, 7), 0x80, 0, 0},     // unknown type
		{cmd(Q_XGETQUOTA, 0), 0x400, 0x1, 42},
		{cmd(0x5804, 1), 0x800, 0x2, 42}, // Q_XSETQLIM
		{cmd(0x5805, 0), 0x1000, 0x1, 0}, // Q_XGETQSTAT
	};
	// Each row passes id 42, but only Q_XGETQUOTA and Q_XSETQLIM keep it; the others write 0.
	for (const row &c : rows) {
		auto r = exit_record(QUOTACTL_X, {c.cmd_word, SPECIAL_ADDR, 42, ADDR}, 0);
		ASSERT_EQ(r.params.size(), 18u);
		EXPECT_EQ(text(r, QUOTAFILE), "");
		EXPECT_EQ(limits(r), (std::vector<uint64_t>(7, 0)));
		expect_no_info(r);
		EXPECT_EQ(value(r, FMT_OUT, 1), 0x1u);
		EXPECT_EQ(value(r, CMD, 2), c.cmd_out);
		EXPECT_EQ(value(r, TYPE, 1), c.type_out);
		EXPECT_EQ(value(r, ID, 4), c.id_out);
		EXPECT_EQ(value(r, FMT, 1), 0x1u);
	}
}

TEST_F(QuotactlTest, UnreadableRecordLosesTheEventWhateverTheResult)
{
	for (uint64_t sub : {Q_GETQUOTA, Q_SETQUOTA, Q_GETINFO, Q_SETINFO, Q_GETFMT}) {
		EXPECT_EQ(exit_of(QUOTACTL_X, {cmd(sub, 0), SPECIAL_ADDR, 0, 0xdead0000}, -14), 0) << std::hex << sub;
	}
	// Five commands give five counted faults. The ring is checked before the Q_SYNC call below,
	// which does leave a record.
	EXPECT_EQ(info()->dr_pf, 5u);
	EXPECT_TRUE(records().empty());

	// Commands that read no record do not care about the address.
	EXPECT_EQ(exit_of(QUOTACTL_X, {cmd(Q_SYNC, 0), 0, 0, 0xdead0000}, 0), 1);
}

TEST_F(QuotactlTest, LimitsOfA32BitTaskAreReadUpToTheValidMask)
{
	// A 32-bit task's limits record is 68 bytes: it may end where
	// readable memory ends.
	use_compat_task();
	const uint64_t at = 0x8000 - 68;
	write_limits(0x1, at);
	// The write stores 72 bytes, so its 4 padding bytes fall at 0x8000. Unmapping that page
	// afterwards leaves the valid mask, at 0x7ffc, as the last readable word.
	mem().unmap(0x8000, 4096);
	auto r = exit_record(QUOTACTL_X, {0x80000700, 0, 1, at}, 0);
	ASSERT_EQ(r.params.size(), 18u);
	EXPECT_EQ(limits(r), (std::vector<uint64_t>{0x100, 0x201, 0, 0, 0, 0, 0}));
	EXPECT_TRUE(r.params[SPECIAL].empty()) << "no device text";
}

} // namespace
} // namespace ovrel::test
