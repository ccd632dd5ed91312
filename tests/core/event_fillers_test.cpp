#include <gtest/gtest.h>

#include "core/event_fillers.h"
#include "support/spine_fixture.h"

namespace ovrel::test {
namespace {

// The real fillers of the non-system-call events, through the recording
// path (the fixture's table is a copy of g_ppm_events).
class EventFillersTest : public spine_test {
protected:
	// A wrong count fails the test without ending it, so an empty ring gives a default record_view
	// instead of a read past the end of recs.
	record_view only_record()
	{
		auto recs = records();
		EXPECT_EQ(recs.size(), 1u);
		return recs.empty() ? record_view{} : recs[0];
	}
};

TEST_F(EventFillersTest, SwitchCarriesNextPidAndThePreviousTasksMemory)
{
	kp_task *prev = sim::make_task(100);
	kp_task *next = sim::make_task(-7);
	prev->maj_flt = 3;
	prev->min_flt = 44;
	// Page counts. The first and last become parameters 3 and 5 at 4 per page (1000 gives 4000, 7
	// gives 28); the middle three are added up for parameter 4.
	prev->mm_figures = {1000, 10, 20, -5, 7};
	event_source_data src = {};
	src.kind = SRC_CONTEXT_SWITCH;
	src.prev = prev;
	src.next = next;
	ASSERT_EQ(record(152, &src, TP_ID_SCHED_SWITCH), 1);
	auto r = only_record();
	ASSERT_EQ(r.params.size(), 6u);
	EXPECT_EQ(r.params[0].size(), 8u);
	EXPECT_EQ(r.u64(0), uint64_t(-7)) << "pid sign-extended";
	EXPECT_EQ(r.u64(1), 3u);
	EXPECT_EQ(r.u64(2), 44u);
	EXPECT_EQ(r.params[3].size(), 4u);
	EXPECT_EQ(r.u32(3), 4000u);
	EXPECT_EQ(r.u32(4), 120u) << "(10 + 20 + 0) pages x 4, the negative counter read as 0";
	EXPECT_EQ(r.u32(5), 28u);
}

TEST_F(EventFillersTest, SwitchFromAKernelThreadHasNoMemoryFigures)
{
	kp_task *prev = sim::make_task(2);
	// The figures below are filled in all the same, so zeros in the record come from this flag and
	// not from missing data.
	prev->kthread = true;
	prev->mm_figures = {1000, 10, 20, 5, 7};
	event_source_data src = {};
	src.kind = SRC_CONTEXT_SWITCH;
	src.prev = prev;
	src.next = task;
	ASSERT_EQ(record(152, &src, TP_ID_SCHED_SWITCH), 1);
	auto r = only_record();
	EXPECT_EQ(r.u32(3) + r.u32(4) + r.u32(5), 0u);
}

TEST_F(EventFillersTest, SwitchWithoutATaskIsAFullBuffer)
{
	event_source_data src = {};
	src.kind = SRC_CONTEXT_SWITCH;
	// next stays null, so there is no pid to record; the event is counted in dr_buf.
	src.prev = task;
	ASSERT_EQ(record(152, &src, TP_ID_SCHED_SWITCH), 0);
	EXPECT_EQ(info()->dr_buf, 1u);
}

TEST_F(EventFillersTest, DropMarkersCarryTheSamplingRatio)
{
	consumer->sampling_ratio = 8;
	event_source_data src = {};
	ASSERT_EQ(record(PPME_DROP_E, &src, TP_ID_INTERNAL, UF_KEEP_IN_DROPPING_MODE), 1);
	// The ratio is read when the marker is recorded, so the first marker keeps 8 and this one gets
	// 1.
	consumer->sampling_ratio = 1;
	ASSERT_EQ(record(PPME_DROP_X, &src, TP_ID_INTERNAL, UF_KEEP_IN_DROPPING_MODE), 1);
	auto recs = records();
	ASSERT_EQ(recs.size(), 2u);
	EXPECT_EQ(recs[0].params[0].size(), 4u);
	EXPECT_EQ(recs[0].u32(0), 8u);
	EXPECT_EQ(recs[1].u32(0), 1u);
}

TEST_F(EventFillersTest, SignalDeliveryCarriesSenderReceiverAndSignal)
{
	struct {
		int32_t code;
		uint64_t spid;
	} cases[] = {{0, 1234}, {0x80, 0}}; // kill from user space; raised by the kernel
	for (auto c : cases) {
		reset_ring_buffer(ring());
		// The siginfo names pid 1234 in both cases. With code 0x80 the recorded sender must still
		// be 0.
		kp_siginfo si{15, c.code, 1234};
		event_source_data src = {};
		src.kind = SRC_SIGNAL;
		src.sig = 15;
		src.info = &si;
		ASSERT_EQ(record(232, &src, TP_ID_SIGNAL_DELIVER), 1);
		auto r = only_record();
		EXPECT_EQ(r.u64(0), c.spid);
		EXPECT_EQ(r.u64(1), 1234u) << "the receiving thread";
		ASSERT_EQ(r.params[2].size(), 1u);
		EXPECT_EQ(r.params[2][0], 15);
	}
}

TEST_F(EventFillersTest, PageFaultCarriesAddressIpAndConvertedError)
{
	// The error code is translated, not copied: 0x6 becomes 22 = 16 + 4 + 2, and 0x11 becomes 169
	// = 128 + 32 + 8 + 1.
	struct {
		uint64_t error_code;
		uint32_t flags;
	} cases[] = {{0x6, 22}, {0x11, 169}}; // user write, page absent; kernel fetch, protection
	for (auto c : cases) {
		reset_ring_buffer(ring());
		kp_regs regs = {};
		regs.ip = 0x401000;
		event_source_data src = {};
		src.kind = SRC_PAGE_FAULT;
		src.address = 0x7fff0000;
		src.fault_regs = &regs;
		src.error_code = c.error_code;
		ASSERT_EQ(record(290, &src, TP_ID_PAGE_FAULT_USER), 1);
		auto r = only_record();
		EXPECT_EQ(r.u64(0), 0x7fff0000u);
		EXPECT_EQ(r.u64(1), 0x401000u);
		EXPECT_EQ(r.u32(2), c.flags) << "error code " << c.error_code;
	}
}

TEST_F(EventFillersTest, HotplugNoticeCarriesTheCpuAndZero)
{
	free_ring_buffer(ring(2));
	sim::set_cpu(2);
	event_source_data src = {};
	src.kind = SRC_PAGE_FAULT;
	record(290, &src, TP_ID_PAGE_FAULT_USER);
	sim::set_cpu(0);
	ASSERT_EQ(record(290, &src, TP_ID_PAGE_FAULT_USER), 1);
	auto recs = records();
	ASSERT_EQ(recs.size(), 2u) << "the notice, then the page fault";
	EXPECT_EQ(recs[1].hdr.type, 290u);
	const record_view &r = recs[0];
	EXPECT_EQ(r.hdr.type, PPME_CPU_HOTPLUG_E);
	EXPECT_EQ(r.u32(0), 2u);
	EXPECT_EQ(r.u32(1), 0u);
}

} // namespace
} // namespace ovrel::test
