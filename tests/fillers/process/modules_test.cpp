/*
 * Checks the exit records of the calls that load and unload kernel modules. Each test puts the
 * image or text in simulated user memory, runs one call exit through exit_record and compares the
 * parameters. When the ring is short of room only the image is cut; the length and the parameter
 * text after it stay whole. Unreadable memory leaves a parameter empty without losing the event.
 */
#include "fillers/process/modules.h"

#include "fillers/syscall_exit_fixture.h"

namespace ovrel::test {
namespace {

constexpr uint32_t INIT_MODULE_X = 411, FINIT_MODULE_X = 413, DELETE_MODULE_X = 425;
enum init_param { I_RES, I_IMG, I_LENGTH, I_UARGS };

constexpr uint64_t IMAGE = 0x100000, UARGS = 0x20000, NAME = 0x30000;

// Byte i is i * 7 + 1 modulo 256: 1, 8, 15 and so on. The pattern repeats only after 256 bytes, so
// a copy from a slightly wrong offset does not match.
std::vector<uint8_t> image_bytes(size_t n)
{
	std::vector<uint8_t> v(n);
	for (size_t i = 0; i < n; i++)
		v[i] = uint8_t(i * 7 + 1);
	return v;
}

class ModulesTest : public syscall_exit_test {};

TEST_F(ModulesTest, InitModuleWritesImageLengthAndParameters)
{
	const auto img = image_bytes(300);
	mem().write(IMAGE, img.data(), img.size());
	mem().write_string(UARGS, "debug=1 level=3");
	auto r = exit_record(INIT_MODULE_X, {IMAGE, img.size(), UARGS}, 0);
	ASSERT_EQ(r.params.size(), 4u);
	EXPECT_EQ(value(r, I_RES, 8), 0u);
	EXPECT_EQ(r.params[I_IMG], img);
	EXPECT_EQ(value(r, I_LENGTH, 8), 300u);
	EXPECT_EQ(text(r, I_UARGS), "debug=1 level=3");
}

TEST_F(ModulesTest, InitModuleImageLargerThanTheRecordIsCutAndTheEventKept)
{
	// The ring offers far less than the image: the image gives way to the
	// parameters after it.
	const auto img = image_bytes(3 * dim);
	mem().write(IMAGE, img.data(), img.size());
	mem().write_string(UARGS, "x=1");
	auto r = exit_record(INIT_MODULE_X, {IMAGE, img.size(), UARGS}, -17);
	ASSERT_EQ(r.params.size(), 4u);
	EXPECT_EQ(value(r, I_RES, 8), uint64_t(-17));
	const auto &cut = r.params[I_IMG];
	// The lower bound makes sure that the room is used: an image cut to almost nothing would fail
	// too.
	ASSERT_GT(cut.size(), dim / 2);
	ASSERT_LT(cut.size(), img.size());
	EXPECT_TRUE(std::equal(cut.begin(), cut.end(), img.begin())) << "a prefix of the image";
	EXPECT_EQ(value(r, I_LENGTH, 8), img.size()) << "the whole length";
	EXPECT_EQ(text(r, I_UARGS), "x=1");
	EXPECT_EQ(info()->dr_buf, 0u);
}

// The length 0x100000040 has the low half 0x40, so 64 bytes of image are read, while the length
// parameter keeps the full 64-bit value.
TEST_F(ModulesTest, InitModuleLengthIsCutToThirtyTwoBitsForTheImageOnly)
{
	const auto img = image_bytes(64);
	mem().write(IMAGE, img.data(), img.size());
	const uint64_t length = (1ull << 32) | 64;
	auto r = exit_record(INIT_MODULE_X, {IMAGE, length, 0}, 0);
	EXPECT_EQ(r.params[I_IMG], img);
	EXPECT_EQ(value(r, I_LENGTH, 8), length);
	EXPECT_TRUE(r.params[I_UARGS].empty()) << "no parameter text";
}

// This test writes nothing at IMAGE or UARGS, so both reads fail.
TEST_F(ModulesTest, InitModuleWithUnreadableMemoryIsStillRecorded)
{
	auto r = exit_record(INIT_MODULE_X, {IMAGE, 4096, UARGS}, -14);
	ASSERT_EQ(r.params.size(), 4u);
	EXPECT_TRUE(r.params[I_IMG].empty());
	EXPECT_EQ(value(r, I_LENGTH, 8), 4096u);
	EXPECT_TRUE(r.params[I_UARGS].empty());
}

TEST_F(ModulesTest, FinitModuleWritesDescriptorTextAndTheTwoKnownFlags)
{
	mem().write_string(UARGS, "");
	struct row {
		uint64_t fd, flags;
		// The descriptor after sign extension: 0x1ffffffff leaves 0xffffffff, which is -1 and
		// fills all 8 bytes.
		uint64_t fd_out;
		uint32_t flags_out;
	} rows[] = {
		{3, 0, 3, 0},
		{3, 1, 3, 1},                  // ignore module versions
		{3, 2, 3, 2},                  // ignore the version magic
		{3, 7, 3, 3},                  // the compressed-file bit is never written
		{0x1ffffffffull, 3, ~0ull, 3}, // the descriptor is signed 32-bit
	};
	for (const row &c : rows) {
		auto r = exit_record(FINIT_MODULE_X, {c.fd, UARGS, c.flags}, 0);
		ASSERT_EQ(r.params.size(), 4u);
		EXPECT_EQ(value(r, 1, 8), c.fd_out);
		EXPECT_EQ(text(r, 2), "") << "an empty text is its NUL";
		EXPECT_EQ(value(r, 3, 4), c.flags_out);
	}
}

// 0x7ff contains 0x200 but not 0x800, so of its eleven bits only truncate is left, written as 1.
TEST_F(ModulesTest, DeleteModuleConvertsItsFlags)
{
	mem().write_string(NAME, "dummy");
	struct row {
		uint64_t flags;
		uint32_t out;
	} rows[] = {
		{0, 0},
		{0x800, 2},  // non-blocking
		{0x200, 1},  // truncate
		{0xa00, 3},  // both
		{0x7ff, 1},  // other bits dropped
	};
	for (const row &c : rows) {
		auto r = exit_record(DELETE_MODULE_X, {NAME, c.flags}, -2);
		ASSERT_EQ(r.params.size(), 3u);
		EXPECT_EQ(value(r, 0, 8), uint64_t(-2));
		EXPECT_EQ(text(r, 1), "dummy");
		EXPECT_EQ(value(r, 2, 4), c.out) << std::hex << c.flags;
	}
}

} // namespace
} // namespace ovrel::test
