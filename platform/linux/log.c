/* Kernel log lines of the core: printk at the level the core names, or
 * deferred console output for the recording path. */
#include <linux/printk.h>

#include "glue.h"

void kp_printk(int level, const char *fmt, ...)
{
	struct va_format vaf;
	va_list args;

	va_start(args, fmt);
	vaf.fmt = fmt;
	vaf.va = &args;
	switch (level) {
	case KP_LOG_ERR:
		printk(KERN_ERR "%pV", &vaf);
		break;
	case KP_LOG_NOTICE:
		printk(KERN_NOTICE "%pV", &vaf);
		break;
	default:
		printk(KERN_INFO "%pV", &vaf);
		break;
	}
	va_end(args);
}

/*
 * What printk_deferred does, through the exported vprintk_emit: the
 * scheduler's log level stores the line without waking the consoles,
 * whose output is left to an irq_work. (The kernels under test do not
 * export _printk_deferred itself.) The level comes from the prefix.
 */
static __printf(1, 2) void emit_deferred(const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	vprintk_emit(0, LOGLEVEL_SCHED, NULL, fmt, args);
	va_end(args);
}

void kp_printk_deferred(int level, const char *fmt, ...)
{
	struct va_format vaf;
	va_list args;

	va_start(args, fmt);
	vaf.fmt = fmt;
	vaf.va = &args;
	switch (level) {
	case KP_LOG_ERR:
		emit_deferred(KERN_ERR "%pV", &vaf);
		break;
	case KP_LOG_NOTICE:
		emit_deferred(KERN_NOTICE "%pV", &vaf);
		break;
	default:
		emit_deferred(KERN_INFO "%pV", &vaf);
		break;
	}
	va_end(args);
}
