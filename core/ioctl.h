/*
 * The control channel of the capture devices. Five queries need no
 * consumer (process list, probe hit counts, version text, API and schema
 * versions); every other command acts on the consumer of the thread that
 * opened the file, under g_consumer_mutex.
 *
 * The top half is C-compatible: the kernel glue's ioctl operation calls it.
 */
#ifndef OVREL_CORE_IOCTL_H
#define OVREL_CORE_IOCTL_H

#include "platform/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0, a non-negative result value, or -errno. */
long ppm_ioctl(struct kp_devfile *filp, unsigned int cmd, unsigned long arg);

#ifdef __cplusplus
}

#include <stdint.h>

#include "ovrel/ioctl.h"

namespace ovrel {

// Nanoseconds to clock ticks (100 per second), truncating.
constexpr uint64_t nsec_to_clock_t(uint64_t ns) { return ns / (1000000000ull / PPM_CLOCK_TICKS_PER_SEC); }

// Sampling ratios dropping mode accepts: 1, 2, 4, ..., 128.
constexpr bool valid_sampling_ratio(uint32_t ratio)
{
	return ratio != 0 && ratio <= PPM_MAX_SAMPLING_RATIO && (ratio & (ratio - 1)) == 0;
}

} // namespace ovrel

#endif

#endif
