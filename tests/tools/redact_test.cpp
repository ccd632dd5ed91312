// --redact: which parameters of the catalogue carry environments, command
// lines, payloads and paths; the masks keep each length; and a capture with
// secrets in each kind shows none of them in any output (text, JSON, the
// file written, a file read back), only the kinds asked being masked.
#include "reader/redact.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/process.h"
#include "platform/sim/tracepoints.h"
#include "support/reader_fixture.h"
#include "support/record_builder.h"
#include "tools/ovrel/commands.h"

namespace ovrel::test {
namespace {

using reader::redact_set;

// The kinds of the named parameter of the named exit event.
redact_set kinds_of(const char *event, const char *param)
{
	// Starts at 1 and steps by 2 because exit events have the odd codes. Codes such as 22, used
	// further down, are skipped here.
	for (unsigned code = 1; code < EVENT_COUNT; code += 2) {
		const event_info &e = g_event_info[code];
		// A superseded event can share its name with the current one, so it is passed over. If the
		// matching event lacks the parameter, the search goes on to later codes.
		if (std::strcmp(e.name, event) != 0 || (e.flags & EVF_SUPERSEDED))
			continue;
		for (unsigned i = 0; i < e.nparams; i++)
			if (std::strcmp(e.params[i].name, param) == 0)
				return reader::param_redact_kinds(uint16_t(code), i);
	}
	// ADD_FAILURE marks the test as failed but does not stop it, so the 0 returned here cannot
	// pass for a row that expects no kinds.
	ADD_FAILURE() << "no exit event " << event << " with " << param;
	return 0;
}

// Works in two passes. The rows pin the exact kinds of chosen parameters, then a walk over the
// whole catalogue catches a path or byte buffer that was given no kind.
TEST(RedactTest, TheCatalogueSaysWhatEachParameterCarries)
{
	// The rows with 0 guard against masking too much. The name alone does not decide: "data" is
	// payload for read but nothing for ptrace, and "name" is a path for openat but not for
	// memfd_create.
	const struct {
		const char *event, *param;
		redact_set kinds;
	} cases[] = {
		{"execve", "env", reader::REDACT_ENV},
		{"execve", "args", reader::REDACT_ARGS},
		{"execve", "exe", reader::REDACT_PATHS},
		{"execve", "cwd", reader::REDACT_PATHS},
		{"clone", "args", reader::REDACT_ARGS},
		{"read", "data", reader::REDACT_PAYLOAD},
		{"sendto", "data", reader::REDACT_PAYLOAD},
		{"recvmsg", "msgcontrol", reader::REDACT_PAYLOAD},
		{"setsockopt", "val", reader::REDACT_PAYLOAD},
		{"init_module", "uargs", reader::REDACT_ARGS},
		{"openat", "name", reader::REDACT_PATHS},
		{"renameat", "oldpath", reader::REDACT_PATHS},
		{"connect", "addr", reader::REDACT_PATHS},
		{"connect", "tuple", reader::REDACT_PATHS},
		{"mount", "dev", reader::REDACT_PATHS},
		{"openat", "flags", 0},
		{"read", "size", 0},
		{"read", "fd", 0},
		{"memfd_create", "name", 0},
		{"delete_module", "name", 0},
		{"execve", "comm", 0},
		{"ptrace", "data", 0},
		{"keyctl", "arg2", 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(kinds_of(c.event, c.param), c.kinds) << c.event << " " << c.param;
	// Every path and every byte buffer of the catalogue is covered, but
	// the cgroup lists (which are no secret of the user's).
	for (unsigned code = 0; code < EVENT_COUNT; code++) {
		const event_info &e = g_event_info[code];
		for (unsigned i = 0; i < e.nparams; i++) {
			const param_info &p = e.params[i];
			// Unlike kinds_of, this loop takes every code, so enter events and superseded ones
			// must be classified too.
			redact_set k = reader::param_redact_kinds(uint16_t(code), i);
			if (p.type == PARAM_PATH || p.type == PARAM_RELPATH) {
				EXPECT_EQ(k, reader::REDACT_PATHS) << e.name << " " << p.name;
			}
			// Buffers may belong to different kinds, so this asks only for some kind, where paths
			// must have exactly REDACT_PATHS.
			if (p.type == PARAM_BYTES && std::strcmp(p.name, "cgroups") != 0) {
				EXPECT_NE(k, 0) << e.name << " " << p.name;
			}
		}
	}
}

TEST(RedactTest, ListsOfKinds)
{
	redact_set s = 0;
	std::string err;
	EXPECT_TRUE(reader::parse_redact_list("env,paths", &s, &err));
	EXPECT_EQ(s, reader::REDACT_ENV | reader::REDACT_PATHS);
	EXPECT_TRUE(reader::parse_redact_list("all", &s, &err));
	// The four kinds are separate bits, so all of them together make 15. A fifth kind would change
	// this number.
	EXPECT_EQ(s, 15);
	EXPECT_FALSE(reader::parse_redact_list("env,passwords", &s, &err));
	EXPECT_NE(err.find("'passwords'"), std::string::npos) << err;
	// A list with nothing between its commas is an error, not an empty set that would quietly mask
	// nothing.
	EXPECT_FALSE(reader::parse_redact_list(",", &s, &err));
}

// The masks: lengths kept, NULs of texts kept, only a unix socket's path
// and a socket option's raw buffer masked in those parameters.
TEST(RedactTest, MasksKeepTheLengthsAndTheStructure)
{
	// The length is 17: one family byte and the 16 characters of the path. Lengths are given
	// explicitly here because several of these values contain NUL bytes, where a plain literal
	// would be cut short.
	const std::string unix_addr = std::string("\x01/run/s3cr3t.sock", 17);
	const std::string inet_addr = std::string("\x02\x0a\x00\x00\x01\x50\x00", 7);
	// One family byte, 16 filler bytes, then the path. The path therefore starts at offset 17, and
	// the expected value keeps substr(0, 17) and has stars only after it.
	const std::string unix_tuple = std::string("\x01", 1) + std::string(16, '\x07') + "/run/s3cr3t.sock";
	const struct {
		const char *what;
		uint16_t code;
		const char *param;
		std::string value; // the builder adds a NUL
		// The whole parameter after masking, with the builder's NUL. In texts that NUL stays, but
		// a raw socket option is no text: after its first byte, 's', '3' and the NUL all become
		// stars, giving 4 bytes in and 4 out. The integer option, with another first byte, comes
		// through unchanged.
		std::string masked;
	} cases[] = {
		{"unix address", 22, "addr", unix_addr, std::string("\x01", 1) + std::string(16, '*') + '\0'},
		{"inet address", 22, "addr", inet_addr, inet_addr + '\0'},
		{"unix tuple", 23, "tuple", unix_tuple, unix_tuple.substr(0, 17) + std::string(16, '*') + '\0'},
		{"command line", 15, "args", std::string("-p\0s3cr3t", 9), std::string("**\0******", 9) + '\0'},
		{"raw socket option", 45, "val", std::string("\x00s3", 3), std::string("\x00***", 4)},
		{"integer socket option", 45, "val", std::string("\x02\x05\x00\x00\x00", 5),
		 std::string("\x02\x05\x00\x00\x00\x00", 6)},
	};
	reader::redactor r(reader::REDACT_ARGS | reader::REDACT_PATHS | reader::REDACT_PAYLOAD);
	for (const auto &c : cases) {
		built_record b = parsed(record_builder(c.code, 10).text(c.param, c.value));
		// A copy taken before apply, so the check at the end of the loop can tell whether the
		// redactor wrote into the caller's buffer instead of one of its own.
		const std::vector<uint8_t> before = b.bytes;
		reader::record rec = b.rec;
		r.apply(&rec);
		// Looked up after apply and in the copied record, since that is the one whose parameters
		// show the masked bytes.
		const reader::param_view *p = reader::find_param(rec, c.param);
		ASSERT_NE(p, nullptr) << c.what;
		EXPECT_EQ(std::string(reinterpret_cast<const char *>(p->data), p->len), c.masked) << c.what;
		EXPECT_EQ(rec.hdr.length, before.size()) << c.what;
		EXPECT_EQ(b.bytes, before) << c.what << ": the record given is not changed";
	}
	// Kinds not asked for are left alone.
	built_record b = parsed(record_builder(15, 10).text("args", "s3cr3t"));
	reader::redactor env_only(reader::REDACT_ENV);
	reader::record rec = b.rec;
	// apply returns false when it masked nothing, and then the record still has the raw bytes it
	// came with.
	EXPECT_FALSE(env_only.apply(&rec));
	EXPECT_EQ(rec.raw, b.rec.raw);
}

// System call numbers of x86-64.
constexpr long NR_WRITE = 1, NR_EXECVE = 59, NR_OPENAT = 257;

// Runs the real commands against the simulated platform. Each run gets the same workload with one
// secret of each kind, so outputs of different runs can be compared.
class ToolRedactTest : public reader_test {
protected:
	// Not every test writes both files. unlink on a missing one just fails, and the result is
	// ignored.
	void TearDown() override
	{
		unlink(path.c_str());
		unlink(plain.c_str());
		reader_test::TearDown();
	}

	struct result {
		int rc;
		std::string out, err;
	};
	// Takes any of the command functions, as they share one signature. The workload hangs on
	// on_started, so its events come when a capture is already running.
	result run(int (*cmd)(const std::vector<std::string> &, std::ostream &, std::ostream &, const tool::tool_env &),
		   const std::vector<std::string> &args)
	{
		tool::tool_env e;
		e.capture = sim_options();
		e.on_started = [this] { secrets(); };
		std::ostringstream out, err;
		int rc = cmd(args, out, err, e);
		return {rc, out.str(), err.str()};
	}

	// login(4000) execs with a secret argument and environment, opens a
	// secret path and writes a secret.
	void secrets()
	{
		kp_task *t = task(4000, "login");
		sim::set_arguments(t, 0x100000, {"/usr/bin/login", "--password=ARG-s3cr3t"});
		sim::set_environment(t, 0x200000, {"TOKEN=ENV-s3cr3t"});
		// Static, so that the object whose address goes to the tracepoint outlives this call.
		static kp_binprm prog{"/usr/bin/login"};
		step(t, 0, [&] {
			sim::syscall(NR_EXECVE, {0x30000, 0, 0}, 0, [&] { sim::fire_sched_process_exec(t, 4000, &prog); });
		});
		step(t, 0, [&] {
			// 18 bytes are the 17 characters of the path and its NUL, which ends the string for
			// openat. The write below passes 11 bytes without a NUL, because its length is an
			// argument. Both use the same address, so the steps must stay in this order.
			t->mm->write(0x50000, "/home/PATH-s3cr3t", 18);
			// -100 is AT_FDCWD. The call returns 3, the descriptor that the next step writes to.
			sim::syscall(NR_OPENAT, {uint64_t(-100), 0x50000, 0, 0}, 3);
		});
		step(t, 0, [&] {
			t->mm->write(0x50000, "DATA-s3cr3t", 11);
			sim::syscall(NR_WRITE, {3, 0x50000, 11}, 11);
		});
	}

	std::string slurp(const std::string &p)
	{
		// A file that cannot be opened gives an empty string, in which no secret is found. That is
		// why callers also search for something that must be there.
		std::ifstream f(p, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(f), {});
	}

	// The process id keeps test processes that run at the same time off each other's files.
	std::string path = ::testing::TempDir() + "ovrel-redact-" + std::to_string(getpid()) + ".cap";
	std::string plain = ::testing::TempDir() + "ovrel-plain-" + std::to_string(getpid()) + ".cap";
};

TEST_F(ToolRedactTest, NoOutputHoldsTheMaskedBytes)
{
	const std::vector<std::string> tp = {"-t", "all", "-p", "4000", "-d", "0"};
	auto with = [&](std::vector<std::string> more) {
		std::vector<std::string> a = tp;
		a.insert(a.end(), more.begin(), more.end());
		return a;
	};
	// Unmasked, every secret is there (the searches below can find them).
	result live = run(tool::run_capture, with({"-w", plain}));
	ASSERT_EQ(live.rc, 0) << live.err;
	// secret is the text to search for and mask the whole text that gets starred, which is longer
	// where a name or directory goes with it: "TOKEN=ENV-s3cr3t" gives 16 stars, not 10.
	const struct {
		const char *kind, *secret, *mask;
	} kinds[] = {
		{"env", "ENV-s3cr3t", "TOKEN=ENV-s3cr3t"},
		{"args", "ARG-s3cr3t", "--password=ARG-s3cr3t"},
		{"paths", "PATH-s3cr3t", "/home/PATH-s3cr3t"},
		{"payload", "DATA-s3cr3t", "DATA-s3cr3t"},
	};
	for (const auto &k : kinds) {
		EXPECT_NE(live.out.find(k.secret), std::string::npos) << k.secret << " in\n" << live.out;
		EXPECT_NE(slurp(plain).find(k.secret), std::string::npos) << k.secret;
	}

	for (const auto &k : kinds) {
		SCOPED_TRACE(k.kind);
		const std::string stars(std::strlen(k.mask), '*');
		std::vector<std::string> outputs;
		result text = run(tool::run_capture, with({"--redact", k.kind, "-w", path}));
		ASSERT_EQ(text.rc, 0) << text.err;
		outputs.push_back(text.out);
		outputs.push_back(slurp(path));
		// Read without --redact: the masks must already be in the file. The reads of the plain
		// file below test masking at read time instead.
		outputs.push_back(run(tool::run_read, {path}).out);
		outputs.push_back(run(tool::run_capture, with({"--redact", k.kind, "--json"})).out);
		outputs.push_back(run(tool::run_read, {"--redact", k.kind, plain}).out);
		outputs.push_back(run(tool::run_read, {"--redact", k.kind, "--json", plain}).out);
		outputs.push_back(run(tool::run_read, {"--redact", k.kind, "--timeline", plain}).out);
		// The index matters: output 6 is the timeline, so a new output has to go after it or the
		// exception below must move.
		for (size_t i = 0; i < outputs.size(); i++) {
			EXPECT_EQ(outputs[i].find(k.secret), std::string::npos) << "output " << i << ":\n" << outputs[i];
			if (i == 6)
				continue; // the timeline names the calls only
			EXPECT_NE(outputs[i].find(stars), std::string::npos) << "output " << i << ":\n" << outputs[i];
			// The kinds not asked for stay.
			for (const auto &other : kinds) {
				// With "env" asked for, for example, the ARG, PATH and DATA secrets must all still
				// show, which proves that a kind does not mask its neighbours.
				if (std::strcmp(other.kind, k.kind) != 0) {
					EXPECT_NE(outputs[i].find(other.secret), std::string::npos)
						<< other.secret << " in output " << i;
				}
			}
		}
	}
	result all = run(tool::run_read, {"--redact", "env,args,payload,paths", plain});
	for (const auto &k : kinds)
		EXPECT_EQ(all.out.find(k.secret), std::string::npos) << k.secret;
	EXPECT_NE(all.out.find("login(4000/4000)"), std::string::npos) << "the command name stays:\n" << all.out;

	// An unknown kind must stop the command with code 2 rather than let it capture unmasked.
	EXPECT_EQ(run(tool::run_capture, {"--redact", "secrets"}).rc, 2);
	EXPECT_EQ(run(tool::run_read, {"--redact", "", plain}).rc, 2);
}

// The rows shipped: `ship --redact` of a plain file and `capture --to
// --redact` (no server on port 1, so every row stays in the spool, whose
// files hold the RowBinary bodies as they would be sent).
TEST_F(ToolRedactTest, ShippedRowsHoldNoMaskedBytes)
{
	// mkdtemp writes the final name into this array, so it must be writable, and base is copied
	// from it only afterwards.
	char tmpl[] = "/tmp/ovrel-redact-ship-XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const std::string base = tmpl;
	// Joins the contents of all files in a spool directory. Their order is not fixed, which does
	// not matter for a plain search.
	auto spooled = [&](const std::string &dir) {
		std::string all;
		if (DIR *h = opendir(dir.c_str())) {
			while (struct dirent *e = readdir(h))
				if (e->d_name[0] != '.')
					all += slurp(dir + "/" + e->d_name);
			closedir(h);
		}
		return all;
	};
	const std::vector<std::string> to = {"--to", "clickhouse://127.0.0.1:1/ovrel.events", "--timeout", "0.2",
					     "--host-name", "h"};
	// Each run gets a spool directory of its own, so rows left by the clear run cannot turn up in
	// the searches of the masked ones.
	auto with = [&](std::vector<std::string> a, const std::string &spool) {
		a.insert(a.end(), to.begin(), to.end());
		a.push_back("--spool");
		a.push_back(spool);
		return a;
	};
	ASSERT_EQ(run(tool::run_capture, {"-t", "all", "-p", "4000", "-d", "0", "-w", plain}).rc, 0);
	// Unredacted, the spool holds each secret (the search can find them).
	result clear = run(tool::run_ship, with({plain}, base + "/clear"));
	EXPECT_EQ(clear.rc, 1) << "rows left in the spool: " << clear.err;
	const std::string clear_rows = spooled(base + "/clear");
	const char *secrets[] = {"ENV-s3cr3t", "ARG-s3cr3t", "PATH-s3cr3t", "DATA-s3cr3t"};
	for (const char *s : secrets)
		ASSERT_NE(clear_rows.find(s), std::string::npos) << s;

	// Masks rows from the plain file while shipping; the capture after it masks them live, with no
	// file in between.
	result shipped = run(tool::run_ship, with({"--redact", "all", plain}, base + "/ship"));
	EXPECT_EQ(shipped.rc, 1) << shipped.err;
	result live = run(tool::run_capture, with({"-t", "all", "-p", "4000", "-d", "0", "-q", "--redact", "all"}, base + "/live"));
	EXPECT_EQ(live.rc, 1) << live.err;
	for (const char *d : {"/ship", "/live"}) {
		const std::string rows = spooled(base + d);
		EXPECT_NE(rows.find("login"), std::string::npos) << d << ": the rows are there";
		// 11 stars is the length of the shortest masked text, "DATA-s3cr3t"; longer masks match as
		// well.
		EXPECT_NE(rows.find(std::string(11, '*')), std::string::npos) << d << ": the masks";
		for (const char *s : secrets)
			EXPECT_EQ(rows.find(s), std::string::npos) << d << ": " << s;
	}
	// Code 2 tells a refused option from code 1, which the runs above return when rows stay
	// unsent.
	EXPECT_EQ(run(tool::run_ship, with({"--redact", "secrets", plain}, base + "/bad")).rc, 2);
	(void)std::system(("rm -rf '" + base + "'").c_str());
}

} // namespace
} // namespace ovrel::test
