#include "tools/ovrel/look_wait.h"

#include <gtest/gtest.h>

#include <vector>

namespace ovrel::test {
namespace {

using std::chrono::milliseconds;
using tool::next_look_wait;

constexpr uint64_t k_ring = 8 << 20;

// The waits a capture goes through over a sequence of looks: how much each
// took (others' records, bytes of ring) and the wait that must follow.
TEST(LookWait, FollowsHowFastTheRingsFill)
{
	struct look {
		uint64_t others, bytes;
		int then_ms;
	};
	const struct {
		const char *what;
		std::vector<look> looks;
	} cases[] = {
		{"idle: doubles up to 16 ms", {{0, 0, 2}, {0, 0, 4}, {0, 0, 8}, {0, 0, 16}, {0, 0, 16}}},
		{"own records only count as idle", {{0, 4096, 2}, {0, 1 << 20, 4}}},
		{"a slow stream: doubles up to 4 ms", {{5, 1000, 2}, {5, 1000, 4}, {5, 1000, 4}}},
		{"records after an idle spell: 1 ms at once",
		 {{0, 0, 2}, {0, 0, 4}, {0, 0, 8}, {1, 100, 1}, {1, 100, 2}}},
		{"a steady stream between a 32nd and an eighth: kept",
		 {{9, 1000, 2}, {9, k_ring / 32, 2}, {9, k_ring / 8, 2}}},
		{"more than an eighth of a ring: 1 ms", {{9, 1000, 2}, {9, 1000, 4}, {9, k_ring / 8 + 1, 1}}},
	};
	for (const auto &c : cases) {
		milliseconds wait{1};
		for (size_t i = 0; i < c.looks.size(); i++) {
			const look &l = c.looks[i];
			wait = next_look_wait(wait, l.others, l.bytes, k_ring);
			EXPECT_EQ(wait.count(), l.then_ms) << c.what << ", look " << i;
		}
	}
}

// With the module's wake-up: only an idle look with nothing to watch
// sleeps the long wait; the watermark is an eighth of the ring.
TEST(LookWait, WokenCapturesSleepLongOnlyWhenIdleAndNotWatching)
{
	using tool::woken_look_wait;
	EXPECT_EQ(woken_look_wait(milliseconds{16}, 0, false), tool::k_woken_idle_wait);
	EXPECT_EQ(woken_look_wait(milliseconds{16}, 0, true), milliseconds{16}) << "a command to watch";
	EXPECT_EQ(woken_look_wait(milliseconds{2}, 1, false), milliseconds{2}) << "records came";
	EXPECT_EQ(tool::k_woken_idle_wait, milliseconds{1000}) << "at most one idle wake-up a second";
	EXPECT_EQ(tool::wake_watermark(k_ring), k_ring / 8);
}

// When `-q -w` gives the ring space it holds back to the kernel.
TEST(LookWait, HeldRecordsGoBackBeforeAnIdleWaitOrWhenTheyAddUp)
{
	using std::chrono::nanoseconds;
	const struct {
		const char *what;
		uint64_t others, held;
		milliseconds since;
		bool due;
	} cases[] = {
		{"a slow stream: kept for the next look", 5, 20000, milliseconds{4}, false},
		{"nothing of others: the wait grows, nothing is kept over it", 0, 20000, milliseconds{4}, true},
		{"only its own records, nothing held", 0, 0, milliseconds{0}, true},
		{"just under a 64th of a ring", 5, k_ring / 64 - 1, milliseconds{4}, false},
		{"a 64th of a ring", 5, k_ring / 64, milliseconds{4}, true},
		{"just under the age limit", 5, 100, tool::k_max_hold - milliseconds{1}, false},
		{"at the age limit", 5, 100, tool::k_max_hold, true},
	};
	for (const auto &c : cases)
		EXPECT_EQ(tool::hand_back_due(c.others, c.held, nanoseconds(c.since), k_ring), c.due) << c.what;
	// A smaller ring holds less.
	EXPECT_TRUE(tool::hand_back_due(5, (1 << 20) / 64, nanoseconds(0), 1 << 20));
}

} // namespace
} // namespace ovrel::test
