/*
 * The module's information block and its parameters. The entry points
 * are the core's own init_module and cleanup_module (core/module.h),
 * which the module loader finds by those names, so there is no
 * module_init/module_exit here.
 *
 * The parameters are variables of the core (namespace ovrel, C++
 * linkage); the declarations below name them by their linkage names.
 * Should one of them change, the link fails on an undefined symbol.
 */
#include <linux/module.h>
#include <linux/moduleparam.h>

#include "glue.h"
#include "core/module.h"

/*
 * The loader calls the entry points through pointers. With indirect-branch
 * tracking, objtool seals every function whose address the object never
 * takes, which would make those calls fault: take both addresses, as
 * module_init and module_exit do.
 */
OVREL_ADDRESSABLE(init_module, __initdata);
OVREL_ADDRESSABLE(cleanup_module, __exitdata);

extern bool ovrel_verbose __asm__("_ZN5ovrel7verboseE");
extern unsigned int ovrel_max_consumers __asm__("_ZN5ovrel13max_consumersE");
extern unsigned long ovrel_g_buffer_bytes_dim __asm__("_ZN5ovrel18g_buffer_bytes_dimE");

/* The core's setter of g_buffer_bytes_dim (core/consumer.h). */
int set_g_buffer_bytes_dim(const char *val, const struct kp_param *kp);

static int buffer_bytes_dim_set(const char *val, const struct kernel_param *kp)
{
	return set_g_buffer_bytes_dim(val, (const struct kp_param *)kp);
}

static const struct kernel_param_ops buffer_bytes_dim_ops = {
	.set = buffer_bytes_dim_set,
	.get = param_get_ulong,
};

module_param_named(verbose, ovrel_verbose, bool, 0444);
MODULE_PARM_DESC(verbose, OVREL_PARM_DESC_VERBOSE);
module_param_named(max_consumers, ovrel_max_consumers, uint, 0444);
MODULE_PARM_DESC(max_consumers, OVREL_PARM_DESC_MAX_CONSUMERS);
module_param_cb(g_buffer_bytes_dim, &buffer_bytes_dim_ops, &ovrel_g_buffer_bytes_dim, 0644);
__MODULE_PARM_TYPE(g_buffer_bytes_dim, "ulong");
MODULE_PARM_DESC(g_buffer_bytes_dim, OVREL_PARM_DESC_BUFFER_BYTES_DIM);

MODULE_LICENSE(OVREL_MODULE_LICENSE);
MODULE_DESCRIPTION("Records what every task does at the kernel boundary into per-CPU rings");
MODULE_VERSION(OVREL_DRIVER_VERSION);
MODULE_INFO(build_commit, OVREL_BUILD_COMMIT);
MODULE_INFO(api_version, OVREL_API_VERSION_TEXT);
MODULE_INFO(schema_version, OVREL_SCHEMA_VERSION_TEXT);

/* Called by the setter, which the kernel runs under its parameter lock. */
void kp_param_store_ulong(const struct kp_param *kp, unsigned long value)
{
	*(unsigned long *)glue_param(kp)->arg = value;
}
