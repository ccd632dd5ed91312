/*
 * Checks the helpers that read facts about a task and its files: argument and environment vectors,
 * cgroup entries, terminal, executable, overlay layer, and the device and inode behind a
 * descriptor. The tests shape a simulated task or file, call the helper directly and compare the
 * outcome with values worked out by hand. The fixture makes task 1234 the current one before each
 * test, since several helpers take no task argument. Tables of cases run against that one task, so
 * a case has to set or clear what it depends on.
 */
#include "fillers/support/task_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/process.h"

namespace ovrel {
namespace {

class TaskFactsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		sim::reset(1);
		sim::reset_process_model();
		task = sim::make_task(1234);
		sim::set_current(task);
	}
	void TearDown() override { sim::reset_process_model(); }

	// Returns the gathered bytes with their NULs, so callers compare against strings of explicit
	// length. An empty result looks the same however it arose; that the area still starts with NUL
	// is therefore checked here.
	std::string gather(uint64_t vector, bool compat)
	{
		// The fill is not zero, so a NUL found at the start or end was written by the call, and a
		// changed byte after the area shows an overrun.
		std::vector<char> buf(ARG_AREA_SIZE + 16, '\x7f');
		int len = compat ? compat_accumulate_argv_or_env(vector, buf.data())
				 : accumulate_argv_or_env(vector, buf.data());
		EXPECT_GE(len, 0);
		EXPECT_LE(len, int(ARG_AREA_SIZE));
		EXPECT_EQ(buf[ARG_AREA_SIZE], '\x7f') << "written past the area";
		if (len == 0)
			EXPECT_EQ(buf[0], '\0') << "an empty area starts with NUL";
		else
			EXPECT_EQ(buf[len - 1], '\0') << "the area ends in NUL";
		return std::string(buf.data(), size_t(len));
	}

	kp_task *task = nullptr;
};

struct cgroup_case {
	const char *what;
	// Value of the room counter before the call; a successful append lowers it, a refused one
	// leaves it alone.
	int room;
	bool present;
	bool path_error;
	int result;
	const char *entry; // appended bytes without the final NUL; null: nothing counted
};

TEST_F(TaskFactsTest, AppendCgroupWritesNameEqualsPathAndLowersTheRoom)
{
	const std::string path = "/user.slice/a"; // 13 characters
	ASSERT_EQ(path.size(), 13u);
	// An entry costs name, equals sign, path and NUL: 3 + 1 + 13 + 1 = 18, so a room of 18 fits
	// and 17 does not. The fallback cpu=NA costs 7 with its NUL, hence the refusal at 6.
	const cgroup_case cases[] = {
		{"plenty of room", 4096, true, false, 0, "cpu=/user.slice/a"},
		{"exactly enough room", 18, true, false, 0, "cpu=/user.slice/a"},
		{"one byte short", 17, true, false, 1, nullptr},
		{"no room at all", 0, true, false, 1, nullptr},
		{"path cannot be made", 4096, true, true, 0, "cpu=NA"},
		{"NA needs its room too", 6, true, true, 1, nullptr},
		{"no cgroup for the controller", 4096, false, false, 1, nullptr},
	};
	for (const auto &c : cases) {
		auto &p = sim::describe(task);
		// The description outlives a case: without clearing, the last case would still find the
		// cgroup set by the one before.
		p.cgroups.clear();
		p.cgroup_path_errors.clear();
		if (c.present)
			p.cgroups["cpu"] = path;
		if (c.path_error)
			p.cgroup_path_errors.insert("cpu");
		// A list already holding one entry; the new one goes after it.
		std::vector<char> list(8 + 4096 + 8, '#');
		char *at = list.data() + 8;
		int available = c.room;
		ASSERT_EQ(append_cgroup("cpu", kp_cgroup_subsys_id("cpu"), at, &available), c.result) << c.what;
		EXPECT_TRUE(std::all_of(list.begin(), list.begin() + 8, [](char b) { return b == '#'; })) << c.what;
		if (c.entry) {
			// The NUL is both compared and counted, so 17 visible characters lower the room by 18.
			std::string want = std::string(c.entry) + '\0';
			EXPECT_EQ(std::string(at, want.size()), want) << c.what;
			EXPECT_EQ(available, c.room - int(want.size())) << c.what;
		} else {
			EXPECT_EQ(available, c.room) << c.what << ": nothing counted";
		}
	}
	// The 13-character case shrinks the room by 3 + 13 + 2.
	sim::describe(task).cgroups["cpu"] = path;
	sim::describe(task).cgroup_path_errors.clear();
	char buf[64];
	int available = 64;
	ASSERT_EQ(append_cgroup("cpu", kp_cgroup_subsys_id("cpu"), buf, &available), 0);
	EXPECT_EQ(available, 64 - 18);
}

TEST_F(TaskFactsTest, VectorsAreGatheredTextAfterText)
{
	for (bool compat : {false, true}) {
		SCOPED_TRACE(compat ? "4-byte pointers" : "8-byte pointers");
		task->compat = compat;
		// A fresh address space per round, so the 4-byte round cannot read vectors left by the
		// 8-byte one.
		task->mm = std::make_shared<sim::user_memory>();
		const unsigned width = compat ? 4 : 8;

		sim::write_vector(task, 0x10000, 0x20000, {"ab", "cd"}, compat);
		EXPECT_EQ(gather(0x10000, compat), std::string("ab\0cd\0", 6));

		// An unreadable second text is skipped; the third follows directly.
		sim::write_vector(task, 0x11000, 0x21000, {"ab", "XX", "cd"}, compat);
		uint64_t hole = 0x5000000;
		// Replaces the second pointer, at index 1, with an address nothing was written to. Copying
		// only the first 4 bytes of the 64-bit variable works because the low half comes first on
		// a little-endian machine.
		task->mm->write(0x11000 + width, &hole, width);
		EXPECT_EQ(gather(0x11000, compat), std::string("ab\0cd\0", 6));

		// 5000 bytes of texts: cut to the area, which ends in NUL.
		std::vector<std::string> big = {std::string(3000, 'a'), std::string(1999, 'b')};
		sim::write_vector(task, 0x12000, 0x30000, big, compat);
		std::string area = gather(0x12000, compat);
		ASSERT_EQ(area.size(), ARG_AREA_SIZE);
		EXPECT_EQ(area.substr(0, 3001), big[0] + '\0');
		// The first text and its NUL take 3001 bytes; in an area of 4096 that leaves 1094 for the
		// second text and one for the closing NUL.
		EXPECT_EQ(area.substr(3001, 1094), std::string(1094, 'b'));

		EXPECT_EQ(gather(0, compat), "") << "no vector";
		EXPECT_EQ(gather(0x6000000, compat), "") << "unreadable vector";
		sim::write_vector(task, 0x13000, 0x40000, {}, compat);
		EXPECT_EQ(gather(0x13000, compat), "") << "empty vector";

		// A vector of unreadable texts ends after a bounded walk, even
		// though a readable text follows far behind.
		std::vector<uint8_t> ptrs((ARG_VECTOR_MAX_ENTRIES + 10) * width, 0);
		for (size_t i = 0; i < ARG_VECTOR_MAX_ENTRIES + 9; i++)
			std::memcpy(&ptrs[i * width], &hole, width);
		task->mm->write(0x100000, ptrs.data(), ptrs.size());
		// Lands in the slot right after the last unreadable pointer, so no null pointer stops the
		// walk earlier. Only the entry limit keeps "late" out of the result.
		sim::write_vector(task, 0x100000 + (ARG_VECTOR_MAX_ENTRIES + 9) * width, 0x50000, {"late"}, compat);
		EXPECT_EQ(gather(0x100000, compat), "");
	}
}

TEST_F(TaskFactsTest, CompatVectorsHold32BitAddresses)
{
	task->compat = true;
	// A pointer with its top bit set is an address above 2 GiB, not a
	// negative number.
	sim::write_vector(task, 0x10000, 0x80001000, {"high"}, true);
	EXPECT_EQ(gather(0x10000, true), std::string("high\0", 5));
	// Only the low 32 bits of the vector register are an address.
	EXPECT_EQ(gather(0x100000000ull, true), "");
	// Cut to 32 bits this is 0x10000, where the vector lies; the address before it becomes 0,
	// which counts as no vector.
	EXPECT_EQ(gather(0x100010000ull, true), std::string("high\0", 5));
}

TEST_F(TaskFactsTest, ControllingTerminalInTheUserSpaceEncoding)
{
	struct tty_case {
		bool has_signal;
		kp_tty_id tty;
		uint32_t expected;
	};
	// The low 8 bits of the minor stay at the bottom, the major starts at bit 8 and the rest of
	// the minor at bit 20. For major 4 and minor 300 + 5 = 305 = 0x131 that gives 0x31 + 0x400 +
	// 0x100000 = 0x100431. The first case has a terminal set, so its 0 comes from the absent
	// signal structure.
	const tty_case cases[] = {
		{false, {3, 136, 0}, 0},          // no signal structure
		{true, {0, 0, 0}, 0},             // no terminal: every read gives 0
		{true, {3, 136, 0}, 0x8803},      // pseudo-terminal 3
		{true, {5, 4, 300}, 0x100431},    // minor 305: its high bits go above the major
	};
	for (const auto &c : cases) {
		auto &p = sim::describe(task);
		p.has_signal = c.has_signal;
		p.tty = c.tty;
		EXPECT_EQ(ppm_get_tty(), c.expected) << std::hex << c.tty.major << ":" << c.tty.minor_start << "+" << c.tty.index;
	}
}

TEST_F(TaskFactsTest, ExecutableFileIsPinnedOnlyWhileAlive)
{
	auto &p = sim::describe(task);
	EXPECT_EQ(ppm_get_mm_exe_file(nullptr), nullptr);
	EXPECT_EQ(ppm_get_mm_exe_file(&p.mm), nullptr) << "no executable";

	p.mm.exe_file = sim::make_file({});
	kp_file *f = ppm_get_mm_exe_file(&p.mm);
	ASSERT_EQ(f, p.mm.exe_file.get());
	EXPECT_EQ(f->count, 2) << "a reference is taken";
	// The returned reference belongs to the caller, who has to give it back.
	kp_fput(f);

	p.mm.exe_file->count = 0; // being released
	EXPECT_EQ(ppm_get_mm_exe_file(&p.mm), nullptr);
	EXPECT_EQ(p.mm.exe_file->count, 0) << "a dead file is not revived";
}

TEST_F(TaskFactsTest, OverlayLayerOfAFile)
{
	struct layer_case {
		const char *what;
		sim::layer overlay;
		// Breaks one link of the finished file; null leaves it whole.
		void (*change)(kp_file *);
		int expected;
	};
	// Without a dentry or super block the file cannot be recognised as an overlay one, so the
	// answer is none. Once it is, any gap on the way to a nonzero upper inode number means lower.
	const layer_case cases[] = {
		{"another file system", sim::layer::none, nullptr, LAYER_NONE},
		{"copied up", sim::layer::upper, nullptr, LAYER_UPPER},
		{"lower layers only", sim::layer::lower, nullptr, LAYER_LOWER},
		{"no dentry", sim::layer::upper, [](kp_file *f) { f->dentry = nullptr; }, LAYER_NONE},
		{"no super block", sim::layer::upper, [](kp_file *f) { f->dentry->sb = nullptr; }, LAYER_NONE},
		{"overlay entry without inode", sim::layer::upper, [](kp_file *f) { f->dentry->inode = nullptr; },
		 LAYER_LOWER},
		{"upper entry without inode", sim::layer::upper, [](kp_file *f) { f->dentry->upper->inode = nullptr; },
		 LAYER_LOWER},
		{"upper inode number 0", sim::layer::upper, [](kp_file *f) { f->dentry->upper->inode->ino = 0; },
		 LAYER_LOWER},
	};
	EXPECT_EQ(ppm_get_overlay_layer(nullptr), LAYER_NONE);
	for (const auto &c : cases) {
		auto file = sim::make_file({.overlay = c.overlay});
		if (c.change)
			c.change(file.get());
		EXPECT_EQ(ppm_get_overlay_layer(file.get()), c.expected) << c.what;
	}
}

TEST_F(TaskFactsTest, DeviceInodeAndLayerBehindADescriptor)
{
	auto &p = sim::describe(task);
	// Valid descriptors are 0 to 63. A file is still placed at 64, so a bound that is off by one
	// would report inode 78.
	p.fd_table_size = 64;
	// The kernel form keeps the major above 20 minor bits; the expected 0x801 is the user-space
	// form, 8 << 8 | 1.
	const uint32_t kernel_dev = 8u << 20 | 1; // 8:1
	sim::add_fs_file(task, 3, sim::make_file({.ino = 77, .dev = kernel_dev, .overlay = sim::layer::upper}));
	sim::add_fs_file(task, 64, sim::make_file({.ino = 78}));
	auto pathless = sim::make_file({});
	pathless->dentry = nullptr;
	sim::add_fs_file(task, 5, pathless);
	auto no_sb = sim::make_file({.ino = 79});
	no_sb->dentry->inode->sb = nullptr;
	sim::add_fs_file(task, 6, no_sb);

	struct fd_case {
		const char *what;
		int fd;
		uint32_t dev;
		uint64_t ino;
		int layer;
	};
	// Preset outputs: finding them again after the call proves that the helper did not write that
	// output.
	const uint32_t D = 0xdead;
	const uint64_t I = 0xbeef;
	const int L = -7;
	// Outputs are filled independently as far as the file allows: no file leaves all three alone,
	// a missing inode still yields the layer, and a missing super block withholds only the device.
	const fd_case cases[] = {
		{"file on an overlay upper layer", 3, 0x801, 77, LAYER_UPPER},
		{"descriptor equal to the table size", 64, D, I, L},
		{"negative descriptor", -1, D, I, L},
		{"empty slot", 4, D, I, L},
		{"file without an inode", 5, D, I, LAYER_NONE},
		{"inode without a super block", 6, D, 79, LAYER_NONE},
	};
	for (const auto &c : cases) {
		uint32_t dev = D;
		uint64_t ino = I;
		int layer = L;
		get_dev_ino_overlay_from_fd(c.fd, &dev, &ino, &layer);
		EXPECT_EQ(dev, c.dev) << c.what;
		EXPECT_EQ(ino, c.ino) << c.what;
		EXPECT_EQ(layer, c.layer) << c.what;
		// Whatever path the lookup took, early exits included, the count of every installed file
		// must be back at 1.
		for (const auto &slot : p.fd_files)
			EXPECT_EQ(slot.second.second->count, 1) << c.what << ": a reference to descriptor " << slot.first
								 << "'s file was kept";
	}

	// Descriptor 3 gave full results above, so untouched outputs now can only come from the
	// missing table.
	task->files = nullptr; // no descriptor table
	uint32_t dev = D;
	uint64_t ino = I;
	int layer = L;
	get_dev_ino_overlay_from_fd(3, &dev, &ino, &layer);
	EXPECT_EQ(dev, D);
	EXPECT_EQ(ino, I);
	EXPECT_EQ(layer, L);
}

} // namespace
} // namespace ovrel
