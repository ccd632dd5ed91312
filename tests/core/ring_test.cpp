/*
 * Checks the ring itself: the free-space arithmetic, publishing a finished record, resetting, and
 * creating the per-CPU rings together with a consumer. The arithmetic tests call pure functions,
 * the RingTest cases work on the fixture's ring, and the RingSetup cases build a simulated machine
 * of their own. Those last ones change the global buffer size before create_consumer reads it and
 * put the default back at the end.
 */
#include <gtest/gtest.h>

#include "core/ring.h"
#include "support/spine_fixture.h"

namespace ovrel::test {
namespace {

struct free_case {
	uint32_t head, tail, expected;
};

// Head equal to tail has to mean empty, so a ring may never fill its last byte. With head 50 and
// tail 100 the writer gets 100 - 50 - 1 = 49 bytes; with head 100 and tail 50 it gets dim - 50 -
// 1.
TEST(RingFreeSpace, OneByteAlwaysStaysUnused)
{
	constexpr uint32_t dim = 16384;
	const free_case cases[] = {
		{0, 0, dim - 1},         // empty ring offers dim - 1
		{100, 100, dim - 1},     // empty anywhere
		{100, 101, 0},           // tail = head + 1: full
		{dim - 1, 0, 0},         // full across the end
		{100, 50, dim - 51},     // head ahead of tail
		{50, 100, 49},           // tail ahead of head
	};
	for (const auto &c : cases)
		EXPECT_EQ(ring_free_space(c.head, c.tail, dim), c.expected) << c.head << "/" << c.tail;
}

// A record is written in one piece and may run past the end of the ring into the spill zone, so
// its room is the smaller of the free space and the distance to that zone's end, less the header.
TEST(RingRecordRoom, NeverReachesPastTheSpillZone)
{
	constexpr uint32_t dim = 16384;
	// Plenty free: the room is what is left before the spill zone's end.
	EXPECT_EQ(ring_record_room(dim - 1, dim - 10, dim), 10u + RING_SPILL_BYTES - 1 - EVENT_HEADER_SIZE);
	// Little free: the free space bounds it.
	EXPECT_EQ(ring_record_room(100, 0, dim), 100u - EVENT_HEADER_SIZE);
}

class RingTest : public spine_test {};

TEST_F(RingTest, RecordEndingExactlyAtTheEndWrapsHeadToZeroAndCopiesNothing)
{
	ring_buffer *r = ring();
	// A marker byte at the start: 40 bytes from dim - 40 end exactly at dim, so any copy to the
	// start would be a mistake and would overwrite it.
	r->data[0] = 0xaa;
	set_positions(dim - 40, dim - 40);
	ring_complete_record(r, dim, dim - 40, 40);
	EXPECT_EQ(r->info->head, 0u);
	EXPECT_EQ(r->data[0], 0xaa);
	EXPECT_EQ(r->record_count, 1u);
}

TEST_F(RingTest, SpilledBytesAreCopiedToTheStart)
{
	ring_buffer *r = ring();
	set_positions(dim - 10, dim - 10);
	// Ten bytes fit before the end and 290 land in the spill zone. Byte i at the start must
	// therefore be byte i + 10 of the record, modulo 256.
	for (uint32_t i = 0; i < 300; i++)
		r->data[dim - 10 + i] = uint8_t(i);
	ring_complete_record(r, dim, dim - 10, 300);
	EXPECT_EQ(r->info->head, 290u);
	for (uint32_t i = 0; i < 290; i++)
		ASSERT_EQ(r->data[i], uint8_t(i + 10)) << i;
}

TEST_F(RingTest, ResetClearsPositionsAndCountersButNotData)
{
	ring_buffer *r = ring();
	set_positions(500, 200);
	r->info->ev = 7;
	r->info->cs = 3;
	r->info->dr_pf = 2;
	r->record_count = 9;
	r->open = true;
	r->data[10] = 0x55;
	// Moves the clock so that last_stats_time can be told apart from its value at set-up; a reset
	// starts a new statistics interval.
	sim::set_time(timestamp + 42);
	reset_ring_buffer(r);
	EXPECT_FALSE(r->open);
	EXPECT_EQ(r->info->head, 0u);
	EXPECT_EQ(r->head, 0u);
	EXPECT_EQ(r->info->tail, 0u);
	EXPECT_EQ(r->info->ev + r->info->cs + r->info->dr_pf, 0u);
	EXPECT_EQ(r->record_count, 0u);
	EXPECT_EQ(r->last_stats_time, timestamp + 42);
	EXPECT_EQ(r->data[10], 0x55);
}

TEST_F(RingTest, HeaderPageIsZeroPastRingInfo)
{
	const uint8_t *page = reinterpret_cast<const uint8_t *>(info());
	for (uint32_t i = sizeof(ring_info); i < 4096; i++)
		ASSERT_EQ(page[i], 0) << i;
}

// Set-up on a machine whose CPU 2 is offline, with exact log lines.
TEST(RingSetup, OnlineCpusOnlyWithTheirLogLines)
{
	sim::reset(4);
	sim::set_cpu_online(2, false);
	g_buffer_bytes_dim = 16384;
	kp_task *owner = sim::make_task(10);
	capture_consumer *c = nullptr;
	ASSERT_EQ(create_consumer(owner, &c), 0);
	std::vector<std::string> expected;
	// Offline CPU 2 gets no log lines and no memory, but its ring structure still exists and can
	// be queried, with allocated false and info null.
	for (unsigned cpu : {0u, 1u, 3u}) {
		expected.push_back(sim::format("ovrel: initializing ring buffer for CPU %u\n", cpu));
		expected.push_back("ovrel: CPU buffer initialized, size=16384\n");
	}
	std::vector<std::string> got;
	for (auto &l : sim::log_lines()) {
		EXPECT_EQ(l.level, KP_LOG_INFO);
		got.push_back(l.text);
	}
	EXPECT_EQ(got, expected);
	EXPECT_TRUE(consumer_ring(c, 1)->allocated);
	EXPECT_FALSE(consumer_ring(c, 2)->allocated);
	EXPECT_EQ(consumer_ring(c, 2)->info, nullptr);
	EXPECT_EQ(c->pending_hotplug_cpu, -1);
	EXPECT_EQ(c->buffer_bytes_dim, 16384u);
	destroy_consumer(c);
	EXPECT_EQ(sim::live_allocations(sim::alloc_kind::any), 0u);
	g_buffer_bytes_dim = DEFAULT_BUFFER_BYTES_DIM;
}

// nth counts allocations of the given kind from 1, across all CPUs.
struct setup_failure {
	sim::alloc_kind kind;
	unsigned nth;
	const char *message;
	unsigned failing_cpu;
};

TEST(RingSetup, AllocationFailureFailsWithEnomemAndLeavesNothing)
{
	// Each CPU takes two vmalloc areas, data then header page. CPUs 0 and 1 use up the first four,
	// so the fifth is CPU 2's data area.
	const setup_failure cases[] = {
		{sim::alloc_kind::page, 1, "ovrel: Error allocating the string storage\n", 0},
		{sim::alloc_kind::vmalloc, 1, "ovrel: Error allocating ring memory\n", 0},  // data area
		{sim::alloc_kind::vmalloc, 2, "ovrel: Error allocating ring memory\n", 0},  // header page
		{sim::alloc_kind::vmalloc, 5, "ovrel: Error allocating ring memory\n", 2},  // third CPU's data
	};
	for (const auto &f : cases) {
		sim::reset(4);
		g_buffer_bytes_dim = 16384;
		kp_task *owner = sim::make_task(10);
		sim::fail_allocation(f.kind, f.nth);
		capture_consumer *c = nullptr;
		EXPECT_EQ(create_consumer(owner, &c), -KP_ENOMEM);
		EXPECT_EQ(c, nullptr);
		auto lines = sim::log_lines();
		ASSERT_GE(lines.size(), 2u);
		// The cause is logged just before the final line naming the CPU. Lines from CPUs that were
		// set up earlier may come ahead of both, so the check counts from the end.
		EXPECT_EQ(lines[lines.size() - 2].text, f.message);
		EXPECT_EQ(lines[lines.size() - 2].level, KP_LOG_ERR);
		EXPECT_EQ(lines.back().text, sim::format("ovrel: can't initialize the ring buffer for CPU %u\n", f.failing_cpu));
		// Covers the rings already completed too: a failure on CPU 2 must also release those of
		// CPUs 0 and 1.
		EXPECT_EQ(sim::live_allocations(sim::alloc_kind::any), 0u) << f.message << " nth=" << f.nth;
	}
	g_buffer_bytes_dim = DEFAULT_BUFFER_BYTES_DIM;
}

} // namespace
} // namespace ovrel::test
