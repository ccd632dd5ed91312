/*
 * Runs simulated calls of the open family and compares the entry and exit records they leave,
 * parameter by parameter. A test gives a call number, the register arguments and the result, and
 * for a successful call also an effect that installs a file in the task's descriptor table. The
 * exit parameters thus draw on two sources: the arguments, which are there even when the call
 * fails, and the opened file, which supplies device, inode, created bit and overlay layer. The
 * task and its user memory are shared by the calls within one test, so what one call installs is
 * still there for the next.
 */
#include "fillers/file/open.h"

#include "file_fixture.h"

namespace ovrel::test {
namespace {

constexpr long NR_OPEN = 2, NR_CREAT = 85, NR_OPENAT = 257, NR_OPEN_BY_HANDLE_AT = 304, NR_OPENAT2 = 437;
// The 32-bit system call table numbers open differently, so this value goes together with
// task->compat.
constexpr long NR32_OPEN = 5;
// In the pairs listed here the exit type is the entry type plus one, such as 306 and 307 for
// openat.
constexpr uint32_t OPEN_E = 2, OPEN_X = 3, CREAT_E = 58, CREAT_X = 59, OPENAT_E = 306, OPENAT_X = 307,
		   OPENAT2_E = 326, OPENAT2_X = 327, OPEN_BY_HANDLE_AT_X = 337;

// Kernel open flags.
constexpr uint64_t K_O_WRONLY = 0x1, K_O_RDWR = 0x2, K_O_CREAT = 0x40, K_O_TRUNC = 0x200, K_O_CLOEXEC = 0x80000;
// This bit sits in the f_mode of the opened file, not in the open flags, so it can be known only
// once the call has installed its file.
constexpr uint32_t K_FMODE_CREATED = 0x100000;
// Wire file_flags.
constexpr uint32_t W_O_RDONLY = 0x1, W_O_WRONLY = 0x2, W_O_RDWR = 0x3, W_O_CREAT = 0x4, W_O_TRUNC = 0x100,
		   W_O_CLOEXEC = 0x1000, W_O_F_CREATED = 0x4000, W_FD_UPPER = 0x8000, W_FD_LOWER = 0x10000;

// User addresses of the path and of the open-how record, 0x1000 apart so that neither overwrites
// the other.
constexpr uint64_t k_name = 0x10000, k_how = 0x11000;
constexpr uint64_t AT_FDCWD = uint64_t(-100);
const std::string k_path = "/var/lib/app/data.db";

// Parameters of the open exit and the openat exit.
enum { OX_FD, OX_NAME, OX_FLAGS, OX_MODE, OX_DEV, OX_INO };
// The descriptor of the directory comes second here, which moves each later index up by one
// compared with the open exit.
enum { ATX_FD, ATX_DIRFD, ATX_NAME, ATX_FLAGS, ATX_MODE, ATX_DEV, ATX_INO };

// Fixture that puts the common path into user memory and builds the effects and records that the
// calls below consume.
class OpenFillersTest : public file_call_test {
protected:
	void SetUp() override
	{
		// The base set-up has to run first, because the next line already uses task.
		file_call_test::SetUp();
		task->mm->write_string(k_name, k_path);
	}

	// The effect of an open that returns descriptor fd for `desc`: the
	// file is installed, marked created when the open made it.
	std::function<void()> opens(int fd, sim::file_description desc, bool created = false)
	{
		// The file is made when the effect runs, not when it is built. Descriptor and description
		// are captured by value, so temporaries may be passed in, but the captured fixture must
		// still be alive at that moment.
		return [this, fd, desc, created] {
			auto file = sim::make_file(desc);
			if (created)
				file->f_mode = K_FMODE_CREATED | 0x3; // and the read/write mode bits
			else
				file->f_mode = 0x3;
			sim::add_fs_file(task, fd, file);
		};
	}

	// An open-how record at k_how.
	void write_how(uint64_t flags, uint64_t mode, uint64_t resolve)
	{
		// Three 64-bit words make 24 bytes, the size the openat2 tests pass as their fourth
		// argument. The order is that of the kernel's open_how structure.
		const uint64_t how[3] = {flags, mode, resolve};
		write_user(k_how, how, sizeof(how));
	}
};

const sim::file_description k_disk_file = {.path = "/var/lib/app/data.db", .ino = 777, .dev = kp_mkdev(8, 1)};
// The major number stands above eight minor bits: 8 * 256 + 1 = 0x801. Exit records are expected
// to hold this form.
constexpr uint32_t k_disk_dev = 0x801; // major 8, minor 1 in the user-space encoding

TEST_F(OpenFillersTest, OpenRecordsEntryAndExitWithTheCreatedBitOfThisOpen)
{
	// Both cases pass identical arguments and differ only in the f_mode of the installed file, so
	// the created bit in the exit flags can come from nowhere else.
	const struct {
		bool created;
		uint32_t exit_flags;
	} cases[] = {
		{true, W_O_WRONLY | W_O_CREAT | W_O_F_CREATED}, // 0x4006
		{false, W_O_WRONLY | W_O_CREAT},                // the file existed: 0x6
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.created);
		auto recs = call(NR_OPEN, {k_name, K_O_WRONLY | K_O_CREAT, 0644}, 3, opens(3, k_disk_file, c.created));
		ASSERT_EQ(recs.size(), 2u);
		const record_view &e = recs[0], &x = recs[1];
		ASSERT_EQ(e.hdr.type, OPEN_E);
		ASSERT_EQ(e.params.size(), 3u);
		EXPECT_EQ(as_string(e.params[0]), with_nul(k_path));
		EXPECT_EQ(e.u32(1), W_O_WRONLY | W_O_CREAT) << "the entry knows nothing of the outcome";
		EXPECT_EQ(e.u32(2), 0644u);

		ASSERT_EQ(x.hdr.type, OPEN_X);
		ASSERT_EQ(x.params.size(), 6u);
		EXPECT_EQ(s64(x, OX_FD), 3);
		EXPECT_EQ(as_string(x.params[OX_NAME]), with_nul(k_path));
		ASSERT_EQ(x.params[OX_FLAGS].size(), 4u);
		EXPECT_EQ(x.u32(OX_FLAGS), c.exit_flags);
		EXPECT_EQ(x.u32(OX_MODE), 0644u);
		ASSERT_EQ(x.params[OX_DEV].size(), 4u);
		EXPECT_EQ(x.u32(OX_DEV), k_disk_dev);
		EXPECT_EQ(x.u64(OX_INO), 777u);
		// Descriptor 3 is used again by the next case, which must not meet the file of this one,
		// whose created bit is set.
		sim::close_fd(task, 3);
	}
}

TEST_F(OpenFillersTest, ModeIsWrittenOnlyWhenTheFlagsCreateAFile)
{
	// The caller's 0755 is present in the register, but without O_CREAT it has no meaning and must
	// be written as 0 on both sides.
	auto recs = call(NR_OPEN, {k_name, K_O_RDWR | K_O_TRUNC | K_O_CLOEXEC, 0755}, 4, opens(4, k_disk_file));
	ASSERT_EQ(recs.size(), 2u);
	EXPECT_EQ(recs[0].u32(2), 0u);
	EXPECT_EQ(recs[1].u32(OX_FLAGS), W_O_RDWR | W_O_TRUNC | W_O_CLOEXEC);
	EXPECT_EQ(recs[1].u32(OX_MODE), 0u) << "read-only or not, no O_CREAT: mode 0";

	// Read-only is 0 for the kernel and 1 on the wire; the other access modes move up by one in
	// the same way, 1 to 2 and 2 to 3.
	recs = call(NR_OPEN, {k_name, 0, 0777}, 5, opens(5, k_disk_file));
	ASSERT_EQ(recs.size(), 2u);
	EXPECT_EQ(recs[1].u32(OX_FLAGS), W_O_RDONLY);
	EXPECT_EQ(recs[1].u32(OX_MODE), 0u);
}

TEST_F(OpenFillersTest, OverlayLayerOfTheOpenedFile)
{
	// The same layer is reported in two forms: as a bit within the flags of openat, and as a small
	// number in a separate two-byte parameter of creat.
	const struct {
		sim::layer layer;
		uint32_t open_bit;
		uint16_t creat_flags;
	} cases[] = {
		{sim::layer::upper, W_FD_UPPER, 1},
		{sim::layer::lower, W_FD_LOWER, 2},
		{sim::layer::none, 0, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(int(c.layer));
		sim::file_description desc = k_disk_file;
		desc.overlay = c.layer;
		auto x = exit_record(OPENAT_X, NR_OPENAT, {AT_FDCWD, k_name, 0, 0}, 6, opens(6, desc));
		ASSERT_EQ(x.params.size(), 7u);
		EXPECT_EQ(x.u32(ATX_FLAGS), W_O_RDONLY | c.open_bit);
		EXPECT_EQ(x.u64(ATX_INO), 777u);

		// creat reports the layer in creat_flags and has no created bit.
		auto recs = call(NR_CREAT, {k_name, 0100644}, 7, opens(7, desc, true));
		ASSERT_EQ(recs.size(), 2u);
		ASSERT_EQ(recs[0].hdr.type, CREAT_E);
		EXPECT_EQ(as_string(recs[0].params[0]), with_nul(k_path));
		EXPECT_EQ(recs[0].u32(1), 0644u) << "the permission bits of the mode";
		const record_view &cx = recs[1];
		ASSERT_EQ(cx.hdr.type, CREAT_X);
		ASSERT_EQ(cx.params.size(), 6u);
		EXPECT_EQ(s64(cx, 0), 7);
		EXPECT_EQ(as_string(cx.params[1]), with_nul(k_path));
		EXPECT_EQ(cx.u32(2), 0644u);
		EXPECT_EQ(cx.u32(3), k_disk_dev);
		EXPECT_EQ(cx.u64(4), 777u);
		ASSERT_EQ(cx.params[5].size(), 2u);
		EXPECT_EQ(cx.u32(5), c.creat_flags);
	}
}

TEST_F(OpenFillersTest, DirfdIsTheLowHalfOfItsRegisterSignExtended)
{
	// The second value has a garbage upper half. Its low half 0xffffff9c is -100 as a signed
	// 32-bit number, so both registers must give the same record.
	for (uint64_t dirfd : std::initializer_list<uint64_t>{AT_FDCWD, 0xdeadbeefffffff9cull}) {
		SCOPED_TRACE(dirfd);
		auto recs = call(NR_OPENAT, {dirfd, k_name, K_O_WRONLY | K_O_CREAT, 0600}, 3, opens(3, k_disk_file, true));
		ASSERT_EQ(recs.size(), 2u);
		const record_view &e = recs[0], &x = recs[1];
		ASSERT_EQ(e.hdr.type, OPENAT_E);
		ASSERT_EQ(e.params.size(), 4u);
		EXPECT_EQ(s64(e, 0), -100);
		EXPECT_EQ(as_string(e.params[1]), with_nul(k_path));
		EXPECT_EQ(e.u32(2), W_O_WRONLY | W_O_CREAT);
		EXPECT_EQ(e.u32(3), 0600u);
		EXPECT_EQ(s64(x, ATX_FD), 3);
		EXPECT_EQ(s64(x, ATX_DIRFD), -100);
		EXPECT_EQ(x.u32(ATX_FLAGS), W_O_WRONLY | W_O_CREAT | W_O_F_CREATED);
		EXPECT_EQ(x.u32(ATX_MODE), 0600u);
		EXPECT_EQ(x.u32(ATX_DEV), k_disk_dev);
	}
}

TEST_F(OpenFillersTest, FailedOpenKeepsItsArgumentsAndReportsNoFile)
{
	// Descriptor 2 exists and was created by an earlier open: an error
	// that looks like it (-2) must not be taken for a descriptor.
	opens(2, k_disk_file, true)();
	auto x = exit_record(OPENAT_X, NR_OPENAT, {AT_FDCWD, k_name, K_O_WRONLY | K_O_CREAT, 0644}, -2);
	ASSERT_EQ(x.params.size(), 7u);
	EXPECT_EQ(s64(x, ATX_FD), -2);
	EXPECT_EQ(as_string(x.params[ATX_NAME]), with_nul(k_path));
	// The created bit must be missing although O_CREAT was asked for and the file at descriptor 2
	// carries it.
	EXPECT_EQ(x.u32(ATX_FLAGS), W_O_WRONLY | W_O_CREAT);
	EXPECT_EQ(x.u32(ATX_MODE), 0644u);
	EXPECT_EQ(x.u32(ATX_DEV), 0u);
	EXPECT_EQ(x.u64(ATX_INO), 0u);

	auto cx = exit_record(CREAT_X, NR_CREAT, {k_name, 0644}, -13);
	EXPECT_EQ(s64(cx, 0), -13);
	EXPECT_EQ(cx.u32(3), 0u);
	EXPECT_EQ(cx.u64(4), 0u);
	EXPECT_EQ(cx.u32(5), 0u);
}

TEST_F(OpenFillersTest, DescriptorWithoutAFileSystemEntryReportsNoDeviceOrInode)
{
	// A descriptor in the table beyond what the file probe can describe.
	auto x = exit_record(OPENAT_X, NR_OPENAT, {AT_FDCWD, k_name, 0, 0}, 9, [&] { sim::add_file(task, 9); });
	EXPECT_EQ(s64(x, ATX_FD), 9);
	// The flags still come through, since they are converted from the argument and need no file.
	EXPECT_EQ(x.u32(ATX_FLAGS), W_O_RDONLY);
	EXPECT_EQ(x.u32(ATX_DEV), 0u);
	EXPECT_EQ(x.u64(ATX_INO), 0u);
}

TEST_F(OpenFillersTest, UnreadableNameIsAnEmptyParameter)
{
	// Nothing is mapped at this address. An unreadable name costs only its own parameter: both
	// records are still written and no page-fault drop is counted.
	auto recs = call(NR_OPEN, {0x7000000, 0, 0}, -14);
	ASSERT_EQ(recs.size(), 2u);
	EXPECT_TRUE(recs[0].params[0].empty());
	EXPECT_TRUE(recs[1].params[OX_NAME].empty());
	EXPECT_EQ(s64(recs[1], OX_FD), -14);
	EXPECT_EQ(info()->dr_pf, 0u);
}

TEST_F(OpenFillersTest, ThirtyTwoBitTaskOpensWithItsOwnRegisters)
{
	// Must be set before the call, so that number 5 is looked up as a 32-bit call and the
	// arguments are taken from the 32-bit registers.
	task->compat = true;
	auto recs = call(NR32_OPEN, {k_name, K_O_WRONLY | K_O_CREAT, 0640}, 3, opens(3, k_disk_file, true));
	ASSERT_EQ(recs.size(), 2u);
	EXPECT_EQ(recs[0].hdr.type, OPEN_E);
	EXPECT_EQ(as_string(recs[1].params[OX_NAME]), with_nul(k_path));
	EXPECT_EQ(recs[1].u32(OX_FLAGS), W_O_WRONLY | W_O_CREAT | W_O_F_CREATED);
	EXPECT_EQ(recs[1].u32(OX_MODE), 0640u);
}

TEST_F(OpenFillersTest, Openat2TakesFlagsModeAndResolveFromTheOpenHowRecord)
{
	constexpr uint64_t K_RESOLVE_BENEATH = 0x8, K_RESOLVE_NO_XDEV = 0x1;
	// The upper half of the flags and the file type bits in 0100600 are noise that must not reach
	// the record. The resolve bits are translated: 0x9 goes in and 0x11 comes out.
	write_how(K_O_RDWR | K_O_CREAT | 0xffffffff00000000ull, 0100600, K_RESOLVE_BENEATH | K_RESOLVE_NO_XDEV);
	auto recs = call(NR_OPENAT2, {AT_FDCWD, k_name, k_how, 24}, 5, opens(5, k_disk_file, true));
	ASSERT_EQ(recs.size(), 2u);
	const record_view &e = recs[0], &x = recs[1];
	ASSERT_EQ(e.hdr.type, OPENAT2_E);
	ASSERT_EQ(e.params.size(), 5u);
	EXPECT_EQ(s64(e, 0), -100);
	EXPECT_EQ(as_string(e.params[1]), with_nul(k_path));
	EXPECT_EQ(e.u32(2), W_O_RDWR | W_O_CREAT) << "only the low 32 bits of the flags";
	EXPECT_EQ(e.u32(3), 0600u);
	EXPECT_EQ(e.u32(4), 0x1u | 0x10u) << "RESOLVE_BENEATH and RESOLVE_NO_XDEV";

	ASSERT_EQ(x.hdr.type, OPENAT2_X);
	ASSERT_EQ(x.params.size(), 8u);
	EXPECT_EQ(s64(x, 0), 5);
	EXPECT_EQ(s64(x, 1), -100);
	EXPECT_EQ(x.u32(3), W_O_RDWR | W_O_CREAT | W_O_F_CREATED);
	EXPECT_EQ(x.u32(4), 0600u);
	EXPECT_EQ(x.u32(5), 0x11u);
	EXPECT_EQ(x.u32(6), k_disk_dev);
	EXPECT_EQ(x.u64(7), 777u);
}

TEST_F(OpenFillersTest, Openat2WithAnUnreadableOpenHowRecordIsAPageFaultDrop)
{
	// Unlike an unreadable name, an unreadable open-how record loses the whole event, as flags,
	// mode and resolve all depend on it.
	auto recs = call(NR_OPENAT2, {AT_FDCWD, k_name, 0x7000000, 24}, -14);
	EXPECT_TRUE(recs.empty());
	EXPECT_EQ(info()->dr_pf, 2u) << "entry and exit";

	// The filler itself stops right after the name.
	sim::set_current(task);
	// The arguments are built by hand here, since a dropped record leaves nothing from which to
	// see how far the filler got.
	filler_args a = {};
	std::vector<uint8_t> buf(4096);
	a.buffer = buf.data();
	a.nargs = 8;
	a.event_type = OPENAT2_X;
	// Eight parameters with a two-byte length slot each take 16 bytes, and the data begin behind
	// them.
	a.data_offset = 16;
	a.data_room = uint32_t(buf.size() - 16);
	kp_regs regs = {};
	regs.ax = uint64_t(-14);
	a.regs = &regs;
	a.args[0] = AT_FDCWD;
	a.args[1] = k_name;
	a.args[2] = 0x7000000;
	EXPECT_EQ(f_sys_openat2_x(&a), FILLER_BAD_USER_MEMORY);
	// Result, directory descriptor and name were written; the flags, at index 3, were not.
	EXPECT_EQ(a.curarg, 3u);
}

TEST_F(OpenFillersTest, OpenByHandleAtWritesThePathOfTheOpenedFile)
{
	sim::file_description desc = k_disk_file;
	desc.path = "/srv/export/file.bin";
	// The call has no path argument, so the path must come from the file itself. Result 0 is a
	// valid descriptor and must count as success.
	auto x = exit_record(OPEN_BY_HANDLE_AT_X, NR_OPEN_BY_HANDLE_AT, {5, 0x12000, K_O_RDWR}, 0, opens(0, desc));
	ASSERT_EQ(x.params.size(), 6u);
	EXPECT_EQ(s64(x, 0), 0);
	EXPECT_EQ(s64(x, 1), 5);
	EXPECT_EQ(x.u32(2), W_O_RDWR);
	EXPECT_EQ(as_string(x.params[3]), with_nul("/srv/export/file.bin"));
	EXPECT_EQ(x.u32(4), k_disk_dev);
	EXPECT_EQ(x.u64(5), 777u);
	// One reference remains, the one that keeps the file in the descriptor table. A filler that
	// kept its own would leave 2.
	EXPECT_EQ(sim::describe(task).fd_files[0].second->count, 1) << "the file reference was dropped";

	x = exit_record(OPEN_BY_HANDLE_AT_X, NR_OPEN_BY_HANDLE_AT, {5, 0x12000, K_O_RDWR}, -116);
	EXPECT_EQ(s64(x, 0), -116);
	EXPECT_TRUE(x.params[3].empty()) << "a failed call has no path";
	EXPECT_EQ(x.u32(4), 0u);

	// A path the kernel cannot render: empty, the rest is written.
	auto bad = sim::make_file(desc);
	// The test keeps its own handle on this file so that it can check the reference count after
	// the failed path lookup as well.
	bad->path_error = true;
	x = exit_record(OPEN_BY_HANDLE_AT_X, NR_OPEN_BY_HANDLE_AT, {5, 0x12000, 0}, 8,
			[&] { sim::add_fs_file(task, 8, bad); });
	EXPECT_TRUE(x.params[3].empty());
	EXPECT_EQ(x.u64(5), 777u);
	EXPECT_EQ(bad->count, 1);
}

} // namespace
} // namespace ovrel::test
