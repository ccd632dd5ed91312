#include <gtest/gtest.h>

#include <functional>

#include "core/recording.h"
#include "schema/filler_table.h"
#include "support/spine_fixture.h"

namespace ovrel::test {
namespace {

// Event codes used here, with their parameter counts from the catalogue.
constexpr uint32_t EV_SYSCALL_X = 1;     // 2 params
constexpr uint32_t EV_CLOSE_X = 5;       // 2 params
constexpr uint32_t EV_BIND_X = 21;
constexpr uint32_t EV_GETSOCKNAME_X = 39; // 0 params
constexpr uint32_t EV_FCNTL_X = 151;
constexpr uint32_t EV_SWITCH = 152;      // 6 params
constexpr uint32_t EV_PAGE_FAULT = 290;  // 3 params
constexpr uint32_t EV_OPENAT_E = 306;

// Writes every parameter as a u32 holding its index.
int fill_all(filler_args *a)
{
	// put_value advances curarg, which is what ends the loop; an event without parameters returns
	// at once with nothing written.
	while (a->curarg < a->nargs)
		if (int r = put_value<uint32_t>(a, a->curarg))
			return r;
	return FILLER_OK;
}

// Stops at nargs - 1 yet reports success, so a six-parameter event ends with five parameters
// written. The recording path has to notice this from the count, since the result does not tell
// it.
int fill_one_short(filler_args *a)
{
	while (a->curarg + 1 < a->nargs)
		if (int r = put_value<uint32_t>(a, 0))
			return r;
	return FILLER_OK;
}

// Drop markers and the hot-plug notice carry the values the recording
// path handed over, so tests can see them.
int fill_marker(filler_args *a) { return put_value<uint32_t>(a, a->consumer->sampling_ratio); }
// For this event the two task pointers carry plain integers, the first being the CPU number. They
// are cast back here and must not be dereferenced.
int fill_hotplug(filler_args *a)
{
	if (int r = put_value<uint32_t>(a, uint32_t(uintptr_t(a->prev_task))))
		return r;
	return put_value<uint32_t>(a, uint32_t(uintptr_t(a->next_task)));
}

// Writes the six arguments and the number it was called for.
filler_args g_seen;
// Copies the whole filler_args before fill_all moves curarg. The copy outlives the recording, so
// tests assert that the record succeeded before reading it; otherwise g_seen could still hold
// values from an earlier call.
int capture_args(filler_args *a)
{
	g_seen = *a;
	return fill_all(a);
}

class RecordingTest : public spine_test {
protected:
	void SetUp() override
	{
		// The base set-up runs first because select_syscall below needs the consumer. Every event
		// code used here gets a working filler, and a test that wants other behaviour replaces it
		// afterwards.
		spine_test::SetUp();
		set_filler(PPME_DROP_E, fill_marker);
		set_filler(PPME_DROP_X, fill_marker);
		set_filler(PPME_CPU_HOTPLUG_E, fill_hotplug);
		for (uint32_t c : {EV_SYSCALL_X, EV_CLOSE_X, EV_BIND_X, EV_GETSOCKNAME_X, EV_FCNTL_X, EV_SWITCH,
				   EV_PAGE_FAULT, EV_OPENAT_E})
			set_filler(c, fill_all);
		// Puts call 3 in the consumer's syscall mask, which is why the record_syscall tests below
		// pass 3 when the mask is not what they are testing.
		select_syscall(consumer, 3);
	}

	std::vector<uint16_t> types()
	{
		std::vector<uint16_t> t;
		for (auto &r : records())
			t.push_back(r.hdr.type);
		return t;
	}
};

TEST_F(RecordingTest, RecordIsFramedWithHeaderSlotsAndParameters)
{
	event_source_data src = {};
	// The source kind is independent of the event code. A page-fault source is enough to test
	// framing, and unlike a context-switch source it leaves the cs counter alone.
	src.kind = SRC_PAGE_FAULT;
	ASSERT_EQ(record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH), 1);
	auto recs = records();
	ASSERT_EQ(recs.size(), 1u);
	const auto &r = recs[0];
	EXPECT_EQ(r.hdr.timestamp, timestamp);
	EXPECT_EQ(r.hdr.tid, 1234u);
	EXPECT_EQ(r.hdr.type, EV_SWITCH);
	EXPECT_EQ(r.hdr.nparams, 6u);
	// 26 header bytes, six 2-byte length slots and six 4-byte values make 62 bytes.
	EXPECT_EQ(r.hdr.length, 26u + 2 * 6 + 6 * 4);
	for (uint32_t i = 0; i < 6; i++)
		EXPECT_EQ(r.u32(i), i);
	EXPECT_EQ(info()->ev, 1u);
	EXPECT_EQ(ring()->record_count, 1u);
	EXPECT_EQ(info()->head, r.hdr.length);
}

TEST_F(RecordingTest, EventWithoutParametersIs26Bytes)
{
	kp_regs regs = {};
	ASSERT_EQ(record_syscall(EV_GETSOCKNAME_X, 3, TP_ID_SYS_EXIT, &regs), 1);
	auto recs = records();
	ASSERT_EQ(recs.size(), 1u);
	EXPECT_EQ(recs[0].hdr.length, 26u);
}

TEST_F(RecordingTest, ThreadIdIsSignExtended)
{
	// The 32-bit id -2 must widen to 0xfffffffffffffffe in the 64-bit header field. Zero extension
	// would give 0x00000000fffffffe, which the comparison below rejects.
	kp_task *odd = sim::make_task(-2);
	sim::set_current(odd);
	event_source_data src = {};
	src.kind = SRC_PAGE_FAULT;
	ASSERT_EQ(record(EV_PAGE_FAULT, &src, TP_ID_PAGE_FAULT_USER), 1);
	EXPECT_EQ(records()[0].hdr.tid, uint64_t(-2));
}

TEST_F(RecordingTest, TracepointSetAndSyscallMaskFilter)
{
	kp_regs regs = {};
	// tp_set holds one bit per tracepoint id, so with just the sys_enter bit set an exit event is
	// turned away before the syscall mask matters.
	consumer->tp_set = 1u << TP_ID_SYS_ENTER;
	EXPECT_EQ(record_syscall(EV_SYSCALL_X, 3, TP_ID_SYS_EXIT, &regs), 0) << "exit tracepoint not selected";
	consumer->tp_set = ~0u;
	EXPECT_EQ(record_syscall(EV_SYSCALL_X, 4, TP_ID_SYS_EXIT, &regs), 0) << "call 4 not in the mask";
	EXPECT_EQ(record_syscall(EV_SYSCALL_X, 3, TP_ID_SYS_EXIT, &regs), 1);
	// skip_syscall_mask bypasses the mask (socketcall operations without a native call).
	event_source_data src = {};
	src.kind = SRC_SYSCALL;
	src.regs = &regs;
	src.id = 102;
	src.skip_syscall_mask = true;
	EXPECT_EQ(record(EV_SYSCALL_X, &src, TP_ID_SYS_EXIT), 1);
	// Four calls were made, but the two that were filtered left ev untouched; it counts events
	// that got past the filters.
	EXPECT_EQ(info()->ev, 2u) << "filtered events are not attempts";
}

TEST_F(RecordingTest, MarkersBypassTheTracepointSet)
{
	// With no bit set an ordinary tracepoint event would be filtered, so the marker can get
	// through only because TP_ID_INTERNAL is exempt from the set.
	consumer->tp_set = 0;
	event_source_data src = {};
	EXPECT_EQ(record(PPME_DROP_E, &src, TP_ID_INTERNAL, UF_KEEP_IN_DROPPING_MODE), 1);
	EXPECT_EQ(types(), std::vector<uint16_t>{PPME_DROP_E});
}

TEST_F(RecordingTest, SkipFailedCallsDropsNegativeExitsOnly)
{
	consumer->skip_failed_calls = true;
	kp_regs regs = {};
	// ax holds the return value at exit, and -2 there means failure. At entry the call has no
	// result yet, so the same register content must not cause a skip.
	regs.ax = uint64_t(-2);
	EXPECT_EQ(record_syscall(EV_OPENAT_E, 3, TP_ID_SYS_ENTER, &regs), 1) << "the entry is kept";
	EXPECT_EQ(record_syscall(EV_SYSCALL_X, 3, TP_ID_SYS_EXIT, &regs), 0);
	regs.ax = 0;
	EXPECT_EQ(record_syscall(EV_SYSCALL_X, 3, TP_ID_SYS_EXIT, &regs), 1);
}

TEST_F(RecordingTest, ArgumentsComeFromTheRegistersOfTheTasksMode)
{
	set_filler(EV_SYSCALL_X, capture_args);
	kp_regs regs = {};
	// Each register gets a distinct value so that a swapped pair shows up. A 64-bit task passes
	// arguments in di, si, dx, r10, r8, r9, and a 32-bit task in bx, cx, dx, si, di, bp. The
	// second expectation is therefore 11, 12, 3, 2, 1, 16 from the same register set.
	regs.di = 1, regs.si = 2, regs.dx = 3, regs.r10 = 4, regs.r8 = 5, regs.r9 = 6;
	regs.bx = 11, regs.cx = 12, regs.bp = 16;
	ASSERT_EQ(record_syscall(EV_SYSCALL_X, 3, TP_ID_SYS_EXIT, &regs), 1);
	EXPECT_EQ(std::vector<uint64_t>(g_seen.args, g_seen.args + 6), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
	EXPECT_EQ(g_seen.syscall_id, 3);
	EXPECT_EQ(g_seen.regs, &regs);

	task->compat = true;
	ASSERT_EQ(record_syscall(EV_SYSCALL_X, 3, TP_ID_SYS_EXIT, &regs), 1);
	EXPECT_EQ(std::vector<uint64_t>(g_seen.args, g_seen.args + 6), (std::vector<uint64_t>{11, 12, 3, 2, 1, 16}));
}

TEST_F(RecordingTest, SocketcallArgumentsAreReadFromTheUserBlock)
{
	set_filler(EV_SYSCALL_X, capture_args);
	select_syscall(consumer, 42);
	const uint64_t block = 0x10000;
	kp_regs regs = {};

	// 32-bit caller, operation 3 (connect): three 32-bit words, widened
	// without sign.
	task->compat = true;
	// 0xfffffff0 has its top bit set, so sign extension would turn it into 0xfffffffffffffff0. The
	// expected 64-bit argument keeps the upper half zero, and the three arguments that the
	// operation does not take read as zero.
	const uint32_t words[3] = {7, 0xfffffff0u, 16};
	task->mm->write(block, words, sizeof(words));
	regs.bx = 3;
	regs.cx = block;
	event_source_data src = {};
	src.kind = SRC_SYSCALL;
	src.regs = &regs;
	src.id = 42;
	src.compat = true;
	src.socketcall = true;
	ASSERT_EQ(record(EV_SYSCALL_X, &src, TP_ID_SYS_EXIT), 1);
	EXPECT_EQ(std::vector<uint64_t>(g_seen.args, g_seen.args + 6),
		  (std::vector<uint64_t>{7, 0xfffffff0u, 16, 0, 0, 0}));

	// Native layout: the block is copied as 8-byte words.
	task->compat = false;
	const uint64_t qwords[3] = {9, 0x123456789ull, 28};
	task->mm->write(block, qwords, sizeof(qwords));
	// The operation number and block address move to di and si, the first two native argument
	// registers. The old bx and cx values stay in place, so reading the wrong pair would not go
	// unnoticed by accident of empty registers.
	regs.di = 3;
	regs.si = block;
	src.compat = false;
	ASSERT_EQ(record(EV_SYSCALL_X, &src, TP_ID_SYS_EXIT), 1);
	EXPECT_EQ(std::vector<uint64_t>(g_seen.args, g_seen.args + 6),
		  (std::vector<uint64_t>{9, 0x123456789ull, 28, 0, 0, 0}));

	// An unreadable block drops the event without counting anything.
	task->mm->unmap(block, 4096);
	// ev already counts the two successful records above, so it is saved and compared rather than
	// expected to be zero.
	uint64_t ev = info()->ev;
	EXPECT_EQ(record(EV_SYSCALL_X, &src, TP_ID_SYS_EXIT), 0);
	EXPECT_EQ(info()->ev, ev);
	EXPECT_EQ(info()->dr_pf + info()->dr_buf, 0u);
}

TEST_F(RecordingTest, DroppingModeSamplesEachSecondWithMarkers)
{
	consumer->dropping_mode = 1;
	consumer->sampling_ratio = 2;
	consumer->keep_window_ns = 500000000;
	// A whole multiple of 1,000,000,000 ns, so the amounts added below are the offsets into the
	// second. With a 500 ms keep window, 100 ms is kept and 700 ms is dropped. 1,200 ms is offset
	// 200 ms of the next second and is kept again.
	const uint64_t second = 1'700'000'000'000'000'000ull;

	EXPECT_EQ(record_at(second + 100'000'000, EV_PAGE_FAULT), 1) << "keep window";
	EXPECT_EQ(record_at(second + 700'000'000, EV_PAGE_FAULT), 0) << "drop window";
	EXPECT_EQ(record_at(second + 800'000'000, EV_PAGE_FAULT), 0);
	EXPECT_EQ(record_at(second + 900'000'000, EV_PAGE_FAULT), 0);
	EXPECT_EQ(record_at(second + 1'200'000'000, EV_PAGE_FAULT), 1);

	auto recs = records();
	std::vector<uint16_t> t;
	for (auto &r : recs)
		t.push_back(r.hdr.type);
	// Three events were dropped but there is one enter marker: it is written on the change into
	// dropping, not per event. The exit marker precedes the first event that is kept again.
	EXPECT_EQ(t, (std::vector<uint16_t>{EV_PAGE_FAULT, PPME_DROP_E, PPME_DROP_X, EV_PAGE_FAULT}));
	EXPECT_EQ(recs[1].hdr.timestamp, second + 700'000'000) << "marker carries the causing event's time";
	EXPECT_EQ(recs[1].u32(0), 2u) << "marker carries the sampling ratio";
	EXPECT_EQ(recs[2].hdr.timestamp, second + 1'200'000'000);
}

TEST_F(RecordingTest, DroppingModeFlagsAndPerEventFilters)
{
	consumer->dropping_mode = 1;
	// An offset into the second is at most 999,999,999, so a window of 1,000,000,000 covers all of
	// it and the results below come from flags and per-event filters alone.
	consumer->keep_window_ns = 1000000000; // never in the drop window
	event_source_data src = {};
	src.kind = SRC_PAGE_FAULT;
	EXPECT_EQ(record(EV_PAGE_FAULT, &src, TP_ID_PAGE_FAULT_USER, UF_DROP_IN_DROPPING_MODE), 0);
	// With both flags set, keeping wins over dropping.
	EXPECT_EQ(record(EV_PAGE_FAULT, &src, TP_ID_PAGE_FAULT_USER, UF_DROP_IN_DROPPING_MODE | UF_KEEP_IN_DROPPING_MODE), 1);

	kp_regs regs = {};
	// skip_failed_calls is not set here; dropping mode filters failed close and bind exits by
	// itself.
	regs.ax = uint64_t(-9);
	EXPECT_EQ(record_syscall(EV_CLOSE_X, 3, TP_ID_SYS_EXIT, &regs), 0) << "failed close";
	EXPECT_EQ(record_syscall(EV_BIND_X, 3, TP_ID_SYS_EXIT, &regs), 0) << "failed bind";
	regs.ax = 0;
	EXPECT_EQ(record_syscall(EV_CLOSE_X, 3, TP_ID_SYS_EXIT, &regs), 1);

	// The command is the second argument, taken from si for a 64-bit task. Of the values tried, 0,
	// 2 and 1030 are kept and the rest are dropped, although the call itself succeeded with ax at
	// 0.
	struct {
		uint64_t cmd;
		int kept;
	} fcntl_cases[] = {{0, 1}, {2, 1}, {1030, 1}, {1, 0}, {3, 0}, {4, 0}};
	for (auto c : fcntl_cases) {
		regs.si = c.cmd;
		EXPECT_EQ(record_syscall(EV_FCNTL_X, 3, TP_ID_SYS_EXIT, &regs), c.kept) << "fcntl cmd " << c.cmd;
	}
	task->compat = true; // a 32-bit task's command is in cx
	// si holds a command that would be kept and cx one that is dropped, so a result of 0 proves
	// that cx was consulted.
	regs.si = 0;
	regs.cx = 4;
	EXPECT_EQ(record_syscall(EV_FCNTL_X, 3, TP_ID_SYS_EXIT, &regs), 0);
}

TEST_F(RecordingTest, DroppingModeWithEmptyKeepWindowDiscardsAllButKept)
{
	// No offset is below a window of 0, so every moment counts as drop time. The event with the
	// keep flag is recorded without an exit marker before it, because the consumer has not left
	// dropping.
	consumer->dropping_mode = 1; // keep_window_ns still 0, as after an open
	EXPECT_EQ(record_at(timestamp, EV_PAGE_FAULT), 0);
	EXPECT_EQ(record_at(timestamp + 1, EV_PAGE_FAULT), 0);
	EXPECT_EQ(record_at(timestamp + 2, EV_PAGE_FAULT, UF_KEEP_IN_DROPPING_MODE), 1);
	EXPECT_EQ(types(), (std::vector<uint16_t>{PPME_DROP_E, EV_PAGE_FAULT}));
}

TEST_F(RecordingTest, MarkerThatFindsTheRingFullStaysPendingUntilThereIsRoom)
{
	verbose = true;
	consumer->dropping_mode = 1;
	consumer->keep_window_ns = 500000000;
	const uint64_t second = timestamp;
	// Fill the ring: tail just past head.
	set_positions(100, 101);
	// The positions leave ring_free_space at 0. The event is dropped by sampling, so the single
	// dr_buf count belongs to the enter marker that could not be written, and pending_drop_enter
	// remembers it.
	EXPECT_EQ(record_at(second + 700'000'000, EV_PAGE_FAULT), 0);
	EXPECT_EQ(consumer->pending_drop_enter, 1u);
	EXPECT_EQ(info()->dr_buf, 1u);
	// Room again: the next recording writes the pending marker and says so.
	info()->tail = 100;
	// Still in the drop window, so the event itself returns 0 although the call does write a
	// record: the marker left over from before.
	EXPECT_EQ(record_at(second + 800'000'000, EV_PAGE_FAULT), 0);
	EXPECT_EQ(consumer->pending_drop_enter, 0u);
	EXPECT_EQ(types(), std::vector<uint16_t>{PPME_DROP_E});
	EXPECT_EQ(sim::log_count(sim::format("ovrel: consumer:%p drop enter event delayed insert\n", (void *)task)), 1u);
}

TEST_F(RecordingTest, NestedRecordingOnTheSameCpuIsRefused)
{
	// Static because the lambda captures nothing and has no other way to hand the inner result to
	// the test.
	static int inner_result;
	set_filler(EV_SWITCH, [](filler_args *a) -> int {
		event_source_data inner = {};
		inner.kind = SRC_PAGE_FAULT;
		// Runs while the outer recording still holds the ring's busy count. The inner call must
		// back out with 0, raise pr rather than ev, and leave busy balanced so that it returns to
		// 0 once the outer call ends.
		inner_result = record_event_consumer(a->consumer, EV_PAGE_FAULT, 0, 1, &inner, TP_ID_PAGE_FAULT_USER);
		return fill_all(a);
	});
	event_source_data src = {};
	src.kind = SRC_PAGE_FAULT;
	EXPECT_EQ(record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH), 1);
	EXPECT_EQ(inner_result, 0);
	EXPECT_EQ(info()->pr, 1u);
	EXPECT_EQ(info()->ev, 1u);
	EXPECT_EQ(ring()->busy, 0);
	EXPECT_EQ(types(), std::vector<uint16_t>{EV_SWITCH});
}

// Names the expected counters by pointer to member, so one loop can check cases that raise
// different fields.
struct result_case {
	uint32_t event;
	int filler_result;
	uint64_t ring_info::*counter; // raised besides ev; nullptr: none
	uint64_t ring_info::*kind;    // per-kind counter, or nullptr
};

TEST_F(RecordingTest, FillerResultsAreCountedByKind)
{
	static int next_result;
	const result_case cases[] = {
		{EV_OPENAT_E, FILLER_BUFFER_FULL, &ring_info::dr_buf, &ring_info::dr_buf_open_e},
		{EV_CLOSE_X, FILLER_BUFFER_FULL, &ring_info::dr_buf, &ring_info::dr_buf_close_exit},
		{EV_SWITCH, FILLER_BUFFER_FULL, &ring_info::dr_buf, nullptr},
		{EV_OPENAT_E, FILLER_BAD_USER_MEMORY, &ring_info::dr_pf, nullptr},
		{EV_OPENAT_E, FILLER_INTERNAL_ERROR, &ring_info::dr_buf, nullptr},
		{EV_OPENAT_E, 17, &ring_info::dr_buf, nullptr},
		{EV_OPENAT_E, FILLER_SKIP, nullptr, nullptr},
	};
	for (const auto &c : cases) {
		// Zeroes the counters and positions left by the previous case; the exact values and the
		// head of 0 expected below depend on it.
		reset_ring_buffer(ring());
		next_result = c.filler_result;
		// Writes one parameter before giving its result, so each failing record is abandoned
		// half-written and the check on head means something.
		set_filler(c.event, [](filler_args *a) -> int {
			put_value<uint32_t>(a, 1);
			return next_result;
		});
		event_source_data src = {};
		src.kind = SRC_PAGE_FAULT;
		EXPECT_EQ(record(c.event, &src, TP_ID_PAGE_FAULT_USER), 0);
		const ring_info &i = *info();
		// Summing the listed counters catches a wrong one being raised as well. A full buffer on
		// EV_OPENAT_E must total 2, dr_buf plus its per-kind counter; bad user memory must total
		// 1, and a skip 0. An unknown result such as 17 is counted in dr_buf.
		uint64_t total = 0;
		for (uint64_t ring_info::*f : {&ring_info::dr_buf, &ring_info::dr_buf_open_e, &ring_info::dr_buf_close_exit,
					       &ring_info::dr_pf, &ring_info::pr, &ring_info::cs})
			total += i.*f;
		uint64_t expected = (c.counter ? 1 : 0) + (c.kind ? 1 : 0);
		EXPECT_EQ(total, expected) << "event " << c.event << " result " << c.filler_result;
		if (c.counter) {
			EXPECT_EQ(i.*c.counter, 1u);
		}
		if (c.kind) {
			EXPECT_EQ(i.*c.kind, 1u);
		}
		EXPECT_EQ(i.ev, 1u);
		EXPECT_EQ(i.head, 0u) << "a failed record is never published";
	}
}

TEST_F(RecordingTest, FillerWritingTooFewParametersIsReported)
{
	set_filler(EV_SWITCH, fill_one_short);
	event_source_data src = {};
	src.kind = SRC_PAGE_FAULT;
	// The filler returned FILLER_OK, but five parameters instead of six still make the record
	// unpublishable, and it is counted as a buffer drop.
	EXPECT_EQ(record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH), 0);
	EXPECT_EQ(info()->dr_buf, 1u);
	EXPECT_EQ(info()->head, 0u);
	EXPECT_EQ(sim::log_count("ovrel: corrupted filler for event type 152 (added 5 args, should have added 6)\n"), 1u);
}

TEST_F(RecordingTest, MissingFillerIsReported)
{
	set_filler(EV_SWITCH, nullptr);
	event_source_data src = {};
	src.kind = SRC_PAGE_FAULT;
	EXPECT_EQ(record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH), 0);
	// The missing callback produces its own line and then the general count mismatch, since no
	// parameter was added. The second check matches part of a line.
	EXPECT_EQ(sim::log_count("ovrel: corrupted filler for event type 152: NULL callback\n"), 1u);
	EXPECT_EQ(sim::log_count("(added 0 args, should have added 6)"), 1u);
	EXPECT_EQ(info()->dr_buf, 1u);
}

// A filler broken on every call must not flood the kernel log: ten lines
// per ring every five seconds, then the number held back.
TEST_F(RecordingTest, CorruptedFillerLinesAreRateLimitedPerRing)
{
	set_filler(EV_SWITCH, fill_one_short);
	event_source_data src = {};
	src.kind = SRC_PAGE_FAULT;
	const std::string line = "ovrel: corrupted filler for event type 152 (added 5 args, should have added 6)\n";
	for (int i = 0; i < 15; i++)
		record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH);
	EXPECT_EQ(sim::log_count(line), 10u);
	EXPECT_EQ(info()->dr_buf, 15u) << "every failed record is still counted";
	sim::set_cpu(1);
	record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH);
	EXPECT_EQ(sim::log_count(line), 11u) << "each ring has its own allowance";
	sim::set_cpu(0);
	timestamp += 5'000'000'000ull;
	record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH);
	EXPECT_EQ(sim::log_count(line), 12u);
	EXPECT_EQ(sim::log_count("ovrel: 5 error lines of a ring suppressed\n"), 1u);
}

TEST_F(RecordingTest, FullRingDropsAndCounts)
{
	// Tail one past head means no free byte, so the record is refused before its filler can run,
	// yet it still counts as an attempt in ev.
	set_positions(500, 501);
	event_source_data src = {};
	src.kind = SRC_PAGE_FAULT;
	EXPECT_EQ(record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH), 0);
	EXPECT_EQ(info()->dr_buf, 1u);
	EXPECT_EQ(info()->ev, 1u);
	// Exactly 26 + 2 * nparams free is enough to start a record.
	info()->tail = (500 + 26 + 2 * 6 + 1) % dim;
	// Free space is now 38 bytes, which the header and six length slots use up: 38 - 26 - 12 = 0
	// bytes of data room. Empty parameters need nothing beyond their slots, so the record still
	// fits and head moves from 500 to 538.
	static uint32_t room_seen;
	set_filler(EV_SWITCH, [](filler_args *a) -> int {
		room_seen = a->data_room;
		while (a->curarg < a->nargs)
			put_param(a, nullptr, 0);
		return FILLER_OK;
	});
	EXPECT_EQ(record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH), 1);
	EXPECT_EQ(room_seen, 0u);
	EXPECT_EQ(info()->head, 500u + 26 + 2 * 6);
}

TEST_F(RecordingTest, RecordsWrapAroundTheEndIntact)
{
	event_source_data src = {};
	src.kind = SRC_PAGE_FAULT;
	// The first 62-byte record starts 30 bytes before the end and spills 32, leaving head at 32.
	// The second follows without wrapping and ends at 94, which is 2 * 62 - 30.
	set_positions(dim - 30, dim - 30);
	ASSERT_EQ(record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH), 1);
	ASSERT_EQ(record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH), 1);
	auto recs = records();
	ASSERT_EQ(recs.size(), 2u);
	for (auto &r : recs)
		for (uint32_t i = 0; i < 6; i++)
			EXPECT_EQ(r.u32(i), i);
	EXPECT_EQ(info()->head, 2 * 62u - 30);
}

TEST_F(RecordingTest, HeadWrittenByTheReaderIsNeverAWritePosition)
{
	event_source_data src = {};
	src.kind = SRC_PAGE_FAULT;
	ASSERT_EQ(record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH), 1);
	// A reader scribbles over the header page's head.
	info()->head = 0xfffffff0u;
	info()->tail = 62;
	ASSERT_EQ(record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH), 1);
	// The write position comes from ring()->head, which the reader's scribble did not touch: 62 +
	// 62 = 124. Using info()->head as an offset would have written far outside the data area.
	// Moving tail to 62 releases the first record, so one remains to be read.
	EXPECT_EQ(ring()->head, 124u);
	EXPECT_EQ(info()->head, 124u) << "the true position is published again";
	auto recs = records();
	ASSERT_EQ(recs.size(), 1u);
	EXPECT_EQ(recs[0].hdr.length, 62u);
}

// An open on another CPU resets the ring while a recording is writing
// into it (the filler plays that open here). The record was written where
// the recording started, so the published head must lie past it, with its
// spilled bytes copied to the start, not at the reset head plus its length.
TEST_F(RecordingTest, ResetDuringARecordPublishesTheHeadPastWhereTheRecordWasWritten)
{
	static ring_buffer *racing;
	// Set before the filler is installed, because the lambda has no captures and reaches the ring
	// through this static.
	racing = ring();
	set_filler(EV_SWITCH, [](filler_args *a) -> int {
		reset_ring_buffer(racing);
		return fill_all(a);
	});
	event_source_data src = {};
	src.kind = SRC_PAGE_FAULT;
	set_positions(dim - 30, dim - 30);
	ASSERT_EQ(record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH), 1);
	const uint32_t length = 26 + 2 * 6 + 6 * 4;
	// The write began at dim - 30, so 62 bytes end at 32 after wrapping. Adding the length to the
	// reset head of 0 would give 62 and leave the reader with the wrong bytes.
	EXPECT_EQ(info()->head, length - 30);
	EXPECT_EQ(ring()->head, length - 30);
	EXPECT_EQ(std::memcmp(ring()->data, ring()->data + dim, length - 30), 0) << "spilled bytes copied to the start";
}

TEST_F(RecordingTest, ContextSwitchSourcesAreCounted)
{
	event_source_data src = {};
	src.kind = SRC_CONTEXT_SWITCH;
	src.prev = task;
	src.next = task;
	record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH);
	// The same source without a previous task is not counted, so two calls leave cs at 1.
	src.prev = nullptr;
	record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH);
	EXPECT_EQ(info()->cs, 1u);
}

// A CPU without a ring is announced once, by a notice in CPU 0's stream
// ahead of the recording that finds it pending; CPU 0's records go on.
TEST_F(RecordingTest, EventOnACpuWithoutRingIsAnnouncedOnceInCpu0sStream)
{
	sim::set_cpu_online(3, true); // was online at creation in this fixture; take CPU 3 as the late one
	free_ring_buffer(ring(3));   // a CPU that had no ring when the consumer was made
	sim::set_cpu(3);
	event_source_data src = {};
	src.kind = SRC_PAGE_FAULT;
	src.address = 0x1234;
	EXPECT_EQ(record(EV_PAGE_FAULT, &src, TP_ID_PAGE_FAULT_USER), 0);
	EXPECT_EQ(consumer->pending_hotplug_cpu, 3);

	sim::set_cpu(0);
	for (int i = 0; i < 2; i++) {
		EXPECT_EQ(record(EV_PAGE_FAULT, &src, TP_ID_PAGE_FAULT_USER), 1);
		// More events on the ringless CPU do not announce it again.
		sim::set_cpu(3);
		EXPECT_EQ(record(EV_PAGE_FAULT, &src, TP_ID_PAGE_FAULT_USER), 0);
		sim::set_cpu(0);
	}
	EXPECT_EQ(consumer->pending_hotplug_cpu, -1);
	EXPECT_EQ(src.kind, uint32_t(SRC_PAGE_FAULT)) << "the caller's source is left as it was";
	EXPECT_EQ(src.address, 0x1234u);
	auto recs = records(0);
	ASSERT_EQ(recs.size(), 3u);
	EXPECT_EQ(recs[0].hdr.type, PPME_CPU_HOTPLUG_E);
	EXPECT_EQ(recs[0].u32(0), 3u);
	EXPECT_EQ(recs[0].u32(1), 0u);
	for (size_t i = 1; i < recs.size(); i++)
		EXPECT_EQ(recs[i].hdr.type, EV_PAGE_FAULT) << "CPU 0's own events are kept";
	EXPECT_EQ(info(0)->cs, 0u) << "the notice is not a context switch";

	// On other CPUs events go on as usual.
	sim::set_cpu(1);
	EXPECT_EQ(record(EV_PAGE_FAULT, &src, TP_ID_PAGE_FAULT_USER), 1);
	EXPECT_EQ(records(1)[0].hdr.type, EV_PAGE_FAULT);
}

struct spid_case {
	int32_t sig, code;
	bool has_info;
	int32_t expected;
};

TEST_F(RecordingTest, SignalSenderPidRule)
{
	set_filler(EV_PAGE_FAULT, capture_args);
	// Signals 9 and 17 report the sender even with a positive code, while 15 does so for 0 and -6
	// but not for 1. 32 and 64 report it with code 1, but 65 does not. 20, 11 and 31 give 0, and
	// so does a missing info.
	const spid_case cases[] = {
		{9, 5, true, 77}, {9, 0, false, 0}, {17, 3, true, 77}, {15, 0, true, 77}, {15, -6, true, 77},
		{15, 1, true, 0}, {2, 0, true, 77}, {20, 2, true, 0}, {11, 0, true, 0}, {31, 0, true, 0},
		{32, 1, true, 77}, {64, 1, true, 77}, {65, 0, true, 0},
	};
	for (const auto &c : cases) {
		kp_siginfo si{c.sig, c.code, 77};
		event_source_data src = {};
		src.kind = SRC_SIGNAL;
		src.sig = c.sig;
		src.info = c.has_info ? &si : nullptr;
		ASSERT_EQ(record(EV_PAGE_FAULT, &src, TP_ID_SIGNAL_DELIVER), 1);
		EXPECT_EQ(g_seen.spid, c.expected) << "sig " << c.sig << " code " << c.code;
		EXPECT_EQ(g_seen.sig_nr, c.sig);
		// A signal source has no system call behind it, hence -1; dpid is the id of the current
		// task that receives the signal.
		EXPECT_EQ(g_seen.syscall_id, -1);
		EXPECT_EQ(g_seen.dpid, 1234);
	}
}

TEST_F(RecordingTest, StatisticsLineAtMostOncePerSecondWhenVerbose)
{
	verbose = true;
	// Fixes the start of the one-second interval, so the first event at +500 ms is too early for a
	// line.
	ring()->last_stats_time = timestamp;
	record_at(timestamp + 500'000'000, EV_PAGE_FAULT);
	EXPECT_EQ(sim::log_count("ovrel: consumer:"), 0u);
	record_at(timestamp + 1'000'000'002, EV_PAGE_FAULT, UF_NO_LOG);
	EXPECT_EQ(sim::log_count("ovrel: consumer:"), 0u) << "UF_NO_LOG suppresses the line";
	// Same time as the suppressed call, yet this one prints. That works only if the UF_NO_LOG call
	// left last_stats_time where it was.
	record_at(timestamp + 1'000'000'002, EV_PAGE_FAULT);
	// Two records of 26 + 6 + 12 bytes were in the ring when the third
	// measured its free space: use = (dim - 1 - free) * 100 / dim = 0.
	std::string expected = sim::format(
		"ovrel: consumer:%p CPU:%d, use:%lu%%, ev:%llu, dr_buf:%llu, dr_buf_clone_fork_x:%llu, dr_buf_execve_x:%llu, "
		"dr_buf_connect_e:%llu, dr_buf_connect_x:%llu, dr_buf_open_e:%llu, dr_buf_open_x:%llu, "
		"dr_buf_dir_file_x:%llu, dr_buf_other_x:%llu, dr_buf_close_exit:%llu, dr_buf_proc_exit:%llu, dr_pf:%llu, "
		"pr:%llu, cs:%llu\n",
		(void *)task, 0, 0ul, 3ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull);
	auto lines = sim::log_lines();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].text, expected);
	EXPECT_EQ(lines[0].level, KP_LOG_INFO);
	EXPECT_EQ(ring()->last_stats_time, timestamp + 1'000'000'002);

	// Not verbose: nothing logged, but the point still moves.
	verbose = false;
	record_at(timestamp + 2'000'000'004, EV_PAGE_FAULT);
	EXPECT_EQ(sim::log_lines().size(), 1u);
	EXPECT_EQ(ring()->last_stats_time, timestamp + 2'000'000'004);
}

// A context switch records while the scheduler holds its run-queue lock,
// where printk can deadlock the console. Its UF_NO_LOG must survive the
// hot-plug rewrite and reach the drop markers it writes, and the lines the
// recording path does print go out deferred.
TEST_F(RecordingTest, NothingIsPrintedDirectlyWhileTheSchedulerHoldsItsLock)
{
	constexpr uint32_t switch_flags = UF_DROP_IN_DROPPING_MODE | UF_NO_LOG;
	struct sched_case {
		const char *name;
		std::function<void()> arrange;
		const char *line; // expected in the log, or nullptr: no line at all
	};
	const sched_case cases[] = {
		{"hot-plug notice ahead of the switch",
		 [&] {
			 consumer->pending_hotplug_cpu = 3;
		 },
		 nullptr},
		{"pending drop marker written first",
		 [&] {
			 consumer->pending_drop_enter = 1;
		 },
		 nullptr},
		{"missing filler", [&] { set_filler(EV_SWITCH, nullptr); },
		 "ovrel: corrupted filler for event type 152: NULL callback\n"},
		{"filler one parameter short", [&] { set_filler(EV_SWITCH, fill_one_short); },
		 "ovrel: corrupted filler for event type 152 (added 5 args, should have added 6)\n"},
	};
	verbose = true;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		reset_ring_buffer(ring());
		consumer->pending_hotplug_cpu = -1;
		consumer->pending_drop_enter = 0;
		set_filler(EV_SWITCH, fill_all);
		c.arrange();
		sim::clear_log();
		// A statistics point is due.
		ring()->last_stats_time = timestamp - 2'000'000'000;
		event_source_data src = {};
		src.kind = SRC_CONTEXT_SWITCH;
		src.prev = task;
		src.next = task;
		sim::set_scheduler_locked(true);
		record(EV_SWITCH, &src, TP_ID_SCHED_SWITCH, switch_flags);
		sim::set_scheduler_locked(false);
		EXPECT_EQ(sim::printk_calls_under_scheduler_lock(), 0u);
		EXPECT_EQ(sim::log_count("ovrel: consumer:"), 0u) << "no statistics line";
		auto lines = sim::log_lines();
		if (!c.line) {
			EXPECT_TRUE(lines.empty());
			continue;
		}
		EXPECT_EQ(sim::log_count(c.line), 1u);
		for (const auto &l : lines)
			EXPECT_TRUE(l.deferred) << l.text;
	}
}

} // namespace
} // namespace ovrel::test
