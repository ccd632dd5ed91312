// The filters of ovrel capture and read beyond plain names: classes and
// negation of calls, failed calls only, calls that name a path; relative
// times; a cut payload marked in the line.
#include <gtest/gtest.h>

#include "reader/event_format.h"
#include "reader/syscall_names.h"
#include "support/record_builder.h"
#include "platform/sim/tracepoints.h"
#include "support/tool_fixture.h"
#include "tools/ovrel/filters.h"

namespace ovrel::test {
namespace {

TEST(FiltersTest, ClassesAreKernelCallsAndSelectionsCombine)
{
	for (const char *c : {"file", "desc", "net", "process", "memory", "signal", "ipc"}) {
		SCOPED_TRACE(c);
		tool::syscall_set s;
		std::vector<std::string> unknown;
		ASSERT_TRUE(tool::syscall_class(c, &s, &unknown));
		// front() is evaluated only if the expectation fails, when the vector has an element to
		// show.
		EXPECT_TRUE(unknown.empty()) << unknown.front();
		EXPECT_GT(s.count(), 5u);
	}
	tool::syscall_set s;
	EXPECT_FALSE(tool::syscall_class("files", &s));

	auto nr = [](const char *n) { return size_t(reader::syscall_number(n)); };
	// A plain first selection starts from nothing and adds; a negated first one starts from the
	// full set. So {"!close"} keeps read, openat and wait4, while {"%desc", "!close", "!read"}
	// takes the descriptor calls and removes two, with write and dup2 still in.
	const struct {
		std::vector<std::string> names;
		std::vector<const char *> in, out;
	} cases[] = {
		{{"%net"}, {"socket", "connect", "recvmsg"}, {"read", "openat"}},
		{{"%file"}, {"openat", "readlink", "execve"}, {"read", "socket"}},
		{{"!close"}, {"read", "openat", "wait4"}, {"close"}},
		{{"%desc", "!close", "!read"}, {"write", "dup2"}, {"close", "read", "socket"}},
		{{"%signal", "wait4"}, {"rt_sigaction", "kill", "wait4"}, {"read"}},
		{{"!%memory"}, {"read"}, {"mmap", "madvise", "brk"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.names.front());
		std::string err;
		// The same set is reused from case to case, so a selection has to replace its contents:
		// socket, let in by "!close", must be gone in the %desc case.
		ASSERT_TRUE(tool::syscall_selection(c.names, &s, &err)) << err;
		for (const char *n : c.in)
			EXPECT_TRUE(s.test(nr(n))) << n;
		for (const char *n : c.out)
			EXPECT_FALSE(s.test(nr(n))) << n;
	}
	std::string err;
	// The message quotes a class with its percent sign but a call without the exclamation mark.
	EXPECT_FALSE(tool::syscall_selection({"%nett"}, &s, &err));
	EXPECT_NE(err.find("unknown class of system calls '%nett'"), std::string::npos) << err;
	EXPECT_FALSE(tool::syscall_selection({"!nosuchcall"}, &s, &err));
	EXPECT_NE(err.find("unknown system call 'nosuchcall'"), std::string::npos) << err;
}

TEST(FiltersTest, ACutPayloadEndsWithDots)
{
	reader::thread_entry t;
	// The payload is the same 3 bytes both times and only the result differs: 3 means it is
	// complete, 100 that 97 bytes are missing.
	for (int64_t res : {3, 100}) {
		record_builder b(7, 1234); // read exit
		b.set("res", res).set("fd", 3).set("size", 100);
		// A payload of 3 bytes ("ab" and its NUL): cut when read says 100.
		built_record r = parsed(record_builder(b).text("data", "ab"));
		std::string line;
		reader::append_event_line(line, 0, r.rec, t);
		// Matching on through fd=3 pins the place of the dots, after the closing quote and before
		// the next field.
		EXPECT_NE(line.find(res == 3 ? "data=\"ab\\x00\" fd=3" : "data=\"ab\\x00\"... fd=3"), std::string::npos)
			<< line;
	}
}

class ToolFiltersTest : public tool_test {};

TEST_F(ToolFiltersTest, FailedCallsPathsClassesAndNegationOnASavedCapture)
{
	ASSERT_EQ(run(tool::run_capture, {"-t", "sys_exit,page_fault_user", "-q", "-w", path, "-n", "7"},
		      [this] { run_workload(); })
			  .rc,
		  0);
	const struct {
		std::vector<std::string> args;
		std::vector<size_t> lines; // of tool_lines
	} cases[] = {
		{{"-Z"}, {4}},
		{{"-P", "/nope"}, {4}},
		{{"-P", "/tmp/a b"}, {2}},
		{{"-s", "%file"}, {0, 2, 4}},
		{{"-s", "!getuid,!chdir"}, {2, 3, 4}},
		{{"-s", "%signal"}, {3}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.args.front() + " " + c.args.back());
		std::vector<std::string> args = c.args;
		args.push_back(path);
		tool_run r = run(tool::run_read, args);
		ASSERT_EQ(r.rc, 0) << r.err;
		std::string want;
		for (size_t i : c.lines)
			want += tool_lines[i] + "\n";
		EXPECT_EQ(r.out, want);
	}
	tool_run bad = run(tool::run_read, {"-s", "%nope", path});
	EXPECT_EQ(bad.rc, 2);
	EXPECT_NE(bad.err.find("unknown class of system calls '%nope'"), std::string::npos) << bad.err;

	// An empty list would select nothing, silently: refused by capture
	// and read as by vm.
	const struct {
		std::vector<std::string> args;
		const char *message;
	} empty[] = {
		{{"-c", ""}, "--comm needs a value (comma-separated names), not ''"},
		{{"--event=,"}, "--event needs a value (comma-separated names), not ','"},
		{{"-p", ",,"}, "--pid needs a value"},
		{{"-s", ""}, "--syscall needs a value"},
		{{"--container", ""}, "--container needs a value"},
	};
	for (const auto &c : empty) {
		for (auto cmd : {tool::run_read, tool::run_capture}) {
			std::vector<std::string> args = c.args;
			// read gets the saved capture last, capture an option in its place; the refusal must
			// be the same for both.
			args.push_back(cmd == tool::run_read ? path : "--count=1");
			tool_run r = run(cmd, args);
			EXPECT_EQ(r.rc, 2) << c.message;
			EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
		}
	}

	tool_run rel = run(tool::run_read, {"-r", "-n", "3", path});
	ASSERT_EQ(rel.rc, 0) << rel.err;
	// The relative time stands in place of a line's first 18 characters: zero for the first line,
	// then one microsecond for each of the next two.
	EXPECT_EQ(rel.out, "+0.000000000" + tool_lines[0].substr(18) + "\n+0.000001000" + tool_lines[1].substr(18) +
				   "\n+0.000001000" + tool_lines[2].substr(18) + "\n");
}

} // namespace
} // namespace ovrel::test

namespace ovrel::test {
namespace {

TEST_F(ToolFiltersTest, DescriptorNamesFollowTheCallsEvenWhenFiltersHideThem)
{
	// Descriptor 3 is named by openat, used by a read, then closed, and the last read fails with
	// -9. The path must show on the first read and be gone on the second.
	auto workload = [this] {
		kp_task *w = task(1234, "worker");
		step(w, 0, [&] {
			kp_current()->mm->write_string(0x8000, "/etc/passwd");
			sim::syscall(257, {uint64_t(-100), 0x8000, 0, 0}, 3); // openat
			kp_current()->mm->write_string(0x9000, "root:");
			sim::syscall(0, {3, 0x9000, 5}, 5); // read
			sim::syscall(3, {3}, 0);            // close
			sim::syscall(0, {3, 0x9000, 5}, -9);
		});
	};
	// Only read is selected, yet the name comes from openat and its removal from close, so the
	// tool has to follow both calls while printing neither.
	tool_run r = run(tool::run_capture, {"-y", "-s", "read", "--duration", "0"}, workload);
	ASSERT_EQ(r.rc, 0) << r.err;
	EXPECT_NE(r.out.find("< read res=5 data=\"root:\" fd=3</etc/passwd> size=5"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("< read res=-9(EBADF) data=<NA> fd=3 size=5"), std::string::npos) << r.out;
	EXPECT_EQ(r.out.find("openat"), std::string::npos) << "the filter still hides it";

	tool_run j = run(tool::run_capture, {"-y", "--json", "-s", "read", "--duration", "0"}, workload);
	ASSERT_EQ(j.rc, 0) << j.err;
	// JSON gives the names in an object of their own at the end of the line, keyed by the
	// parameter they belong to.
	EXPECT_NE(j.out.find(",\"fds\":{\"fd\":\"/etc/passwd\"}}\n"), std::string::npos) << j.out;

	tool_run plain = run(tool::run_capture, {"-s", "read", "--duration", "0"}, workload);
	EXPECT_EQ(plain.out.find("</etc/passwd>"), std::string::npos) << plain.out;
}

} // namespace
} // namespace ovrel::test
