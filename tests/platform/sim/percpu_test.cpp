#include <gtest/gtest.h>

#include <cstdint>

#include "platform/kernel.h"
#include "platform/sim/sim.h"

namespace ovrel::test {
namespace {

// Per-CPU slots of small objects never share a cache line: host
// benchmarks with one thread per CPU then measure the core, not the
// cache line moving between cores.
TEST(SimPerCpu, EverySlotHasCacheLinesOfItsOwn)
{
	sim::reset(4);
	for (size_t size : {size_t(8), size_t(64), size_t(72)}) {
		kp_percpu *p = kp_alloc_percpu(size, 8);
		ASSERT_NE(p, nullptr);
		for (unsigned cpu = 0; cpu < 4; cpu++) {
			auto at = reinterpret_cast<uintptr_t>(kp_per_cpu_ptr(p, cpu));
			EXPECT_EQ(at % 64, 0u) << "size " << size << " cpu " << cpu;
			if (cpu > 0) {
				auto before = reinterpret_cast<uintptr_t>(kp_per_cpu_ptr(p, cpu - 1));
				EXPECT_GE(at - before, (size + 63) / 64 * 64) << "size " << size << " cpu " << cpu;
			}
		}
		kp_free_percpu(p);
	}
}

} // namespace
} // namespace ovrel::test
