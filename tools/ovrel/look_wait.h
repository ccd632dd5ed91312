// How long `ovrel capture` waits between two looks at the rings.
#pragma once

#include <chrono>
#include <cstdint>

namespace ovrel::tool {

// The wait follows how fast the rings fill. Idle, it doubles up to 16 ms.
// While records come it doubles up to 4 ms after a wait that filled the
// rings by less than a 32nd of one ring (what all rings held counted
// against one, which overstates the fullest), and drops back to 1 ms after
// one that filled more than an eighth, or when records come after an idle
// spell: a ring of the default 8 MiB then keeps a burst of 2 GB/s that
// starts right after a look. Each look costs the system a wake-up, its own
// recorded calls and a write of the file, so a slow stream is looked at
// less often.
constexpr std::chrono::milliseconds k_min_look_wait{1}, k_busy_max_look_wait{4}, k_idle_max_look_wait{16};

// The wait after a look that took `drained_bytes` of ring, `others` of
// them records not this program's own, after a wait of `wait`.
constexpr std::chrono::milliseconds next_look_wait(std::chrono::milliseconds wait, uint64_t others,
						   uint64_t drained_bytes, uint64_t ring_size)
{
	if (!others)
		return std::min(wait * 2, k_idle_max_look_wait);
	if (drained_bytes > ring_size / 8 || wait > k_busy_max_look_wait)
		return k_min_look_wait;
	if (drained_bytes < ring_size / 32)
		return std::min(wait * 2, k_busy_max_look_wait);
	return wait;
}

} // namespace ovrel::tool
