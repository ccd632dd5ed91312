// The open-file facts of the simulated kernel that the open, read/write
// and descriptor fillers ask beyond the process description.
#include "platform/sim/process.h"
#include "platform/sim/state.h"

extern "C" {

uint32_t kp_file_f_mode(const struct kp_file *f)
{
	if (f->count < 2) // only the table's reference holds it
		ovrel::sim::detail::state().unreferenced_file_reads.fetch_add(1, std::memory_order_relaxed);
	return f->f_mode;
}

} // extern "C"
