/*
 * Load and unload of the module: the tracepoint handles, the device class
 * "ovrel" with one capture device per possible CPU, the lookahead snaplen
 * tables and the tracepoint bookkeeping. Nothing is attached at load;
 * probes are attached when consumers ask for tracepoints.
 *
 * The top half is C-compatible: the kernel glue names init_module and
 * cleanup_module as the module's entry points and ppm_devnode as the
 * class's node callback, and takes the parameter descriptions for its
 * module information block.
 */
#ifndef OVREL_CORE_MODULE_H
#define OVREL_CORE_MODULE_H

#include "ovrel/version.h"
#include "platform/kernel.h"

#define OVREL_PARM_DESC_VERBOSE "Enable verbose logging"
#define OVREL_PARM_DESC_MAX_CONSUMERS "Maximum number of consumers that can simultaneously open the devices"
#define OVREL_PARM_DESC_BUFFER_BYTES_DIM                                                                          \
	"This is the dimension of a single per-CPU buffer in bytes. Please note: this buffer will be mapped "    \
	"twice in the process virtual memory, so pay attention to its size."

/* Permission of the capture device nodes: read by the owner only. */
#define OVREL_DEVICE_NODE_MODE 0400

#ifdef __cplusplus
extern "C" {
#endif

/* 0 or -errno; a failed load leaves nothing behind. */
int init_module(void);
void cleanup_module(void);
/* Node callback of the device class: sets the node mode, leaves the name
 * to the kernel (returns null). */
char *ppm_devnode(const struct kp_device *dev, unsigned short *mode);

#ifdef __cplusplus
}

#include "core/devices.h"

namespace ovrel {

// The module information block, key = value, as modinfo lists it.
struct module_info_entry {
	const char *key;
	const char *value;
};

inline constexpr module_info_entry g_module_info[] = {
	{"license", OVREL_MODULE_LICENSE},
	{"version", OVREL_DRIVER_VERSION},
	{"build_commit", OVREL_BUILD_COMMIT},
	{"api_version", OVREL_API_VERSION_TEXT},
	{"schema_version", OVREL_SCHEMA_VERSION_TEXT},
	{"name", OVREL_MODULE_NAME},
	{"parm", "verbose:" OVREL_PARM_DESC_VERBOSE},
	{"parm", "max_consumers:" OVREL_PARM_DESC_MAX_CONSUMERS},
	{"parm", "g_buffer_bytes_dim:" OVREL_PARM_DESC_BUFFER_BYTES_DIM},
};

// The parameters as the glue declares them: kernel parameter type, sysfs
// permission and description.
struct module_param_info {
	const char *name;
	const char *type;
	unsigned int perm;
	const char *description;
};

inline constexpr module_param_info g_module_params[] = {
	{"verbose", "bool", 0444, OVREL_PARM_DESC_VERBOSE},
	{"max_consumers", "uint", 0444, OVREL_PARM_DESC_MAX_CONSUMERS},
	{"g_buffer_bytes_dim", "ulong", 0644, OVREL_PARM_DESC_BUFFER_BYTES_DIM},
};

// Device globals: the dynamically allocated major, the number of capture
// devices (possible CPUs), their class and records.
extern uint32_t g_ppm_major;
extern uint32_t g_ppm_numdevs;
extern kp_class *g_ppm_class;
extern ppm_device *g_ppm_devs;

} // namespace ovrel

#endif

#endif
