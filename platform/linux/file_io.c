/*
 * Open-file facts the open, read/write and descriptor fillers ask beyond
 * the process description (files.c). Recording path: the caller holds the
 * descriptor table's lock or a reference on the file.
 */
#include <linux/fs.h>

#include "glue.h"

uint32_t kp_file_f_mode(const struct kp_file *f)
{
	return (__force uint32_t)READ_ONCE(((const struct file *)f)->f_mode);
}
