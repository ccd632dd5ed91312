/* <stddef.h> for platform/kernel.h inside the kernel: size_t, NULL, offsetof. */
#ifndef OVREL_GLUE_STDDEF_H
#define OVREL_GLUE_STDDEF_H
#include <linux/types.h>
#include <linux/stddef.h>
#endif
