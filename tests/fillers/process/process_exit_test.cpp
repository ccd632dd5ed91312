#include "fillers/process/process_exit.h"

#include <gtest/gtest.h>

#include "fillers/exit_record_checks.h"
#include "platform/sim/process.h"

namespace ovrel::test {
namespace {

constexpr uint32_t PROCEXIT = 186;
enum procexit_param { X_STATUS, X_RET, X_SIG, X_CORE, X_REAPER };

// Exits of the fixture's task 1234 as the process-exit probe reports
// them: the exiting task is both the reported and the current task.
class ProcessExitTest : public spine_test {
protected:
	void SetUp() override
	{
		spine_test::SetUp();
		sim::reset_process_model();
		task->exiting = true;
	}
	void TearDown() override
	{
		sim::reset_process_model();
		spine_test::TearDown();
	}

	int exit_event(kp_task *reported)
	{
		event_source_data src = {};
		src.kind = SRC_CONTEXT_SWITCH;
		src.prev = reported;
		src.next = reported;
		return record(PROCEXIT, &src, TP_ID_SCHED_PROCESS_EXIT, UF_KEEP_IN_DROPPING_MODE);
	}

	record_view exit_record()
	{
		EXPECT_EQ(exit_event(task), 1);
		auto recs = records();
		info()->tail = info()->head;
		EXPECT_EQ(recs.size(), 1u);
		if (recs.size() != 1)
			return record_view{};
		EXPECT_EQ(recs[0].hdr.type, PROCEXIT);
		return recs[0];
	}

	int64_t reaper() { return int64_t(value(exit_record(), X_REAPER, 8)); }

	// A task whose real parent is `parent`.
	static kp_task *child_of(int32_t pid, int32_t parent, int32_t tgid = 0)
	{
		kp_task *t = sim::make_task(pid, tgid);
		sim::describe(t).real_parent = parent;
		return t;
	}
};

TEST_F(ProcessExitTest, ExitCodeIsSplitIntoStatusSignalAndCore)
{
	const struct {
		const char *what;
		int32_t code;
		int64_t status;
		uint64_t ret, sig, core;
	} cases[] = {
		{"exit(0)", 0, 0, 0, 0, 0},
		{"exit(3)", 3 << 8, 768, 3, 0, 0},
		{"exit(255)", 255 << 8, 65280, 255, 0, 0},
		{"killed by signal 9", 9, 9, 0, 9, 0},
		{"signal 11 with a core dump", 0x80 | 11, 139, 0, 11, 1},
		{"signal 6 with a core dump", 0x86, 134, 0, 6, 1},
		{"low bits 0x7f: a stopped task, no signal", 0x7f, 127, 0, 0, 0},
		{"real-time signal 34", 34, 34, 0, 34, 0},
		{"a negative code keeps its sign", -1, -1, 255, 0, 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		task->exit_code = c.code;
		auto r = exit_record();
		ASSERT_EQ(r.params.size(), 5u);
		EXPECT_EQ(int64_t(value(r, X_STATUS, 8)), c.status);
		EXPECT_EQ(value(r, X_RET, 8), c.ret);
		EXPECT_EQ(value(r, X_SIG, 1), c.sig);
		EXPECT_EQ(value(r, X_CORE, 1), c.core);
		EXPECT_EQ(value(r, X_REAPER, 8), 0u) << "no children";
	}
}

TEST_F(ProcessExitTest, StatusComesFromTheReportedTask)
{
	// Exit code of the task the probe names, whatever the current task has.
	kp_task *other = sim::make_task(77);
	other->exit_code = 2 << 8;
	task->exit_code = 9;
	ASSERT_EQ(exit_event(other), 1);
	auto recs = records();
	ASSERT_EQ(recs.size(), 1u);
	EXPECT_EQ(value(recs[0], X_STATUS, 8), 512u);
	EXPECT_EQ(value(recs[0], X_RET, 8), 2u);
}

TEST_F(ProcessExitTest, NoReportedTaskIsAFullBufferForProcessExits)
{
	EXPECT_EQ(exit_event(nullptr), 0);
	EXPECT_TRUE(records().empty());
	EXPECT_EQ(info()->dr_buf, 1u);
	EXPECT_EQ(info()->dr_buf_proc_exit, 1u);
}

TEST_F(ProcessExitTest, ChildlessTaskHasNoReaper)
{
	// A live sibling thread changes nothing without children.
	sim::make_task(1235, 1234);
	EXPECT_EQ(reaper(), 0);
}

TEST_F(ProcessExitTest, FirstLiveThreadOfTheGroupAdoptsTheChildren)
{
	child_of(3000, 1234);
	// The group in list order: 1234 (leader, exiting), 1235 (exiting),
	// 1236 and 1237 (live).
	sim::make_task(1235, 1234)->exiting = true;
	sim::make_task(1236, 1234);
	sim::make_task(1237, 1234);
	EXPECT_EQ(reaper(), 1236);

	// A thread other than the leader exiting: the leader is still live.
	kp_task *thread = sim::find_task(1237);
	thread->exiting = true;
	task->exiting = false;
	child_of(3001, 1237);
	sim::set_current(thread);
	EXPECT_EQ(exit_event(thread), 1);
	auto recs = records();
	ASSERT_EQ(recs.size(), 1u);
	EXPECT_EQ(value(recs[0], X_REAPER, 8), 1234u);
}

TEST_F(ProcessExitTest, LastThreadWithoutSubreaperGoesToItsNamespaceInit)
{
	child_of(3000, 1234);
	sim::describe(task).real_parent = 1000;
	child_of(1000, 1);
	sim::find_task(1000)->is_child_subreaper = true; // not looked at without the mark
	EXPECT_EQ(reaper(), 1) << "the initial namespace's init";

	sim::enter_pid_ns(task, sim::make_pid_ns(900), 7);
	sim::make_task(900);
	EXPECT_EQ(reaper(), 900) << "the init of the task's own namespace, by kernel pid";
}

TEST_F(ProcessExitTest, InitOfItsNamespaceHasNoReaper)
{
	sim::enter_pid_ns(task, sim::make_pid_ns(1234), 1);
	child_of(3000, 1234);
	EXPECT_EQ(reaper(), 0);
}

TEST_F(ProcessExitTest, NearestSubreaperAncestorWithALiveThreadAdopts)
{
	// 1234 -> 1000 -> 900 (subreaper) -> 800 (subreaper) -> 1
	child_of(3000, 1234);
	sim::describe(task).real_parent = 1000;
	task->has_child_subreaper = true;
	child_of(1000, 900);
	kp_task *sub = child_of(900, 800);
	kp_task *higher = child_of(800, 1);
	sub->is_child_subreaper = true;
	higher->is_child_subreaper = true;
	EXPECT_EQ(reaper(), 900);

	// A subreaper whose leader is exiting: its first live thread.
	sub->exiting = true;
	sim::make_task(901, 900);
	EXPECT_EQ(reaper(), 901);

	// A subreaper with no live thread is passed over.
	sim::find_task(901)->exiting = true;
	EXPECT_EQ(reaper(), 800);

	// No subreaper left on the way: the namespace's init.
	higher->is_child_subreaper = false;
	EXPECT_EQ(reaper(), 1);
}

TEST_F(ProcessExitTest, SubreaperWalkStaysInTheTasksNamespaceLevel)
{
	// The task and its parent 1000 live in a child namespace whose init is
	// 1000; the subreaper 900 above it is in the initial namespace.
	auto ns = sim::make_pid_ns(1000);
	child_of(3000, 1234);
	sim::describe(task).real_parent = 1000;
	sim::enter_pid_ns(task, ns, 5);
	task->has_child_subreaper = true;
	kp_task *ns_init = child_of(1000, 900);
	sim::enter_pid_ns(ns_init, ns, 1);
	child_of(900, 1)->is_child_subreaper = true;
	EXPECT_EQ(reaper(), 1000);
}

TEST_F(ProcessExitTest, SubreaperWalkStopsAtTheInitialTask)
{
	// 1234 -> 1000 -> 0 (the initial task, marked but never chosen).
	child_of(3000, 1234);
	sim::describe(task).real_parent = 1000;
	task->has_child_subreaper = true;
	child_of(1000, 0);
	kp_task *initial = sim::make_task(0);
	initial->is_child_subreaper = true;
	sim::describe(initial).real_parent = 0;
	EXPECT_EQ(reaper(), 1);
}

TEST_F(ProcessExitTest, SubreaperWalkEndsOnAParentLoop)
{
	// A torn view in which two ancestors name each other: the walk ends
	// instead of spinning, with the namespace's init.
	child_of(3000, 1234);
	sim::describe(task).real_parent = 1000;
	task->has_child_subreaper = true;
	child_of(1000, 1001);
	child_of(1001, 1000);
	EXPECT_EQ(reaper(), 1);
}

} // namespace
} // namespace ovrel::test
