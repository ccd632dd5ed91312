// `ovrel top`: live on the simulated devices, replaying a capture file at
// its pace, and in a real terminal (tmux) taking keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/sim/tracepoints.h"
#include "support/tool_fixture.h"

namespace ovrel::test {
namespace {

constexpr long NR_GETUID = 102, NR_OPENAT = 257, NR_WRITE = 1;
constexpr uint64_t k_buf = 0x30000;

class ToolTopTest : public tool_test {
protected:
	// `seconds` of recorded time: worker calls getuid five times a second
	// and writes 100 bytes once; sleeper fails one openat a second.
	void capture_spread(unsigned seconds)
	{
		tool_run r = run(tool::run_capture, {"-t", "sys_enter,sys_exit", "-w", path, "-q", "--duration", "0"}, [&] {
			kp_task *worker = task(1234, "worker");
			kp_task *sleeper = task(1300, "sleeper");
			for (unsigned tick = 0; tick < seconds * 5; tick++) {
				sim::set_time(t0 + uint64_t(tick) * 200'000'000ull);
				sim::set_current(worker);
				sim::syscall(NR_GETUID, {}, 1000);
				if (tick % 5 == 0) {
					worker->mm->write(k_buf, std::string(100, 'x').c_str(), 100);
					sim::syscall(NR_WRITE, {1, k_buf, 100}, 100);
					sim::set_current(sleeper);
					sleeper->mm->write(k_buf, "/nope", 6);
					sim::syscall(NR_OPENAT, {uint64_t(-100), k_buf, 0, 0}, -2);
				}
			}
			sim::set_current(reader_task);
		});
		ASSERT_EQ(r.rc, 0) << r.err;
	}
};

TEST_F(ToolTopTest, ReplayShowsRatesPerRecordedSecond)
{
	capture_spread(3);
	// One refresh per recorded second, played ten times faster.
	auto start = std::chrono::steady_clock::now();
	tool_run r = run(tool::run_top, {"-i", "0.1", "--speed", "10", "-n", "2", path});
	double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	ASSERT_EQ(r.rc, 0) << r.err;
	EXPECT_GE(took, 0.15) << "two windows of 0.1 s each at ten times the pace";
	// The first second: worker 5 getuid + 1 write, sleeper 1 failed openat
	// (its enter and its exit).
	EXPECT_NE(r.out.find("ovrel top - " + path + " - replaying - sort: events"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("events/s 8   calls/s 7   errors/s 1   lost/s -   processes 2\n"), std::string::npos)
		<< r.out;
	EXPECT_NE(r.out.find("    1234 worker                   6         0           0          100\n"),
		  std::string::npos)
		<< r.out;
	EXPECT_NE(r.out.find("    1300 sleeper                  2         1           0            0\n"),
		  std::string::npos)
		<< r.out;
	EXPECT_NE(r.out.find("getuid                       5         0           -\n"), std::string::npos) << r.out;

	// Sorted by errors, sleeper comes first; to the end of the file it
	// reports what was lost.
	r = run(tool::run_top, {"--speed", "100", "-o", "errors", path});
	ASSERT_EQ(r.rc, 0) << r.err;
	size_t first = r.out.find("    1300 sleeper");
	EXPECT_LT(first, r.out.find("    1234 worker")) << r.out;
	EXPECT_NE(r.out.find("end of capture, 0 records lost in all"), std::string::npos) << r.out;

	EXPECT_EQ(run(tool::run_top, {"-o", "size", path}).err,
		  "ovrel top: --sort needs events, errors, read or written, not 'size'\ntry 'ovrel top --help'\n");
}

TEST_F(ToolTopTest, LiveViewCountsWhatTheDevicesDeliver)
{
	tool_run r = run(tool::run_top, {"-t", "all", "-n", "1", "-i", "0.05"});
	ASSERT_EQ(r.rc, 0) << r.err;
	EXPECT_NE(r.out.find("ovrel top - live - every 0.05 s - sort: events"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find(" worker "), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("openat "), std::string::npos) << r.out;
}

std::string tmux(const std::string &sock, const std::string &args)
{
	std::string cmd = "tmux -L " + sock + " " + args + " 2>&1";
	std::string out;
	if (FILE *p = popen(cmd.c_str(), "r")) {
		char buf[4096];
		size_t n;
		while ((n = fread(buf, 1, sizeof buf, p)) > 0)
			out.append(buf, n);
		pclose(p);
	}
	return out;
}

// Polls the pane until it shows `what`; the last screen either way.
std::string wait_screen(const std::string &sock, const std::string &what, bool *seen)
{
	std::string screen;
	for (int i = 0; i < 100; i++) {
		screen = tmux(sock, "capture-pane -p -t top");
		if (screen.find(what) != std::string::npos) {
			*seen = true;
			return screen;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
	*seen = false;
	return screen;
}

TEST_F(ToolTopTest, InARealTerminalKeysChangeTheOrderAndQQuits)
{
	ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0) << "tmux is needed (scripts/install_deps.sh)";
	capture_spread(60);
	const std::string sock = "ovrel-top-" + std::to_string(getpid());
	tmux(sock, "new-session -d -s top -x 100 -y 30 \"" OVREL_TOOL_PATH " top '" + path +
			   "'; echo top-exited-with-$?; sleep 60\"");
	bool seen = false;
	std::string screen = wait_screen(sock, "    1234 worker", &seen);
	EXPECT_TRUE(seen) << screen;
	EXPECT_NE(screen.find("sort: events"), std::string::npos) << screen;

	tmux(sock, "send-keys -t top w");
	screen = wait_screen(sock, "sort: written", &seen);
	EXPECT_TRUE(seen) << screen;
	tmux(sock, "send-keys -t top x");
	screen = wait_screen(sock, "sort: errors", &seen);
	EXPECT_TRUE(seen) << screen;
	// Sorted by errors, sleeper's row comes first.
	EXPECT_LT(screen.find("    1300 sleeper"), screen.find("    1234 worker")) << screen;

	tmux(sock, "send-keys -t top q");
	screen = wait_screen(sock, "top-exited-with-0", &seen);
	EXPECT_TRUE(seen) << screen;
	tmux(sock, "kill-server");
}

} // namespace
} // namespace ovrel::test
