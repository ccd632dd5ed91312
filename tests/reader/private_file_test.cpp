// Files that hold captured data: created 0600 whatever the umask, under a
// temporary name until complete, replacing (never following) a symlink at
// the target; a write failure leaves a file that reads to its end.
#include "reader/private_file.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "ovrel/version.h"
#include "reader/capture_file.h"
#include "support/record_builder.h"

namespace ovrel::test {
namespace {

std::string slurp(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(f), {});
}

mode_t mode_of(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// A scratch directory, removed with what it holds; with `sticky`, mode
// 1777 like /tmp.
class PrivateFileTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		std::string tmpl = ::testing::TempDir() + "ovrel-private-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
		dir = tmpl;
		old_umask = umask(0); // the widest umask: the modes must not depend on it
	}
	void TearDown() override
	{
		umask(old_umask);
		std::string cmd = "rm -rf '" + dir + "'";
		ASSERT_EQ(std::system(cmd.c_str()), 0);
	}
	// Names in the directory other than those given.
	std::vector<std::string> others(std::initializer_list<std::string> known)
	{
		std::vector<std::string> out;
		std::string cmd = "ls -A '" + dir + "'";
		FILE *p = popen(cmd.c_str(), "r");
		char line[512];
		while (p && fgets(line, sizeof line, p)) {
			std::string n(line);
			n.pop_back();
			if (std::find(known.begin(), known.end(), n) == known.end())
				out.push_back(n);
		}
		if (p)
			pclose(p);
		return out;
	}
	std::string dir;
	mode_t old_umask = 0;
};

reader::capture_file_header header() { return reader::make_capture_header(1, 1, OVREL_API_VERSION, "t"); }

// A read exit of `n` payload bytes (a record long enough to be written
// from where it lies).
built_record read_exit(uint64_t tid, size_t n)
{
	return parsed(record_builder(7, tid).set("res", int64_t(n)).text("data", std::string(n, 'x')).set("fd", 3));
}

TEST_F(PrivateFileTest, CaptureFileIsPrivateAndAppearsOnlyWhenComplete)
{
	const std::string target = dir + "/a.cap";
	reader::capture_writer w;
	std::string err;
	ASSERT_EQ(w.open(target, header(), &err), 0) << err;
	built_record r = read_exit(10, 2000);
	ASSERT_EQ(w.write_record_in_place(0, r.rec, &err), 0) << err;
	ASSERT_EQ(w.sync(&err), 0) << err;
	// While it is written: nothing at the target, one private temporary.
	EXPECT_EQ(mode_of(target), 0u) << "the final name holds nothing until the file is complete";
	std::vector<std::string> temp = others({});
	ASSERT_EQ(temp.size(), 1u);
	EXPECT_EQ(temp[0][0], '.') << temp[0];
	EXPECT_EQ(mode_of(dir + "/" + temp[0]) & 07777, 0600u);
	ASSERT_EQ(w.close(&err), 0) << err;
	EXPECT_EQ(mode_of(target), S_IFREG | 0600u);
	EXPECT_TRUE(others({"a.cap"}).empty()) << "the temporary is gone";

	// Overwriting: a new capture replaces the old one whole.
	std::string before = slurp(target);
	ASSERT_EQ(w.open(target, header(), &err), 0) << err;
	ASSERT_EQ(w.close(&err), 0) << err;
	EXPECT_EQ(slurp(target).size(), reader::CAPTURE_HEADER_SIZE);
	EXPECT_NE(slurp(target), before);
}

TEST_F(PrivateFileTest, PlantedSymlinkIsReplacedAndItsTargetUntouched)
{
	// As root in a sticky, world-writable directory, the case of a
	// capture saved in /tmp: another user's link points at a file that
	// must stay as it is.
	ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
	const std::string victim = dir + "/victim", target = dir + "/cap";
	std::ofstream(victim) << "precious\n";
	ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
	ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
	if (geteuid() == 0) {
		ASSERT_EQ(lchown(target.c_str(), 65534, 65534), 0) << "the link belongs to another user";
	}

	reader::capture_writer w;
	std::string err;
	ASSERT_EQ(w.open(target, header(), &err), 0) << err;
	ASSERT_EQ(w.write_record(0, read_exit(10, 5).rec, &err), 0) << err;
	ASSERT_EQ(w.close(&err), 0) << err;
	EXPECT_EQ(slurp(victim), "precious\n");
	EXPECT_EQ(mode_of(victim) & 07777, 0644u);
	EXPECT_EQ(mode_of(target), S_IFREG | 0600u) << "the link is replaced by the capture";
	reader::capture_reader rd;
	ASSERT_EQ(rd.open(target, &err), 0) << err;

	// The same for whole files written at once.
	ASSERT_EQ(unlink(target.c_str()), 0);
	ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
	ASSERT_EQ(reader::write_private_file(target, "rows", &err), 0) << err;
	EXPECT_EQ(slurp(victim), "precious\n");
	EXPECT_EQ(slurp(target), "rows");
	EXPECT_EQ(mode_of(target), S_IFREG | 0600u);
}

TEST_F(PrivateFileTest, TargetsThatAreNoPlainFiles)
{
	reader::capture_writer w;
	std::string err;
	// A directory is refused before anything is written.
	EXPECT_EQ(w.open(dir, header(), &err), -EISDIR);
	EXPECT_NE(err.find("directory"), std::string::npos) << err;
	EXPECT_TRUE(others({}).empty());
	// A device is written as it is, and stays a device.
	ASSERT_EQ(w.open("/dev/null", header(), &err), 0) << err;
	ASSERT_EQ(w.close(&err), 0) << err;
	EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
	// A directory that cannot be written: the message names it.
	EXPECT_NE(w.open(dir + "/missing/x.cap", header(), &err), 0);
	EXPECT_NE(err.find(dir + "/missing"), std::string::npos) << err;

	// A target that turns into a directory while the file is written: the
	// capture stays in the temporary, which the message names.
	const std::string late = dir + "/late.cap";
	ASSERT_EQ(w.open(late, header(), &err), 0) << err;
	ASSERT_EQ(mkdir(late.c_str(), 0700), 0);
	ASSERT_EQ(mkdir((late + "/x").c_str(), 0700), 0);
	EXPECT_NE(w.close(&err), 0);
	size_t in = err.find("what was written is in ");
	ASSERT_NE(in, std::string::npos) << err;
	const std::string kept = err.substr(in + 23);
	EXPECT_EQ(mode_of(kept), S_IFREG | 0600u) << kept;
	reader::capture_reader rd;
	EXPECT_EQ(rd.open(kept, &err), 0) << err;

	// Private directories: 0700; an existing file or symlink is refused.
	const std::string d = dir + "/spool";
	ASSERT_EQ(reader::make_private_dir(d, &err), 0) << err;
	EXPECT_EQ(mode_of(d), S_IFDIR | 0700u);
	EXPECT_EQ(reader::make_private_dir(d, &err), 0) << "an existing directory is used";
	ASSERT_EQ(symlink(d.c_str(), (dir + "/link").c_str()), 0);
	EXPECT_EQ(reader::make_private_dir(dir + "/link", &err), -ENOTDIR);
}

// A file-size limit met in the middle of a block: the file is cut back to
// its last whole block, still gets its statistics when they fit, and reads
// to its end; the records cut off are counted.
TEST_F(PrivateFileTest, WriteFailureLeavesAFileThatReadsToItsEnd)
{
	struct sigaction ign = {}, was = {};
	ign.sa_handler = SIG_IGN;
	ASSERT_EQ(sigaction(SIGXFSZ, &ign, &was), 0);
	struct rlimit old_limit;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);

	const std::string target = dir + "/full.cap";
	built_record r = read_exit(10, 3000);
	const uint64_t block = reader::CAPTURE_BLOCK_HEADER_SIZE + r.rec.hdr.length;
	reader::capture_writer w;
	std::string err;
	ASSERT_EQ(w.open(target, header(), &err), 0) << err;
	// Room for the header, two records and half of a third.
	struct rlimit lim = old_limit;
	lim.rlim_cur = reader::CAPTURE_HEADER_SIZE + 2 * block + block / 2;
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
	int rc = 0;
	int written = 0;
	for (; written < 5 && rc == 0; written++) {
		rc = w.write_record_in_place(0, r.rec, &err);
		if (rc == 0)
			rc = w.sync(&err);
	}
	EXPECT_EQ(rc, -EFBIG) << err;
	EXPECT_EQ(written, 3);
	EXPECT_EQ(w.write_record(0, r.rec, &err), -EFBIG) << "nothing more is taken";
	EXPECT_EQ(w.write_stats(0, reader::ring_stats(), &err), 0) << "the counters fit in what the cut freed";
	EXPECT_EQ(w.close(&err), -EFBIG);
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
	sigaction(SIGXFSZ, &was, nullptr);
	EXPECT_EQ(w.records_saved(), 2u);
	EXPECT_EQ(w.records_dropped(), 2u) << "the record cut off and the one given after";

	reader::capture_reader rd;
	ASSERT_EQ(rd.open(target, &err), 0) << err;
	reader::file_item item;
	int records = 0, stats = 0;
	reader::capture_reader::status st;
	while ((st = rd.next(&item, &err)) == reader::capture_reader::status::item) {
		records += item.kind == reader::block_kind::record;
		stats += item.kind == reader::block_kind::stats;
	}
	EXPECT_EQ(st, reader::capture_reader::status::end) << err;
	EXPECT_EQ(records, 2);
	EXPECT_EQ(stats, 1);
	EXPECT_EQ(mode_of(target), S_IFREG | 0600u) << "put in place like any other";
}

TEST_F(PrivateFileTest, SharedFilesAreNamedInAWarning)
{
	const std::string f = dir + "/c.cap";
	std::ofstream(f) << "x";
	for (auto [mode, warned] : {std::pair{0600, false}, {0640, true}, {0604, true}, {0620, false}}) {
		ASSERT_EQ(chmod(f.c_str(), mode_t(mode)), 0);
		FILE *fp = fopen(f.c_str(), "r");
		ASSERT_NE(fp, nullptr);
		std::string w = reader::shared_file_warning(fileno(fp), f);
		fclose(fp);
		EXPECT_EQ(!w.empty(), warned) << std::oct << mode << ": " << w;
		if (warned) {
			EXPECT_NE(w.find(f), std::string::npos) << w;
		}
	}
}

} // namespace
} // namespace ovrel::test
