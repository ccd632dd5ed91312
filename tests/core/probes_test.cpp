#include <gtest/gtest.h>

#include "schema/syscall_table.h"
#include "support/probe_fixture.h"

namespace ovrel::test {
namespace {

// One bit for each tracepoint id, from bit 0 to TP_ID_COUNT - 1.
constexpr uint32_t ALL_TPS = (1u << TP_ID_COUNT) - 1;

// Remembers each call's filler arguments; multi-message fillers also report
// the call's result back, as the real ones do.
std::vector<filler_args> g_calls;
// The copy is taken before mmsg_count is set, so it shows the arguments as the recording code
// passed them. It is shallow: pointers in it may be compared later, but what they point to may be
// gone.
int remember(filler_args *a)
{
	g_calls.push_back(*a);
	if (a->event_type == 51 || a->event_type == 55)
		a->mmsg_count = kp_regs_return_value(a->regs);
	return fill_indexes(a);
}

class ProbesTest : public probe_test {
protected:
	void SetUp() override
	{
		probe_test::SetUp();
		g_calls.clear();
		// Events with more than 32 parameters and placeholders keep the filler they have.
		for (uint32_t c = 0; c < EVENT_COUNT; c++)
			if (g_event_info[c].nparams <= 32 && !(g_event_info[c].flags & EVF_PLACEHOLDER))
				set_filler(c, remember);
		// The exec probe's filler is held in a global of its own, outside the table, so it needs
		// replacing separately.
		g_exec_filler = remember;
		attach(ALL_TPS);
		for (unsigned n = 0; n < SYSCALL_TABLE_SIZE; n++)
			select_syscall(consumer, n);
	}

	// Returns the types of everything recorded since the test began. Clearing g_calls does not
	// empty the ring, so later checks in a test list the earlier records again.
	std::vector<uint16_t> types()
	{
		std::vector<uint16_t> t;
		for (auto &r : records())
			t.push_back(r.hdr.type);
		return t;
	}
};

TEST_F(ProbesTest, EntryIsRecordedOnlyForTheFiveCapturedCalls)
{
	sim::syscall(257, {uint64_t(-100), 0x1000, 0, 0}, 3); // openat
	sim::syscall(0, {3, 0x1000, 10}, 10);                  // read: exit only
	sim::syscall(5, {3, 0x1000}, 0);                       // fstat (i386 open's number): exit only
	EXPECT_EQ(types(), (std::vector<uint16_t>{306, 307, 7, uint16_t(g_syscall_table[5].exit_event)}));
	EXPECT_EQ(hits(), 4u) << "one entry hit (openat) and three exit hits";
}

TEST_F(ProbesTest, ThirtyTwoBitCallsAreTranslated)
{
	task->compat = true;
	sim::syscall(5, {0x1000, 0, 0}, 3); // i386 open
	EXPECT_EQ(types(), (std::vector<uint16_t>{2, 3}));
	EXPECT_TRUE(g_calls[0].compat);
	// The filler sees the native number of open, 2, and not the i386 number 5 that the task used.
	EXPECT_EQ(g_calls[0].syscall_id, 2);
	EXPECT_EQ(g_calls[0].args[0], 0x1000u) << "i386 argument registers";
	g_calls.clear();
	sim::syscall(7, {}, 0); // i386 waitpid: no native counterpart, not recorded or counted
	EXPECT_TRUE(g_calls.empty());
}

TEST_F(ProbesTest, CallWithoutItsOwnPairIsTheGenericExitOnly)
{
	// The entry leaves no record. The generic exit event has one type for many calls, so the
	// number 13 reaches the filler through syscall_id.
	sim::syscall(13, {2, 0, 0, 8}, 0); // rt_sigaction
	auto recs = records();
	ASSERT_EQ(recs.size(), 1u);
	EXPECT_EQ(recs[0].hdr.type, 1);
	EXPECT_EQ(g_calls[0].syscall_id, 13);
}

TEST_F(ProbesTest, SuccessfulExecIsRecordedByTheExecProbeOnly)
{
	// The callback fires the exec probe while the call is still in progress, before its exit. A
	// single 293 therefore means that the exit probe stayed silent for the result 0.
	sim::syscall(59, {0x1000, 0x2000, 0x3000}, 0, [&] { sim::fire_sched_process_exec(task, task->pid, nullptr); });
	EXPECT_EQ(types(), std::vector<uint16_t>{293});
	EXPECT_EQ(g_calls[0].syscall_id, -1) << "the exec probe's record is not a system-call source";
	g_calls.clear();
	sim::syscall(59, {0x1000, 0x2000, 0x3000}, -2);
	auto t = types();
	// The first 293 is left from the successful exec above; only the second belongs to the failed
	// one.
	EXPECT_EQ(t, (std::vector<uint16_t>{293, 293}));
	EXPECT_EQ(g_calls[0].syscall_id, 59) << "a failed exec is recorded at system-call exit";
}

TEST_F(ProbesTest, ExecIntoA32BitProgramIsNotMistakenForA32BitCall)
{
	// The exec left the task 32-bit with the native execveat number: not
	// translated, and (successful) not recorded at exit, but counted.
	task->compat = true;
	kp_regs regs = {};
	regs.orig_ax = 322;
	sim::fire_sys_exit(&regs, 0);
	EXPECT_TRUE(records().empty());
	EXPECT_EQ(hits(), 1u);
	// A genuine 32-bit call 322 is timerfd_create.
	regs.ax = 4;
	// The number is still 322, but the result is now 4 instead of 0, and a successful exec returns
	// 0. So the call is translated to the native timerfd_create, 283.
	sim::fire_sys_exit(&regs, 4);
	EXPECT_EQ(types(), std::vector<uint16_t>{uint16_t(g_syscall_table[283].exit_event)});
}

TEST_F(ProbesTest, SocketcallOperationsBecomeTheirCalls)
{
	task->compat = true;
	const uint64_t block = 0x20000;
	// The argument block of a 32-bit socketcall holds 32-bit words: here descriptor 5, an address
	// and a length of 16. The call itself passes only the operation and the block's address.
	const uint32_t words[3] = {5, 0x30000, 16};
	task->mm->write(block, words, sizeof(words));

	sim::syscall(102, {3, block}, 0); // connect
	auto recs = records();
	ASSERT_EQ(recs.size(), 1u);
	EXPECT_EQ(recs[0].hdr.type, 23);
	EXPECT_EQ(g_calls[0].args[0], 5u);
	EXPECT_EQ(g_calls[0].args[1], 0x30000u);
	// Operation 3 is reported under the native number of connect, 42, with arguments taken from
	// the block and not from the registers.
	EXPECT_EQ(g_calls[0].syscall_id, 42);

	// send (operation 9) has no native call: event 29, whatever the mask.
	consumer->syscall_mask.clear_all();
	g_calls.clear();
	sim::syscall(102, {9, block}, 5);
	EXPECT_EQ(types(), (std::vector<uint16_t>{23, 29}));
	EXPECT_EQ(g_calls[0].syscall_id, 102);

	// Unknown operations record nothing.
	sim::syscall(102, {21, block}, 0);
	// 0 and 21 lie just outside the valid operations 1 to 20, so both ends of the range are tried.
	sim::syscall(102, {0, block}, 0);
	EXPECT_EQ(records().size(), 2u);
}

TEST_F(ProbesTest, MultiMessageCallsGetOneRecordPerMessage)
{
	// Five messages were offered but the result is 3, and the result decides the number of passes.
	// The filler reports it through mmsg_count.
	sim::syscall(307, {3, 0x1000, 5, 0}, 3); // sendmmsg sent 3
	std::vector<int64_t> indexes;
	for (auto &c : g_calls)
		indexes.push_back(c.mmsg_index);
	EXPECT_EQ(indexes, (std::vector<int64_t>{0, 1, 2})) << "no second record of the last message";
	EXPECT_EQ(records().size(), 3u);

	g_calls.clear();
	// A negative result is no message count, yet the failure itself still has to be recorded once,
	// at index 0.
	sim::syscall(307, {3, 0x1000, 5, 0}, -9); // failed: one pass
	ASSERT_EQ(g_calls.size(), 1u);
	EXPECT_EQ(g_calls[0].mmsg_index, 0);
}

TEST_F(ProbesTest, NonSyscallProbesRecordTheirEvents)
{
	kp_task *other = sim::make_task(555);
	kp_regs regs = {};
	sim::fire_sched_switch(task, other);
	sim::fire_page_fault_user(0xdead000, &regs, 6);
	sim::fire_page_fault_kernel(0xbeef000, &regs, 2);
	kp_siginfo si{9, 0, 42};
	sim::fire_signal_deliver(9, &si, nullptr);
	// The kernel passes small marker values in place of a siginfo pointer for some signals.
	// Following the address 1 would crash, so the sender is reported as 0.
	sim::fire_signal_deliver(9, reinterpret_cast<kp_siginfo *>(uintptr_t(1)), nullptr);
	sim::fire_sched_process_exit(task);
	// Records and g_calls follow the order of firing, which the indexes below rely on: 0 is the
	// switch, 1 and 2 the faults, 3 and 4 the signals, 5 the exit.
	EXPECT_EQ(types(), (std::vector<uint16_t>{152, 290, 290, 232, 232, 186}));
	EXPECT_EQ(g_calls[0].prev_task, task);
	EXPECT_EQ(g_calls[0].next_task, other);
	EXPECT_EQ(g_calls[1].fault_address, 0xdead000u);
	EXPECT_EQ(g_calls[1].fault_error_code, 6u);
	EXPECT_EQ(g_calls[1].fault_regs, &regs);
	EXPECT_EQ(g_calls[3].spid, 42);
	EXPECT_EQ(g_calls[4].spid, 0) << "a marker value is no record to read";
	EXPECT_EQ(g_calls[5].prev_task, task);
	EXPECT_EQ(g_calls[5].next_task, task);
	EXPECT_EQ(info()->cs, 2u) << "switch and process exit";
}

// A kernel page fault inside an NMI handler: the timestamp must not come
// from the clock accessor that waits out a timekeeping update, which the
// NMI may have interrupted on its own CPU.
TEST_F(ProbesTest, PageFaultInNmiReadsTheNmiSafeClock)
{
	kp_regs regs = {};
	sim::set_time(timestamp + 99);
	sim::set_in_nmi(true);
	sim::fire_page_fault_kernel(0xbeef000, &regs, 2);
	sim::fire_page_fault_user(0xdead000, &regs, 6);
	sim::set_in_nmi(false);
	EXPECT_EQ(sim::nmi_unsafe_clock_reads(), 0u);
	auto r = records();
	ASSERT_EQ(r.size(), 2u);
	EXPECT_EQ(r[0].hdr.timestamp, timestamp + 99);
	EXPECT_EQ(r[1].hdr.timestamp, timestamp + 99);
}

TEST_F(ProbesTest, KernelThreadsAreSkippedByExitAndExecButCounted)
{
	task->kthread = true;
	sim::fire_sched_process_exit(task);
	sim::fire_sched_process_exec(task, task->pid, nullptr);
	// A switch is recorded even when both tasks are the kernel thread, so the single 152 comes
	// from here, while all three events are counted as hits.
	sim::fire_sched_switch(task, task);
	EXPECT_EQ(types(), std::vector<uint16_t>{152});
	EXPECT_EQ(hits(), 3u);
}

TEST_F(ProbesTest, AConsumerLeavingItsOwnThreadsOutRecordsOnlyTheOthersWork)
{
	// The fixture's consumer is owned by `task`; a second thread of its
	// process, another process, and a second consumer that asks nothing.
	kp_task *thread = sim::make_task(1240, kp_task_tgid(task));
	kp_task *other = sim::make_task(555);
	capture_consumer *second = add_consumer(88, 1);
	set_consumer_tracepoints(second, ALL_TPS);
	for (unsigned n = 0; n < SYSCALL_TABLE_SIZE; n++)
		select_syscall(second, n);
	consumer->left_out_tgid = kp_task_tgid(task);
	kp_regs regs = {};
	kp_siginfo si{9, 0, 42};
	auto work = [&](kp_task *t) {
		sim::set_current(t);
		sim::syscall(257, {uint64_t(-100), 0x1000, 0, 0}, 3); // openat: enter and exit
		sim::syscall(13, {2, 0, 0, 8}, 0);                     // rt_sigaction: generic exit
		sim::fire_page_fault_user(0xdead000, &regs, 6);
		sim::fire_signal_deliver(9, &si, nullptr);
		sim::fire_sched_switch(t, other);
	};
	for (kp_task *t : {task, thread, other})
		work(t);
	sim::set_current(task);
	sim::fire_sched_process_exit(task);
	// The own threads' switches and the process exit stay; everything the
	// other process did is there.
	EXPECT_EQ(types(), (std::vector<uint16_t>{152, 152, 306, 307, 1, 290, 232, 152, 186}));
	capture_consumer *saved = consumer;
	consumer = second;
	EXPECT_EQ(types().size(), 3 * 6 + 1u) << "a consumer that did not ask records every thread";
	consumer = saved;
}

TEST_F(ProbesTest, OnePassSharesItsTimestampWithEveryConsumer)
{
	// SetUp prepared only the fixture's own consumer, so the second one needs its tracepoints and
	// system calls selected here.
	capture_consumer *second = add_consumer(88, 1);
	set_consumer_tracepoints(second, ALL_TPS);
	for (unsigned n = 0; n < SYSCALL_TABLE_SIZE; n++)
		select_syscall(second, n);
	// The offset moves the clock away from the fixture's starting time, so a match shows that the
	// time was read during this call.
	sim::set_time(timestamp + 777);
	sim::syscall(0, {3, 0x1000, 10}, 10);
	auto a = records();
	std::vector<record_view> b;
	{
		// records() reads the ring of the fixture's current consumer, so the second one is swapped
		// in for the call and the first put back afterwards.
		capture_consumer *saved = consumer;
		consumer = second;
		b = records();
		consumer = saved;
	}
	ASSERT_EQ(a.size(), 1u);
	ASSERT_EQ(b.size(), 1u);
	EXPECT_EQ(a[0].hdr.timestamp, timestamp + 777);
	EXPECT_EQ(b[0].hdr.timestamp, timestamp + 777);
}

} // namespace
} // namespace ovrel::test
