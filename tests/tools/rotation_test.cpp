// `ovrel capture -w` against the simulated kernel: the capture file and
// the rotated ones are private and complete, each rotated file reads
// alone (its threads, its counters), the newest N are kept, a hang-up
// rotates (or ends a capture without rotation), and a full disk stops the
// writing with a file that still reads to its end.
#include "tools/ovrel/commands.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/reader_fixture.h"
#include "tools/ovrel/capture_output.h"

namespace ovrel::test {
namespace {

struct run_result {
	int rc;
	std::string out, err;
};

std::string joined(const std::vector<std::string> &lines, size_t from = 0, size_t to = SIZE_MAX)
{
	std::string s;
	for (size_t i = from; i < lines.size() && i < to; i++)
		s += lines[i] + '\n';
	return s;
}

mode_t mode_of(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

class ToolRotationTest : public reader_test {
protected:
	void SetUp() override
	{
		reader_test::SetUp();
		std::string tmpl = ::testing::TempDir() + "ovrel-rotation-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
		base = tmpl;
		dir = base + "/caps";
		old_umask = umask(0);
	}
	void TearDown() override
	{
		umask(old_umask);
		std::string cmd = "rm -rf '" + base + "'";
		EXPECT_EQ(std::system(cmd.c_str()), 0);
		reader_test::TearDown();
	}

	run_result run(int (*cmd)(const std::vector<std::string> &, std::ostream &, std::ostream &,
				  const tool::tool_env &),
		       std::vector<std::string> args, std::function<void()> started = {})
	{
		tool::tool_env e;
		e.capture = sim_options();
		e.hangups = &hangups;
		e.stop = &stop;
		e.machine.proc = ""; // the simulated machine has no /proc
		e.on_started = started ? started : [this] { run_workload(); };
		std::ostringstream out, err;
		int rc = cmd(args, out, err, e);
		return {rc, out.str(), err.str()};
	}
	run_result capture(std::vector<std::string> args, std::function<void()> started = {})
	{
		args.insert(args.begin(), {"-t", "sys_exit,page_fault_user", "-q"});
		return run(tool::run_capture, args, started);
	}
	run_result read(std::vector<std::string> args) { return run(tool::run_read, args); }

	// The files of the directory, in name order (the rotated ones oldest
	// first); with `hidden`, the temporaries instead.
	std::vector<std::string> files(bool hidden = false)
	{
		std::vector<std::string> out;
		DIR *d = opendir(dir.c_str());
		while (d)
			if (struct dirent *de = readdir(d)) {
				std::string n = de->d_name;
				if (n != "." && n != ".." && (n[0] == '.') == hidden)
					out.push_back(n);
			} else {
				break;
			}
		if (d)
			closedir(d);
		std::sort(out.begin(), out.end());
		return out;
	}

	void check_rotated(const std::vector<std::string> &more);

	std::string base, dir;
	mode_t old_umask = 0;
	std::atomic<unsigned> hangups{0};
	std::atomic<bool> stop{false};
};

// Each file reads alone, with the names of its threads and its own
// counters; together they are the whole capture, in order.
TEST_F(ToolRotationTest, EachRotatedFileIsACompleteCaptureOfItsPart)
{
	// Saved as runs of the rings' records, and record by record (a
	// filter on processes).
	for (bool runs : {true, false})
		check_rotated(runs ? std::vector<std::string>{} : std::vector<std::string>{"-p", "1234,1300"});
}

void ToolRotationTest::check_rotated(const std::vector<std::string> &more)
{
	SCOPED_TRACE(more.empty() ? "runs" : "records");
	std::string cmd = "rm -rf '" + dir + "'";
	ASSERT_EQ(std::system(cmd.c_str()), 0);
	// The files of format 2, without a machine block: the bytes are the
	// records' (MachineInfoTest checks the blocks of rotated files).
	std::vector<std::string> args = {"-w", dir, "--rotate-size", "1000", "-d", "0", "--no-machine-info"};
	args.insert(args.end(), more.begin(), more.end());
	run_result r = capture(args);
	ASSERT_EQ(r.rc, 0) << r.err;
	EXPECT_EQ(mode_of(dir), S_IFDIR | 0700u);
	std::vector<std::string> names = files();
	ASSERT_GE(names.size(), 2u) << r.err;
	std::string all;
	uint64_t events = 0;
	for (const std::string &n : names) {
		SCOPED_TRACE(n);
		EXPECT_TRUE(tool::is_rotated_name(n));
		const std::string p = dir + "/" + n;
		EXPECT_EQ(mode_of(p), S_IFREG | 0600u);
		struct stat st;
		ASSERT_EQ(stat(p.c_str(), &st), 0);
		EXPECT_LE(st.st_size, 1000);
		EXPECT_NE(r.err.find("ovrel capture: saved " + p + " ("), std::string::npos) << r.err;
		run_result events_back = read({p});
		EXPECT_EQ(events_back.rc, 0) << events_back.err;
		EXPECT_NE(events_back.out, "") << "every file holds records";
		all += events_back.out;
		run_result back = read({"--stats", p});
		EXPECT_EQ(back.rc, 0) << back.err;
		// The counters of its own period: the events read while it was
		// the file written.
		size_t at = back.err.find("all: ");
		ASSERT_NE(at, std::string::npos) << back.err;
		events += std::strtoull(back.err.c_str() + at + 5, nullptr, 10);
	}
	EXPECT_EQ(all, joined(tool_lines)) << "the thread names are in every file";
	EXPECT_TRUE(files(true).empty()) << "no temporary is left";
	EXPECT_EQ(events, workload_lines.size()) << "each event counted in one file";
}

TEST_F(ToolRotationTest, TheNewestFilesAreKept)
{
	ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
	const std::string older = dir + "/" + tool::rotated_name(1000000000ull * 946684800); // 2000-01-01
	const std::string notes = dir + "/notes.txt";
	std::ofstream(older) << "an older run";
	std::ofstream(notes) << "not a capture";
	run_result r = capture({"-w", dir, "--rotate-size", "800", "--keep", "2", "-d", "0"});
	ASSERT_EQ(r.rc, 0) << r.err;
	std::vector<std::string> names = files();
	ASSERT_EQ(names.size(), 3u);
	EXPECT_EQ(names[0], "notes.txt") << "other files stay";
	EXPECT_EQ(mode_of(older), 0u) << "the oldest capture went first";
	// The two kept are the last part of the capture.
	std::string kept = read({dir + "/" + names[1]}).out + read({dir + "/" + names[2]}).out;
	ASSERT_FALSE(kept.empty());
	std::string all = joined(tool_lines);
	EXPECT_EQ(all.substr(all.size() - kept.size()), kept);
}

TEST_F(ToolRotationTest, HangUpRotatesOrEnds)
{
	// Rotating: the records before the hang-up in one file, a new file
	// after it.
	run_result r = capture({"-w", dir, "--keep", "10", "-d", "0.3"}, [this] {
		run_workload();
		hangups++;
	});
	ASSERT_EQ(r.rc, 0) << r.err;
	std::vector<std::string> names = files();
	ASSERT_EQ(names.size(), 2u) << r.err;
	EXPECT_EQ(read({dir + "/" + names[0]}).out, joined(tool_lines));
	run_result second = read({"--stats", dir + "/" + names[1]});
	EXPECT_EQ(second.rc, 0) << second.err;
	EXPECT_EQ(second.out, "");
	EXPECT_NE(second.err.find("all: 0 events read"), std::string::npos) << second.err;

	// Without rotation: the capture ends, its file complete.
	const std::string file = base + "/one.cap";
	r = capture({"-w", file, "-d", "20"}, [this] {
		run_workload();
		hangups++;
	});
	ASSERT_EQ(r.rc, 0) << r.err;
	EXPECT_EQ(mode_of(file), S_IFREG | 0600u);
	run_result back = read({file});
	EXPECT_EQ(back.out, joined(tool_lines));
	EXPECT_EQ(back.err, "");
	// Ctrl-C (the stop flag) in a rotating capture: the file being
	// written is completed and put in place.
	std::string cmd = "rm -rf '" + dir + "'";
	ASSERT_EQ(std::system(cmd.c_str()), 0);
	r = capture({"-w", dir, "--rotate-time", "3600", "-d", "20"}, [this] {
		run_workload();
		stop = true;
	});
	ASSERT_EQ(r.rc, 0) << r.err;
	ASSERT_EQ(files().size(), 1u);
	EXPECT_TRUE(files(true).empty());
	EXPECT_EQ(read({dir + "/" + files()[0]}).out, joined(tool_lines));

	// Made readable by others, the file is read with a warning.
	ASSERT_EQ(chmod(file.c_str(), 0644), 0);
	back = read({file});
	EXPECT_EQ(back.out, joined(tool_lines));
	EXPECT_EQ(back.err.rfind("ovrel read: warning: " + file + " is readable by other users (mode 0644)", 0), 0u)
		<< back.err;
}

// A capture killed while writing leaves its temporary: the next rotating
// capture in the directory puts it in place, cut to its whole blocks,
// unless a live capture still holds it.
TEST_F(ToolRotationTest, FilesLeftUnfinishedAreRecovered)
{
	ASSERT_EQ(capture({"-w", dir, "--keep", "5", "-d", "0"}).rc, 0);
	std::vector<std::string> names = files();
	ASSERT_EQ(names.size(), 1u);
	const std::string done = dir + "/" + names[0], left = dir + "/." + names[0] + ".Ab12Cd";
	ASSERT_EQ(rename(done.c_str(), left.c_str()), 0);
	std::ofstream(left, std::ios::app) << "\x01\x00\x00\x00\x40"; // a block header cut short
	const std::string busy_name = tool::rotated_name(1000000000ull * 946684800);
	const std::string busy = dir + "/." + busy_name + ".Zz99Yy";
	std::ofstream(busy) << "being written";
	int held = open(busy.c_str(), O_RDONLY);
	ASSERT_GE(held, 0);
	ASSERT_EQ(flock(held, LOCK_EX), 0);

	run_result r = capture({"-w", dir, "--keep", "5", "-d", "0"});
	close(held);
	ASSERT_EQ(r.rc, 0) << r.err;
	EXPECT_NE(r.err.find("ovrel capture: recovered " + done), std::string::npos) << r.err;
	run_result back = read({done});
	EXPECT_EQ(back.rc, 0) << back.err;
	EXPECT_EQ(back.out, joined(tool_lines));
	EXPECT_EQ(mode_of(busy) & S_IFMT, S_IFREG) << "a file another capture holds stays";
	EXPECT_EQ(mode_of(dir + "/" + busy_name), 0u);
}

TEST_F(ToolRotationTest, TimeRotationStartsNewFiles)
{
	run_result r = capture({"-w", dir, "--rotate-time", "0.05", "-d", "0.5"});
	ASSERT_EQ(r.rc, 0) << r.err;
	std::vector<std::string> names = files();
	ASSERT_GE(names.size(), 2u) << r.err;
	EXPECT_EQ(read({dir + "/" + names[0]}).out, joined(tool_lines));
	for (const std::string &n : names)
		EXPECT_EQ(read({"--stats", dir + "/" + n}).rc, 0) << n;
}

// A file-size limit stands for a full disk: the capture stops with a
// message that counts what was not saved, and the file reads to its end.
TEST_F(ToolRotationTest, FullDiskStopsTheWritingWithCountedLosses)
{
	struct sigaction ign = {}, was = {};
	ign.sa_handler = SIG_IGN;
	ASSERT_EQ(sigaction(SIGXFSZ, &ign, &was), 0);
	struct rlimit old_limit, lim;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
	const std::string file = base + "/full.cap";
	run_result r = capture({"-w", file, "-d", "0"}, [&] {
		run_workload();
		lim = old_limit;
		lim.rlim_cur = 300;
		setrlimit(RLIMIT_FSIZE, &lim);
	});
	setrlimit(RLIMIT_FSIZE, &old_limit);
	sigaction(SIGXFSZ, &was, nullptr);
	EXPECT_EQ(r.rc, 1);
	EXPECT_NE(r.err.find("cannot write " + file + ": " + std::strerror(EFBIG)), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("holds 0 records, 7 read after them are not saved"), std::string::npos) << r.err;
	run_result back = read({file});
	EXPECT_EQ(back.rc, 0) << back.err;
	EXPECT_EQ(back.out, "");
	EXPECT_EQ(mode_of(file), S_IFREG | 0600u);
}

TEST_F(ToolRotationTest, BadRotationCommandLines)
{
	const struct {
		std::vector<std::string> args;
		const char *error;
	} cases[] = {
		{{"--keep", "3"}, "need -w DIR"},
		{{"-w", "d", "--rotate-size", "0"}, "--rotate-size needs a size"},
		{{"-w", "d", "--rotate-size", "12X"}, "--rotate-size needs a size"},
		{{"-w", "d", "--rotate-time", "0"}, "--rotate-time needs a positive number"},
		{{"-w", "d", "--keep", "0"}, "--keep needs a positive number"},
	};
	for (const auto &c : cases) {
		run_result r = run(tool::run_capture, c.args);
		EXPECT_EQ(r.rc, 2) << c.error;
		EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
	}
	// A directory without rotation is no file to write.
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	run_result r = capture({"-w", dir, "-d", "0"});
	EXPECT_EQ(r.rc, 1);
	EXPECT_NE(r.err.find("is a directory"), std::string::npos) << r.err;
	// Sizes.
	uint64_t v = 0;
	EXPECT_TRUE(tool::parse_size("64k", &v));
	EXPECT_EQ(v, 65536u);
	EXPECT_TRUE(tool::parse_size("2G", &v));
	EXPECT_EQ(v, 2ull << 30);
	EXPECT_FALSE(tool::parse_size("k", &v));
}

} // namespace
} // namespace ovrel::test
