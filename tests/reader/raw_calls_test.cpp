// The reader's table of the calls recorded by the syscall_raw extension
// events, and the lines and JSON it makes of those records.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "reader/event_format.h"
#include "reader/raw_calls.h"
#include "reader/syscall_names.h"
#include "schema/extension_events.h"
#include "schema/syscall_table.h"
#include "support/record_builder.h"

namespace ovrel::test {
namespace {

using reader::raw_kind;

// Each row is checked against the two tables it depends on: the name must resolve to a system-call
// number, and that number must lead back to the same row.
TEST(RawCallsTest, EveryRowIsAKernelCallTheCatalogueRecordsOnlyGenerically)
{
	std::set<std::string> seen;
	// The table ends at a row whose name is null.
	for (const reader::raw_call *c = reader::g_raw_calls; c->name; c++) {
		SCOPED_TRACE(c->name);
		EXPECT_TRUE(seen.insert(c->name).second) << "listed twice";
		// A negative number must stop the test here, since the next check uses it as an index into
		// g_syscall_table.
		const int nr = reader::syscall_number(c->name);
		ASSERT_GE(nr, 0) << "no such name in the kernel's system-call table";
		EXPECT_FALSE(g_syscall_table[nr].flags & UF_USED) << "the catalogue has an event of its own for it";
		// Comparing addresses rather than names also catches two rows whose different names
		// resolve to one number: the lookup can return only one of them.
		EXPECT_EQ(reader::raw_call_of(nr), c);
		// A raw record carries six argument words, a0 to a5, so a row cannot describe more.
		EXPECT_LE(c->nargs, 6u);
		std::set<std::string> names;
		for (uint32_t i = 0; i < c->nargs; i++) {
			const reader::raw_arg &a = c->args[i];
			ASSERT_NE(a.name, nullptr) << "argument " << i;
			EXPECT_TRUE(names.insert(a.name).second) << a.name << " twice";
			// The check runs both ways: flags and value arguments need a vocabulary to print names
			// from, and an argument of another kind must not carry one.
			const bool needs_vocab = a.kind == raw_kind::flags || a.kind == raw_kind::value;
			EXPECT_EQ(needs_vocab, a.vocab != nullptr) << a.name;
		}
	}
	// The calls users meet first among those the catalogue has no event for.
	for (const char *name : {"wait4", "readlink", "rt_sigaction", "clock_gettime", "fsync", "ftruncate", "madvise",
				 "getrandom", "uname", "umask"})
		EXPECT_TRUE(seen.count(name)) << name;
}

// A raw exit of native call `nr` with result `res` and arguments `a`.
built_record raw_exit(int nr, int64_t res, std::initializer_list<uint64_t> a)
{
	record_builder b(uint16_t(PPME_SYSCALL_RAW_X), 1234, 1700000000000000000ull);
	b.set("res", res).set("nr", nr);
	const char *names[] = {"a0", "a1", "a2", "a3", "a4", "a5"};
	size_t i = 0;
	// The cast keeps the bits, so uint64_t(-1) is stored as -1. At most six values may be given,
	// as names has six entries.
	for (uint64_t v : a)
		b.set(names[i++], int64_t(v));
	// Words a case leaves out are stored as zero, so it lists only what matters to it.
	for (; i < 6; i++)
		b.set(names[i], 0);
	return parsed(b);
}

std::string line(const reader::record &r)
{
	reader::thread_entry t;
	t.pid = 1234;
	t.comm = "sh";
	std::string out;
	reader::append_event_line(out, 0, r, t);
	// Keeps what follows the exit marker, so the cases compare the call alone and not the prefix
	// before it.
	return out.substr(out.find(" < ") + 3);
}

TEST(RawCallsTest, LinesNameTheCallItsArgumentsAndItsError)
{
	// Values are chosen for their decoding: 0x40000003 splits into WNOHANG (1), WUNTRACED (2) and
	// __WALL (0x40000000), while 0x11 leaves 0x10 without a name, printed in hex. The 0xffffffff
	// given as who or fd must be read as a 32-bit -1. The result 022 prints in decimal as 18, but
	// the mask stays octal.
	const struct {
		const char *call;
		int64_t res;
		std::initializer_list<uint64_t> args;
		const char *want;
	} cases[] = {
		{"wait4", -10, {uint64_t(-1), 0, 1, 0}, "wait4 res=-10(ECHILD) pid=-1 status=NULL options=WNOHANG rusage=NULL"},
		{"wait4", 77, {77, 0x7ffc10, 0x40000003, 0}, "wait4 res=77 pid=77 status=0x7ffc10 options=WNOHANG|WUNTRACED|__WALL rusage=NULL"},
		{"readlinkat", -2, {uint64_t(-100), 0x5000, 0x6000, 64}, "readlinkat res=-2(ENOENT) dirfd=AT_FDCWD path=0x5000 buf=0x6000 bufsiz=64"},
		{"umask", 022, {077}, "umask res=18 mask=077"},
		{"rt_sigaction", 0, {15, 0x1000, 0, 8}, "rt_sigaction res=0 sig=SIGTERM act=0x1000 oact=NULL sigsetsize=8"},
		{"clock_gettime", 0, {1, 0x2000}, "clock_gettime res=0 clockid=CLOCK_MONOTONIC tp=0x2000"},
		{"madvise", -22, {0x3000, 4096, 999}, "madvise res=-22(EINVAL) addr=0x3000 len=4096 advice=999"},
		{"getrandom", 16, {0x4000, 16, 0x11}, "getrandom res=16 buf=0x4000 count=16 flags=GRND_NONBLOCK|0x10"},
		{"getrusage", 0, {0xffffffff, 0x100}, "getrusage res=0 who=RUSAGE_CHILDREN usage=0x100"},
		{"ftruncate", -9, {0xffffffff, 0}, "ftruncate res=-9(EBADF) fd=-1 length=0"},
		{"sched_yield", 0, {}, "sched_yield res=0"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.want);
		int nr = reader::syscall_number(c.call);
		ASSERT_GE(nr, 0);
		built_record b = raw_exit(nr, c.res, c.args);
		EXPECT_EQ(line(b.rec), c.want);
	}
	// A call the table does not describe: its six words as they came.
	int nr = reader::syscall_number("kexec_load");
	// The expected line below holds only while this call has no row; with one, its arguments would
	// print by name.
	ASSERT_EQ(reader::raw_call_of(nr), nullptr);
	built_record b = raw_exit(nr, -1, {1, 2});
	EXPECT_EQ(line(b.rec), "kexec_load res=-1(EPERM) a0=0x1 a1=0x2 a2=0x0 a3=0x0 a4=0x0 a5=0x0");
	// A number without a name.
	built_record unnamed = raw_exit(500, 0, {});
	EXPECT_EQ(line(unnamed.rec), "syscall_500 res=0 a0=0x0 a1=0x0 a2=0x0 a3=0x0 a4=0x0 a5=0x0");
}

TEST(RawCallsTest, JsonGivesTheCallTheErrorAndTheNamedArguments)
{
	// One pointer is set and one is zero, to show both forms: status becomes a hex string and
	// rusage becomes null.
	built_record b = raw_exit(reader::syscall_number("wait4"), -10, {uint64_t(-1), 0x10, 1, 0});
	reader::thread_entry t;
	t.pid = 1234;
	std::string out;
	reader::append_event_json(out, 0, b.rec, t);
	EXPECT_NE(out.find("\"event\":\"syscall_raw\",\"code\":455,\"syscall\":\"wait4\",\"error\":\"ECHILD\""),
		  std::string::npos)
		<< out;
	// The number 61 is wait4 on x86-64, so this expectation is tied to that system-call table.
	EXPECT_NE(out.find("\"params\":{\"res\":{\"raw\":-10,\"errno\":\"ECHILD\"},\"nr\":61,"), std::string::npos) << out;
	EXPECT_NE(out.find(",\"args\":{\"pid\":-1,\"status\":\"0x10\",\"options\":\"WNOHANG\",\"rusage\":null}}"),
		  std::string::npos)
		<< out;
	int64_t res = 0;
	// The result and the call number are also read straight from the record, without going through
	// the JSON.
	EXPECT_TRUE(reader::record_result(b.rec, &res));
	EXPECT_EQ(res, -10);
	EXPECT_EQ(reader::record_syscall(b.rec), 61);
}

TEST(RawCallsTest, IoctlRequestsSocketTypesAndTheWorkingDirectoryByName)
{
	// 0x80801 is 526337: SOCK_STREAM (1), SOCK_NONBLOCK (0x800) and SOCK_CLOEXEC (0x80000). For
	// values without a name, the expected text runs on into the next parameter, which proves that
	// no parenthesis follows the number.
	const struct {
		record_builder rec;
		const char *want;
	} cases[] = {
		{record_builder(171, 1).set("res", 0).set("fd", 1).set("request", 0x5413).set("argument", 0x10),
		 "< ioctl res=0 fd=1 request=0x5413(TIOCGWINSZ) argument=0x10"},
		{record_builder(171, 1).set("res", -25).set("fd", 1).set("request", 0x1234).set("argument", 0),
		 "< ioctl res=-25(ENOTTY) fd=1 request=0x1234 argument=0x0"},
		{record_builder(19, 1).set("fd", 3).set("domain", 2).set("type", 0x80801).set("proto", 0).set("flags", 0),
		 "type=526337(SOCK_STREAM|SOCK_NONBLOCK|SOCK_CLOEXEC)"},
		{record_builder(19, 1).set("fd", 3).set("domain", 2).set("type", 7).set("proto", 0).set("flags", 0),
		 "type=7 proto=0"},
		{record_builder(307, 1).set("fd", 3).set("dirfd", -100).text("name", "x").set("flags", 0),
		 "< openat fd=3 dirfd=AT_FDCWD name=\"x\""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.want);
		built_record b = parsed(c.rec);
		reader::thread_entry t;
		std::string out;
		reader::append_event_line(out, 0, b.rec, t);
		// A search, not a comparison, because the expected texts are pieces of the line and some
		// start in its middle.
		EXPECT_NE(out.find(c.want), std::string::npos) << out;
	}
}

} // namespace
} // namespace ovrel::test
