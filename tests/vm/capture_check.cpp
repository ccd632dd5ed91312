// Capture on the real kernel, read straight from the rings: opens every
// capture device as one consumer, maps the rings, selects tracepoints and
// a system call, makes the events happen in this very process, and checks
// that the records carry what the process knows about them (its thread
// id, the addresses it touched, the signal it sent itself, the call it
// made). Also the control queries that need no records: versions, caller
// and namespace ids (with a child in a pid namespace of its own), the
// process list, the probe hit counts, and the mapping rules.
//
// Prints "ok - NAME" / "not ok - NAME: why" lines; exits 1 if any failed.
// Needs the module loaded with its default parameters; run as root.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ovrel/ioctl.h"
#include "ovrel/version.h"
#include "ovrel/wire.h"

using namespace ovrel;

namespace {

int g_failed = 0;

void check(bool ok, const char *name, const char *fmt = nullptr, ...) __attribute__((format(printf, 3, 4)));
void check(bool ok, const char *name, const char *fmt, ...)
{
	if (ok) {
		printf("ok - %s\n", name);
		return;
	}
	g_failed++;
	printf("not ok - %s", name);
	if (fmt) {
		printf(": ");
		va_list ap;
		va_start(ap, fmt);
		vprintf(fmt, ap);
		va_end(ap);
	}
	printf("\n");
}

std::string read_file(const char *path)
{
	std::string s;
	FILE *f = fopen(path, "r");
	if (!f)
		return s;
	char buf[256];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		s.append(buf, n);
	fclose(f);
	return s;
}

// Possible CPUs from the kernel's list ("0-3", "0,2-3").
unsigned possible_cpus()
{
	std::string s = read_file("/sys/devices/system/cpu/possible");
	unsigned n = 0;
	const char *p = s.c_str();
	while (*p >= '0' && *p <= '9') {
		char *end;
		unsigned a = unsigned(strtoul(p, &end, 10)), b = a;
		if (*end == '-')
			b = unsigned(strtoul(end + 1, &end, 10));
		n += b - a + 1;
		p = *end == ',' ? end + 1 : end;
	}
	return n;
}

pid_t gettid_() { return pid_t(syscall(SYS_gettid)); }

long ctl(int fd, uint32_t cmd, unsigned long arg = 0)
{
	long r = ioctl(fd, cmd, arg);
	return r < 0 ? -errno : r;
}

struct ring {
	int fd = -1;
	ring_info *info = nullptr;
	uint8_t *data = nullptr;
};

// One record as the test looks at it.
struct record {
	event_header hdr;
	std::vector<std::vector<uint8_t>> params;
};

template <typename T> T param_as(const record &r, size_t i)
{
	T v{};
	if (i < r.params.size() && r.params[i].size() == sizeof(T))
		memcpy(&v, r.params[i].data(), sizeof(T));
	return v;
}

// Walks a ring from tail to head. False when the framing is broken.
bool read_records(const ring &rg, uint64_t dim, std::vector<record> &out, std::string &why)
{
	uint32_t head = __atomic_load_n(&rg.info->head, __ATOMIC_ACQUIRE);
	uint32_t tail = rg.info->tail;
	while (tail != head) {
		uint32_t avail = head > tail ? head - tail : uint32_t(dim) - tail + head;
		const uint8_t *p = rg.data + tail; // the second copy makes this contiguous
		record r;
		memcpy(&r.hdr, p, sizeof r.hdr);
		if (avail < EVENT_HEADER_SIZE || r.hdr.length < EVENT_HEADER_SIZE + 2 * r.hdr.nparams ||
		    r.hdr.length > avail || r.hdr.nparams > MAX_EVENT_PARAMS || r.hdr.type >= EVENT_COUNT) {
			char b[160];
			snprintf(b, sizeof b, "bad record at %u: length %u type %u nparams %u, %u bytes up to head", tail,
				 r.hdr.length, r.hdr.type, r.hdr.nparams, avail);
			why = b;
			return false;
		}
		const uint8_t *lens = p + EVENT_HEADER_SIZE;
		uint32_t off = EVENT_HEADER_SIZE + 2 * r.hdr.nparams;
		for (uint32_t i = 0; i < r.hdr.nparams; i++) {
			uint16_t len;
			memcpy(&len, lens + 2 * i, 2);
			if (off + len > r.hdr.length) {
				why = "parameter lengths run past the record";
				return false;
			}
			r.params.emplace_back(p + off, p + off + len);
			off += len;
		}
		if (off != r.hdr.length) {
			why = "parameter lengths do not add up to the record length";
			return false;
		}
		out.push_back(std::move(r));
		tail = (tail + r.hdr.length) % uint32_t(dim);
	}
	rg.info->tail = tail; // the reader's part of the header page
	return true;
}

volatile sig_atomic_t g_signals = 0;
void on_term(int) { g_signals = g_signals + 1; }

// A child that is pid 1 of a new pid namespace; returns its id in ours
// (the initial namespace), or -1. The helper in between exits at once.
pid_t spawn_in_new_pid_ns(int *keep_fd)
{
	int p[2], hold[2];
	if (pipe(p) != 0 || pipe(hold) != 0)
		return -1;
	pid_t helper = fork();
	if (helper == 0) {
		if (unshare(CLONE_NEWPID) != 0)
			_exit(1);
		pid_t c = fork();
		if (c == 0) {
			char b;
			close(hold[1]);
			ssize_t r = read(hold[0], &b, 1); // until the parent closes its end
			(void)r;
			_exit(0);
		}
		ssize_t w = write(p[1], &c, sizeof c);
		_exit(w == sizeof c ? 0 : 1);
	}
	close(p[1]);
	close(hold[0]);
	pid_t c = -1;
	if (read(p[0], &c, sizeof c) != sizeof c)
		c = -1;
	close(p[0]);
	waitpid(helper, nullptr, 0);
	*keep_fd = hold[1];
	return c;
}

} // namespace

int main()
{
	setvbuf(stdout, nullptr, _IOLBF, 0);
	const unsigned ncpu = possible_cpus();
	const uint64_t dim = strtoull(read_file("/sys/module/ovrel/parameters/g_buffer_bytes_dim").c_str(), nullptr, 10);
	const pid_t tid = gettid_(), pid = getpid();
	check(ncpu > 0 && dim >= 16384, "module parameters and CPUs readable", "cpus %u dim %llu", ncpu,
	      (unsigned long long)dim);

	// Everything this thread does happens on CPU 0, so its records land
	// in ring 0.
	cpu_set_t set;
	CPU_ZERO(&set);
	CPU_SET(0, &set);
	check(sched_setaffinity(0, sizeof set, &set) == 0, "pinned to CPU 0", "%s", strerror(errno));

	std::vector<ring> rings(ncpu);
	bool all_open = true;
	for (unsigned i = 0; i < ncpu; i++) {
		char path[32];
		snprintf(path, sizeof path, "/dev/ovrel%u", i);
		rings[i].fd = open(path, O_RDWR | O_CLOEXEC);
		if (rings[i].fd < 0) {
			check(false, "open every capture device", "%s: %s", path, strerror(errno));
			all_open = false;
		}
	}
	if (!all_open)
		return 1;
	check(true, "open every capture device");
	{
		int again = open("/dev/ovrel0", O_RDWR | O_CLOEXEC);
		check(again < 0 && errno == EBUSY, "second open of a device by the same thread is refused",
		      "fd %d errno %d", again, errno);
		if (again >= 0)
			close(again);
	}
	const int fd0 = rings[0].fd;

	// ---- queries ----
	uint64_t word = 0;
	check(ctl(fd0, PPM_IOCTL_GET_API_VERSION, (unsigned long)&word) == 0 && word == 0xa00000000000ull,
	      "API version", "0x%llx", (unsigned long long)word);
	check(ctl(fd0, PPM_IOCTL_GET_SCHEMA_VERSION, (unsigned long)&word) == 0 && word == 0x400005000000ull,
	      "schema version", "0x%llx", (unsigned long long)word);
	char version[32];
	memset(version, 'x', sizeof version);
	check(ctl(fd0, PPM_IOCTL_GET_VERSION_STRING, (unsigned long)version) == 0 &&
		      memcmp(version, "10.1.0+driver", 14) == 0 && version[14] == 'x',
	      "version text is 14 bytes with its NUL");
	check(ctl(fd0, PPM_IOCTL_GET_VERSION_STRING, 8) == -EINVAL, "version text to a bad address: EINVAL");
	check(ctl(fd0, PPM_IOCTL_GET_CALLER_TID) == tid, "caller thread id");
	check(ctl(fd0, PPM_IOCTL_GET_CALLER_PID) == pid, "caller process id");
	check(ctl(fd0, PPM_IOCTL_GET_NAMESPACE_TID, (unsigned long)tid) == tid,
	      "thread id in the initial namespace is itself");
	check(ctl(fd0, PPM_IOCTL_GET_NAMESPACE_TID, 4000000) == -EINVAL, "namespace id of no task: EINVAL");
	check(ctl(fd0, ppm_ioctl_code(5)) == -ENOTTY, "unknown command: ENOTTY");

	int hold = -1;
	pid_t child = spawn_in_new_pid_ns(&hold);
	check(child > 1, "child in a new pid namespace", "pid %d", child);
	if (child > 1) {
		long ntid = ctl(fd0, PPM_IOCTL_GET_NAMESPACE_TID, (unsigned long)child);
		long npid = ctl(fd0, PPM_IOCTL_GET_NAMESPACE_PID, (unsigned long)child);
		check(ntid == 1 && npid == 1, "child's ids in its own namespace are 1", "tid %ld pid %ld", ntid, npid);
		close(hold);
		waitpid(child, nullptr, 0);
	}

	{
		const uint64_t cap = 65536;
		std::vector<uint8_t> block(16 + 24 * cap);
		memcpy(&block[8], &cap, 8);
		long r = ctl(fd0, PPM_IOCTL_GET_PROCLIST, (unsigned long)block.data());
		uint64_t n = 0;
		memcpy(&n, &block[0], 8);
		bool mine = false;
		for (uint64_t i = 0; r == 0 && i < n && i < cap; i++) {
			uint64_t id;
			memcpy(&id, &block[16 + 24 * i], 8);
			mine |= id == uint64_t(tid);
		}
		check(r == 0 && n > 1 && mine, "process list holds this thread", "result %ld, %llu threads", r,
		      (unsigned long long)n);
		uint64_t one = 1;
		memcpy(&block[8], &one, 8);
		r = ctl(fd0, PPM_IOCTL_GET_PROCLIST, (unsigned long)block.data());
		memcpy(&n, &block[0], 8);
		check(r == -ENOSPC && n > 1, "process list without room: ENOSPC with the count", "result %ld, %llu", r,
		      (unsigned long long)n);
	}

	// ---- mappings ----
	bool mapped = true;
	for (unsigned i = 0; i < ncpu; i++) {
		void *h = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, rings[i].fd, 0);
		void *d = mmap(nullptr, 2 * dim, PROT_READ, MAP_SHARED, rings[i].fd, 0);
		if (h == MAP_FAILED || d == MAP_FAILED) {
			check(false, "map header page and data area of every ring", "ring %u: %s", i, strerror(errno));
			mapped = false;
			continue;
		}
		rings[i].info = static_cast<ring_info *>(h);
		rings[i].data = static_cast<uint8_t *>(d);
	}
	if (!mapped)
		return 1;
	check(true, "map header page and data area of every ring");
	check(mmap(nullptr, 2 * dim, PROT_READ | PROT_WRITE, MAP_SHARED, fd0, 0) == MAP_FAILED && errno == EIO,
	      "writable data mapping refused");
	check(mmap(nullptr, dim, PROT_READ, MAP_SHARED, fd0, 0) == MAP_FAILED && errno == EIO,
	      "single-copy data mapping refused");
	check(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd0, 4096) == MAP_FAILED && errno == EIO,
	      "mapping at a page offset refused");
	check(mprotect(rings[0].data, 2 * dim, PROT_READ | PROT_WRITE) != 0,
	      "data mapping cannot be made writable later");
	check(rings[0].info->head == 0 && rings[0].info->tail == 0, "fresh ring is empty");

	// ---- capture ----
	// sched_yield (24) has no event pair of its own: its exit is recorded
	// as the generic event 1 with the call's code and number.
	const uint32_t tps[] = {TP_ID_SYS_EXIT, TP_ID_SCHED_SWITCH, TP_ID_PAGE_FAULT_USER, TP_ID_SIGNAL_DELIVER};
	bool enabled = ctl(fd0, PPM_IOCTL_ENABLE_SYSCALL, 24) == 0;
	for (uint32_t tp : tps)
		enabled &= ctl(fd0, PPM_IOCTL_ENABLE_TP, tp) == 0;
	check(enabled, "select tracepoints and sched_yield");

	const int yields = 20;
	for (int i = 0; i < yields; i++)
		sched_yield();

	const size_t npages = 8;
	auto *fresh = static_cast<volatile uint8_t *>(
		mmap(nullptr, npages * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	for (size_t i = 0; i < npages; i++)
		fresh[i * 4096 + 8] = 1;

	// SIGTERM sent from user space: its record names the sender (for
	// most other signals below 32 the sender is not reported).
	signal(SIGTERM, on_term);
	kill(pid, SIGTERM);

	for (int i = 0; i < 5; i++)
		usleep(2000);

	std::vector<uint64_t> hits(ncpu, 0);
	check(ctl(fd0, PPM_IOCTL_GET_TRACEPOINT_HITS, (unsigned long)hits.data()) == 0 && hits[0] > 0,
	      "probe hits counted on CPU 0", "%llu", (unsigned long long)hits[0]);

	// Releasing every tracepoint detaches the probes and clears the hits.
	for (uint32_t tp : tps)
		ctl(fd0, PPM_IOCTL_DISABLE_TP, tp);
	check(ctl(fd0, PPM_IOCTL_GET_TRACEPOINT_HITS, (unsigned long)hits.data()) == 0 && hits[0] == 0,
	      "hits cleared once nothing is attached");

	std::vector<record> recs;
	bool framed = true;
	for (unsigned i = 0; i < ncpu; i++) {
		std::string why;
		if (!read_records(rings[i], dim, recs, why)) {
			check(false, "records are well framed", "ring %u: %s", i, why.c_str());
			framed = false;
		}
	}
	if (framed)
		check(true, "records are well framed");
	check(rings[0].info->ev > 0, "ring 0 counted recordings", "ev %llu", (unsigned long long)rings[0].info->ev);
	check(memcmp(rings[0].data, rings[0].data + dim, 4096) == 0, "data area mapped twice back to back");

	int generic = 0, faults = 0, signals = 0, switches_out = 0, idle_switches = 0, idle_bad = 0;
	int64_t my_vm = -1;
	for (const record &r : recs) {
		const bool me = r.hdr.tid == uint64_t(tid);
		if (r.hdr.type == 1 && me && r.hdr.nparams == 2 && param_as<uint16_t>(r, 1) == 24 &&
		    param_as<uint16_t>(r, 0) != 0)
			generic++;
		if (r.hdr.type == 290 && me && r.hdr.nparams == 3) {
			uint64_t addr = param_as<uint64_t>(r, 0);
			uint64_t base = uint64_t(uintptr_t(fresh));
			// A user write to a page that is not present: write | user | not present.
			if (addr >= base && addr < base + npages * 4096 && addr % 4096 == 8 &&
			    param_as<uint32_t>(r, 2) == (2 | 4 | 16) && param_as<uint64_t>(r, 1) != 0)
				faults++;
		}
		if (r.hdr.type == 232 && me && r.hdr.nparams == 3 && param_as<int64_t>(r, 0) == pid &&
		    param_as<int64_t>(r, 1) == tid && param_as<uint8_t>(r, 2) == SIGTERM)
			signals++;
		if (r.hdr.type == 152 && r.hdr.nparams == 6) {
			if (me) {
				switches_out++;
				my_vm = param_as<uint32_t>(r, 3);
			}
			if (r.hdr.tid == 0) {
				idle_switches++;
				if (param_as<uint32_t>(r, 3) != 0 || param_as<uint32_t>(r, 4) != 0)
					idle_bad++;
			}
		}
	}
	printf("# %zu records: %d generic exits of sched_yield, %d page faults, %d signals, %d switches away "
	       "from this thread, %d from idle\n",
	       recs.size(), generic, faults, signals, switches_out, idle_switches);
	check(generic == yields, "each sched_yield exit recorded as the generic event", "%d of %d", generic, yields);
	check(faults == int(npages), "each first write to a fresh page recorded as a fault", "%d of %zu", faults,
	      npages);
	check(signals == 1 && g_signals == 1, "the signal sent to itself recorded once", "%d records, %d deliveries",
	      signals, int(g_signals));
	if (signals != 1)
		for (const record &r : recs)
			if (r.hdr.type == 232)
				printf("# signal record: tid %lld, %u params, spid %lld, dpid %lld, sig %u\n",
				       (long long)r.hdr.tid, r.hdr.nparams, (long long)param_as<int64_t>(r, 0),
				       (long long)param_as<int64_t>(r, 1), param_as<uint8_t>(r, 2));
	check(switches_out > 0 && my_vm > 0, "switches away from this thread carry its memory size",
	      "%d switches, vm_size %lld", switches_out, (long long)my_vm);
	check(idle_switches > 0 && idle_bad == 0, "switches away from the idle task carry no memory figures",
	      "%d switches, %d with figures", idle_switches, idle_bad);

	for (ring &rg : rings) {
		munmap(rg.info, 4096);
		munmap(rg.data, 2 * dim);
		close(rg.fd);
	}
	return g_failed ? 1 : 0;
}
