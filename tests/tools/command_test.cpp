// `ovrel capture -- COMMAND`: the command is held until the capture is
// ready, the capture ends when it exits, and its status is the tool's.
// (The simulated kernel sees none of the real command's calls; which of
// them are kept is checked on the real kernel in the VM.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>

#include "support/tool_fixture.h"

namespace ovrel::test {
namespace {

class ToolCommandTest : public tool_test {};

bool exists(const std::string &p)
{
	struct stat st;
	return stat(p.c_str(), &st) == 0;
}

TEST_F(ToolCommandTest, CommandWaitsForTheCaptureAndEndsIt)
{
	const std::string marker = path + ".ran";
	bool ran_early = true;
	auto start = std::chrono::steady_clock::now();
	tool_run r = run(tool::run_capture, {"--duration", "20", "--", "sh", "-c", "echo x > '" + marker + "'; exit 3"},
			 [&] {
				 // The capture is ready; the command has not run yet.
				 usleep(100 * 1000);
				 ran_early = exists(marker);
			 });
	double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	EXPECT_EQ(r.rc, 3) << r.err;
	EXPECT_FALSE(ran_early) << "the command ran before the capture was ready";
	EXPECT_TRUE(exists(marker));
	EXPECT_LT(took, 10) << "the capture ends with the command, not at --duration";
	unlink(marker.c_str());
}

TEST_F(ToolCommandTest, StatusesAndErrors)
{
	const struct {
		std::vector<std::string> args;
		int rc;
		const char *err; // a part of stderr
	} cases[] = {
		{{"--", "sh", "-c", "exit 0"}, 0, "all:"},
		{{"--", "sh", "-c", "kill -9 $$"}, 128 + 9, "all:"},
		{{"--", "/nonexistent/program"}, 127,
		 "ovrel capture: cannot run '/nonexistent/program': No such file or directory\n"},
		{{"-S", "--", "true"}, 0, "all:"},
		{{"--"}, 2, "ovrel capture: no command after '--'\n"},
		{{"--", ""}, 2, "ovrel capture: no command after '--'\n"},
	};
	for (const auto &c : cases) {
		std::string line;
		for (const auto &a : c.args)
			line += a + " ";
		SCOPED_TRACE(line);
		tool_run r = run(tool::run_capture, c.args, [] {});
		EXPECT_EQ(r.rc, c.rc) << r.err;
		EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
	}
}

} // namespace
} // namespace ovrel::test
