/*
 * <stdarg.h> for platform/kernel.h inside the kernel. Since 5.15 the kernel
 * has its own (and no longer puts the compiler's headers on the include
 * path); before that the compiler's is reachable behind this one.
 */
#ifndef OVREL_GLUE_STDARG_H
#define OVREL_GLUE_STDARG_H
#if __has_include(<linux/stdarg.h>)
#include <linux/stdarg.h>
#else
#include_next <stdarg.h>
#endif
#endif
