/*
 * Checks how consumers share kernel tracepoints. Each consumer asks for a set of ids as a bit
 * mask; g_tracepoints_refs records per id which consumers hold it, and g_tracepoints_attached
 * which ids are active. A probe is registered for the first holder and removed with the last.
 */
#include <gtest/gtest.h>

#include "support/probe_fixture.h"

namespace ovrel::test {
namespace {

class TracepointsTest : public probe_test {};

TEST_F(TracepointsTest, LoadWalkFindsEveryUsedTracepointButFork)
{
	for (uint32_t id = 0; id < TP_ID_COUNT; id++) {
		if (id == TP_ID_SCHED_PROCESS_FORK)
			EXPECT_EQ(g_tracepoints[id], nullptr);
		else
			ASSERT_NE(g_tracepoints[id], nullptr) << kmod_prog_names[id];
	}
	EXPECT_STREQ(kp_tracepoint_name(g_tracepoints[TP_ID_SCHED_PROCESS_EXEC]), "sched_process_exec");
}

TEST_F(TracepointsTest, SharedTracepointStaysAttachedUntilTheLastHolderLeaves)
{
	// The second consumer has index 1 and so owns bit 1 of each reference mask, while the
	// fixture's consumer owns bit 0. Two holders give 0b11 but still one registered probe.
	capture_consumer *second = add_consumer(77, 1);
	const uint32_t sw = 1u << TP_ID_SCHED_SWITCH;
	attach(sw);
	set_consumer_tracepoints(second, sw);
	EXPECT_EQ(sim::tracepoint_probe_count("sched_switch"), 1u);
	EXPECT_EQ(g_tracepoints_refs[TP_ID_SCHED_SWITCH], 0b11u);

	attach(0);
	EXPECT_EQ(sim::tracepoint_probe_count("sched_switch"), 1u);
	EXPECT_EQ(g_tracepoints_refs[TP_ID_SCHED_SWITCH], 0b10u);
	EXPECT_TRUE(g_tracepoints_attached & sw);

	set_consumer_tracepoints(second, 0);
	EXPECT_EQ(sim::tracepoint_probe_count("sched_switch"), 0u);
	EXPECT_EQ(g_tracepoints_attached, 0u);
	EXPECT_EQ(g_tracepoints_refs[TP_ID_SCHED_SWITCH], 0u);
}

TEST_F(TracepointsTest, ForkIdAndMissingFaultTracepointsCountAsAttachedWithoutProbes)
{
	g_fault_tracepoint_disabled = true;
	const uint32_t set = (1u << TP_ID_SCHED_PROCESS_FORK) | (1u << TP_ID_PAGE_FAULT_USER);
	attach(set);
	EXPECT_EQ(consumer->tp_set, set);
	EXPECT_EQ(g_tracepoints_attached, set);
	EXPECT_EQ(sim::tracepoint_probe_count("page_fault_user"), 0u);
	// The event is fired anyway to show that nothing is listening, although the id counts as
	// attached.
	sim::fire_page_fault_user(0x1000, nullptr, 0);
	EXPECT_TRUE(records().empty());
	attach(0);
	EXPECT_EQ(g_tracepoints_attached, 0u);
}

TEST_F(TracepointsTest, FailedRegistrationStopsTheWalkAndIsLogged)
{
	sim::refuse_tracepoint_registration("sys_exit", true);
	// Starts from an empty set so that the bits left after the failure come from this request. The
	// refused sys_exit bit stays in tp_set but gets neither an attached bit nor a reference.
	consumer->tp_set = 0;
	const uint32_t requested = (1u << TP_ID_SYS_ENTER) | (1u << TP_ID_SYS_EXIT) | (1u << TP_ID_SCHED_SWITCH);
	attach(requested);
	EXPECT_EQ(sim::log_count("ovrel: can't attach the sys_exit tracepoint\n"), 1u);
	// Ids up to the failing one take the requested bits; later ones keep theirs.
	EXPECT_EQ(consumer->tp_set, (1u << TP_ID_SYS_ENTER) | (1u << TP_ID_SYS_EXIT));
	EXPECT_EQ(g_tracepoints_attached, 1u << TP_ID_SYS_ENTER);
	EXPECT_EQ(sim::tracepoint_probe_count("sched_switch"), 0u);
	EXPECT_EQ(g_tracepoints_refs[TP_ID_SYS_EXIT], 0u);
}

TEST_F(TracepointsTest, DetachingTheLastTracepointClearsTheHitCounters)
{
	attach(1u << TP_ID_SCHED_SWITCH);
	// The hit is made on a CPU other than 0, so the loop below shows that detaching clears the
	// counters of all four CPUs.
	sim::set_cpu(2);
	sim::fire_sched_switch(task, task);
	EXPECT_EQ(hits(2), 1u);
	attach(0);
	for (unsigned cpu = 0; cpu < 4; cpu++)
		EXPECT_EQ(hits(cpu), 0u);
}

TEST_F(TracepointsTest, VerboseLogsRequestedAndResultingSets)
{
	verbose = true;
	attach(9);
	EXPECT_EQ(sim::log_count(sim::format("ovrel: consumer %p | requested tp set: 9\n", (void *)task)), 1u);
	EXPECT_EQ(sim::log_count(sim::format("ovrel: consumer %p | set tp set: 9\n", (void *)task)), 1u);
}

} // namespace
} // namespace ovrel::test
