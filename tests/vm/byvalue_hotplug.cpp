// The CPU hot-plug notice on the real kernel: the capture starts while CPU
// 1 is offline (so that CPU has no ring), CPU 1 comes back, this thread
// makes calls there (which find no ring and are not recorded) and then
// on CPU 0, where the module writes the notice naming CPU 1 once, ahead
// of CPU 0's own records, which go on; the reader names CPU 1.
// Needs two CPUs; with one, it says so and checks nothing.
#include <fcntl.h>
#include <sched.h>

#include "tests/vm/byvalue.h"

namespace {

const char *const CPU1 = "/sys/devices/system/cpu/cpu1/online";

bool set_online(bool on)
{
	int fd = open(CPU1, O_WRONLY);
	if (fd < 0)
		return false;
	bool ok = write(fd, on ? "1" : "0", 1) == 1;
	close(fd);
	return ok;
}

bool run_on(int cpu)
{
	cpu_set_t set;
	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	return sched_setaffinity(0, sizeof set, &set) == 0;
}

} // namespace

int main()
{
	if (access(CPU1, W_OK) != 0) {
		printf("# no second CPU that can go offline: hot-plug notice not checked\n");
		return 0;
	}
	bv::context("cpu_hotplug");
	if (!bv::expect(run_on(0) && set_online(false), "CPU 1 taken offline"))
		return bv::finish();
	bool started = bv::start({"getuid"});
	bool back = set_online(true);
	bv::expect(back, "CPU 1 back online");
	if (started && back) {
		bv::expect(!ovrel::reader::capture_cpu_open(bv::detail::g_capture, 1), "CPU 1 has no ring in this capture");
		bv::mark();
		bool moved = run_on(1);
		getuid();
		getuid();
		run_on(0);
		getuid();
		getuid();
		bv::event e = bv::next("cpu_hotplug", true);
		bv::expect(moved, "ran on CPU 1");
		bv::num(e, "cpu", 1);
		bv::num(e, "action", 0);
		int kept = 0;
		while (bv::next("getuid", false).found())
			kept++;
		bv::expect(kept >= 2, "CPU 0's calls are recorded after the notice", "%d getuid exits", kept);
		bv::mark();
		bv::expect(!bv::next("cpu_hotplug", true).found(), "CPU 1 announced once");
		const auto &missing = ovrel::reader::capture_cpus_without_ring(bv::detail::g_capture);
		bv::expect(missing.size() == 1 && missing[0] == 1, "the reader names CPU 1 as without a ring",
			   "%zu CPUs named", missing.size());
	}
	int rc = bv::finish();
	set_online(true);
	cpu_set_t all;
	CPU_ZERO(&all);
	CPU_SET(0, &all);
	CPU_SET(1, &all);
	sched_setaffinity(0, sizeof all, &all);
	return rc;
}
