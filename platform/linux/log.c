/* Kernel log lines of the core: printk at the level the core names, or
 * deferred console output for the recording path. */
#include <linux/printk.h>

#include "glue.h"

/* The format that prints a core line at the level the core names. */
static const char *level_format(int level)
{
	switch (level) {
	case KP_LOG_ERR:
		return KERN_ERR "%pV";
	case KP_LOG_NOTICE:
		return KERN_NOTICE "%pV";
	default:
		return KERN_INFO "%pV";
	}
}

void kp_printk(int level, const char *fmt, ...)
{
	struct va_format vaf;
	va_list args;

	va_start(args, fmt);
	vaf.fmt = fmt;
	vaf.va = &args;
	printk(level_format(level), &vaf);
	va_end(args);
}

/*
 * What printk_deferred does, through the exported vprintk_emit: the
 * scheduler's log level stores the line without waking the consoles,
 * whose output is left to an irq_work. (The kernels under test do not
 * export _printk_deferred itself.) The level comes from the prefix.
 */
static void emit_deferred(const char *fmt, ...)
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
	emit_deferred(level_format(level), &vaf);
	va_end(args);
}
