// How long `ovrel capture` waits between two looks at the rings, and when
// `-q -w` gives the ring space it has read back to the kernel.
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

// Where the module wakes the capture once a ring holds an eighth of its
// size (the wake-up watermark), the capture sleeps up to a second when a
// look took nothing but its own records, unless it must also watch a
// command or a followed tree for their end; otherwise it waits as above,
// and is woken early by a ring that fills.
constexpr std::chrono::milliseconds k_woken_idle_wait{1000};
constexpr uint64_t wake_watermark(uint64_t ring_size) { return ring_size / 8; }

constexpr std::chrono::milliseconds woken_look_wait(std::chrono::milliseconds wait, uint64_t others, bool watching)
{
	return others == 0 && !watching ? k_woken_idle_wait : wait;
}

// `ovrel capture -q -w` writes the records it takes straight from the
// rings, and gives their space back to the kernel once they are in the
// file. A look that took little keeps them there for the next: a slow
// stream then costs one write of the file now and then rather than one a
// look (each a system call that is itself recorded, its payload with it,
// and a partly filled page of the file). The space goes back when the
// capture is about to wait idle (a look that took none but its own
// records: nothing is held over a long wait), once a 64th of one ring is
// held (what the rest keeps of a burst right after a look barely
// changes), and at the latest half a second after it last went back.
constexpr std::chrono::milliseconds k_max_hold{500};

constexpr bool hand_back_due(uint64_t others, uint64_t held_bytes, std::chrono::nanoseconds since_hand_back,
			     uint64_t ring_size)
{
	return others == 0 || held_bytes >= ring_size / 64 || since_hand_back >= k_max_hold;
}

} // namespace ovrel::tool
