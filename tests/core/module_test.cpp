/*
 * Loads and unloads the driver module on a simulated machine and checks what it leaves visible:
 * device nodes, number ranges, log lines, probes and live memory. A test picks a CPU count, may
 * remove a tracepoint or arm a failure, then calls the fixture's load and compares the results.
 * The module keeps its state in process-wide globals, so every case has to end with nothing loaded
 * and nothing allocated before the next one starts. The fixture's teardown unloads if needed,
 * repeats the leak check and puts the parameters back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/consumer.h"
#include "core/module.h"
#include "core/tracepoints.h"
#include "ovrel/ioctl.h"
#include "ovrel/version.h"
#include "platform/sim/devices.h"
#include "platform/sim/sim.h"
#include "platform/sim/tracepoints.h"
#include "support/capture_fixture.h"

namespace ovrel::test {
namespace {

// Expected as the first log line of failing loads too: the tables below check only what follows
// it.
const char *const k_loading = "ovrel: driver loading, ovrel 10.1.0+driver\n";

class ModuleTest : public ::testing::Test {
protected:
	// Four CPUs is just the default; a test that needs another count calls fresh_machine again
	// before it loads.
	void SetUp() override { fresh_machine(4); }
	void TearDown() override
	{
		// A failed load must have undone itself, so only a successful one is unloaded here; the
		// leak check that follows covers both.
		if (loaded)
			unload_module();
		expect_nothing_left();
		// The parameters are globals that outlive a test, so a ring size of 32768 set by one load
		// would otherwise reach the next test's consumers.
		verbose = false;
		max_consumers = 5;
		g_buffer_bytes_dim = DEFAULT_BUFFER_BYTES_DIM;
	}

	// Called only while no module is loaded: the loops below unload at the end of each pass before
	// they come back here.
	void fresh_machine(unsigned int ncpus)
	{
		sim::reset(ncpus);
		sim::reset_devices();
	}

	int load(const module_params &p = {})
	{
		int rc = load_module(p);
		// Remembered so that a test which stops early at a failed ASSERT still has its module
		// unloaded by TearDown.
		loaded = rc == 0;
		return rc;
	}

	void unload()
	{
		unload_module();
		// Keeps TearDown from unloading a second time.
		loaded = false;
	}

	// Looks at each kind of resource separately, so a failure tells which undo step was missed;
	// `what` names the table row being run.
	static void expect_nothing_left(const std::string &what = "")
	{
		EXPECT_TRUE(sim::device_nodes().empty()) << what;
		EXPECT_TRUE(sim::device_classes().empty()) << what;
		EXPECT_TRUE(sim::cdev_numbers().empty()) << what;
		EXPECT_TRUE(sim::chrdev_regions().empty()) << what;
		EXPECT_EQ(sim::live_allocations(sim::alloc_kind::any), 0u) << "kernel memory left: " << what;
	}

	bool loaded = false;
};

TEST_F(ModuleTest, LoadCreatesOneReadOnlyNodePerPossibleCpuAndUnloadRemovesThem)
{
	for (unsigned int ncpus : {1u, 4u, 8u}) {
		SCOPED_TRACE(ncpus);
		fresh_machine(ncpus);
		// Takes the highest-numbered CPU offline: with 4 CPUs that is CPU 3, and ovrel3 is still
		// expected below. With 1 CPU it is the only one.
		sim::set_cpu_online(ncpus - 1, false); // possible, not online: still has a device
		ASSERT_EQ(load(), 0);

		auto lines = sim::log_lines();
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0].level, KP_LOG_INFO);
		EXPECT_EQ(lines[0].text, k_loading);

		EXPECT_EQ(sim::device_classes(), std::vector<std::string>{"ovrel"});
		auto regions = sim::chrdev_regions();
		ASSERT_EQ(regions.size(), 1u);
		EXPECT_EQ(regions[0].name, "ovrel");
		EXPECT_EQ(regions[0].first, kp_mkdev(g_ppm_major, 0));
		// With 4 CPUs the range covers minors 0 to 4, while the nodes use only 0 to 3.
		EXPECT_EQ(regions[0].count, ncpus + 1) << "one number more than devices";
		EXPECT_EQ(g_ppm_numdevs, ncpus);

		auto nodes = sim::device_nodes();
		ASSERT_EQ(nodes.size(), ncpus);
		std::vector<uint32_t> numbers;
		for (unsigned int i = 0; i < ncpus; i++) {
			EXPECT_EQ(nodes[i].name, "ovrel" + std::to_string(i));
			EXPECT_EQ(nodes[i].class_name, "ovrel");
			EXPECT_EQ(nodes[i].dev, kp_mkdev(g_ppm_major, i));
			EXPECT_EQ(nodes[i].mode, 0400u);
			numbers.push_back(kp_mkdev(g_ppm_major, i));
		}
		// Comparing the whole list also catches an extra character device, such as one on the
		// spare last minor.
		EXPECT_EQ(sim::cdev_numbers(), numbers) << "minor n has no character device";

		// Nothing is attached at load.
		EXPECT_EQ(g_tracepoints_attached, 0u);
		for (const char *tp : kmod_prog_names)
			EXPECT_EQ(sim::tracepoint_probe_count(tp), 0u) << tp;
		for (unsigned int cpu = 0; cpu < ncpus; cpu++)
			EXPECT_EQ(tracepoint_hits(cpu), 0u);

		// Drops the loading line so that the unload message must be the only one left.
		sim::clear_log();
		unload();
		lines = sim::log_lines();
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0].level, KP_LOG_INFO);
		EXPECT_EQ(lines[0].text, "ovrel: driver unloading\n");
		// The next pass resets the machine, so leftovers of this CPU count have to be looked for
		// now and not just in TearDown.
		expect_nothing_left();
	}
}

// One row: the tracepoints removed before the load, and the return value, log and page-fault flag
// expected after it.
struct tracepoint_case {
	std::vector<std::string> missing;
	int result;
	std::vector<sim::log_line> lines; // after the loading line
	// Can be true for a load that fails: in the last row the page-fault tracepoint is found
	// missing before the fatal one is.
	bool faults_disabled;
};

TEST_F(ModuleTest, MissingTracepointsFailTheLoadExceptThePageFaultOnes)
{
	auto err = [](const char *t) { return sim::log_line{KP_LOG_ERR, t}; };
	auto notice = [](const char *t) { return sim::log_line{KP_LOG_NOTICE, t}; };
	const auto pfu = notice("ovrel: failed to find page_fault_user tracepoint, disabling page-faults\n");
	const auto pfk = notice("ovrel: failed to find page_fault_kernel tracepoint, disabling page-faults\n");
	// Expected lines follow the module's lookup order, not the order of removal: the row that
	// removes page_fault_kernel first still expects the page_fault_user notice first.
	const tracepoint_case cases[] = {
		{{}, 0, {}, false},
		{{"sys_enter"}, -KP_ENOENT, {err("ovrel: failed to find sys_enter tracepoint\n")}, false},
		{{"sys_exit"}, -KP_ENOENT, {err("ovrel: failed to find sys_exit tracepoint\n")}, false},
		{{"sched_process_exit"}, -KP_ENOENT, {err("ovrel: failed to find sched_process_exit tracepoint\n")}, false},
		{{"sched_switch"}, -KP_ENOENT, {err("ovrel: failed to find sched_switch tracepoint\n")}, false},
		{{"signal_deliver"}, -KP_ENOENT, {err("ovrel: failed to find signal_deliver tracepoint\n")}, false},
		{{"sched_process_exec"}, -KP_ENOENT, {err("ovrel: failed to find 'sched_process_exec' tracepoint\n")}, false},
		{{"page_fault_user"}, 0, {pfu}, true},
		{{"page_fault_kernel"}, 0, {pfk}, true},
		{{"page_fault_kernel", "page_fault_user"}, 0, {pfu, pfk}, true},
		// Never looked up.
		{{"sched_process_fork"}, 0, {}, false},
		// Checked in order: the first fatal one ends the load.
		{{"sys_exit", "sched_switch"}, -KP_ENOENT, {err("ovrel: failed to find sys_exit tracepoint\n")}, false},
		{{"page_fault_user", "sched_process_exec"},
		 -KP_ENOENT,
		 {pfu, err("ovrel: failed to find 'sched_process_exec' tracepoint\n")},
		 true},
	};
	for (const auto &c : cases) {
		std::string name;
		for (const auto &m : c.missing)
			name += m + " ";
		SCOPED_TRACE(name);
		fresh_machine(2);
		for (const auto &m : c.missing)
			sim::remove_tracepoint(m);
		ASSERT_EQ(load(), c.result);
		auto lines = sim::log_lines();
		// The extra line is k_loading at index 0, which is why expected line i is compared with
		// logged line i + 1.
		ASSERT_EQ(lines.size(), c.lines.size() + 1);
		EXPECT_EQ(lines[0].text, k_loading);
		for (size_t i = 0; i < c.lines.size(); i++) {
			EXPECT_EQ(lines[i + 1].level, c.lines[i].level);
			EXPECT_EQ(lines[i + 1].text, c.lines[i].text);
		}
		// Rows expecting false come after rows expecting true, so a flag left set by an earlier
		// load would show up here.
		EXPECT_EQ(g_fault_tracepoint_disabled, c.faults_disabled);
		if (c.result == 0) {
			EXPECT_EQ(sim::device_nodes().size(), 2u);
			unload();
		}
		expect_nothing_left();
	}
}

TEST_F(ModuleTest, WithoutPageFaultTracepointsTheirIdsCanBeEnabledWithoutEffect)
{
	fresh_machine(2);
	sim::remove_tracepoint("page_fault_user");
	sim::remove_tracepoint("page_fault_kernel");
	ASSERT_EQ(load(), 0);
	kp_task *reader = sim::make_task(100);
	sim::set_current(reader);
	{
		// The inner scope ends the reader before the last check, so its devices are closed and its
		// tracepoints released by then.
		sim_reader r;
		ASSERT_EQ(r.open_all(), 0);
		ASSERT_EQ(r.map_all(), 0);
		EXPECT_EQ(r.ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_PAGE_FAULT_USER), 0);
		EXPECT_EQ(r.ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_PAGE_FAULT_KERNEL), 0);
		// 0x30 is bits 4 and 5, the two page-fault ids. Both the consumer's set and the
		// module-wide mask record them although there is no tracepoint to hook.
		EXPECT_EQ(find_consumer(reader)->tp_set, 0x30u);
		EXPECT_EQ(g_tracepoints_attached, 0x30u);
		// The handles stay null and nothing fires for these ids.
		EXPECT_EQ(g_tracepoints[TP_ID_PAGE_FAULT_USER], nullptr);
		EXPECT_TRUE(r.consume(0).empty());
	}
	EXPECT_EQ(g_tracepoints_attached, 0u) << "released with the last device";
}

// One load step to break: `inject` arms the failure just before the load, and the number it passes
// says which call of that kind fails.
struct failure_case {
	const char *name;
	void (*inject)();
	int result;
	const char *message;
};

TEST_F(ModuleTest, EveryFailedLoadStepIsUndone)
{
	// The counts rely on the 4 CPUs set up below: failing the third cdev_add leaves two earlier
	// ones to undo, and the fourth device_create is the last. Changing the CPU count means
	// changing these rows.
	const failure_case cases[] = {
		{"number range", [] { sim::fail_device_op(sim::device_op::chrdev_region, 1); }, -KP_ENOMEM,
		 "ovrel: could not allocate major number for ovrel\n"},
		{"class", [] { sim::fail_device_op(sim::device_op::class_create, 1); }, -KP_EFAULT,
		 "ovrel: can't allocate device class\n"},
		{"device records", [] { sim::fail_allocation(sim::alloc_kind::kmalloc, 1); }, -KP_ENOMEM,
		 "ovrel: can't allocate devices\n"},
		{"first chrdev", [] { sim::fail_device_op(sim::device_op::cdev_add, 1); }, -KP_EFAULT,
		 "ovrel: could not allocate chrdev for ovrel\n"},
		{"third chrdev", [] { sim::fail_device_op(sim::device_op::cdev_add, 3); }, -KP_EFAULT,
		 "ovrel: could not allocate chrdev for ovrel\n"},
		{"first device", [] { sim::fail_device_op(sim::device_op::device_create, 1); }, -KP_EFAULT,
		 "ovrel: error creating the device for  ovrel\n"},
		{"last device", [] { sim::fail_device_op(sim::device_op::device_create, 4); }, -KP_EFAULT,
		 "ovrel: error creating the device for  ovrel\n"},
		{"hit counters", [] { sim::fail_allocation(sim::alloc_kind::percpu, 1); }, -KP_ENOMEM,
		 "ovrel: can't allocate the module's state\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		fresh_machine(4);
		c.inject();
		ASSERT_EQ(load(), c.result);
		auto lines = sim::log_lines();
		ASSERT_EQ(lines.size(), 2u);
		EXPECT_EQ(lines[1].level, KP_LOG_ERR);
		EXPECT_EQ(lines[1].text, c.message);
		expect_nothing_left(c.name);
		// The failed load left the globals ready for the next one.
		sim::clear_log();
		// Loads again on the same machine, without a reset, so the injected failure must have
		// fired once and the number range, class and memory must be free again.
		ASSERT_EQ(load(), 0);
		EXPECT_EQ(sim::device_nodes().size(), 4u);
		unload();
	}
}

TEST_F(ModuleTest, BufferSizeParameterIsCheckedAtLoadAndCopiedByNewConsumers)
{
	EXPECT_EQ(load({false, 5, "8192"}), -KP_EINVAL);
	EXPECT_EQ(sim::log_count("ovrel: the specified per-CPU ring buffer dimension (8192) is not allowed!"), 1u);
	expect_nothing_left();

	// Follows the refused load directly, which shows that a rejected size does not block a later
	// valid one.
	ASSERT_EQ(load({false, 5, "32768"}), 0);
	kp_task *reader = sim::make_task(100);
	sim::set_current(reader);
	// The reader is told the same size so that the length it maps agrees with the consumer's ring.
	sim_reader r(32768);
	ASSERT_EQ(r.open(0), 0);
	EXPECT_EQ(find_consumer(reader)->buffer_bytes_dim, 32768u);
	EXPECT_EQ(r.map(0), 0) << "the data area is mapped with the consumer's size";
	// Closes the device while the module is still loaded; TearDown unloads it afterwards.
	r.close_all();
}

// A device is usable the moment its node appears: a reader that opens it
// then and attaches a tracepoint must find that attachment kept by the
// module's bookkeeping, or its close would leave the probe registered.
TEST_F(ModuleTest, DevicesAppearOnlyOnceTheLoadHasSetUpWhatTheyUse)
{
	kp_task *reader = sim::make_task(100);
	sim::set_current(reader);
	kp_devfile *early = nullptr;
	// Runs inside load_module as nodes are created, and acts once, on ovrel0. Anything the load
	// initialised after that point would wipe the reader's attachment.
	sim::on_device_created([&](const std::string &node) {
		if (node != "ovrel0" || early)
			return;
		ASSERT_EQ(sim::open_device(node, &early), 0);
		EXPECT_EQ(sim::ioctl_device(early, PPM_IOCTL_ENABLE_TP, TP_ID_SCHED_SWITCH), 0);
	});
	ASSERT_EQ(load(), 0);
	// The callback refers to locals of this test, so it must not stay registered once they are
	// gone.
	sim::on_device_created(nullptr);
	// A failed ASSERT inside the callback only leaves the callback, so the open is confirmed here
	// before the handle is used.
	ASSERT_NE(early, nullptr);
	EXPECT_EQ(sim::tracepoint_probe_count("sched_switch"), 1u);
	EXPECT_TRUE(g_tracepoints_attached & (1u << TP_ID_SCHED_SWITCH));
	EXPECT_NE(g_tracepoints_refs[TP_ID_SCHED_SWITCH], 0u);
	EXPECT_EQ(sim::close_device(early), 0);
	EXPECT_EQ(sim::tracepoint_probe_count("sched_switch"), 0u) << "the early reader's probe outlived its close";
}

TEST_F(ModuleTest, ModuleInformationBlockAndParameters)
{
	// Compared as an ordered list of pairs because the key "parm" occurs three times, and order
	// and repeats both count.
	const std::vector<std::pair<std::string, std::string>> expected = {
		{"license", "Dual MIT/GPL"},
		{"version", "10.1.0+driver"},
		{"build_commit", "10.1.0+driver"},
		{"api_version", "10.0.0"},
		{"schema_version", "4.5.0"},
		{"name", "ovrel"},
		{"parm", "verbose:Enable verbose logging"},
		{"parm", "max_consumers:Maximum number of consumers that can simultaneously open the devices"},
		{"parm", "g_buffer_bytes_dim:This is the dimension of a single per-CPU buffer in bytes. Please note: "
			 "this buffer will be mapped twice in the process virtual memory, so pay attention to its size."},
	};
	std::vector<std::pair<std::string, std::string>> actual;
	for (const auto &e : g_module_info)
		actual.emplace_back(e.key, e.value);
	EXPECT_EQ(actual, expected);

	struct param {
		std::string name, type;
		unsigned int perm;
	};
	// Of the three, only the buffer size has a write bit, for the owner; the other two are
	// read-only.
	const param params[] = {{"verbose", "bool", 0444}, {"max_consumers", "uint", 0444},
				{"g_buffer_bytes_dim", "ulong", 0644}};
	// Equal sizes are required first, since the loop indexes both arrays with one counter.
	ASSERT_EQ(std::size(g_module_params), std::size(params));
	for (size_t i = 0; i < std::size(params); i++) {
		EXPECT_EQ(g_module_params[i].name, params[i].name);
		EXPECT_EQ(g_module_params[i].type, params[i].type);
		EXPECT_EQ(g_module_params[i].perm, params[i].perm);
	}
	// The major number sits from bit 44 and the minor from bit 24: 10.0.0 gives 0xa followed by
	// eleven zero digits, and 4.5.0 gives 4 << 44 | 5 << 24. These must agree with the version
	// strings above.
	EXPECT_EQ(OVREL_API_VERSION, 0xa00000000000ull);
	EXPECT_EQ(OVREL_SCHEMA_VERSION, 0x400005000000ull);
}

TEST_F(ModuleTest, NodeCallbackSetsTheModeAndLeavesTheName)
{
	// Starts from a wider mode so that the callback's change to 0400 is visible.
	unsigned short mode = 0666;
	EXPECT_EQ(ppm_devnode(nullptr, &mode), nullptr);
	EXPECT_EQ(mode, 0400);
	// The mode pointer may be null, and the callback must then write nothing.
	EXPECT_EQ(ppm_devnode(nullptr, nullptr), nullptr) << "no mode asked for";
}

} // namespace
} // namespace ovrel::test
