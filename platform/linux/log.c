/* Kernel log lines of the core: printk at the level the core names. */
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
