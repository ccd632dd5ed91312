// Consumers in g_consumer_list with the probes attached to the simulated
// kernel's tracepoints, a hit counter per CPU, and the test filler table
// of spine_test.
#pragma once

#include "core/probes.h"
#include "core/tracepoints.h"
#include "platform/sim/tracepoints.h"
#include "support/spine_fixture.h"

namespace ovrel::test {

class probe_test : public spine_test {
protected:
	void SetUp() override;
	void TearDown() override;

	// Looks the tracepoints up as load does and attaches `tp_set` for the
	// fixture's consumer (index 0).
	void attach(uint32_t tp_set);
	// A second consumer owned by another task, in the list after the first.
	capture_consumer *add_consumer(int32_t owner_pid, uint32_t index);
	uint64_t hits(unsigned cpu = 0) { return tracepoint_hits(cpu); }

	std::vector<capture_consumer *> extra;
};

// Test filler writing every parameter as a u32 of its index.
int fill_indexes(filler_args *a);

} // namespace ovrel::test
