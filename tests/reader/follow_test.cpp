// Following a process tree from the records: creations seen from either
// side and in either order, threads, exec, exits and reused ids; the
// command names after exec and PR_SET_NAME.
#include "reader/follow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "reader/event_codes.h"
#include "reader/syscall_names.h"
#include "reader/threads.h"
#include "schema/vocabularies.h"
#include "support/record_builder.h"

namespace ovrel::test {
namespace {

using reader::process_follower;
using reader::thread_table;

constexpr int64_t kCloneThread = 0x2000; // wire value of CLONE_THREAD

// A parent's clone-family exit: `res` is the new thread.
record_builder parent_side(uint16_t code, int64_t tid, int64_t pid, int64_t child, int64_t flags = 0)
{
	return record_builder(code, uint64_t(tid)).set("res", child).set("tid", tid).set("pid", pid).set("flags", flags);
}
// The child's own exit of the same call.
record_builder child_side(uint16_t code, int64_t tid, int64_t pid, int64_t ptid, int64_t flags = 0)
{
	return record_builder(code, uint64_t(tid)).set("res", 0).set("tid", tid).set("pid", pid).set("ptid", ptid).set(
		"flags", flags);
}
record_builder exec_of(int64_t tid, int64_t pid, const char *comm, int64_t res = 0)
{
	return record_builder(reader::EV_EXECVE_X, uint64_t(tid)).set("res", res).set("tid", tid).set("pid", pid).text(
		"comm", comm);
}
record_builder exit_of(int64_t tid) { return record_builder(reader::EV_PROCEXIT, uint64_t(tid)).set("status", 0); }
// Any other record of a thread (a close exit).
record_builder other(int64_t tid) { return record_builder(5, uint64_t(tid)).set("res", 0); }

// A thread table and a follower fed as a capture would feed them.
struct tree {
	thread_table threads;
	process_follower follow;
	bool feed(const record_builder &b)
	{
		built_record r = parsed(b);
		threads.learn(r.rec);
		return follow.observe(r.rec, threads.lookup(int64_t(r.rec.hdr.tid)));
	}
};

TEST(ReaderEventCodes, NamesMatchTheCatalogue)
{
	struct {
		uint16_t code;
		const char *name;
	} cases[] = {{reader::EV_SWITCH, "switch"},       {reader::EV_PROCEXIT, "procexit"},
		     {reader::EV_CLONE_X, "clone"},       {reader::EV_FORK_X, "fork"},
		     {reader::EV_VFORK_X, "vfork"},       {reader::EV_SIGNALDELIVER, "signaldeliver"},
		     {reader::EV_PAGE_FAULT, "page_fault"}, {reader::EV_EXECVE_X, "execve"},
		     {reader::EV_EXECVEAT_X, "execveat"}, {reader::EV_CLONE3_X, "clone3"},
		     {reader::EV_PRCTL_X, "prctl"}};
	for (const auto &c : cases)
		EXPECT_STREQ(g_event_info[c.code].name, c.name) << c.code;
	for (uint16_t code : {reader::EV_CLONE_X, reader::EV_FORK_X, reader::EV_VFORK_X, reader::EV_CLONE3_X,
			      reader::EV_EXECVE_X, reader::EV_EXECVEAT_X, reader::EV_PRCTL_X})
		EXPECT_FALSE(reader::is_enter_event(code)) << code;
	EXPECT_EQ(std::strcmp(g_event_info[reader::EV_CLONE_X].params[13].name, "comm"), 0);
}

TEST(ReaderFollow, ShellForkExecAndExitOfTheWholeTree)
{
	// sh 100 forks 101, which execs cat; 101 vforks 102 (clone3 103 from
	// 102 makes a grandchild); 200 is unrelated and also forks.
	tree t;
	t.follow.add_root(100);
	EXPECT_TRUE(t.feed(other(100)));
	EXPECT_FALSE(t.feed(other(200)));
	EXPECT_TRUE(t.feed(parent_side(reader::EV_FORK_X, 100, 100, 101)));
	EXPECT_FALSE(t.feed(parent_side(reader::EV_FORK_X, 200, 200, 201)));
	EXPECT_TRUE(t.feed(child_side(reader::EV_FORK_X, 101, 101, 100)));
	EXPECT_FALSE(t.feed(child_side(reader::EV_FORK_X, 201, 201, 200)));
	EXPECT_TRUE(t.feed(exec_of(101, 101, "cat")));
	EXPECT_TRUE(t.feed(other(101)));
	EXPECT_EQ(t.threads.lookup(101).comm, "cat");
	EXPECT_TRUE(t.feed(parent_side(reader::EV_VFORK_X, 101, 101, 102)));
	EXPECT_TRUE(t.feed(child_side(reader::EV_CLONE3_X, 103, 103, 102))); // child side first
	EXPECT_TRUE(t.feed(other(103)));
	EXPECT_TRUE(t.feed(parent_side(reader::EV_CLONE3_X, 102, 102, 103)));
	EXPECT_FALSE(t.feed(other(201)));
	EXPECT_EQ(t.follow.live_threads(), 4u);

	for (int64_t tid : {103, 102, 101})
		EXPECT_TRUE(t.feed(exit_of(tid)));
	EXPECT_FALSE(t.follow.all_exited());
	// An exited thread's last records (its final switch) are still kept.
	EXPECT_TRUE(t.feed(other(101)));
	EXPECT_TRUE(t.feed(exit_of(100)));
	EXPECT_TRUE(t.follow.all_exited());
}

TEST(ReaderFollow, ACreationSeenTwiceOrLateCountsOnce)
{
	// The child runs and exits before its parent's clone exit is read:
	// the late parent side must not bring it back to life.
	tree t;
	t.follow.add_root(10);
	EXPECT_TRUE(t.feed(child_side(reader::EV_CLONE_X, 11, 11, 10)));
	EXPECT_TRUE(t.feed(exit_of(11)));
	EXPECT_TRUE(t.feed(parent_side(reader::EV_CLONE_X, 10, 10, 11)));
	EXPECT_TRUE(t.feed(exit_of(10)));
	EXPECT_TRUE(t.follow.all_exited());
	// A failed clone adds nothing.
	tree u;
	u.follow.add_root(10);
	EXPECT_TRUE(u.feed(parent_side(reader::EV_CLONE_X, 10, 10, -11)));
	EXPECT_EQ(u.follow.live_threads(), 1u);
}

TEST(ReaderFollow, ThreadsOfAFollowedProcess)
{
	tree t;
	t.follow.add_root(50);
	// A thread that existed before the capture, known only by its process.
	t.threads.set(52, 50, "worker");
	EXPECT_TRUE(t.feed(other(52)));
	// A new thread seen from its own side only: its process is followed.
	EXPECT_TRUE(t.feed(child_side(reader::EV_CLONE_X, 53, 50, 40, kCloneThread)));
	// And one from the creating thread's side.
	EXPECT_TRUE(t.feed(parent_side(reader::EV_CLONE_X, 53, 50, 54, kCloneThread)));
	EXPECT_TRUE(t.feed(other(54)));
	EXPECT_EQ(t.threads.lookup(54).pid, 50);
	EXPECT_EQ(t.follow.live_threads(), 4u);
	// Thread 54 execs: it becomes the process's only thread, with the
	// leader's id; the others end without exit records of their own.
	EXPECT_TRUE(t.feed(exec_of(50, 50, "next")));
	EXPECT_EQ(t.follow.live_threads(), 1u);
	EXPECT_TRUE(t.feed(exit_of(50)));
	EXPECT_TRUE(t.follow.all_exited());
	// Once the process is gone, a stranger with its id as process is not
	// taken in.
	t.threads.set(60, 50, "other");
	EXPECT_FALSE(t.feed(other(60)));
}

TEST(ReaderFollow, ReusedIdsLeaveTheTree)
{
	for (bool child_first : {false, true}) {
		SCOPED_TRACE(child_first ? "child side first" : "parent side first");
		tree t;
		t.follow.add_root(1);
		t.feed(parent_side(reader::EV_FORK_X, 1, 1, 7));
		t.feed(exit_of(7));
		EXPECT_TRUE(t.feed(other(7)));
		// Process 300, outside the tree, gets id 7 for its child.
		if (child_first)
			t.feed(child_side(reader::EV_FORK_X, 7, 7, 300));
		else
			t.feed(parent_side(reader::EV_FORK_X, 300, 300, 7));
		EXPECT_FALSE(t.feed(other(7)));
		EXPECT_TRUE(t.feed(other(1)));
	}
}

TEST(ReaderFollow, RequirementsCoverTheRecordsItReads)
{
	const auto &n = reader::follow_requirements();
	for (const char *call : {"clone", "fork", "vfork", "clone3", "execve", "execveat", "prctl"}) {
		int nr = reader::syscall_number(call);
		ASSERT_GE(nr, 0) << call;
		EXPECT_NE(std::find(n.syscalls.begin(), n.syscalls.end(), uint32_t(nr)), n.syscalls.end()) << call;
	}
	EXPECT_EQ(n.tp_set, (1u << TP_ID_SYS_EXIT) | (1u << TP_ID_SCHED_PROCESS_EXIT) | (1u << TP_ID_SCHED_PROCESS_EXEC));
}

TEST(ReaderThreads, CommandNamesFollowExecAndPrSetName)
{
	thread_table t;
	t.set(5, 5, "sh");
	auto prctl = [](int64_t tid, int64_t res, const char *option_name, const std::string &name) {
		int64_t option = 0;
		for (const name_value *e = prctl_options; e->name; e++)
			if (std::strcmp(e->name, option_name) == 0)
				option = e->value;
		return record_builder(reader::EV_PRCTL_X, uint64_t(tid))
			.set("res", res)
			.set("option", option)
			.text("arg2_str", name);
	};
	struct {
		record_builder rec;
		const char *comm;
	} steps[] = {
		{exec_of(5, 5, "cat"), "cat"},
		{exec_of(5, 5, "never", -2), "cat"}, // a failed exec keeps the name
		{prctl(5, 0, "PR_SET_NAME", "reader-thread"), "reader-thread"},
		{prctl(5, -14, "PR_SET_NAME", "bad"), "reader-thread"},
		{prctl(5, 0, "PR_GET_NAME", "reader-thread"), "reader-thread"},
		{prctl(5, 0, "PR_SET_NAME", "a-name-longer-than-fifteen"), "a-name-longer-t"},
	};
	for (const auto &s : steps) {
		built_record r = parsed(s.rec);
		t.learn(r.rec);
		EXPECT_EQ(t.lookup(5).comm, s.comm);
	}
	EXPECT_EQ(t.lookup(5).pid, 5);
}

} // namespace
} // namespace ovrel::test
