#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/sim/sim.h"

namespace ovrel::test {
namespace {

constexpr uint64_t PAGE = sim::user_memory::page_size;

// The answer of a byte-by-byte copy, the rule the kernel's word-at-a-time
// copy keeps: the NUL's position, n, or -1 at the first unreadable byte
// (absent page, or at or above `limit`).
long strncpy_bytewise(const sim::user_memory &mem, char *to, uint64_t from, long n, uint64_t limit)
{
	for (long i = 0; i < n; i++) {
		uint64_t at = from + uint64_t(i);
		if (at >= limit || mem.read(to + i, at, 1) != 0)
			return -1;
		if (to[i] == '\0')
			return i;
	}
	return n;
}

// The simulated string copy reads words, yet answers as a byte-by-byte copy
// for every placement of the NUL around a word, a hole after a page, a page
// boundary between two readable pages and the largest user address; it
// copies the text with its NUL and writes nothing past n.
TEST(SimStringCopy, WordAtATimeAnswersAsByteByByte)
{
	struct edge {
		const char *what;
		uint64_t at;       // the edge: a hole, a page boundary or the limit
		bool next_mapped;  // the page after the edge is readable
	};
	const uint64_t end64 = sim::user_range_end_64;
	const uint64_t base = 0x10000000;
	const edge edges[] = {
		{"hole after a page", base + PAGE, false},
		{"boundary between two readable pages", base + PAGE, true},
		{"largest user address", end64, true},
	};
	for (const edge &e : edges) {
		SCOPED_TRACE(e.what);
		sim::reset(1);
		kp_task *task = sim::make_task(1234);
		sim::set_current(task);
		sim::user_memory &mem = *task->mm;
		mem.map(e.at - PAGE, PAGE);
		if (e.next_mapped)
			mem.map(e.at, PAGE);
		for (uint64_t before = 1; before <= 20; before++) {
			for (uint64_t text_len = 0; text_len <= 24; text_len++) {
				for (long n : {1l, 7l, 8l, 9l, 15l, 16l, 17l, 23l, 64l}) {
					uint64_t from = e.at - before;
					// The text, its NUL, then more bytes: over the edge
					// where the next page is readable.
					std::vector<uint8_t> bytes(before + (e.next_mapped ? 32 : 0), 'y');
					for (uint64_t i = 0; i < text_len && i < bytes.size(); i++)
						bytes[i] = uint8_t('a' + i % 26);
					if (text_len < bytes.size())
						bytes[text_len] = 0;
					mem.write(from, bytes.data(), bytes.size());
					char want[80], got[80];
					std::memset(want, 0x55, sizeof(want));
					std::memset(got, 0x55, sizeof(got));
					long expected = strncpy_bytewise(mem, want, from, n, end64);
					long result = kp_strncpy_from_user(got, from, n);
					ASSERT_EQ(result, expected)
						<< "text " << text_len << " starting " << before << " bytes before, n " << n;
					if (result >= 0) {
						long kept = result < n ? result + 1 : n; // with the NUL when found
						EXPECT_EQ(std::memcmp(got, want, size_t(kept)), 0);
					}
					EXPECT_EQ(uint8_t(got[n]), 0x55) << "a byte past n was written";
				}
			}
		}
	}
}

} // namespace
} // namespace ovrel::test
