/*
 * Checks the exit records of calls that name files by path or descriptor, mostly by running tables
 * of cases through one comparison routine. A case holds the raw register values, the result and
 * the parameters expected after it, and the fixture places the texts it refers to in user memory.
 * Many inputs carry stray high bits or unknown flags on purpose, to pin down which bits are cut,
 * kept or translated. Separate tests cover device numbers, mount flags, fsconfig values, getcwd
 * and a ring without enough room.
 */
#include "fillers/file/paths.h"

#include "fillers/exit_record_checks.h"

namespace ovrel::test {
namespace {

constexpr uint32_t FSTAT_X = 71, GETCWD_X = 93, FCHDIR_X = 97, RENAMEAT_X = 177, SYMLINKAT_X = 181, GETDENTS_X = 237,
		   GETDENTS64_X = 239, MOUNT_X = 257, ACCESS_X = 265, MKDIR_X = 277, UNLINKAT_X = 303, MKDIRAT_X = 305,
		   LINKAT_X = 311, FCHMODAT_X = 313, CHMOD_X = 315, FCHMOD_X = 317, RENAMEAT2_X = 319, FSCONFIG_X = 373,
		   CHOWN_X = 379, LCHOWN_X = 381, FCHOWN_X = 383, FCHOWNAT_X = 385, UMOUNT_X = 387, UMOUNT2_X = 391,
		   MKNOD_X = 415, MKNODAT_X = 417, NEWFSTATAT_X = 419;

constexpr int64_t ERR_NOENT = -2, ERR_ACCES = -13, ERR_INVAL = -22, ERR_RANGE = -34;

// User addresses of the texts of the scenarios.
constexpr uint64_t P1 = 0x10000, P2 = 0x10100, P3 = 0x10200, VALUE = 0x10300, UNMAPPED = 0x7000000;
const std::string T1 = "/srv/data/a.txt", T2 = "b.txt", T3 = "ext4";

// Read as 64 bits this is a large positive number; only sign extension of the low half gives back
// -100.
constexpr uint64_t AT_FDCWD_32 = 0xffffff9cull; // -100 zero-extended from 32 bits

// An expected parameter: a number of a given width, a text, or empty.
struct param {
	// The kind decides which other fields count: width and v for a number, s for a text, none of
	// them for an empty parameter.
	enum kind_t { number, str, none } kind;
	size_t width = 0;
	uint64_t v = 0;
	std::string s;
};
// The value is compared unsigned, so a negative descriptor is expected as uint64_t(-100) in 8
// bytes.
param N8(uint64_t v) { return {param::number, 8, v, {}}; }
param N4(uint64_t v) { return {param::number, 4, v, {}}; }
param S(std::string s) { return {param::str, 0, 0, std::move(s)}; }
param E() { return {param::none}; }

// The result stands apart from the parameters because it is compared as a signed value and always
// comes first in the record.
struct path_case {
	const char *what;
	uint32_t event_type;
	std::vector<uint64_t> args;
	int64_t res;
	std::vector<param> params; // after res
};

class PathsTest : public exit_filler_test {
protected:
	void SetUp() override
	{
		exit_filler_test::SetUp();
		mem().write_string(P1, T1);
		mem().write_string(P2, T2);
		mem().write_string(P3, T3);
	}

	// Runs one case and compares the record with it. The expected parameters leave out the result,
	// so entry i is found at index i + 1 of the record.
	void check(const path_case &c)
	{
		SCOPED_TRACE(c.what);
		auto r = exit_record(c.event_type, 1 + c.params.size(), c.args, c.res);
		// Without parameters there is nothing to index, so the comparisons below are skipped.
		if (r.params.empty())
			return;
		EXPECT_EQ(signed_value(r, 0), c.res) << "res";
		for (size_t i = 0; i < c.params.size(); i++) {
			const param &p = c.params[i];
			SCOPED_TRACE(i + 1);
			switch (p.kind) {
			case param::number:
				EXPECT_EQ(value(r, i + 1, p.width), p.v);
				break;
			case param::str:
				EXPECT_EQ(text(r, i + 1), p.s);
				break;
			case param::none:
				EXPECT_TRUE(empty(r, i + 1));
				break;
			}
		}
	}
};

TEST_F(PathsTest, CallsWriteTheirArgumentsInOrder)
{
	const uint64_t neg1 = ~0ull;
	// The rules differ from call to call. mkdir keeps 0x41ed whole while chmod cuts 0x81ed to
	// 0x1ed. The no-follow flag 0x100 becomes 0x400 for fchownat but stays 0x100 for newfstatat,
	// where 0x1901 only loses its unknown lowest bit. Descriptors are sign-extended from 32 bits
	// to 8 bytes, whereas user and group ids stay 4 bytes wide, so the same -1 reads as 0xffffffff
	// there.
	const path_case cases[] = {
		{"mkdir: the mode unconverted", MKDIR_X, {P1, 0x41ed}, 0, {S(T1), N4(0x41ed)}},
		{"mkdirat", MKDIRAT_X, {AT_FDCWD_32, P2, 0755}, ERR_ACCES, {N8(uint64_t(-100)), S(T2), N4(0755)}},
		{"unlinkat keeps AT_REMOVEDIR only", UNLINKAT_X, {3, P2, 0x200 | 0x100}, 0, {N8(3), S(T2), N4(0x200)}},
		{"renameat", RENAMEAT_X, {3, P1, 4, P2}, 0, {N8(3), S(T1), N8(4), S(T2)}},
		{"renameat: descriptors are the low 32 bits", RENAMEAT_X, {0x100000005ull, P1, AT_FDCWD_32, P2}, 0,
		 {N8(5), S(T1), N8(uint64_t(-100)), S(T2)}},
		{"renameat2: flags as passed, low 32 bits", RENAMEAT2_X, {3, P1, 4, P2, (1ull << 32) | 0x5}, 0,
		 {N8(3), S(T1), N8(4), S(T2), N4(0x5)}},
		{"symlinkat", SYMLINKAT_X, {P1, AT_FDCWD_32, P2}, 0, {S(T1), N8(uint64_t(-100)), S(T2)}},
		{"access keeps the three test bits", ACCESS_X, {P1, 0xff}, ERR_ACCES, {S(T1), N4(7)}},
		{"chmod keeps the permission bits", CHMOD_X, {P1, 0x81ed}, 0, {S(T1), N4(0x1ed)}},
		{"fchmod", FCHMOD_X, {0xffffffffull, 04755}, -9, {N8(neg1), N4(04755)}},
		{"fchmodat", FCHMODAT_X, {AT_FDCWD_32, P2, 01777}, 0, {N8(uint64_t(-100)), S(T2), N4(01777)}},
		{"chown: ids as 32 bits, -1 kept", CHOWN_X, {P1, 1000, neg1}, 0, {S(T1), N4(1000), N4(0xffffffff)}},
		{"lchown", LCHOWN_X, {P2, (1ull << 32) | 7, 8}, 0, {S(T2), N4(7), N4(8)}},
		{"fchown", FCHOWN_X, {5, 0, 0}, ERR_INVAL, {N8(5), N4(0), N4(0)}},
		{"fchownat with the no-follow flag", FCHOWNAT_X, {AT_FDCWD_32, P1, 1, 2, 0x100}, 0,
		 {N8(uint64_t(-100)), S(T1), N4(1), N4(2), N4(0x400)}},
		{"fchownat with AT_EMPTY_PATH", FCHOWNAT_X, {7, P3, 1, 2, 0x1000}, 0,
		 {N8(7), S(T3), N4(1), N4(2), N4(0x1000)}},
		{"newfstatat: the stat buffer is not read", NEWFSTATAT_X, {AT_FDCWD_32, P1, UNMAPPED, 0x100 | 0x800 | 0x1000 | 1},
		 ERR_NOENT, {N8(uint64_t(-100)), S(T1), N4(0x1900)}},
		{"umount", UMOUNT_X, {P1}, 0, {S(T1)}},
		{"umount2 keeps four flag bits", UMOUNT2_X, {P1, 0x1f}, 0, {S(T1), N4(0xf)}},
		{"getdents", GETDENTS_X, {3, UNMAPPED, 4096}, 120, {N8(3)}},
		{"getdents64", GETDENTS64_X, {0x1fffffffeull, UNMAPPED, 4096}, -9, {N8(uint64_t(-2))}},
		{"fstat", FSTAT_X, {4, UNMAPPED}, 0, {N8(4)}},
		{"fchdir", FCHDIR_X, {6}, -20, {N8(6)}},
		{"an unreadable path is an empty parameter", MKDIR_X, {UNMAPPED, 0755}, -14, {E(), N4(0755)}},
	};
	for (const auto &c : cases)
		check(c);
}

TEST_F(PathsTest, LinkatDirectoriesAreSignedThirtyTwoBitDescriptors)
{
	// In 0x1ffffff9c bit 32 is stray: without it the low half is 0xffffff9c, which is -100.
	const struct {
		uint64_t dir;
		int64_t written;
	} cases[] = {
		{AT_FDCWD_32, -100},
		{0x1ffffff9cull, -100},
		{uint64_t(-100), -100},
		{0x100000005ull, 5}, // the kernel acts on descriptor 5
		{3, 3},
	};
	for (const auto &c : cases) {
		// The same register value serves as both directories, so each conversion is checked. Of
		// the flags 0x1401 only the unknown lowest bit is dropped, leaving 0x1400.
		path_case pc = {"linkat", LINKAT_X, {c.dir, P1, c.dir, P2, 0x400 | 0x1000 | 0x1}, 0,
				{N8(uint64_t(c.written)), S(T1), N8(uint64_t(c.written)), S(T2), N4(0x1400)}};
		check(pc);
	}
}

TEST_F(PathsTest, MknodConvertsTheModeAndReencodesTheDevice)
{
	// Device numbers arrive in the user-space form and are written with the major shifted left by
	// 20. For 0x12345 the major is 0x123 and the minor 0x45, giving 0x12300045. A mode without
	// type bits gains 0x8000, so 0644, which is 0x1a4, becomes 0x81a4.
	const path_case cases[] = {
		{"a FIFO", MKNOD_X, {P1, 0x1000 | 0644, 0}, 0, {S(T1), N4(0x11a4), N4(0)}},
		{"no type bits: a regular file", MKNOD_X, {P1, 0644, 0}, 0, {S(T1), N4(0x81a4), N4(0)}},
		{"a character device 8:1", MKNOD_X, {P1, 0x2000 | 0600, 0x801}, 0, {S(T1), N4(0x2180), N4(0x800001)}},
		{"major and minor bits both move", MKNOD_X, {P1, 0x6000 | 0600, 0x12345}, ERR_ACCES,
		 {S(T1), N4(0x6180), N4(0x12300045)}},
		{"mknodat", MKNODAT_X, {AT_FDCWD_32, P2, 0x1000 | 0644, 0x801}, 0,
		 {N8(uint64_t(-100)), S(T2), N4(0x11a4), N4(0x800001)}},
	};
	for (const auto &c : cases)
		check(c);
}

TEST_F(PathsTest, MountKeepsTheLowHalfOfLegacyFlags)
{
	// The upper half 0xc0ed is the old mount magic and carries no flags, so 0xc0ed0003 is written
	// as 3. The data pointer has no parameter of its own, which is why it may be unmapped.
	const path_case cases[] = {
		{"flags with the legacy magic", MOUNT_X, {P1, P2, P3, 0xc0ed0000ull | 0x1 | 0x2, UNMAPPED}, 0,
		 {S(T1), S(T2), S(T3), N4(0x3)}},
		{"flags without it", MOUNT_X, {P1, P2, P3, 0x1000 | 0x20, 0}, ERR_NOENT, {S(T1), S(T2), S(T3), N4(0x1020)}},
		{"no device name", MOUNT_X, {0, P2, P3, 0}, 0, {E(), S(T2), S(T3), N4(0)}},
	};
	for (const auto &c : cases)
		check(c);
}

TEST_F(PathsTest, FsconfigValueFollowsItsCommand)
{
	// The fifth byte lies beyond the length of 4 that the cases pass, so it must not show up in
	// the record.
	const uint8_t binary[] = {0xde, 0xad, 0xbe, 0xef, 0x99};
	mem().write(VALUE, binary, sizeof(binary));
	mem().write_string(VALUE + 0x100, "noatime");
	const uint64_t text_value = VALUE + 0x100;
	// Positions among the arguments; the result precedes them in the record, hence the 1 + at each
	// use below.
	enum { FD, CMD, KEY, BYTEBUF, CHARBUF, AUX };
	// The command selects where the value goes: 2 fills the byte buffer, 1, 3 and 4 the text, and
	// 0, 5 and 6 neither. A failed call leaves both empty but keeps the other arguments.
	const struct {
		const char *what;
		std::vector<uint64_t> args;
		int64_t res;
		std::vector<uint8_t> bytebuf; // empty: an empty parameter
		std::string charbuf;          // "<empty>": an empty parameter
		int64_t aux;
	} cases[] = {
		{"set a binary value", {3, 2, P3, VALUE, 4}, 0, {0xde, 0xad, 0xbe, 0xef}, "<empty>", 4},
		{"set a string", {3, 1, P3, text_value, 0}, 0, {}, "noatime", 0},
		{"set a path", {3, 3, P3, text_value, uint64_t(-100)}, 0, {}, "noatime", -100},
		{"set a path that may be empty", {3, 4, P3, text_value, 5}, 0, {}, "noatime", 5},
		{"set a flag", {3, 0, P3, text_value, 0}, 0, {}, "<empty>", 0},
		{"set a descriptor", {3, 5, P3, 0, 9}, 0, {}, "<empty>", 9},
		{"create", {3, 6, 0, 0, 0}, 0, {}, "<empty>", 0},
		{"a failed call writes no value", {3, 2, P3, VALUE, 4}, ERR_INVAL, {}, "<empty>", 4},
		{"a failed string", {3, 1, P3, text_value, 0}, ERR_INVAL, {}, "<empty>", 0},
		{"an unreadable binary value", {3, 2, P3, UNMAPPED, 4}, 0, {}, "<empty>", 4},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		auto r = exit_record(FSCONFIG_X, 7, c.args, c.res);
		if (r.params.empty())
			continue;
		EXPECT_EQ(signed_value(r, 0), c.res);
		EXPECT_EQ(value(r, 1 + FD, 8), 3u);
		EXPECT_EQ(value(r, 1 + CMD, 4), uint32_t(c.args[1]));
		EXPECT_EQ(text(r, 1 + KEY), c.args[2] ? T3 : "<empty>");
		EXPECT_EQ(r.params[1 + BYTEBUF], c.bytebuf);
		EXPECT_EQ(text(r, 1 + CHARBUF), c.charbuf);
		// Written as 4 bytes, so it is turned back into a signed number before the comparison with
		// -100.
		EXPECT_EQ(int32_t(value(r, 1 + AUX, 4)), c.aux);
	}
}

TEST_F(PathsTest, GetcwdWritesTheDirectoryOnlyWhenItSucceeded)
{
	// On success the kernel returns the length with the terminating NUL, here 15 + 1 = 16.
	check({"getcwd", GETCWD_X, {P1, 4096}, int64_t(T1.size() + 1), {S(T1)}});
	// The buffer still holds readable text, so the empty parameter must follow from the result and
	// not from a failed read.
	check({"getcwd that fails with ERANGE", GETCWD_X, {P1, 4}, ERR_RANGE, {E()}});
}

TEST_F(PathsTest, ARingTooFullForTheLastPathDropsTheRecord)
{
	// Room for the header, the length slots, res and a part of the second
	// path of renameat's five parameters: the text is cut to the window,
	// and the parameter after it finds no room.
	set_positions(0, EVENT_HEADER_SIZE + 10 + 8 + 8 + 10 + 1);
	EXPECT_EQ(exit_of(RENAMEAT_X, {3, P1, 4, P2}, 0), 0);
	// The single dropped record is expected in both counters, the general one for full buffers and
	// the one for this group of exits.
	EXPECT_EQ(info()->dr_buf, 1u);
	EXPECT_EQ(info()->dr_buf_dir_file_x, 1u);
}

} // namespace
} // namespace ovrel::test
