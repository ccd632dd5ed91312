// The shipper's pieces without a server: the URL and the credentials it
// accepts, the RowBinary rows it encodes (decoded back here), the spool's
// order, bound and file modes, and capture --to with a server that does
// not answer: every event of the capture ends up in the spool.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "platform/sim/process.h"
#include "platform/sim/tracepoints.h"
#include "support/proc_fixture.h"
#include "support/record_builder.h"
#include "support/tool_fixture.h"
#include "tools/ovrel/ship_http.h"
#include "tools/ovrel/ship_rows.h"
#include "tools/ovrel/ship_sender.h"
#include "tools/ovrel/ship_spool.h"
#include "tools/ovrel/ship_target.h"

namespace ovrel::test {
namespace {

using tool::ship_target;

TEST(ShipUrl, AcceptsClickHouseUrlsAndRefusesWhatWouldLeakOrInject)
{
	const struct {
		const char *url;
		bool ok;
		const char *base, *table; // when ok
		const char *error;        // part of the message when not
	} cases[] = {
		{"clickhouse://127.0.0.1:8123/ovrel.events", true, "http://127.0.0.1:8123/", "`ovrel`.`events`", nullptr},
		{"http://ch-1.example:9000/db_1.t", true, "http://ch-1.example:9000/", "`db_1`.`t`", nullptr},
		{"https://[::1]:8443/a.b", true, "https://[::1]:8443/", "`a`.`b`", nullptr},
		{"clickhouse://bob:secret@127.0.0.1:8123/a.b", false, nullptr, nullptr, "refused"},
		{"clickhouse://bob@127.0.0.1:8123/a.b", false, nullptr, nullptr, "refused"},
		{"clickhouse://127.0.0.1/a.b", false, nullptr, nullptr, "port"},
		{"clickhouse://127.0.0.1:0/a.b", false, nullptr, nullptr, "port"},
		{"clickhouse://127.0.0.1:8123/events", false, nullptr, nullptr, "DB.TABLE"},
		{"clickhouse://127.0.0.1:8123/a.b;DROP TABLE x", false, nullptr, nullptr, "letters"},
		{"clickhouse://127.0.0.1:8123/a.b`c", false, nullptr, nullptr, "letters"},
		{"clickhouse://127.0.0.1:8123/1a.b", false, nullptr, nullptr, "letters"},
		{"clickhouse://127.0.0.1:8123/a.b.c", false, nullptr, nullptr, "letters"},
		{"clickhouse://127.0.0.1:8123/a.b?query=DROP", false, nullptr, nullptr, "letters"},
		{"clickhouse://127.0.0.1%2f:8123/a.b", false, nullptr, nullptr, "host"},
		{"ftp://127.0.0.1:8123/a.b", false, nullptr, nullptr, "scheme"},
		{"127.0.0.1:8123/a.b", false, nullptr, nullptr, "URL"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.url);
		ship_target t;
		std::string e;
		ASSERT_EQ(tool::parse_ship_url(c.url, &t, &e), c.ok) << e;
		if (c.ok) {
			EXPECT_EQ(t.base_url(), c.base);
			EXPECT_EQ(t.quoted_table(), c.table);
		} else {
			EXPECT_NE(e.find(c.error), std::string::npos) << e;
			EXPECT_EQ(e.find("secret"), std::string::npos) << e;
		}
	}
}

class ShipFiles : public ::testing::Test {
protected:
	void SetUp() override
	{
		char tmpl[] = "/tmp/ovrel-ship-test-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
	}
	void TearDown() override { (void)std::system(("rm -rf '" + dir + "'").c_str()); }
	std::string write(const std::string &name, const std::string &text)
	{
		std::string p = dir + "/" + name;
		std::ofstream(p) << text;
		return p;
	}
	std::vector<std::string> list(const std::string &d)
	{
		std::vector<std::string> out;
		if (DIR *h = opendir(d.c_str())) {
			while (struct dirent *e = readdir(h))
				if (e->d_name[0] != '.' || std::string(e->d_name).compare(0, 5, ".tmp-") == 0)
					out.push_back(e->d_name);
			closedir(h);
		}
		std::sort(out.begin(), out.end());
		return out;
	}
	std::string dir;
};

TEST_F(ShipFiles, CredentialsComeFromTheFileOrTheEnvironmentAndErrorsNeverQuoteThem)
{
	tool::ship_credentials c;
	std::string e;
	ASSERT_TRUE(tool::load_ship_credentials(write("ok", "# shipping\nuser=shipper\npassword=p4ss=word\n"), &c, &e)) << e;
	EXPECT_EQ(c.user, "shipper");
	EXPECT_EQ(c.password, "p4ss=word");

	EXPECT_FALSE(tool::load_ship_credentials(write("bad", "user=shipper\nhunter2\n"), &c, &e));
	EXPECT_NE(e.find(":2:"), std::string::npos) << e;
	EXPECT_EQ(e.find("hunter2"), std::string::npos) << e;
	EXPECT_FALSE(tool::load_ship_credentials(write("nouser", "password=hunter2\n"), &c, &e));
	EXPECT_EQ(e.find("hunter2"), std::string::npos) << e;
	EXPECT_FALSE(tool::load_ship_credentials(dir + "/missing", &c, &e));

	setenv("OVREL_SHIP_USER", "envuser", 1);
	setenv("OVREL_SHIP_PASSWORD_FILE", write("pw", "from-file\n").c_str(), 1);
	ASSERT_TRUE(tool::load_ship_credentials("", &c, &e)) << e;
	EXPECT_EQ(c.user, "envuser");
	EXPECT_EQ(c.password, "from-file");
	setenv("OVREL_SHIP_PASSWORD", "from-env", 1);
	ASSERT_TRUE(tool::load_ship_credentials("", &c, &e)) << e;
	EXPECT_EQ(c.password, "from-env");
	unsetenv("OVREL_SHIP_USER");
	EXPECT_FALSE(tool::load_ship_credentials("", &c, &e)) << "a password without a user";
	unsetenv("OVREL_SHIP_PASSWORD");
	unsetenv("OVREL_SHIP_PASSWORD_FILE");
	ASSERT_TRUE(tool::load_ship_credentials("", &c, &e)) << e;
	EXPECT_FALSE(c.given());
}

// Reads RowBinary back, column by column.
struct row_reader {
	const std::string &b;
	size_t at = 0;
	uint64_t u(int n)
	{
		uint64_t v = 0;
		for (int i = 0; i < n; i++)
			v |= uint64_t(uint8_t(b.at(at++))) << (8 * i);
		return v;
	}
	uint64_t len()
	{
		uint64_t v = 0;
		for (int s = 0;; s += 7) {
			uint8_t c = uint8_t(b.at(at++));
			v |= uint64_t(c & 0x7f) << s;
			if (!(c & 0x80))
				return v;
		}
	}
	std::string str()
	{
		uint64_t n = len();
		std::string s = b.substr(at, n);
		EXPECT_EQ(s.size(), n);
		at += n;
		return s;
	}
	std::vector<std::string> strs()
	{
		std::vector<std::string> v(len());
		for (auto &s : v)
			s = str();
		return v;
	}
};

struct decoded_row {
	uint64_t time_ns, capture, seq, cpu, code;
	int64_t pid, tid;
	std::string host, boot_id, comm, container, dir, event, syscall, errno_name;
	bool has_result;
	int64_t result;
	std::vector<std::string> names, values;
};

decoded_row decode(row_reader &r)
{
	decoded_row d;
	d.time_ns = r.u(8), d.host = r.str(), d.boot_id = r.str(), d.capture = r.u(8), d.seq = r.u(8);
	d.cpu = r.u(2), d.pid = int64_t(r.u(8)), d.tid = int64_t(r.u(8)), d.comm = r.str(), d.container = r.str();
	d.code = r.u(2), d.dir = r.str(), d.event = r.str(), d.syscall = r.str();
	d.has_result = r.u(1) == 0;
	d.result = d.has_result ? int64_t(r.u(8)) : 0;
	d.errno_name = r.str(), d.names = r.strs(), d.values = r.strs();
	return d;
}

TEST(ShipRows, EventsAndLossesEncodeAsTheTableReadsThem)
{
	tool::ship_row_encoder enc({"web-1", "b00t", 42});
	// openat exit failing with ENOENT, and a long text (a two-byte length).
	built_record fail = parsed(record_builder(307, 77, 1'700'000'000'123'456'789ull)
					  .set("fd", -2)
					  .set("dirfd", -100)
					  .text("name", "/nope"));
	built_record open_long = parsed(record_builder(306, 78, 1'700'000'000'200'000'000ull).text("name", std::string(300, 'x')));
	std::string rows;
	enc.append_event(rows, 5, 3, fail.rec, reader::thread_entry{70, "worker"});
	enc.append_event(rows, 6, 1, open_long.rec, reader::thread_entry{});
	enc.append_loss(rows, 1'700'000'001'000'000'000ull, tool::SHIP_SEQ_RING_LOSS | 2, "ring", 2, 9);

	row_reader r{rows};
	decoded_row a = decode(r);
	EXPECT_EQ(a.time_ns, 1'700'000'000'123'456'789ull);
	EXPECT_EQ(a.host, "web-1");
	EXPECT_EQ(a.boot_id, "b00t");
	EXPECT_EQ(a.capture, 42u);
	EXPECT_EQ(a.seq, 5u);
	EXPECT_EQ(a.cpu, 3u);
	EXPECT_EQ(a.pid, 70);
	EXPECT_EQ(a.tid, 77);
	EXPECT_EQ(a.comm, "worker");
	EXPECT_EQ(a.container, "");
	EXPECT_EQ(a.code, 307u);
	EXPECT_EQ(a.dir, "<");
	EXPECT_EQ(a.event, "openat");
	EXPECT_EQ(a.syscall, "openat");
	EXPECT_TRUE(a.has_result);
	EXPECT_EQ(a.result, -2);
	EXPECT_EQ(a.errno_name, "ENOENT");
	ASSERT_GE(a.names.size(), 3u);
	EXPECT_EQ(a.names.size(), a.values.size());
	EXPECT_EQ(a.names[0], "fd");
	EXPECT_EQ(a.values[2], "\"/nope\"");

	decoded_row b = decode(r);
	EXPECT_EQ(b.pid, -1) << "unknown process";
	EXPECT_EQ(b.comm, "");
	EXPECT_EQ(b.dir, ">");
	EXPECT_FALSE(b.has_result) << "an enter has no result";
	EXPECT_EQ(b.errno_name, "");
	EXPECT_EQ(b.values[1], "\"" + std::string(300, 'x') + "\"");

	decoded_row l = decode(r);
	EXPECT_EQ(l.event, "loss");
	EXPECT_EQ(l.seq, tool::SHIP_SEQ_RING_LOSS | 2);
	EXPECT_EQ(l.names, (std::vector<std::string>{"source", "records"}));
	EXPECT_EQ(l.values, (std::vector<std::string>{"ring", "9"}));
	EXPECT_EQ(r.at, rows.size()) << "nothing after the last row";
}

tool::ship_batch batch(uint64_t first, uint32_t rows, size_t bytes)
{
	tool::ship_batch b;
	b.capture = 7;
	b.first_seq = first;
	b.rows = rows;
	b.events = rows;
	b.body.assign(bytes, char('a' + first % 26));
	return b;
}

TEST_F(ShipFiles, SpoolKeepsBatchesInOrderWithinItsBoundAcrossReopens)
{
	std::string sd = dir + "/a/spool";
	std::string e;
	{
		tool::ship_spool s;
		ASSERT_TRUE(s.open(sd, 3 * (48 + 1000), &e)) << e;
		for (uint64_t i = 0; i < 3; i++)
			ASSERT_TRUE(s.put(batch(i * 10, 10, 1000), false, &e)) << e;
		EXPECT_FALSE(s.put(batch(30, 10, 1000), false, &e)) << "past the bound";
		EXPECT_TRUE(e.empty()) << e;
		EXPECT_TRUE(s.put(batch(40, 0, 10), true, &e)) << "a loss report passes the bound";
		EXPECT_EQ(s.events(), 30u);
	}
	struct stat st;
	ASSERT_EQ(stat(sd.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0700u);
	ASSERT_EQ(stat((dir + "/a").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0700u) << "parents made for it too";
	for (const std::string &n : list(sd)) {
		ASSERT_EQ(stat((sd + "/" + n).c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 0777, 0600u) << n;
	}
	// A half-written batch of a killed run, and a file that is no batch.
	close(open((sd + "/.tmp-00000000000000000001-000000.batch").c_str(), O_CREAT | O_WRONLY, 0600));
	std::ofstream(sd + "/00000000000000000002-000000.batch") << "not a batch";

	tool::ship_spool s;
	ASSERT_TRUE(s.open(sd, 1 << 20, &e)) << e;
	EXPECT_EQ(s.count(), 5u);
	std::vector<uint64_t> firsts;
	tool::ship_batch b;
	std::string name;
	uint64_t lost = 0;
	while (s.oldest(&b, &name, &lost)) {
		firsts.push_back(b.first_seq);
		EXPECT_EQ(b.body, batch(b.first_seq, 0, b.body.size()).body);
		s.remove(name);
	}
	EXPECT_EQ(firsts, (std::vector<uint64_t>{0, 10, 20, 40})) << "oldest first, the bad file left out";
	EXPECT_EQ(list(sd), std::vector<std::string>{}) << "stale temporary and bad files are gone";
	EXPECT_EQ(s.bytes(), 0u);
}

TEST_F(ShipFiles, SpoolRefusesASymlinkedDirectory)
{
	ASSERT_EQ(mkdir((dir + "/real").c_str(), 0700), 0);
	ASSERT_EQ(symlink((dir + "/real").c_str(), (dir + "/link").c_str()), 0);
	tool::ship_spool s;
	std::string e;
	EXPECT_FALSE(s.open(dir + "/link", 1 << 20, &e));
	EXPECT_NE(e.find("symbolic link"), std::string::npos) << e;
}

// A producer that must never wait (a capture draining rings) against a
// server that does not answer and a small spool: every event is either in
// the spool or counted as dropped, and the sending thread and the
// producer share nothing unguarded (this test runs under TSan).
TEST_F(ShipFiles, ShipConcurrentProducerNeverWaitsAndEveryEventIsSpooledOrCounted)
{
	tool::ship_settings s;
	std::string e;
	ASSERT_TRUE(tool::parse_ship_url("clickhouse://127.0.0.1:1/a.b", &s.http.target, &e)) << e;
	s.http.timeout_ms = 200;
	s.spool_dir = dir + "/spool";
	s.spool_bytes = 64 * 1024;
	s.batch_rows = 50;
	s.queue_batches = 2;
	s.producer_waits = false;
	constexpr uint64_t n = 20000;
	built_record r = parsed(record_builder(307, 77, 1'700'000'000'000'000'000ull).set("fd", 3).text("name", "/etc/x"));
	tool::ship_counts c;
	{
		tool::ship_sender sender(s, {"h", "", 1});
		ASSERT_TRUE(sender.start(&e)) << e;
		for (uint64_t i = 0; i < n; i++)
			sender.add_event(i, 0, r.rec, reader::thread_entry{7, "x"});
		std::string log;
		c = sender.finish(0, &log);
		EXPECT_NE(log.find("127.0.0.1:1/a.b"), std::string::npos) << log;
	}
	EXPECT_EQ(c.sent, 0u);
	EXPECT_GT(c.dropped, 0u) << "the spool is too small for all";
	EXPECT_EQ(c.spooled + c.dropped, n);
	EXPECT_EQ(c.left, c.spooled);
	tool::ship_spool sp;
	ASSERT_TRUE(sp.open(s.spool_dir, 1 << 30, &e)) << e;
	EXPECT_EQ(sp.events(), c.spooled);
	EXPECT_GT(sp.count(), 1u) << "the batches and the loss report";
}

class ShipCaptureTest : public tool_test {};

TEST_F(ShipCaptureTest, CaptureToAServerThatDoesNotAnswerSpoolsEveryEvent)
{
	char tmpl[] = "/tmp/ovrel-ship-cap-XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	std::string sd = std::string(tmpl) + "/spool";
	// Port 1 on loopback: nothing listens there.
	tool_run shipped = run(tool::run_capture, {"-q", "-d", "0.5", "--to", "clickhouse://127.0.0.1:1/ovrel.events", "--timeout",
						   "0.2", "--host-name", "h", "--spool", sd, "-w", path});
	EXPECT_EQ(shipped.rc, 1) << shipped.err;
	EXPECT_NE(shipped.err.find("left "), std::string::npos) << shipped.err;
	tool_run printed = run(tool::run_read, {path});
	ASSERT_EQ(printed.rc, 0) << printed.err;
	size_t events = size_t(std::count(printed.out.begin(), printed.out.end(), '\n'));
	ASSERT_GT(events, 0u);

	tool::ship_spool s;
	std::string e;
	ASSERT_TRUE(s.open(sd, 1 << 30, &e)) << e;
	EXPECT_EQ(s.events(), events) << shipped.err;
	tool::ship_batch b;
	std::string name;
	uint64_t lost = 0, rows = 0;
	std::string boot;
	std::ifstream("/proc/sys/kernel/random/boot_id") >> boot;
	while (s.oldest(&b, &name, &lost)) {
		row_reader r{b.body};
		while (r.at < b.body.size()) {
			decoded_row d = decode(r);
			EXPECT_EQ(d.host, "h");
			EXPECT_EQ(d.boot_id, boot);
			rows++;
		}
		s.remove(name);
	}
	EXPECT_EQ(rows, events);
	(void)std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}

// Every row of a spool directory, oldest batch first.
std::vector<decoded_row> spooled_rows(const std::string &dir)
{
	tool::ship_spool s;
	std::string e, name;
	std::vector<decoded_row> rows;
	EXPECT_TRUE(s.open(dir, 1 << 30, &e)) << e;
	tool::ship_batch b;
	uint64_t lost = 0;
	while (s.oldest(&b, &name, &lost)) {
		row_reader r{b.body};
		while (r.at < b.body.size())
			rows.push_back(decode(r));
		s.remove(name);
	}
	return rows;
}

// `ovrel ship` of a file: each row carries the container its process runs
// in, learnt from the cgroups of the exec record as `ovrel read` shows it;
// a file others can read is shipped with a warning.
TEST_F(ShipCaptureTest, ShippedRowsCarryTheContainerAndSharedFilesAreWarnedOf)
{
	constexpr long NR_EXECVE = 59, NR_GETUID = 102;
	const std::string id = "3f1b2c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f809";
	// 2000 execs cat in a docker container and calls getuid; 3000, on the
	// host, calls getuid.
	auto workload = [&] {
		static kp_binprm prog{"/bin/cat"};
		kp_task *inside = task(2000, "sh");
		kp_task *host = task(3000, "other");
		inside->mm->write(0x60000, "cat", 4);
		sim::describe(inside).mm.arg_start = 0x60000;
		sim::describe(inside).mm.arg_end = 0x60004;
		const std::string cg = "/system.slice/docker-" + id + ".scope";
		sim::describe(inside).cgroups = {{"cpuset", cg}, {"cpu", cg}};
		step(inside, 0, [&] {
			std::strncpy(sim::describe(inside).comm, "cat", 15);
			sim::syscall(NR_EXECVE, {0x30000, 0, 0}, 0, [&] { sim::fire_sched_process_exec(inside, 2000, &prog); });
		});
		step(inside, 0, [&] { call(NR_GETUID, {}, {}, 0); });
		step(host, 1, [&] { call(NR_GETUID, {}, {}, 1000); });
	};
	tool_run captured = run(tool::run_capture, {"-s", "getuid,execve", "-d", "0", "-q", "-w", path}, workload);
	ASSERT_EQ(captured.rc, 0) << captured.err;
	ASSERT_EQ(chmod(path.c_str(), 0644), 0);

	char tmpl[] = "/tmp/ovrel-ship-cont-XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const std::string base = tmpl;
	auto ship = [&](const std::string &spool) {
		return run(tool::run_ship, {"--to", "clickhouse://127.0.0.1:1/ovrel.events", "--timeout", "0.2", "--host-name",
					    "h", "--spool", spool, path});
	};
	tool_run shared = ship(base + "/a");
	EXPECT_EQ(shared.rc, 1) << "left in the spool: " << shared.err;
	EXPECT_EQ(shared.err.rfind("ovrel ship: warning: " + path + " is readable by other users (mode 0644)", 0), 0u)
		<< shared.err;
	std::map<int64_t, std::set<std::string>> containers; // of the getuid rows, per pid
	for (const decoded_row &d : spooled_rows(base + "/a"))
		if (d.syscall == "getuid")
			containers[d.pid].insert(d.container);
	EXPECT_EQ(containers[2000], std::set<std::string>{"3f1b2c4d5e6f"});
	EXPECT_EQ(containers[3000], std::set<std::string>{""}) << "the host's";

	ASSERT_EQ(chmod(path.c_str(), 0600), 0);
	tool_run own = ship(base + "/b");
	EXPECT_EQ(own.err.find("warning"), std::string::npos) << own.err;
	(void)std::system(("rm -rf '" + base + "'").c_str());
}

// `ovrel ship` of a file: its rows carry the host and boot id the file was
// made on (--host-name still names the host), the same each time it is
// shipped; a file that does not say keeps this machine's name and no boot id.
TEST_F(ShipCaptureTest, FileRowsCarryTheHostAndBootIdTheFileWasMadeOn)
{
	proc_fixture proc;
	proc.usual();
	proc_root = proc.root();
	proc_host = "made-here";
	ASSERT_EQ(run(tool::run_capture, {"-d", "0", "-q", "-w", path}).rc, 0);
	const std::string old_path = path + ".old";
	ASSERT_EQ(run(tool::run_capture, {"-d", "0", "-q", "--no-machine-info", "-w", old_path}).rc, 0);

	char tmpl[] = "/tmp/ovrel-ship-origin-XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const std::string base = tmpl;
	auto shipped = [&](const std::string &spool, const std::string &file, std::vector<std::string> more = {}) {
		std::vector<std::string> args = {"--to", "clickhouse://127.0.0.1:1/ovrel.events", "--timeout", "0.2",
						 "--spool", base + "/" + spool, file};
		args.insert(args.begin(), more.begin(), more.end());
		tool_run r = run(tool::run_ship, args);
		EXPECT_EQ(r.rc, 1) << "left in the spool: " << r.err;
		return spooled_rows(base + "/" + spool);
	};
	char this_host[256] = "";
	gethostname(this_host, sizeof this_host - 1);
	const struct {
		const char *spool;
		std::string file;
		std::vector<std::string> more;
		std::string host, boot;
	} cases[] = {
		{"made", path, {}, "made-here", proc_fixture::k_boot},
		{"named", path, {"--host-name", "h"}, "h", proc_fixture::k_boot},
		{"old", old_path, {}, this_host, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.spool);
		std::vector<decoded_row> rows = shipped(c.spool, c.file, c.more);
		ASSERT_GT(rows.size(), 0u);
		for (const decoded_row &d : rows) {
			EXPECT_EQ(d.host, c.host);
			EXPECT_EQ(d.boot_id, c.boot);
		}
	}
	// Shipped again: the same rows, keys included (the table keeps one of each).
	auto keys = [](const std::vector<decoded_row> &rows) {
		std::vector<std::tuple<std::string, std::string, uint64_t, uint64_t, uint64_t>> k;
		for (const decoded_row &d : rows)
			k.emplace_back(d.host, d.boot_id, d.time_ns, d.capture, d.seq);
		return k;
	};
	EXPECT_EQ(keys(shipped("again-1", path)), keys(shipped("again-2", path)));
	unlink(old_path.c_str());
	(void)std::system(("rm -rf '" + base + "'").c_str());
}

// Run by tests/ship/clickhouse_test.sh with a server's table in
// OVREL_TEST_CLICKHOUSE_URL: a live capture shipped as it goes.
TEST_F(ShipCaptureTest, CaptureToAServerStoresEveryEventAndTheBootId)
{
	const char *url = getenv("OVREL_TEST_CLICKHOUSE_URL");
	if (!url)
		GTEST_SKIP() << "no server: OVREL_TEST_CLICKHOUSE_URL";
	char tmpl[] = "/tmp/ovrel-ship-cap-XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const std::string host = "live-" + std::to_string(getpid());
	tool_run shipped = run(tool::run_capture, {"-q", "-d", "0.5", "--to", url, "--host-name", host, "--batch-rows",
						   "3", "--spool", std::string(tmpl) + "/spool", "-w", path});
	ASSERT_EQ(shipped.rc, 0) << shipped.err;
	tool_run printed = run(tool::run_read, {path});
	ASSERT_EQ(printed.rc, 0) << printed.err;
	size_t events = size_t(std::count(printed.out.begin(), printed.out.end(), '\n'));
	ASSERT_GT(events, 3u) << "several batches";

	ship_target t;
	std::string e, answer;
	ASSERT_TRUE(tool::parse_ship_url(url, &t, &e)) << e;
	tool::ship_http http({t, {}, "", 10000, 3000});
	std::string boot;
	std::ifstream("/proc/sys/kernel/random/boot_id") >> boot;
	ASSERT_TRUE(http.query("SELECT count(), uniqExact(seq), max(seq), any(boot_id) FROM " + t.quoted_table() +
				       " FINAL WHERE host = '" + host + "' AND event != 'loss' FORMAT TSV",
			       &answer, &e))
		<< e;
	EXPECT_EQ(answer, std::to_string(events) + "\t" + std::to_string(events) + "\t" + std::to_string(events - 1) +
				  "\t" + boot + "\n");
	(void)std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}

} // namespace
} // namespace ovrel::test
