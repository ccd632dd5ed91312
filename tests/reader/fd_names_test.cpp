// The reader's table of what each descriptor names, learned from records
// in order, per process: made, copied, shared, closed, and forgotten at
// exec when close-on-exec. What it was not shown stays unknown.
#include <gtest/gtest.h>

#include "reader/fd_names.h"
#include "support/record_builder.h"

namespace ovrel::test {
namespace {

using reader::fd_names;
// Feeds hand-built exit records to an fd_names table and checks the names it then gives for a
// process and descriptor, either as plain paths or with socket addresses. The builders make one
// record each, and feed passes it through learn and then forget. A test keeps one table from start
// to end, so its later expectations rest on the records fed before them.
constexpr auto paths = fd_names::detail::paths;
constexpr auto sockets = fd_names::detail::sockets;
constexpr int64_t P = 100; // the process of most records

constexpr uint16_t OPENAT_X = 307, CLOSE_X = 5, SOCKET_X = 19, CONNECT_X = 23, CLONE_X = 223, EXECVE_X = 293,
		   DUP2_X = 363, PIPE2_X = 393, FCNTL_X = 151, CLOSE_RANGE_X = 451, ACCEPT4_X = 389;
// These are the records' own flag values, not the kernel's: CLONE_THREAD is 0x2000 here but
// 0x10000 in Linux's headers.
constexpr int64_t O_CLOEXEC_BIT = 0x1000, CLONE_FILES_BIT = 0x1, CLONE_THREAD_BIT = 0x2000;

// Each record is learned, then forgotten after, as the tool shows them.
void feed(fd_names &t, const record_builder &b, int64_t pid = P)
{
	built_record r = parsed(b);
	// The process comes from pid alone. The builders below give their records thread id 1, so the
	// same record can be fed as that of another process.
	t.learn(r.rec, pid);
	t.forget(r.rec, pid);
}

// The default dirfd of -100 is AT_FDCWD, the working directory. A negative fd stands for a failed
// open, as -2 (ENOENT) does below.
record_builder openat(int64_t fd, const std::string &name, int64_t dirfd = -100, int64_t flags = 0)
{
	record_builder b(OPENAT_X, 1);
	b.set("fd", fd).set("dirfd", dirfd).text("name", name).set("flags", flags);
	return b;
}

record_builder close_of(int64_t fd, int64_t res = 0)
{
	record_builder b(CLOSE_X, 1);
	b.set("res", res).set("fd", fd);
	return b;
}

// One family byte, then address and port of each end, 13 bytes in all. Ports have their low byte
// first: b3 15 is 0x15b3, or 5555, and 40 9c is 0x9c40, or 40000.
std::vector<uint8_t> tcp_tuple()
{
	// AF_INET, 127.0.0.1:5555 -> 127.0.0.1:40000
	return {2, 127, 0, 0, 1, 0xb3, 0x15, 127, 0, 0, 1, 0x40, 0x9c};
}

TEST(FdNamesTest, OpenCloseDupAndRelativePaths)
{
	fd_names t;
	feed(t, openat(3, "/etc/passwd"));
	EXPECT_EQ(t.name(P, 3, paths), "/etc/passwd");
	EXPECT_EQ(t.name(P + 1, 3, paths), "") << "another process";
	feed(t, openat(-2, "/nope"));
	EXPECT_EQ(t.name(P, -2, paths), "");

	feed(t, openat(4, "/etc"));
	feed(t, openat(5, "hosts", 4));
	EXPECT_EQ(t.name(P, 5, paths), "/etc/hosts") << "relative to a known directory";
	feed(t, openat(6, "hosts", 9));
	EXPECT_EQ(t.name(P, 6, paths), "") << "relative to a directory never seen: unknown";
	feed(t, openat(7, "rel/file"));
	EXPECT_EQ(t.name(P, 7, paths), "rel/file") << "relative to the working directory, as given";

	record_builder dup(DUP2_X, 1);
	dup.set("res", 10).set("oldfd", 3).set("newfd", 10);
	feed(t, dup);
	EXPECT_EQ(t.name(P, 10, paths), "/etc/passwd");
	record_builder fc(FCNTL_X, 1);
	// The new descriptor is only in the result, since fcntl has no newfd field as dup2 does.
	fc.set("res", 11).set("fd", 5).set("cmd", 1); // F_DUPFD
	feed(t, fc);
	EXPECT_EQ(t.name(P, 11, paths), "/etc/hosts");

	// A close still names what it closes while it is shown.
	built_record c = parsed(close_of(3));
	// learn and forget are called apart here, not through feed, so that the name can be checked
	// between the two.
	t.learn(c.rec, P);
	EXPECT_EQ(t.name(P, 3, paths), "/etc/passwd");
	t.forget(c.rec, P);
	EXPECT_EQ(t.name(P, 3, paths), "");
	feed(t, close_of(10, -9));
	EXPECT_EQ(t.name(P, 10, paths), "/etc/passwd") << "a failed close closes nothing";

	record_builder cr(CLOSE_RANGE_X, 1);
	// Both ends of the range are included: 5 and 10 lose their names, while their neighbours 4 and
	// 11 keep theirs.
	cr.set("res", 0).set("first", 5).set("last", 10);
	feed(t, cr);
	EXPECT_EQ(t.name(P, 5, paths), "");
	EXPECT_EQ(t.name(P, 10, paths), "");
	EXPECT_EQ(t.name(P, 11, paths), "/etc/hosts");
	EXPECT_EQ(t.name(P, 4, paths), "/etc");
}

TEST(FdNamesTest, SocketsPipesAndTheirDetail)
{
	fd_names t;
	record_builder s(SOCKET_X, 1);
	s.set("fd", 4).set("domain", 2).set("type", 1).set("proto", 0); // AF_INET, SOCK_STREAM
	feed(t, s);
	EXPECT_EQ(t.name(P, 4, paths), "TCP");
	EXPECT_EQ(t.name(P, 4, sockets), "TCP") << "no address yet";
	record_builder c(CONNECT_X, 1);
	c.set("res", 0).set("fd", 4).raw("tuple", tcp_tuple());
	feed(t, c);
	EXPECT_EQ(t.name(P, 4, sockets), "TCP:[127.0.0.1:5555->127.0.0.1:40000]");
	EXPECT_EQ(t.name(P, 4, paths), "TCP");

	// No socket record was fed for descriptor 5, so its protocol as well as its addresses must
	// come from the accept.
	record_builder a(ACCEPT4_X, 1);
	a.set("fd", 5).raw("tuple", tcp_tuple());
	feed(t, a);
	EXPECT_EQ(t.name(P, 5, sockets), "TCP:[127.0.0.1:5555->127.0.0.1:40000]");

	record_builder u(SOCKET_X, 1);
	u.set("fd", 6).set("domain", 1).set("type", 1); // AF_UNIX
	feed(t, u);
	EXPECT_EQ(t.name(P, 6, sockets), "UNIX");

	record_builder p(PIPE2_X, 1);
	// Both ends take their name from the one inode number, so they read the same.
	p.set("res", 0).set("fd1", 7).set("fd2", 8).set("ino", 4242).set("flags", 0);
	feed(t, p);
	EXPECT_EQ(t.name(P, 7, paths), "pipe:[4242]");
	EXPECT_EQ(t.name(P, 8, paths), "pipe:[4242]");
}

TEST(FdNamesTest, ForkCopiesSharingSharesExecDropsCloseOnExec)
{
	fd_names t;
	feed(t, openat(3, "/a"));
	feed(t, openat(4, "/b", -100, O_CLOEXEC_BIT));

	record_builder fork(CLONE_X, 1);
	fork.set("res", 200).set("flags", 0);
	feed(t, fork);
	// With CLONE_FILES, 300 uses the very table of 100, so descriptor 5, opened later by 100,
	// shows up in both. The plain clone above gave 200 a copy that stays as it was.
	record_builder shared(CLONE_X, 1);
	shared.set("res", 300).set("flags", CLONE_FILES_BIT);
	feed(t, shared);
	record_builder thread(CLONE_X, 1);
	thread.set("res", 101).set("flags", CLONE_THREAD_BIT | CLONE_FILES_BIT);
	feed(t, thread);
	EXPECT_EQ(t.name(200, 3, paths), "/a") << "the child's copy";
	EXPECT_EQ(t.name(300, 4, paths), "/b");
	EXPECT_EQ(t.name(101, 3, paths), "") << "a thread is its process (looked up by process id)";

	feed(t, openat(5, "/c"));
	EXPECT_EQ(t.name(300, 5, paths), "/c") << "CLONE_FILES: one table";
	EXPECT_EQ(t.name(200, 5, paths), "") << "a fork: its own table";
	feed(t, close_of(3), 200);
	EXPECT_EQ(t.name(P, 3, paths), "/a");

	// A successful exec must first give 300 its own copy of the shared table and only then drop
	// the close-on-exec entries. Dropping them in the shared table would take /b from process 100
	// as well.
	record_builder exec(EXECVE_X, 1);
	exec.set("res", 0);
	feed(t, exec, 300);
	EXPECT_EQ(t.name(300, 4, paths), "") << "close-on-exec";
	EXPECT_EQ(t.name(300, 3, paths), "/a");
	EXPECT_EQ(t.name(P, 4, paths), "/b") << "the exec unshared the table";
	record_builder failed(EXECVE_X, 1);
	failed.set("res", -2);
	feed(t, failed);
	EXPECT_EQ(t.name(P, 4, paths), "/b") << "a failed exec keeps everything";
}

} // namespace
} // namespace ovrel::test
