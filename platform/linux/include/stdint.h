/*
 * platform/kernel.h includes <stdint.h>; inside the kernel the fixed-width
 * types come from the kernel's own type header, which defines the same
 * names (uint8_t ... uint64_t, int8_t ... int64_t, uintptr_t).
 */
#ifndef OVREL_GLUE_STDINT_H
#define OVREL_GLUE_STDINT_H
#include <linux/types.h>
#include <linux/limits.h>
#endif
