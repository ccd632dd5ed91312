#include "core/module.h"

#include "core/tracepoints.h"
#include "fillers/process/process_start.h"
#include "fillers/support/snaplen.h"

namespace ovrel {

constinit uint32_t g_ppm_major = 0;
constinit uint32_t g_ppm_numdevs = 0;
constinit kp_class *g_ppm_class = nullptr;
constinit ppm_device *g_ppm_devs = nullptr;

namespace {

// The tracepoints looked up at load, in the order they are checked. The
// page-fault ones are optional: without them page faults are not captured.
struct tracepoint_check {
	uint32_t id;
	bool fatal;
	const char *missing;
};

constexpr tracepoint_check k_tracepoint_checks[] = {
	{TP_ID_SYS_ENTER, true, "ovrel: failed to find sys_enter tracepoint\n"},
	{TP_ID_SYS_EXIT, true, "ovrel: failed to find sys_exit tracepoint\n"},
	{TP_ID_SCHED_PROCESS_EXIT, true, "ovrel: failed to find sched_process_exit tracepoint\n"},
	{TP_ID_SCHED_SWITCH, true, "ovrel: failed to find sched_switch tracepoint\n"},
	{TP_ID_SIGNAL_DELIVER, true, "ovrel: failed to find signal_deliver tracepoint\n"},
	{TP_ID_PAGE_FAULT_USER, false, "ovrel: failed to find page_fault_user tracepoint, disabling page-faults\n"},
	{TP_ID_PAGE_FAULT_KERNEL, false,
	 "ovrel: failed to find page_fault_kernel tracepoint, disabling page-faults\n"},
	{TP_ID_SCHED_PROCESS_EXEC, true, "ovrel: failed to find 'sched_process_exec' tracepoint\n"},
};

// What a load has set up so far, for the undo of a failed load.
struct load_state {
	uint32_t first_dev;
	unsigned int ndevs;       // devices to create; the range holds one more number
	bool region;              // the number range is reserved
	unsigned int devs_done;   // records whose device node and character device exist
};

int find_tracepoints()
{
	for (uint32_t id = 0; id < TP_ID_COUNT; id++)
		g_tracepoints[id] = nullptr;
	g_fault_tracepoint_disabled = false;
	kp_for_each_kernel_tracepoint(visit_tracepoint, nullptr);
	for (const tracepoint_check &c : k_tracepoint_checks) {
		if (g_tracepoints[c.id])
			continue;
		if (c.fatal) {
			kp_printk(KP_LOG_ERR, "%s", c.missing);
			return -KP_ENOENT;
		}
		kp_printk(KP_LOG_NOTICE, "%s", c.missing);
		g_fault_tracepoint_disabled = true;
	}
	return 0;
}

void free_globals()
{
	kp_free_percpu(g_n_tracepoint_hit);
	g_n_tracepoint_hit = nullptr;
	if (g_consumer_mutex)
		kp_mutex_destroy(g_consumer_mutex);
	g_consumer_mutex = nullptr;
}

// Removes the devices, the class, the number range and the records, in
// the reverse order of their creation.
void remove_devices(const load_state &s)
{
	for (unsigned int i = 0; i < s.devs_done; i++) {
		kp_device_destroy(g_ppm_class, g_ppm_devs[i].dev);
		kp_cdev_del(g_ppm_devs[i].cdev);
	}
	if (g_ppm_class)
		kp_class_destroy(g_ppm_class);
	g_ppm_class = nullptr;
	if (s.region)
		kp_unregister_chrdev_region(s.first_dev, s.ndevs + 1);
	kp_kfree(g_ppm_devs);
	g_ppm_devs = nullptr;
	g_ppm_numdevs = 0;
	g_ppm_major = 0;
}

int create_devices(load_state &s)
{
	// One number more than devices: minor n is reserved and never used.
	if (kp_alloc_chrdev_region(&s.first_dev, 0, s.ndevs + 1, OVREL_MODULE_NAME) != 0) {
		kp_printk(KP_LOG_ERR, "ovrel: could not allocate major number for %s\n", OVREL_MODULE_NAME);
		return -KP_ENOMEM;
	}
	s.region = true;

	g_ppm_class = kp_class_create(OVREL_MODULE_NAME);
	if (!g_ppm_class) {
		kp_printk(KP_LOG_ERR, "ovrel: can't allocate device class\n");
		return -KP_EFAULT;
	}
	kp_class_set_devnode(g_ppm_class, ppm_devnode);

	g_ppm_numdevs = s.ndevs;
	g_ppm_major = kp_dev_major(s.first_dev);

	g_ppm_devs = static_cast<ppm_device *>(kp_kzalloc(sizeof(ppm_device) * s.ndevs));
	if (!g_ppm_devs) {
		kp_printk(KP_LOG_ERR, "ovrel: can't allocate devices\n");
		return -KP_ENOMEM;
	}

	for (unsigned int i = 0; i < s.ndevs; i++) {
		ppm_device &d = g_ppm_devs[i];
		d.dev = kp_mkdev(g_ppm_major, i);
		if (kp_cdev_add(&d.cdev, d.dev) != 0) {
			kp_printk(KP_LOG_ERR, "ovrel: could not allocate chrdev for %s\n", OVREL_MODULE_NAME);
			return -KP_EFAULT;
		}
		if (!kp_device_create(g_ppm_class, d.dev, OVREL_MODULE_NAME "%d", (int)i)) {
			kp_printk(KP_LOG_ERR, "ovrel: error creating the device for  %s\n", OVREL_MODULE_NAME);
			kp_cdev_del(d.cdev);
			d.cdev = nullptr;
			return -KP_EFAULT;
		}
		s.devs_done = i + 1;
	}
	return 0;
}

} // namespace
} // namespace ovrel

using namespace ovrel;

extern "C" char *ppm_devnode(const struct kp_device *, unsigned short *mode)
{
	if (mode)
		*mode = OVREL_DEVICE_NODE_MODE;
	return nullptr;
}

extern "C" int init_module(void)
{
	kp_printk(KP_LOG_INFO, "ovrel: driver loading, " OVREL_MODULE_NAME " " OVREL_DRIVER_VERSION "\n");

	int err = find_tracepoints();
	if (err)
		return err;
	resolve_cgroup_controllers();

	// The mutex of the device operations and the probes' hit counters
	// live as long as the module.
	g_consumer_mutex = kp_mutex_create();
	g_n_tracepoint_hit = kp_alloc_percpu(sizeof(uint64_t), alignof(uint64_t));
	if (!g_consumer_mutex || !g_n_tracepoint_hit) {
		kp_printk(KP_LOG_ERR, "ovrel: can't allocate the module's state\n");
		free_globals();
		return -KP_ENOMEM;
	}

	// Everything an open can use is set up before the first device
	// appears: from that moment a reader may open it and attach probes,
	// which the bookkeeping must then know about.
	g_tracepoints_attached = 0;
	for (uint32_t id = 0; id < TP_ID_COUNT; id++)
		g_tracepoints_refs[id] = 0;
	if (dpi_lookahead_init() != 0) {
		kp_printk(KP_LOG_ERR, "ovrel: initializing lookahead-based snaplen failed\n");
		free_globals();
		return -KP_EFAULT;
	}

	load_state s = {};
	unsigned int ncpus = kp_nr_cpu_ids();
	for (unsigned int cpu = 0; cpu < ncpus; cpu++)
		if (kp_cpu_possible(cpu))
			s.ndevs++;

	// Last: the devices become visible.
	err = create_devices(s);
	if (err) {
		remove_devices(s);
		free_globals();
		return err;
	}
	return 0;
}

extern "C" void cleanup_module(void)
{
	kp_printk(KP_LOG_INFO, "ovrel: driver unloading\n");
	load_state s = {kp_mkdev(g_ppm_major, 0), g_ppm_numdevs, true, g_ppm_numdevs};
	remove_devices(s);
	// No probe of the module may still run when its code goes away.
	kp_tracepoint_synchronize_unregister();
	free_globals();
}
