// What the module must refuse or hide on the real kernel: header pages
// mapped private (even through a descriptor opened read-only), ring
// mappings that are or could be made executable or writable, and a new
// thread taken for a dead one whose task memory it was given: a thread
// opens a device and exits with the file left open, then fresh threads
// open the same device, each of which must get a consumer of its own.
// With --hotplug-notices (CPU 1 offline, the module loaded verbose):
// context switches recorded under the scheduler's lock after a hot-plug
// notice, for the caller to find no statistics line in the log.
//
// Prints "ok - NAME" / "not ok - NAME: why" lines; exits 1 if any failed.
// Needs the module loaded with its default parameters; run as root.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ovrel/ioctl.h"
#include "ovrel/wire.h"
#include "tests/vm/vm_check.h"

using namespace ovrel;
using namespace ovrel::vmtest;

namespace {


// The permission column of /proc/self/maps for the mapping at `addr`
// ("rw-s"), or "" when there is none.
std::string map_perms(const void *addr)
{
	FILE *f = fopen("/proc/self/maps", "r");
	if (!f)
		return "";
	char line[512];
	std::string perms;
	while (fgets(line, sizeof line, f)) {
		unsigned long start = 0, end = 0;
		char p[8] = {};
		if (sscanf(line, "%lx-%lx %7s", &start, &end, p) == 3 && uintptr_t(addr) >= start &&
		    uintptr_t(addr) < end) {
			perms = p;
			break;
		}
	}
	fclose(f);
	return perms;
}

// mmap's result as 0 or -errno; a successful mapping is left in *out.
int try_map(size_t len, int prot, int type, int fd, void **out)
{
	void *p = mmap(nullptr, len, prot, type, fd, 0);
	if (p == MAP_FAILED)
		return -errno;
	*out = p;
	return 0;
}

int try_mprotect(void *p, size_t len, int prot) { return mprotect(p, len, prot) == 0 ? 0 : -errno; }

void check_mappings(int fd, uint64_t dim)
{
	void *p = nullptr;
	int rc = try_map(4096, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, &p);
	check(rc == -EIO, "private writable header mapping refused", "result %d", rc);
	rc = try_map(4096, PROT_READ, MAP_PRIVATE, fd, &p);
	check(rc == -EIO, "private read-only header mapping refused", "result %d", rc);

	void *hdr = nullptr, *data = nullptr;
	rc = try_map(4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_SHARED, fd, &hdr);
	check(rc == 0, "header mapping asked executable is made", "result %d", rc);
	if (rc == 0) {
		std::string perms = map_perms(hdr);
		check(perms == "rw-s", "header mapping is not executable", "permissions '%s'", perms.c_str());
		rc = try_mprotect(hdr, 4096, PROT_READ | PROT_EXEC);
		check(rc == -EACCES, "header mapping cannot be made executable", "result %d", rc);
		munmap(hdr, 4096);
	}
	rc = try_map(2 * dim, PROT_READ, MAP_SHARED, fd, &data);
	check(rc == 0, "data mapping made", "result %d", rc);
	if (rc == 0) {
		rc = try_mprotect(data, 2 * dim, PROT_READ | PROT_EXEC);
		check(rc == -EACCES, "data mapping cannot be made executable", "result %d", rc);
		rc = try_mprotect(data, 2 * dim, PROT_READ | PROT_WRITE);
		check(rc == -EACCES, "data mapping cannot be made writable", "result %d", rc);
		munmap(data, 2 * dim);
	}
}

// Through a descriptor opened read-only: the header page can be mapped
// shared for reading only, and not at all privately (which used to give
// writable entries on the kernel's page).
void *read_only_descriptor(void *)
{
	int fd = open("/dev/ovrel0", O_RDONLY | O_CLOEXEC);
	check(fd >= 0, "device opened read-only by another thread", "%s", strerror(errno));
	if (fd < 0)
		return nullptr;
	void *p = nullptr;
	int rc = try_map(4096, PROT_READ, MAP_SHARED, fd, &p);
	check(rc == 0, "read-only descriptor: shared read-only header mapping made", "result %d", rc);
	if (rc == 0) {
		const ring_info *info = static_cast<const ring_info *>(p);
		check(info->head == 0 && info->tail == 0, "read-only descriptor: header page shows the fresh ring");
		rc = try_mprotect(p, 4096, PROT_READ | PROT_WRITE);
		check(rc == -EACCES, "read-only descriptor: header mapping cannot be made writable", "result %d", rc);
		munmap(p, 4096);
	}
	rc = try_map(4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, &p);
	check(rc == -EACCES, "read-only descriptor: shared writable header mapping refused", "result %d", rc);
	rc = try_map(4096, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, &p);
	check(rc == -EIO, "read-only descriptor: private writable header mapping refused", "result %d", rc);
	if (rc == 0)
		munmap(p, 4096);
	close(fd);
	return nullptr;
}

// A thread that opens device 0 and exits, leaving the file open.
void *open_and_exit(void *arg)
{
	int *fd = static_cast<int *>(arg);
	*fd = open("/dev/ovrel0", O_RDWR | O_CLOEXEC);
	return nullptr;
}

struct fresh_result {
	int open_errno; // 0: opened
};

// A fresh thread opens the device the dead thread holds open. If it were
// taken for the dead thread, the open would find that consumer's ring
// already open and fail with EBUSY.
void *fresh_open(void *arg)
{
	auto *r = static_cast<fresh_result *>(arg);
	int fd = open("/dev/ovrel0", O_RDWR | O_CLOEXEC);
	r->open_errno = fd < 0 ? errno : 0;
	if (fd >= 0)
		close(fd);
	return nullptr;
}

void check_task_reuse()
{
	int dead_fd = -1;
	pthread_t t;
	if (pthread_create(&t, nullptr, open_and_exit, &dead_fd) != 0 || pthread_join(t, nullptr) != 0) {
		check(false, "thread opening a device and exiting", "%s", strerror(errno));
		return;
	}
	check(dead_fd >= 0, "a thread opens a device and exits, the file left open");
	if (dead_fd < 0)
		return;
	check(ioctl(dead_fd, PPM_IOCTL_SET_SNAPLEN, 1000) == 0, "the dead thread's file still reaches its consumer");
	usleep(50000); // let the exited thread's task be freed (after an RCU grace period)

	const int threads = 200;
	int busy = 0, other = 0, last_errno = 0;
	for (int i = 0; i < threads; i++) {
		fresh_result r = {};
		if (pthread_create(&t, nullptr, fresh_open, &r) != 0 || pthread_join(t, nullptr) != 0) {
			other++;
			continue;
		}
		if (r.open_errno == EBUSY)
			busy++;
		else if (r.open_errno != 0) {
			other++;
			last_errno = r.open_errno;
		}
	}
	check(busy == 0 && other == 0, "fresh threads never join a dead thread's consumer",
	      "%d of %d opens found the dead thread's ring open, %d failed otherwise (errno %d)", busy, threads, other,
	      last_errno);
	check(ioctl(dead_fd, PPM_IOCTL_SET_SNAPLEN, 80) == 0 && close(dead_fd) == 0,
	      "the dead thread's consumer is still there for its file, and goes with it");
}

bool write_file(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	bool ok = write(fd, text, strlen(text)) == ssize_t(strlen(text));
	close(fd);
	return ok;
}

void pin_to(int cpu)
{
	cpu_set_t set;
	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	sched_setaffinity(0, sizeof set, &set);
}

volatile bool g_switching = true;

void *switch_on_cpu1(void *)
{
	pin_to(1);
	while (g_switching)
		usleep(1000);
	return nullptr;
}

// Run with CPU 1 offline: the consumer made now has no ring for CPU 1.
// CPU 1 then comes online and switches tasks, so CPU 0's stream of this
// consumer gets one hot-plug notice naming CPU 1, and its own context
// switches go on after it, for well over a second.
// Only context switches are captured, which run under the scheduler's
// lock, where nothing may be logged: the caller checks that the log has
// no statistics line.
int hotplug_notices()
{
	pin_to(0);
	int fd = open("/dev/ovrel0", O_RDWR | O_CLOEXEC);
	check(fd >= 0, "device 0 opened with CPU 1 offline", "%s", strerror(errno));
	if (fd < 0)
		return 1;
	FILE *f = fopen("/sys/module/ovrel/parameters/g_buffer_bytes_dim", "r");
	unsigned long long dim = 0;
	if (f) {
		if (fscanf(f, "%llu", &dim) != 1)
			dim = 0;
		fclose(f);
	}
	void *h = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	void *d = mmap(nullptr, 2 * dim, PROT_READ, MAP_SHARED, fd, 0);
	check(h != MAP_FAILED && d != MAP_FAILED, "ring 0 mapped");
	if (h == MAP_FAILED || d == MAP_FAILED)
		return 1;
	check(write_file("/sys/devices/system/cpu/cpu1/online", "1"), "CPU 1 brought online", "%s", strerror(errno));
	check(ioctl(fd, PPM_IOCTL_ENABLE_TP, TP_ID_SCHED_SWITCH) == 0, "context switches selected");
	pthread_t t;
	bool started = pthread_create(&t, nullptr, switch_on_cpu1, nullptr) == 0;
	for (int i = 0; i < 1500; i++)
		usleep(1000);
	g_switching = false;
	if (started)
		pthread_join(t, nullptr);
	check(ioctl(fd, PPM_IOCTL_DISABLE_TP, TP_ID_SCHED_SWITCH) == 0, "context switches deselected");

	const auto *info = static_cast<const ring_info *>(h);
	const auto *data = static_cast<const uint8_t *>(d);
	uint32_t tail = info->tail, head = __atomic_load_n(&info->head, __ATOMIC_ACQUIRE);
	unsigned notices = 0, after = 0; // hot-plug notices; other records after the first of them
	while (tail != head) {
		event_header hdr;
		memcpy(&hdr, data + tail, sizeof hdr);
		if (hdr.length < EVENT_HEADER_SIZE || hdr.length > dim)
			break;
		uint32_t cpu = ~0u;
		if (hdr.nparams == 2)
			memcpy(&cpu, data + tail + EVENT_HEADER_SIZE + 4, 4);
		if (hdr.type == 244 && cpu == 1)
			notices++;
		else if (notices > 0)
			after++;
		tail = uint32_t((tail + hdr.length) % dim);
	}
	check(notices == 1 && after > 0, "CPU 0 records one hot-plug notice for CPU 1 and its own switches after it",
	      "%u notices, %u other records after the first", notices, after);
	munmap(h, 4096);
	munmap(d, 2 * dim);
	close(fd);
	return g_failed ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
	setvbuf(stdout, nullptr, _IOLBF, 0);
	if (argc > 1 && strcmp(argv[1], "--hotplug-notices") == 0)
		return hotplug_notices();
	FILE *f = fopen("/sys/module/ovrel/parameters/g_buffer_bytes_dim", "r");
	unsigned long long dim = 0;
	if (!f || fscanf(f, "%llu", &dim) != 1 || dim < 16384) {
		check(false, "ring size readable", "dim %llu", dim);
		return 1;
	}
	fclose(f);
	// One CPU for every thread: a freed task's memory then goes to the
	// next task made on the same CPU, the case the reuse check is about.
	cpu_set_t set;
	CPU_ZERO(&set);
	CPU_SET(0, &set);
	sched_setaffinity(0, sizeof set, &set);

	int fd = open("/dev/ovrel0", O_RDWR | O_CLOEXEC);
	check(fd >= 0, "device 0 opened", "%s", strerror(errno));
	if (fd < 0)
		return 1;
	check_mappings(fd, dim);
	pthread_t t;
	if (pthread_create(&t, nullptr, read_only_descriptor, nullptr) == 0)
		pthread_join(t, nullptr);
	close(fd);

	check_task_reuse();
	return g_failed ? 1 : 0;
}
