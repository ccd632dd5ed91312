// What a live capture reads from /proc at its start, as the commands use
// it: `capture -y` and `read -y` name the descriptors opened before the
// capture, `read --stats` says where the file was made, each rotated file
// carries its own, and --no-machine-info writes the older format.
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/sim/process.h"
#include "platform/sim/tracepoints.h"
#include "support/proc_fixture.h"
#include "support/tool_fixture.h"

namespace ovrel::test {
namespace {

constexpr long NR_READ = 0, NR_CLOSE = 3;

class MachineToolTest : public tool_test {
protected:
	void SetUp() override
	{
		tool_test::SetUp();
		proc.usual();
		proc_root = proc.root();
		proc_host = "made-here";
	}
	// worker(1234) reads from 3 and 4, opened before the capture; closes 3
	// and reads from it again (EBADF).
	std::function<void()> workload(int reads = 1)
	{
		return [this, reads] {
			kp_task *w = task(1234, "worker");
			step(w, 0, [&] {
				kp_current()->mm->write_string(0x9000, "root:");
				for (int i = 0; i < reads; i++)
					sim::syscall(NR_READ, {3, 0x9000, 5}, 5);
				sim::syscall(NR_READ, {4, 0x9000, 5}, 5);
				sim::syscall(NR_CLOSE, {3}, 0);
				sim::syscall(NR_READ, {3, 0x9000, 5}, -9);
			});
		};
	}
	unsigned format_of(const std::string &p)
	{
		std::ifstream in(p, std::ios::binary);
		std::vector<char> b(std::istreambuf_iterator<char>(in), {});
		return b.size() > 9 ? unsigned(uint8_t(b[8]) | uint8_t(b[9]) << 8) : 0;
	}
	proc_fixture proc;
};

TEST_F(MachineToolTest, DescriptorsOpenBeforeTheCaptureAreNamedLiveAndFromItsFile)
{
	const std::string named = "< read res=5 data=\"root:\" fd=3</etc/hosts> size=5";
	const std::string socket = "< read res=5 data=\"root:\" fd=4<TCP:[127.0.0.1:5555]> size=5";
	const std::string closed = "< read res=-9(EBADF) data=<NA> fd=3 size=5";

	// The close is saved too: a reader of the file sees what closed 3.
	tool_run live = run(tool::run_capture, {"-yy", "-s", "read,close", "--duration", "0", "-w", path}, workload());
	ASSERT_EQ(live.rc, 0) << live.err;
	for (const std::string &s : {named, socket, closed})
		EXPECT_NE(live.out.find(s), std::string::npos) << s << "\n" << live.out;
	EXPECT_EQ(format_of(path), 3u);

	tool_run back = run(tool::run_read, {"-yy", path});
	ASSERT_EQ(back.rc, 0) << back.err;
	EXPECT_EQ(back.out, live.out) << "the file names them as the capture did";
	EXPECT_NE(back.out.find(closed), std::string::npos) << back.out;
	EXPECT_EQ(run(tool::run_read, {path}).out.find("</etc/hosts>"), std::string::npos) << "only with -y";

	tool_run stats = run(tool::run_read, {"--stats", path});
	ASSERT_EQ(stats.rc, 0) << stats.err;
	EXPECT_EQ(stats.err.rfind(std::string("made on made-here, boot ") + proc_fixture::k_boot +
					  "; 7 descriptors open at its start\n",
				  0),
		  0u)
		<< stats.err;

	// Without a file, -y reads /proc too.
	tool_run unsaved = run(tool::run_capture, {"-y", "-s", "read", "--duration", "0"}, workload());
	ASSERT_EQ(unsaved.rc, 0) << unsaved.err;
	EXPECT_NE(unsaved.out.find(named), std::string::npos) << unsaved.out;

	// --no-machine-info: a file of format 2, as before; what was open
	// at the start is unknown to its reader.
	tool_run old = run(tool::run_capture, {"-s", "read", "--duration", "0", "-q", "--no-machine-info", "-w", path},
			   workload());
	ASSERT_EQ(old.rc, 0) << old.err;
	EXPECT_EQ(format_of(path), 2u);
	tool_run old_back = run(tool::run_read, {"-y", "--stats", "-n", "9", path});
	ASSERT_EQ(old_back.rc, 0) << old_back.err;
	EXPECT_EQ(old_back.err.find("made on"), std::string::npos) << old_back.err;
	tool_run old_lines = run(tool::run_read, {"-y", path});
	EXPECT_NE(old_lines.out.find("< read res=5 data=\"root:\" fd=3 size=5"), std::string::npos) << old_lines.out;
}

// --redact paths masks the paths read from /proc as it masks the records':
// in the lines, and in the file, which never holds them.
TEST_F(MachineToolTest, RedactedPathsOfOpenDescriptorsNeverShowNorReachTheFile)
{
	const std::string masked = "fd=3<**********>";
	auto file_holds = [&](const std::string &text) {
		std::ifstream in(path, std::ios::binary);
		std::string bytes(std::istreambuf_iterator<char>(in), {});
		return bytes.find(text) != std::string::npos;
	};
	tool_run live = run(tool::run_capture, {"-yy", "--redact", "paths", "-s", "read", "-d", "0", "-w", path}, workload());
	ASSERT_EQ(live.rc, 0) << live.err;
	EXPECT_NE(live.out.find(masked), std::string::npos) << live.out;
	EXPECT_NE(live.out.find("fd=4<TCP:[127.0.0.1:5555]>"), std::string::npos) << "IP addresses stay: " << live.out;
	EXPECT_EQ(live.out.find("/etc/hosts"), std::string::npos) << live.out;
	for (const char *clear : {"/etc/hosts", "/dev/pts/3", "/run/app.sock"})
		EXPECT_FALSE(file_holds(clear)) << clear;
	EXPECT_TRUE(file_holds("unix:*************")) << "the unix socket's path, masked";
	EXPECT_NE(run(tool::run_read, {"-y", path}).out.find(masked), std::string::npos);

	// A file saved in clear, masked when read.
	ASSERT_EQ(run(tool::run_capture, {"-q", "-s", "read", "-d", "0", "-w", path}, workload()).rc, 0);
	EXPECT_TRUE(file_holds("/etc/hosts"));
	tool_run back = run(tool::run_read, {"-y", "--redact", "paths", path});
	EXPECT_NE(back.out.find(masked), std::string::npos) << back.out;
	EXPECT_EQ(back.out.find("/etc/hosts"), std::string::npos) << back.out;
}

TEST_F(MachineToolTest, EachRotatedFileSaysWhatWasOpenAtItsOwnStart)
{
	std::string dir = ::testing::TempDir() + "ovrel-machine-rot-" + std::to_string(getpid());
	(void)std::system(("rm -rf '" + dir + "'").c_str());
	// Record by record (a filter), so that the files end between reads.
	tool_run r = run(tool::run_capture, {"-q", "-d", "0", "-s", "read,close", "-w", dir, "--rotate-size", "1500"},
			 workload(40));
	ASSERT_EQ(r.rc, 0) << r.err;
	std::vector<std::string> names;
	if (DIR *d = opendir(dir.c_str())) {
		while (struct dirent *de = readdir(d))
			if (de->d_name[0] != '.')
				names.push_back(de->d_name);
		closedir(d);
	}
	ASSERT_GE(names.size(), 3u) << r.err;
	size_t reads = 0;
	for (const std::string &n : names) {
		SCOPED_TRACE(n);
		const std::string p = dir + "/" + n;
		EXPECT_EQ(format_of(p), 3u);
		tool_run back = run(tool::run_read, {"-y", p});
		ASSERT_EQ(back.rc, 0) << back.err;
		// Read alone, each file names descriptor 3 until its close.
		std::istringstream lines(back.out);
		for (std::string line; std::getline(lines, line);) {
			if (line.find("< read res=5 data=\"root:\" fd=3") != std::string::npos) {
				EXPECT_NE(line.find("fd=3</etc/hosts>"), std::string::npos) << line;
				reads++;
			}
		}
	}
	EXPECT_EQ(reads, 40u) << "every read is in one of the files";
	(void)std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace
} // namespace ovrel::test
