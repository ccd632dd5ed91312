// Internal state of the simulated kernel, shared by its source files.
#pragma once

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/sim/sim.h"

namespace ovrel::sim::detail {

struct vmalloc_block {
	int fd;
	size_t size;
};

struct machine {
	// The clock is read on every recording pass: it takes no lock, so that
	// the host's benchmarks of the recording path measure the module, not
	// this mutex.
	std::atomic<uint64_t> clock_ns{0};
	std::atomic<uint64_t> clock_reads{0}; // by the module, through kp_ktime_get_real_ns
	// Reads through kp_ktime_get_real_ns while in simulated NMI context,
	// where the real accessor can spin for ever.
	std::atomic<uint64_t> clock_reads_in_nmi{0};
	// Reads of an open file's fields while the module held no reference
	// of its own to it (the descriptor table's or the memory descriptor's
	// alone): on a real kernel the file may be freed under the reader.
	std::atomic<uint64_t> unreferenced_file_reads{0};
	std::mutex lock; // guards everything below
	unsigned int ncpus = 4;
	std::vector<bool> online;
	std::map<int32_t, std::unique_ptr<kp_task>> tasks;
	std::vector<std::unique_ptr<kp_task>> reaped;      // reaped, still referenced
	std::vector<std::unique_ptr<kp_task>> free_tasks;  // freed records, reused last-in first-out
	std::vector<log_line> log;
	size_t printk_under_scheduler_lock = 0;
	// Allocation failure injection: countdown per kind (0 = none armed).
	unsigned int fail_countdown[5] = {};
	size_t live[5] = {};
	std::unordered_map<const void *, vmalloc_block> vmalloc_blocks;
};

machine &state();

// Whether the calling thread holds the simulated run-queue lock.
bool scheduler_locked();

// True when the armed failure for `kind` (or for `any`) fires now.
bool allocation_fails(alloc_kind kind);
void count_alloc(alloc_kind kind, int delta);

} // namespace ovrel::sim::detail
