/*
 * The capture devices: one per possible CPU, device n giving access to the
 * calling consumer's ring of CPU n. Open finds or creates the consumer of
 * the opening thread and opens one of its rings; release closes the ring
 * and destroys the consumer with its last open ring.
 *
 * The top half is C-compatible: the kernel glue's file operations call
 * these entry points.
 */
#ifndef OVREL_CORE_DEVICES_H
#define OVREL_CORE_DEVICES_H

#include "platform/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* open and release of a capture device: 0 or -errno. */
int ppm_open(struct kp_inode *inode, struct kp_devfile *filp);
int ppm_release(struct kp_inode *inode, struct kp_devfile *filp);
/* poll of a capture device: the kernel's poll mask. For a consumer that
 * set a wake-up watermark (PPM_IOCTL_SET_WAKE_WATERMARK), readable once the
 * device's ring holds at least that many bytes, and the caller is woken
 * when it does; otherwise KP_POLL_DEFAULT, as for a file without poll. */
unsigned int ppm_poll(struct kp_devfile *filp, struct kp_poll_table *pt);

#ifdef __cplusplus
}

#include "core/consumer.h"

namespace ovrel {

// The holder masks of the tracepoint bookkeeping have one bit per
// consumer index, so at most 32 consumers can live at once whatever
// max_consumers says.
constexpr uint32_t MAX_CONSUMER_INDEXES = 32;

// One capture device, minor = CPU number.
struct ppm_device {
	uint32_t dev;
	kp_cdev *cdev;
};

// Destroys the consumer when none of its rings is open: gives up its
// tracepoints, unlinks it (when `in_list`) and waits for a grace period,
// then frees its rings and record. Caller holds g_consumer_mutex.
void check_remove_consumer(capture_consumer *consumer, bool in_list);

} // namespace ovrel

#endif

#endif
