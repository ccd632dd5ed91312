// The user-access check of the simulated kernel: the range a task may name
// as user memory. Which pages inside it are readable is user_memory's
// business; a copy that meets an absent page fails part-way.
#include "platform/sim/sim.h"

namespace ovrel::sim {

uint64_t user_range_end(const kp_task *task)
{
	return task && task->compat ? user_range_end_32 : user_range_end_64;
}

} // namespace ovrel::sim

extern "C" int kp_access_ok(uint64_t user_addr, uint64_t n)
{
	uint64_t end = user_addr + n;
	if (end < user_addr)
		return 0; // wraps around
	return end <= ovrel::sim::user_range_end(kp_current());
}
