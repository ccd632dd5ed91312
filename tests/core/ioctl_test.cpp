#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/consumer.h"
#include "core/devices.h"
#include "core/ioctl.h"
#include "core/tracepoints.h"
#include "ovrel/ioctl.h"
#include "ovrel/version.h"
#include "platform/sim/devices.h"
#include "platform/sim/tracepoints.h"
#include "support/capture_fixture.h"

namespace ovrel::test {
namespace {

constexpr uint64_t k_user = 0x10000000; // a user buffer of the reader task

// Log lines identify a consumer by its task pointer, so the expected text has to be formatted the
// way the simulated kernel prints it.
std::string ptr(const void *p) { return sim::format_pointer(p); }

sim::log_line info(const std::string &t) { return {KP_LOG_INFO, t}; }
sim::log_line error(const std::string &t) { return {KP_LOG_ERR, t}; }

// Compares the whole log in order, so an extra line fails as much as a missing one. The assertion
// on the count keeps the loop inside both vectors; it ends this helper only, and the calling test
// goes on.
void expect_lines(const std::vector<sim::log_line> &expected)
{
	auto lines = sim::log_lines();
	ASSERT_EQ(lines.size(), expected.size());
	for (size_t i = 0; i < lines.size(); i++) {
		EXPECT_EQ(lines[i].text, expected[i].text);
		EXPECT_EQ(lines[i].level, expected[i].level) << lines[i].text;
	}
}

class IoctlTest : public capture_test {
protected:
	void SetUp() override
	{
		capture_test::SetUp();
		ASSERT_EQ(reader.open(0), 0);
		// Whatever was logged while opening must not count in the exact comparisons of the tests.
		sim::clear_log();
	}
	void TearDown() override
	{
		// A test may have left a worker task current. The files are closed as the task that opened
		// them, and before the base fixture's own teardown.
		sim::set_current(reader_task);
		reader.close_all();
		capture_test::TearDown();
	}

	// Looked up again at each call, because closing and reopening the device replaces the
	// consumer. Null once the consumer is gone.
	capture_consumer *consumer() { return find_consumer(reader_task); }
	long ioctl(unsigned int cmd, unsigned long arg = 0) { return reader.ioctl(cmd, arg); }
	sim::user_memory &mem() { return *reader_task->mm; }
	// A file whose opener has no consumer any more: ring 0 is released
	// by hand, as the kernel's file layer would once its last user went.
	kp_devfile *orphan_file()
	{
		kp_devfile *f = reader.file(0);
		// Calling the driver's release function directly ends the consumer but leaves the file
		// object in place, so commands can still be sent through it.
		EXPECT_EQ(ppm_release(sim::file_inode(f), f), 0);
		EXPECT_EQ(consumer(), nullptr);
		sim::clear_log();
		return f;
	}

	sim_reader reader;
};

// One command sent to a fresh consumer. The commands in before must succeed and their log lines
// are thrown away, so quiet and loud describe cmd alone. check also runs when cmd fails, to show
// what a refused command leaves behind.
struct setting_case {
	const char *name;
	std::vector<std::pair<uint32_t, unsigned long>> before; // commands issued first
	uint32_t cmd;
	unsigned long arg;
	long result;
	std::function<void(const capture_consumer *)> check;
	std::vector<sim::log_line> quiet; // lines with verbose off
	std::vector<sim::log_line> loud;  // lines with verbose on
};

TEST_F(IoctlTest, ConsumerSettings)
{
	const std::string k = ptr(reader_task);
	auto dropping = [](uint32_t on, uint32_t ratio, uint32_t keep) {
		return [=](const capture_consumer *c) {
			EXPECT_EQ(c->dropping_mode, on);
			EXPECT_EQ(c->sampling_ratio, ratio);
			EXPECT_EQ(c->keep_window_ns, keep);
		};
	};
	auto snaplen = [](uint32_t v) { return [=](const capture_consumer *c) { EXPECT_EQ(c->snaplen, v); }; };
	auto syscall = [](unsigned n, bool on) {
		return [=](const capture_consumer *c) {
			EXPECT_EQ(c->syscall_mask.test(n), on);
			for (unsigned i = 0; i < SYSCALL_TABLE_SIZE; i++) {
				if (i != n) {
					ASSERT_FALSE(c->syscall_mask.test(i)) << i;
				}
			}
		};
	};
	auto tp_set = [](uint32_t set) { return [=](const capture_consumer *c) { EXPECT_EQ(c->tp_set, set); }; };
	auto left_out = [this](bool on) {
		int32_t tgid = on ? kp_task_tgid(reader_task) : 0;
		return [=](const capture_consumer *c) { EXPECT_EQ(c->left_out_tgid, tgid); };
	};
	const auto enable_dm = info("ovrel: PPM_IOCTL_ENABLE_DROPPING_MODE, consumer " + k + "\n");
	const auto set_snaplen = info("ovrel: PPM_IOCTL_SET_SNAPLEN, consumer " + k + "\n");
	const auto tp_lines = [&](int req, int set) {
		return std::vector<sim::log_line>{
			info("ovrel: consumer " + k + " | requested tp set: " + std::to_string(req) + "\n"),
			info("ovrel: consumer " + k + " | set tp set: " + std::to_string(set) + "\n")};
	};
	const uint64_t high = 1ull << 40; // bits above the value's width are ignored

	const setting_case cases[] = {
		{"disable dropping mode", {{PPM_IOCTL_ENABLE_DROPPING_MODE, 8}}, PPM_IOCTL_DISABLE_DROPPING_MODE, 0, 0,
		 dropping(0, 1, 1000000000), {},
		 {info("ovrel: PPM_IOCTL_DISABLE_DROPPING_MODE, consumer " + k + "\n")}},
		{"ratio 1", {}, PPM_IOCTL_ENABLE_DROPPING_MODE, 1, 0, dropping(1, 1, 1000000000), {},
		 {enable_dm, info("ovrel: new sampling ratio: 1\n")}},
		{"ratio 2", {}, PPM_IOCTL_ENABLE_DROPPING_MODE, 2, 0, dropping(1, 2, 500000000), {},
		 {enable_dm, info("ovrel: new sampling ratio: 2\n")}},
		{"ratio 128", {}, PPM_IOCTL_ENABLE_DROPPING_MODE, high | 128, 0, dropping(1, 128, 7812500), {},
		 {enable_dm, info("ovrel: new sampling ratio: 128\n")}},
		{"ratio 3", {}, PPM_IOCTL_ENABLE_DROPPING_MODE, 3, -KP_EINVAL, dropping(1, 1, 0),
		 {error("ovrel: invalid sampling ratio 3\n")}, {enable_dm, error("ovrel: invalid sampling ratio 3\n")}},
		{"ratio 0", {}, PPM_IOCTL_ENABLE_DROPPING_MODE, 0, -KP_EINVAL, dropping(1, 1, 0),
		 {error("ovrel: invalid sampling ratio 0\n")}, {enable_dm, error("ovrel: invalid sampling ratio 0\n")}},
		{"ratio 256 keeps the previous ratio", {{PPM_IOCTL_ENABLE_DROPPING_MODE, 16}},
		 PPM_IOCTL_ENABLE_DROPPING_MODE, 256, -KP_EINVAL, dropping(1, 16, 62500000),
		 {error("ovrel: invalid sampling ratio 256\n")}, {enable_dm, error("ovrel: invalid sampling ratio 256\n")}},
		{"snaplen 65000", {}, PPM_IOCTL_SET_SNAPLEN, 65000, 0, snaplen(65000), {},
		 {set_snaplen, info("ovrel: new snaplen: 65000\n")}},
		{"snaplen 65001", {}, PPM_IOCTL_SET_SNAPLEN, 65001, -KP_EINVAL, snaplen(80),
		 {error("ovrel: invalid snaplen 65001\n")}, {set_snaplen, error("ovrel: invalid snaplen 65001\n")}},
		{"snaplen from the low 32 bits", {}, PPM_IOCTL_SET_SNAPLEN, (1ul << 32) | 100, 0, snaplen(100), {},
		 {set_snaplen, info("ovrel: new snaplen: 100\n")}},
		{"enable lookahead", {}, PPM_IOCTL_ENABLE_LOOKAHEAD_SNAPLEN, 0, 0,
		 [](auto *c) { EXPECT_TRUE(c->lookahead_snaplen); }, {}, {}},
		{"disable lookahead", {{PPM_IOCTL_ENABLE_LOOKAHEAD_SNAPLEN, 0}}, PPM_IOCTL_DISABLE_LOOKAHEAD_SNAPLEN, 0, 0,
		 [](auto *c) { EXPECT_FALSE(c->lookahead_snaplen); }, {}, {}},
		{"enable skip failed", {}, PPM_IOCTL_ENABLE_SKIP_FAILED, 0, 0,
		 [](auto *c) { EXPECT_TRUE(c->skip_failed_calls); }, {}, {}},
		{"disable skip failed", {{PPM_IOCTL_ENABLE_SKIP_FAILED, 0}}, PPM_IOCTL_DISABLE_SKIP_FAILED, 0, 0,
		 [](auto *c) { EXPECT_FALSE(c->skip_failed_calls); }, {}, {}},
		{"syscall 511", {}, PPM_IOCTL_ENABLE_SYSCALL, 511, 0, syscall(511, true), {},
		 {info("ovrel: PPM_IOCTL_ENABLE_SYSCALL (511), consumer " + k + "\n")}},
		{"syscall 512", {}, PPM_IOCTL_ENABLE_SYSCALL, 512, -KP_EINVAL, syscall(512, false),
		 {error("ovrel: invalid syscall 512\n")},
		 {info("ovrel: PPM_IOCTL_ENABLE_SYSCALL (512), consumer " + k + "\n"), error("ovrel: invalid syscall 512\n")}},
		{"disable syscall", {{PPM_IOCTL_ENABLE_SYSCALL, 257}}, PPM_IOCTL_DISABLE_SYSCALL, 257, 0, syscall(257, false),
		 {}, {info("ovrel: PPM_IOCTL_DISABLE_SYSCALL (257), consumer " + k + "\n")}},
		{"disable syscall 600", {}, PPM_IOCTL_DISABLE_SYSCALL, 600, -KP_EINVAL, syscall(600, false),
		 {error("ovrel: invalid syscall 600\n")},
		 {info("ovrel: PPM_IOCTL_DISABLE_SYSCALL (600), consumer " + k + "\n"), error("ovrel: invalid syscall 600\n")}},
		{"tracepoint 8", {}, PPM_IOCTL_ENABLE_TP, 8, 0, tp_set(0x100), {}, tp_lines(256, 256)},
		{"tracepoint 9", {}, PPM_IOCTL_ENABLE_TP, 9, -KP_EINVAL, tp_set(0), {error("ovrel: invalid tp 9\n")},
		 {error("ovrel: invalid tp 9\n")}},
		{"disable tracepoint", {{PPM_IOCTL_ENABLE_TP, 3}, {PPM_IOCTL_ENABLE_TP, 0}}, PPM_IOCTL_DISABLE_TP, 3, 0,
		 tp_set(1), {}, tp_lines(1, 1)},
		{"disable tracepoint 9", {}, PPM_IOCTL_DISABLE_TP, 9, -KP_EINVAL, tp_set(0),
		 {error("ovrel: invalid tp 9\n")}, {error("ovrel: invalid tp 9\n")}},
		{"port range", {}, PPM_IOCTL_SET_FULLCAPTURE_PORT_RANGE, high | (8080u << 16) | 80, 0,
		 [](auto *c) {
			 EXPECT_EQ(c->fullcapture_port_range_start, 80);
			 EXPECT_EQ(c->fullcapture_port_range_end, 8080);
		 },
		 {info("ovrel: new fullcapture_port_range_start: 80\n"), info("ovrel: new fullcapture_port_range_end: 8080\n")},
		 {info("ovrel: PPM_IOCTL_SET_FULLCAPTURE_PORT_RANGE, consumer " + k + "\n"),
		  info("ovrel: new fullcapture_port_range_start: 80\n"), info("ovrel: new fullcapture_port_range_end: 8080\n")}},
		{"leave own threads out", {}, PPM_IOCTL_SET_OWN_THREADS_LEFT_OUT, 1, 0, left_out(true), {}, {}},
		{"record own threads again", {{PPM_IOCTL_SET_OWN_THREADS_LEFT_OUT, 1}}, PPM_IOCTL_SET_OWN_THREADS_LEFT_OUT, 0,
		 0, left_out(false), {}, {}},
		{"own threads: 2 is refused", {}, PPM_IOCTL_SET_OWN_THREADS_LEFT_OUT, 2, -KP_EINVAL, left_out(false), {}, {}},
		{"own threads: high bits are refused", {}, PPM_IOCTL_SET_OWN_THREADS_LEFT_OUT, high | 1, -KP_EINVAL,
		 left_out(false), {}, {}},
		{"statsd port from the low 16 bits", {}, PPM_IOCTL_SET_STATSD_PORT, 0x12345, 0,
		 [](auto *c) { EXPECT_EQ(c->statsd_port, 0x2345); }, {info("ovrel: new statsd_port: 9029\n")},
		 {info("ovrel: new statsd_port: 9029\n")}},
	};
	for (bool loud : {false, true}) {
		for (const auto &c : cases) {
			SCOPED_TRACE(std::string(c.name) + (loud ? " (verbose)" : ""));
			// A fresh consumer for every case.
			reader.close_all();
			ASSERT_EQ(reader.open(0), 0);
			verbose = loud;
			for (auto [cmd, arg] : c.before)
				ASSERT_EQ(ioctl(cmd, arg), 0);
			sim::clear_log();
			EXPECT_EQ(ioctl(c.cmd, c.arg), c.result);
			c.check(consumer());
			expect_lines(loud ? c.loud : c.quiet);
		}
	}
	verbose = false;
}

TEST_F(IoctlTest, TracepointCommandsAttachAndSucceedEvenWhenAttachingFails)
{
	ASSERT_EQ(ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_SCHED_PROCESS_EXEC), 0);
	EXPECT_EQ(sim::tracepoint_probe_count("sched_process_exec"), 1u);
	sim::refuse_tracepoint_registration("sys_exit", true);
	sim::clear_log();
	EXPECT_EQ(ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_SYS_EXIT), 0);
	expect_lines({error("ovrel: can't attach the sys_exit tracepoint\n")});
	// The set holds what was asked for, not what is attached: the bit of sys_exit is there
	// although its probe count is 0. The failed attachment shows only in the log, since the
	// command returned 0.
	EXPECT_EQ(consumer()->tp_set, (1u << TP_ID_SYS_EXIT) | (1u << TP_ID_SCHED_PROCESS_EXEC));
	EXPECT_EQ(sim::tracepoint_probe_count("sys_exit"), 0u);
	// Every later change of the set retries id 1 first.
	sim::refuse_tracepoint_registration("sys_exit", false);
	// No new command for sys_exit is needed. Removing the exec tracepoint changes the set, and
	// that makes the driver try the missing attachment again.
	ASSERT_EQ(ioctl(PPM_IOCTL_DISABLE_TP, TP_ID_SCHED_PROCESS_EXEC), 0);
	EXPECT_EQ(sim::tracepoint_probe_count("sched_process_exec"), 0u);
	EXPECT_EQ(sim::tracepoint_probe_count("sys_exit"), 1u);
	EXPECT_EQ(consumer()->tp_set, 1u << TP_ID_SYS_EXIT);
}

TEST_F(IoctlTest, UnknownCommandsAndTheFileWithoutAConsumer)
{
	std::vector<uint32_t> unknown;
	for (uint32_t nr : {0, 1, 5, 6, 7, 14, 15, 17, 18, 19, 26, 27, 28, 35, 255})
		unknown.push_back(ppm_ioctl_code(nr));
	unknown.push_back(0x7402);     // another type letter
	unknown.push_back(0x40047304); // SET_SNAPLEN's number with a direction and size
	unknown.push_back(0);
	for (uint32_t cmd : unknown) {
		SCOPED_TRACE(cmd);
		sim::clear_log();
		EXPECT_EQ(ioctl(cmd), -KP_ENOTTY);
		EXPECT_TRUE(sim::log_lines().empty());
	}

	kp_devfile *f = orphan_file();
	std::vector<uint32_t> consumer_commands = unknown;
	for (uint32_t nr : {2, 3, 4, 8, 9, 10, 11, 12, 13, 22, 23, 29, 30, 31, 32, 33, 34, 66, 67})
		consumer_commands.push_back(ppm_ioctl_code(nr));
	for (uint32_t cmd : consumer_commands) {
		SCOPED_TRACE(cmd);
		sim::clear_log();
		EXPECT_EQ(sim::ioctl_device(f, cmd, 1), -KP_EBUSY);
		expect_lines({error("ovrel: ioctl: unknown consumer " + ptr(reader_task) + "\n")});
	}

	// The queries need no consumer.
	sim::clear_log();
	mem().map(k_user, 4096);
	EXPECT_EQ(sim::ioctl_device(f, PPM_IOCTL_GET_API_VERSION, k_user), 0);
	EXPECT_EQ(sim::ioctl_device(f, PPM_IOCTL_GET_SCHEMA_VERSION, k_user), 0);
	EXPECT_EQ(sim::ioctl_device(f, PPM_IOCTL_GET_VERSION_STRING, k_user), 0);
	EXPECT_EQ(sim::ioctl_device(f, PPM_IOCTL_GET_TRACEPOINT_HITS, k_user), 0);
	mem().write(k_user, std::vector<uint64_t>{0, 100}.data(), 16);
	EXPECT_EQ(sim::ioctl_device(f, PPM_IOCTL_GET_PROCLIST, k_user), 0);
	for (const auto &l : sim::log_lines())
		ADD_FAILURE() << l.text;
}

TEST_F(IoctlTest, Versions)
{
	// The 0xff fill shows where the driver stops writing. The text is 13 characters and a final
	// zero, so byte 14 must keep its fill.
	std::vector<uint8_t> fill(32, 0xff);
	mem().write(k_user, fill.data(), fill.size());
	ASSERT_EQ(ioctl(PPM_IOCTL_GET_VERSION_STRING, k_user), 0);
	uint8_t text[32];
	mem().read(text, k_user, sizeof text);
	EXPECT_EQ(std::memcmp(text, "10.1.0+driver\0", 14), 0);
	EXPECT_EQ(text[14], 0xff) << "exactly 14 bytes";

	uint64_t word = 0;
	ASSERT_EQ(ioctl(PPM_IOCTL_GET_API_VERSION, k_user), 0);
	mem().read(&word, k_user, 8);
	// A version is one packed 64-bit word: 10 << 44 here, and (4 << 44) | (5 << 24) for the schema
	// below.
	EXPECT_EQ(word, 0xa00000000000ull);
	ASSERT_EQ(ioctl(PPM_IOCTL_GET_SCHEMA_VERSION, k_user), 0);
	mem().read(&word, k_user, 8);
	EXPECT_EQ(word, 0x400005000000ull);
}

TEST_F(IoctlTest, QueriesToUnwritableMemoryFail)
{
	// A failed copy gives -KP_EINVAL for each of the five queries. The process list has to read
	// max_entries from this address before it can write anything.
	const uint64_t unmapped = 0x20000000;
	for (uint32_t cmd : {PPM_IOCTL_GET_VERSION_STRING, PPM_IOCTL_GET_API_VERSION, PPM_IOCTL_GET_SCHEMA_VERSION,
			     PPM_IOCTL_GET_TRACEPOINT_HITS, PPM_IOCTL_GET_PROCLIST})
		EXPECT_EQ(ioctl(cmd, unmapped), -KP_EINVAL) << cmd;
	// Blocks that run off the end of a mapped page.
	mem().map(k_user, 4096);
	// Each block is placed against the end of the page. The text needs 14 bytes and finds 13, the
	// version word needs 8 and finds 7. The hits take 8 bytes per CPU, so 4 CPUs need 32: 24 are
	// too few, and exactly 32 succeed.
	EXPECT_EQ(ioctl(PPM_IOCTL_GET_VERSION_STRING, k_user + 4096 - 13), -KP_EINVAL);
	EXPECT_EQ(ioctl(PPM_IOCTL_GET_API_VERSION, k_user + 4096 - 7), -KP_EINVAL);
	EXPECT_EQ(ioctl(PPM_IOCTL_GET_TRACEPOINT_HITS, k_user + 4096 - 3 * 8), -KP_EINVAL) << "4 CPUs, room for 3";
	EXPECT_EQ(ioctl(PPM_IOCTL_GET_TRACEPOINT_HITS, k_user + 4096 - 4 * 8), 0);
}

TEST_F(IoctlTest, TracepointHitsPerCpu)
{
	// Every exit counts; entries count only for the calls whose entry is captured.
	ASSERT_EQ(ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_SYS_EXIT), 0);
	kp_task *t = sim::make_task(1234);
	sim::set_current(t);
	// Three calls on CPU 1 and one on CPU 3. Only sys_exit is attached, so a call counts once, on
	// the CPU where it ran, and CPUs 0 and 2 stay at 0.
	for (unsigned int cpu : {1u, 1u, 1u, 3u}) {
		sim::set_cpu(cpu);
		sim::syscall(39, {}, 1234);
	}
	sim::set_cpu(0);
	sim::set_current(reader_task);
	mem().map(k_user, 4096);
	ASSERT_EQ(ioctl(PPM_IOCTL_GET_TRACEPOINT_HITS, k_user), 0);
	uint64_t hits[4];
	mem().read(hits, k_user, sizeof hits);
	EXPECT_EQ(hits[0], 0u);
	EXPECT_EQ(hits[1], 3u);
	EXPECT_EQ(hits[2], 0u);
	EXPECT_EQ(hits[3], 1u);

	// Releasing the last attached id starts the counters again from 0.
	ASSERT_EQ(ioctl(PPM_IOCTL_DISABLE_TP, TP_ID_SYS_EXIT), 0);
	ASSERT_EQ(ioctl(PPM_IOCTL_GET_TRACEPOINT_HITS, k_user), 0);
	mem().read(hits, k_user, sizeof hits);
	for (uint64_t h : hits)
		EXPECT_EQ(h, 0u);
}

TEST_F(IoctlTest, CallerIdsAreTheCallingThreads)
{
	// Thread 101 of process 100, which is not the task that opened the file: the ids follow the
	// caller, not the owner of the file.
	kp_task *t = sim::make_task(101, 100);
	sim::set_current(t);
	EXPECT_EQ(ioctl(PPM_IOCTL_GET_CALLER_TID), 101);
	EXPECT_EQ(ioctl(PPM_IOCTL_GET_CALLER_PID), 100);
}

TEST_F(IoctlTest, NamespaceIds)
{
	// Process 500 lives in a child pid namespace, where it is 1 and its
	// second thread 2.
	kp_task *leader = sim::make_task(500);
	leader->ns_pid = leader->ns_tgid = 1;
	kp_task *worker = sim::make_task(501, 500);
	worker->ns_pid = 2;
	worker->ns_tgid = 1;
	struct ns_case {
		unsigned long arg;
		long tid, pid;
	};
	// Thread 501 is 2 inside its namespace and its process is 1, while a task of the initial
	// namespace gets its own id back. Ids that match no task fail, among them 0 and 0xffffffff,
	// which is -1 as a signed pid.
	const ns_case cases[] = {
		{500, 1, 1},
		{501, 2, 1},
		{(1ul << 32) | 501, 2, 1}, // the id is the low 32 bits
		{100, 100, 100},         // the initial namespace
		{999, -KP_EINVAL, -KP_EINVAL},
		{0, -KP_EINVAL, -KP_EINVAL},
		{0xffffffff, -KP_EINVAL, -KP_EINVAL},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(ioctl(PPM_IOCTL_GET_NAMESPACE_TID, c.arg), c.tid) << c.arg;
		EXPECT_EQ(ioctl(PPM_IOCTL_GET_NAMESPACE_PID, c.arg), c.pid) << c.arg;
	}
}

// The user block is a 16-byte header, with the thread count at offset 0 and max_entries at 8,
// followed by entries of 24 bytes. An entry holds pid, utime and stime at offsets 0, 8 and 16.
class ProclistTest : public IoctlTest {
protected:
	void SetUp() override
	{
		IoctlTest::SetUp();
		// Tasks 1 and 100 exist already.
		sim::make_task(300)->utime_ns = 9999999; // under one tick
		// CPU time is listed in ticks of 10 ms, rounded down: 25000000 ns gives 2, 30000000 gives
		// 3, 1000000000 gives 100 and the 9999999 above gives 0. Task 300 is created before 200
		// but is expected after it, so the list goes by pid and not by creation.
		kp_task *a = sim::make_task(200);
		a->utime_ns = 25000000;
		a->stime_ns = 1000000000;
		kp_task *b = sim::make_task(201, 200);
		b->stime_ns = 30000000;
	}

	// Writes the header and poisons the entry area; returns the result.
	long get(uint64_t max_entries, size_t poison_entries = 8)
	{
		// The fill also covers the count at offset 0, which lets a test see whether the driver
		// wrote it. By default the block has room for 8 entries whatever max_entries claims.
		std::vector<uint8_t> block(16 + 24 * poison_entries, 0xee);
		std::memcpy(block.data() + 8, &max_entries, 8);
		mem().write(k_user, block.data(), block.size());
		return ioctl(PPM_IOCTL_GET_PROCLIST, k_user);
	}
	uint64_t u64(size_t off)
	{
		uint64_t v = 0;
		mem().read(&v, k_user + off, 8);
		return v;
	}
	// Takes offsets from k_user, with to exclusive, and is true while those bytes still hold the
	// fill of the last get(). Without a get() before it the answer means nothing.
	bool untouched(size_t from, size_t to)
	{
		std::vector<uint8_t> b(to - from);
		mem().read(b.data(), k_user + from, b.size());
		for (uint8_t x : b)
			if (x != 0xee)
				return false;
		return true;
	}

	// Tasks 1 and 100 plus the three made in SetUp. Threads are counted one by one, so 201 counts
	// although it belongs to process 200.
	static constexpr uint64_t threads = 5;
};

TEST_F(ProclistTest, FullListWhenThereIsRoomForMore)
{
	// Six is the smallest max_entries that works for five threads: the list must have room for one
	// entry more than it holds.
	ASSERT_EQ(get(threads + 1), 0);
	EXPECT_EQ(u64(0), threads);
	EXPECT_EQ(u64(8), threads + 1) << "max_entries written back unchanged";
	struct entry {
		uint64_t pid, utime, stime;
	};
	const entry expected[] = {{1, 0, 0}, {100, 0, 0}, {200, 2, 100}, {201, 0, 3}, {300, 0, 0}};
	for (size_t i = 0; i < threads; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(u64(16 + 24 * i), expected[i].pid);
		EXPECT_EQ(u64(16 + 24 * i + 8), expected[i].utime);
		EXPECT_EQ(u64(16 + 24 * i + 16), expected[i].stime);
	}
	EXPECT_TRUE(untouched(16 + 24 * threads, 16 + 24 * 8)) << "only the filled entries are copied";
}

TEST_F(ProclistTest, NoRoomForEveryThreadGivesTheCountOnly)
{
	// Room for exactly five is refused like the smaller sizes. The count is written back in spite
	// of the error, so a caller can learn how much room to offer next time, but no entry is
	// copied.
	for (uint64_t max : {threads, uint64_t(2), uint64_t(0)}) {
		SCOPED_TRACE(max);
		EXPECT_EQ(get(max), -KP_ENOSPC);
		EXPECT_EQ(u64(0), threads);
		EXPECT_EQ(u64(8), max);
		EXPECT_TRUE(untouched(16, 16 + 24 * 8));
	}
}

TEST_F(ProclistTest, LimitsAndFailures)
{
	// One entry over the limit: refused before anything is written.
	EXPECT_EQ(get(PPM_PROCLIST_MAX_ENTRIES + 1), -KP_EINVAL);
	// The count still holds the fill, unlike after -KP_ENOSPC, so a caller learns nothing about
	// the number of threads here.
	EXPECT_EQ(u64(0), 0xeeeeeeeeeeeeeeeeull);
	// The largest block (24 MB in the kernel) needs no more user memory
	// than the entries it returns.
	EXPECT_EQ(get(PPM_PROCLIST_MAX_ENTRIES), 0);
	EXPECT_EQ(u64(0), threads);
	// Two blocks for each of the 4 CPUs are the standing total with one consumer open. A list
	// buffer left behind would make a ninth.
	EXPECT_EQ(sim::live_allocations(sim::alloc_kind::vmalloc), 4u * 2) << "the kernel copy is freed";

	// Makes the next vmalloc fail. The request itself is valid, so the error comes from the
	// kernel's own buffer, and no entry may reach the user.
	sim::fail_allocation(sim::alloc_kind::vmalloc, 1);
	EXPECT_EQ(get(threads + 1), -KP_EINVAL);
	EXPECT_TRUE(untouched(16, 16 + 24 * 8));

	// Entries that do not fit in the user's mapping.
	const uint64_t at = 0x30000000 + 4096 - 16 - 24 * 2;
	// Maps room for two entries up to the end of a page, while max_entries below says 10. Five
	// threads take 16 + 24 * 5 = 136 bytes and only 64 are mapped, so the header can be read but
	// copying the entries fails.
	mem().map(at, 16 + 24 * 2);
	uint64_t hdr[2] = {0, 10};
	mem().write(at, hdr, 16);
	EXPECT_EQ(ioctl(PPM_IOCTL_GET_PROCLIST, at), -KP_EINVAL);
}

// The first module parameter turns verbose on, without which the process list logs none of the
// lines compared here.
class ProclistVerboseTest : public ProclistTest {
	module_params params() const override { return {true, 5, "16384"}; }
};

TEST_F(ProclistVerboseTest, Messages)
{
	sim::clear_log();
	get(threads + 1);
	// The size in the message is max_entries as the caller gave it, not a number of bytes.
	expect_lines({info("ovrel: PPM_IOCTL_GET_PROCLIST, size=6\n")});
	sim::clear_log();
	get(2);
	expect_lines({info("ovrel: PPM_IOCTL_GET_PROCLIST, size=2\n"),
		      info("ovrel: PPM_IOCTL_GET_PROCLIST: not enough space (2 avail, 5 required)\n")});
	sim::clear_log();
	get(1000001);
	// This request is refused before the size line is reached, so the refusal is the only line.
	expect_lines({info("ovrel: PPM_IOCTL_GET_PROCLIST: invalid max_entries 1000001\n")});
}

TEST_F(IoctlTest, AnInvalidRatioRightAfterOpenDropsEveryOrdinaryEvent)
{
	ASSERT_EQ(reader.map(0), 0);
	ASSERT_EQ(ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_SYS_EXIT), 0);
	ASSERT_EQ(ioctl(PPM_IOCTL_ENABLE_SYSCALL, 102), 0); // getuid
	// The command fails, yet dropping mode is on from here with ratio 1 and a keep window of 0 ns,
	// the same state that the settings table expects for ratio 3.
	EXPECT_EQ(ioctl(PPM_IOCTL_ENABLE_DROPPING_MODE, 3), -KP_EINVAL);
	// The keep window stayed 0: every second is all drop window.
	sim::set_current(sim::make_task(1234));
	for (int i = 0; i < 3; i++)
		sim::syscall(102, {}, 0);
	sim::set_current(reader_task);
	// Three calls were made. The first event outside the keep window leaves the marker, and the
	// calls themselves are dropped.
	auto recs = reader.consume(0);
	ASSERT_EQ(recs.size(), 1u);
	EXPECT_EQ(recs[0].hdr.type, 148) << "only the drop-window marker";

	// With a valid ratio 1 the same calls are all kept.
	ASSERT_EQ(ioctl(PPM_IOCTL_ENABLE_DROPPING_MODE, 1), 0);
	sim::set_current(sim::make_task(1235));
	sim::syscall(102, {}, 0);
	sim::set_current(reader_task);
	recs = reader.consume(0);
	// Ratio 1 makes the keep window a full second, so this call falls inside it. The marker that
	// closes the drop window comes before the call's own record.
	ASSERT_EQ(recs.size(), 2u);
	EXPECT_EQ(recs[0].hdr.type, 149) << "the window ends";
	EXPECT_EQ(recs[1].hdr.type, 203);
	EXPECT_EQ(recs[1].hdr.tid, 1235u);
}

// A call that no consumer selects leaves the probes before the clock is
// read, while every consumer that still selects it keeps its records:
// across one consumer dropping the call, another leaving, and a reopen.
TEST_F(IoctlTest, CallsNoConsumerSelectsAreSkippedBeforeTheClock)
{
	constexpr unsigned long NR_GETPPID = 110, NR_OPENAT = 257;
	kp_task *other_task = sim::make_task(200);
	sim_reader other;
	// Runs f with t as the current task, because a device belongs to the consumer of the task that
	// opens it.
	auto as = [](kp_task *t, auto &&f) {
		sim::set_current(t);
		f();
	};
	auto select = [&](sim_reader &r, unsigned long nr, bool on) {
		EXPECT_EQ(r.ioctl(on ? PPM_IOCTL_ENABLE_SYSCALL : PPM_IOCTL_DISABLE_SYSCALL, nr), 0);
	};
	as(other_task, [&] { ASSERT_EQ(other.open(0), 0); });
	// Both readers attach entry and exit but select only getppid. openat stays unselected by
	// either and serves as the call nobody wants.
	for (auto [r, t] : {std::pair{&reader, reader_task}, std::pair{&other, other_task}})
		as(t, [&] {
			ASSERT_EQ(r->map(0), 0);
			ASSERT_EQ(r->ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_SYS_ENTER), 0);
			ASSERT_EQ(r->ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_SYS_EXIT), 0);
			select(*r, NR_GETPPID, true);
		});
	kp_task *worker = sim::make_task(1234);
	// The clock reads and the records of each reader for one call.
	struct outcome {
		// Clock reads show how far a probe got: 0 means it returned before taking a timestamp, 1
		// that one timestamp served all consumers.
		uint64_t clock_reads;
		size_t mine, others;
		bool operator==(const outcome &) const = default;
	};
	// Makes one call as the worker and then empties the rings, so an outcome counts the records of
	// that call alone. Pass other_open as false once the other reader is closed, since it has no
	// ring left to consume.
	auto call = [&](unsigned long nr, bool other_open = true) {
		sim::set_current(worker);
		uint64_t before = sim::clock_reads();
		sim::syscall(int64_t(nr), {uint64_t(-100), 0, 0, 0}, 3);
		outcome o{sim::clock_reads() - before, 0, 0};
		sim::set_current(reader_task);
		o.mine = reader.consume(0).size();
		if (other_open)
			o.others = other.consume(0).size();
		return o;
	};
	EXPECT_EQ(call(NR_GETPPID), (outcome{1, 1, 1})) << "one pass for both";
	EXPECT_EQ(call(NR_OPENAT), (outcome{0, 0, 0})) << "selected by neither";

	// The early exit depends on the selections of all consumers taken together. Clearing the call
	// here must not silence it for the other reader.
	as(reader_task, [&] { select(reader, NR_GETPPID, false); });
	EXPECT_EQ(call(NR_GETPPID), (outcome{1, 0, 1})) << "the other still selects it";

	as(other_task, [&] { ASSERT_EQ(other.close(0), 0); });
	EXPECT_EQ(call(NR_GETPPID, false), (outcome{0, 0, 0})) << "its last selector left";

	as(reader_task, [&] {
		select(reader, NR_GETPPID, true);
		select(reader, NR_OPENAT, true);
	});
	EXPECT_EQ(call(NR_GETPPID, false), (outcome{1, 1, 0}));
	// openat is captured at entry and at exit, which takes two timestamps and gives two records.
	// getppid is captured at exit only, hence its counts of one.
	EXPECT_EQ(call(NR_OPENAT, false), (outcome{2, 2, 0})) << "entry and exit";

	// Opening another device starts the consumer's selection afresh.
	as(reader_task, [&] { ASSERT_EQ(reader.open(1), 0); });
	// Device 0 stayed open throughout, but opening device 1 cleared both calls from the selection,
	// so getppid is skipped again.
	EXPECT_EQ(call(NR_GETPPID, false), (outcome{0, 0, 0}));
}

} // namespace
} // namespace ovrel::test
