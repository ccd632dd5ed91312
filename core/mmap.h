/*
 * Mapping of one ring into the reader's address space, on the file of the
 * ring's device. Two requests exist:
 *
 *   length <= 4096, offset 0            the ring_info header page, any access
 *                                       (the reader writes `tail` through it)
 *   length == 2 * dim, offset 0,        the data area twice, back to back:
 *   not writable
 *       start               start + dim             start + 2 * dim
 *       | data[0 .. dim-1]   | data[0 .. dim-1] again |
 *
 * so a record that wraps past the end of the ring reads as one block. The
 * spill zone after the ring proper is never mapped. Pages are mapped onto
 * the kernel's own, shared and not executable.
 *
 * The top half is C-compatible: the kernel glue's mmap operation calls it.
 */
#ifndef OVREL_CORE_MMAP_H
#define OVREL_CORE_MMAP_H

#include "platform/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 or -errno. */
int ppm_mmap(struct kp_devfile *filp, struct kp_vma *vma);

#ifdef __cplusplus
}
#endif

#endif
