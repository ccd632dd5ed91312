// Capture on the real kernel, read straight from the rings: opens every
// capture device as one consumer, maps the rings, selects tracepoints and
// system calls, makes the events happen in this process and its children,
// and checks that the records carry what the processes know about
// themselves: thread ids, the addresses touched, the signal sent, the calls
// made, the ids of a child in a pid namespace of its own, exit statuses and
// the task adopting an exiting task's children, files opened (created
// mark, device, inode, overlay layer), connections over the IPv4 and IPv6
// loopback and at a unix path (tuples, addresses, socket identities), and
// for a program started with exec its command line, environment,
// executable (path, inode, times, writability, memfd origin, overlay
// layer), credentials and capabilities, limits and cgroups. Also the control queries that need no
// records (versions, caller and namespace ids, the process list, the probe
// hit counts) and the mapping rules.
//
// Prints "ok - NAME" / "not ok - NAME: why" lines; exits 1 if any failed.
// Needs the module loaded with its default parameters; run as root.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "ovrel/ioctl.h"
#include "ovrel/version.h"
#include "ovrel/wire.h"
#include "tests/vm/vm_check.h"

using namespace ovrel;
using namespace ovrel::vmtest;

namespace {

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

// A text parameter without its NUL; "" when absent or not terminated.
std::string param_text(const record &r, size_t i)
{
	if (i >= r.params.size() || r.params[i].empty() || r.params[i].back() != 0)
		return "";
	return std::string(reinterpret_cast<const char *>(r.params[i].data()), r.params[i].size() - 1);
}

std::string param_bytes(const record &r, size_t i)
{
	if (i >= r.params.size())
		return "";
	return std::string(reinterpret_cast<const char *>(r.params[i].data()), r.params[i].size());
}

// Shows a record's parameters: numbers up to 8 bytes, texts, byte counts.
void dump(const record &r)
{
	printf("# record type %u tid %lld:", r.hdr.type, (long long)r.hdr.tid);
	for (size_t i = 0; i < r.params.size(); i++) {
		const auto &p = r.params[i];
		uint64_t v = 0;
		if (p.size() <= 8) {
			memcpy(&v, p.data(), p.size());
			printf(" %zu=%lld", i, (long long)v);
		} else if (p.back() == 0) {
			printf(" %zu='%s'", i, reinterpret_cast<const char *>(p.data()));
		} else {
			printf(" %zu=[%zu bytes]", i, p.size());
		}
	}
	printf("\n");
}

// The first record of `type` (or of `alt`, when not 0) written by `tid`
// that satisfies `extra`.
const record *find_record(const std::vector<record> &recs, uint16_t type, pid_t tid,
			  bool (*extra)(const record &) = nullptr, uint16_t alt = 0)
{
	for (const record &r : recs)
		if ((r.hdr.type == type || (alt && r.hdr.type == alt)) && r.hdr.tid == uint64_t(int64_t(tid)) &&
		    (!extra || extra(r)))
			return &r;
	return nullptr;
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
// (the initial namespace), or -1, and the id of the helper in between,
// which unshares the namespace, forks the child and exits. The child lives
// until *keep_fd is closed.
pid_t spawn_in_new_pid_ns(int *keep_fd, pid_t *helper_out)
{
	int p[2], hold[2], ready[2];
	if (pipe(p) != 0 || pipe(hold) != 0 || pipe(ready) != 0)
		return -1;
	pid_t helper = fork();
	if (helper == 0) {
		if (unshare(CLONE_NEWPID) != 0)
			_exit(1);
		pid_t c = fork();
		if (c == 0) {
			// Running in user space: its fork exit is recorded, with the
			// helper still its parent.
			char b = 1;
			close(hold[1]);
			ssize_t r = write(ready[1], &b, 1);
			r = read(hold[0], &b, 1); // until the parent closes its end
			(void)r;
			_exit(0);
		}
		char b;
		ssize_t r = c > 0 ? read(ready[0], &b, 1) : -1;
		ssize_t w = r == 1 ? write(p[1], &c, sizeof c) : -1;
		_exit(w == sizeof c ? 0 : 1);
	}
	*helper_out = helper;
	close(p[1]);
	close(hold[0]);
	close(ready[0]);
	close(ready[1]);
	pid_t c = -1;
	if (read(p[0], &c, sizeof c) != sizeof c)
		c = -1;
	close(p[0]);
	waitpid(helper, nullptr, 0);
	*keep_fd = hold[1];
	return c;
}

constexpr const char *EXEC_ENV = "OVREL_MARK=exec-check";

// Runs busybox's true in a child: from `path` (argv[0] the path, then a
// marker argument), or, with a null path, from a memfd holding a copy of
// /bin/busybox. Returns the child's id once it has exited successfully,
// or -1.
pid_t run_exec(const char *path)
{
	int mfd = -1;
	if (!path) {
		mfd = memfd_create("ovrel-exe", 0);
		int src = open("/bin/busybox", O_RDONLY | O_CLOEXEC);
		char buf[65536];
		ssize_t n;
		while (mfd >= 0 && src >= 0 && (n = read(src, buf, sizeof buf)) > 0)
			if (write(mfd, buf, size_t(n)) != n)
				return -1;
		if (src >= 0)
			close(src);
		if (mfd < 0 || src < 0)
			return -1;
	}
	pid_t c = fork();
	if (c == 0) {
		char *envp[] = {const_cast<char *>(EXEC_ENV), nullptr};
		if (!path) {
			char *argv[] = {const_cast<char *>("true"), nullptr};
			fexecve(mfd, argv, envp);
			fprintf(stderr, "# exec from a memfd: %s\n", strerror(errno));
			char proc_path[64];
			snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", mfd);
			execve(proc_path, argv, envp);
			fprintf(stderr, "# exec of %s: %s\n", proc_path, strerror(errno));
		} else {
			// busybox picks the applet from argv[1] when argv[0] is not
			// one of its names.
			char *argv[] = {const_cast<char *>(path), const_cast<char *>("true"),
					const_cast<char *>("ovrel-marker-arg"), nullptr};
			execve(path, argv, envp);
			fprintf(stderr, "# exec of %s: %s\n", path, strerror(errno));
		}
		_exit(127);
	}
	int status = -1;
	if (c > 0)
		waitpid(c, &status, 0);
	if (mfd >= 0)
		close(mfd);
	return c > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? c : -1;
}

// Connections made for the socket checks: a listener and a connected
// client of one family on the loopback (or at a path, for unix sockets).
struct connection {
	int listener = -1, client = -1, accepted = -1;
	uint16_t port = 0;      // the listener's port (host order); 0 for unix
	uint16_t client_port = 0;
	bool ok = false;
};

connection connect_loopback(int family)
{
	connection c;
	c.listener = socket(family, SOCK_STREAM, 0);
	c.client = socket(family, SOCK_STREAM, 0);
	sockaddr_storage ss = {};
	socklen_t len;
	if (family == AF_INET) {
		auto *a = reinterpret_cast<sockaddr_in *>(&ss);
		a->sin_family = AF_INET;
		a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		len = sizeof(*a);
	} else if (family == AF_INET6) {
		auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
		a->sin6_family = AF_INET6;
		a->sin6_addr = in6addr_loopback;
		len = sizeof(*a);
	} else {
		auto *a = reinterpret_cast<sockaddr_un *>(&ss);
		a->sun_family = AF_UNIX;
		strcpy(a->sun_path, "/tmp/ovrel.sock");
		unlink(a->sun_path);
		len = sizeof(*a);
	}
	if (c.listener < 0 || c.client < 0 || bind(c.listener, reinterpret_cast<sockaddr *>(&ss), len) != 0 ||
	    listen(c.listener, 4) != 0)
		return c;
	socklen_t got = sizeof(ss);
	getsockname(c.listener, reinterpret_cast<sockaddr *>(&ss), &got);
	if (family != AF_UNIX)
		c.port = ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port); // same offset in sockaddr_in6
	if (connect(c.client, reinterpret_cast<sockaddr *>(&ss), got) != 0)
		return c;
	c.accepted = accept(c.listener, nullptr, nullptr);
	sockaddr_storage mine = {};
	got = sizeof(mine);
	getsockname(c.client, reinterpret_cast<sockaddr *>(&mine), &got);
	if (family != AF_UNIX)
		c.client_port = ntohs(reinterpret_cast<sockaddr_in *>(&mine)->sin_port);
	c.ok = c.accepted >= 0;
	return c;
}

void close_connection(connection &c)
{
	for (int fd : {c.listener, c.client, c.accepted})
		if (fd >= 0)
			close(fd);
}

std::string hex(const std::string &b)
{
	std::string h;
	char x[4];
	for (unsigned char c : b) {
		snprintf(x, sizeof x, "%02x", c);
		h += x;
	}
	return h;
}

uint16_t le16(const std::string &b, size_t off)
{
	return b.size() >= off + 2 ? uint16_t(uint8_t(b[off]) | uint8_t(b[off + 1]) << 8) : 0;
}

uint64_t le64(const std::string &b, size_t off)
{
	uint64_t v = 0;
	if (b.size() >= off + 8)
		memcpy(&v, b.data() + off, 8);
	return v;
}

uint64_t ns_of(const struct timespec &t) { return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec); }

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
	// as the generic event 1 with the call's code and number. clone (56)
	// is what fork runs (clone3, 435, in C libraries that prefer it); exec
	// is recorded by the exec tracepoint; openat (257) and connect (42) are
	// recorded at entry and exit; socketpair (53) at exit.
	const uint32_t tps[] = {TP_ID_SYS_ENTER,       TP_ID_SYS_EXIT,           TP_ID_SCHED_SWITCH,
				TP_ID_PAGE_FAULT_USER, TP_ID_SIGNAL_DELIVER,     TP_ID_SCHED_PROCESS_EXEC,
				TP_ID_SCHED_PROCESS_EXIT};
	bool enabled = ctl(fd0, PPM_IOCTL_ENABLE_SYSCALL, 24) == 0 && ctl(fd0, PPM_IOCTL_ENABLE_SYSCALL, 56) == 0 &&
		       ctl(fd0, PPM_IOCTL_ENABLE_SYSCALL, 435) == 0 && ctl(fd0, PPM_IOCTL_ENABLE_SYSCALL, 257) == 0 &&
		       ctl(fd0, PPM_IOCTL_ENABLE_SYSCALL, 42) == 0 && ctl(fd0, PPM_IOCTL_ENABLE_SYSCALL, 53) == 0;
	for (uint32_t tp : tps)
		enabled &= ctl(fd0, PPM_IOCTL_ENABLE_TP, tp) == 0;
	check(enabled, "select tracepoints, sched_yield, clone, openat, connect and socketpair");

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

	int hold = -1;
	pid_t helper = -1;
	pid_t child = spawn_in_new_pid_ns(&hold, &helper);
	check(child > 1, "child in a new pid namespace", "pid %d", child);
	if (child > 1) {
		long ntid = ctl(fd0, PPM_IOCTL_GET_NAMESPACE_TID, (unsigned long)child);
		long npid = ctl(fd0, PPM_IOCTL_GET_NAMESPACE_PID, (unsigned long)child);
		check(ntid == 1 && npid == 1, "child's ids in its own namespace are 1", "tid %ld pid %ld", ntid, npid);
		close(hold);
	}

	// A 32-bit program: its calls enter through the 32-bit entry and are
	// recorded under their native numbers.
	pid_t compat_pid = fork();
	if (compat_pid == 0) {
		char *argv[] = {const_cast<char *>("/tests/bin/compat32"), nullptr};
		char *envp[] = {nullptr};
		execve(argv[0], argv, envp);
		_exit(127);
	}
	int compat_status = -1;
	if (compat_pid > 0)
		waitpid(compat_pid, &compat_status, 0);
	check(compat_pid > 0 && WIFEXITED(compat_status) && WEXITSTATUS(compat_status) == 0, "32-bit program ran");

	// An overlay mount prepared by the caller: busybox-lower exists in the
	// lower layer only, busybox-upper has been copied up (busybox takes
	// any name starting with "busybox" as its own).
	const char *ovl = getenv("OVREL_OVERLAY_DIR");
	const std::string ovl_lower = ovl ? std::string(ovl) + "/busybox-lower" : "";
	const std::string ovl_upper = ovl ? std::string(ovl) + "/busybox-upper" : "";

	// Opens: a file this open creates, and the two files of the overlay.
	const char *created_path = "/tmp/ovrel-created";
	unlink(created_path);
	const long created_fd = syscall(SYS_openat, AT_FDCWD, created_path, O_CREAT | O_EXCL | O_WRONLY, 0640);
	struct stat created_st = {};
	fstat(int(created_fd), &created_st);
	const long lower_fd = ovl ? syscall(SYS_openat, AT_FDCWD, ovl_lower.c_str(), O_RDONLY) : -1;
	const long upper_fd = ovl ? syscall(SYS_openat, AT_FDCWD, ovl_upper.c_str(), O_RDONLY) : -1;
	check(created_fd >= 0 && lower_fd >= 0 && upper_fd >= 0, "files opened with openat");

	// Sockets: connections over the IPv4 and IPv6 loopback and at a unix
	// path, and a unix socket pair.
	connection tcp4 = connect_loopback(AF_INET), tcp6 = connect_loopback(AF_INET6);
	connection unix_conn = connect_loopback(AF_UNIX);
	int pair[2] = {-1, -1};
	const int pair_res = socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
	check(tcp4.ok && tcp6.ok && unix_conn.ok && pair_res == 0, "sockets connected over the loopback and at a path",
	      "%d %d %d %d", tcp4.ok, tcp6.ok, unix_conn.ok, pair_res);

	// Exits: a plain exit(3), and a kill by SIGKILL.
	pid_t exit3_pid = fork();
	if (exit3_pid == 0)
		_exit(3);
	pid_t killed_pid = fork();
	if (killed_pid == 0) {
		for (;;)
			pause();
	}
	if (exit3_pid > 0)
		waitpid(exit3_pid, nullptr, 0);
	if (killed_pid > 0) {
		kill(killed_pid, SIGKILL);
		waitpid(killed_pid, nullptr, 0);
	}

	const pid_t exec_pid = run_exec("/bin/busybox");
	const pid_t memfd_pid = run_exec(nullptr);
	check(exec_pid > 0 && memfd_pid > 0, "children ran busybox from its path and from a memfd");
	const pid_t lower_pid = ovl ? run_exec(ovl_lower.c_str()) : -1;
	const pid_t upper_pid = ovl ? run_exec(ovl_upper.c_str()) : -1;
	check(lower_pid > 0 && upper_pid > 0, "children ran copies of busybox from both layers of an overlay",
	      "OVREL_OVERLAY_DIR=%s", ovl ? ovl : "(unset)");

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

	int generic = 0, compat_generic = 0, faults = 0, signals = 0, switches_out = 0, idle_switches = 0, idle_bad = 0;
	int64_t my_vm = -1;
	for (const record &r : recs) {
		const bool me = r.hdr.tid == uint64_t(tid);
		if (r.hdr.type == 1 && r.hdr.nparams == 2 && param_as<uint16_t>(r, 1) == 24 &&
		    param_as<uint16_t>(r, 0) != 0) {
			generic += me;
			compat_generic += r.hdr.tid == uint64_t(compat_pid);
		}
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
	check(compat_generic == 3, "32-bit sched_yield (158) recorded under its native number (24)", "%d of 3",
	      compat_generic);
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

	// clone exits (events 223 and 335, the same parameters: res, ...,
	// flags 15, uid 16, gid 17, vtid 18, vpid 19, pidns_init_start_ts 20),
	// one on each side of every fork.
	constexpr uint32_t CHILD_IN_PIDNS = 0x20000000;
	auto parent_side = [](const record &r) { return param_as<int64_t>(r, 0) > 0; };
	const record *fork_parent = find_record(recs, 223, tid, parent_side, 335);
	check(fork_parent && param_as<int64_t>(*fork_parent, 0) == helper && param_as<int64_t>(*fork_parent, 3) == tid &&
		      param_as<int64_t>(*fork_parent, 18) == tid && !(param_as<uint32_t>(*fork_parent, 15) & CHILD_IN_PIDNS) &&
		      param_text(*fork_parent, 13) == "capture_check",
	      "fork recorded on the parent's side", "%s", fork_parent ? "fields differ" : "no record");
	const record *unsharer = find_record(recs, 223, helper, parent_side, 335);
	check(unsharer && param_as<int64_t>(*unsharer, 0) == child && (param_as<uint32_t>(*unsharer, 15) & CHILD_IN_PIDNS),
	      "fork after unsharing the pid namespace flagged as into a child namespace");
	const record *in_ns = find_record(recs, 223, child, nullptr, 335);
	const int failed_before = g_failed;
	check(in_ns && param_as<int64_t>(*in_ns, 0) == 0 && param_as<int64_t>(*in_ns, 3) == child &&
		      param_as<int64_t>(*in_ns, 5) == helper && param_as<int64_t>(*in_ns, 18) == 1 &&
		      param_as<int64_t>(*in_ns, 19) == 1 && (param_as<uint32_t>(*in_ns, 15) & CHILD_IN_PIDNS) &&
		      param_as<uint64_t>(*in_ns, 20) > 0 && param_as<uint32_t>(*in_ns, 16) == 0,
	      "child in the new namespace: ids 1, namespace flag, its init's start time",
	      "%s", in_ns ? "fields differ" : "no record");
	if (in_ns && g_failed != failed_before)
		dump(*in_ns);

	// exec (event 293): res 0, exe 1, args 2, tid 3, pid 4, ptid 5, cwd 6,
	// fdlimit 7, pgft_maj 8, pgft_min 9, vm_size 10, vm_rss 11, vm_swap 12,
	// comm 13, cgroups 14, env 15, tty 16, vpgid 17, loginuid 18, flags 19,
	// cap_inheritable 20, cap_permitted 21, cap_effective 22, exe_ino 23,
	// exe_ino_ctime 24, exe_ino_mtime 25, uid 26, trusted_exepath 27,
	// pgid 28, gid 29, filename 30.
	constexpr uint32_t EXE_WRITABLE = 0x1, EXE_FROM_MEMFD = 0x4;
	struct stat bb = {};
	stat("/bin/busybox", &bb);
	struct rlimit nofile = {};
	getrlimit(RLIMIT_NOFILE, &nofile);
	const record *ex = find_record(recs, 293, exec_pid);
	check(ex && ex->hdr.nparams == 31, "exec recorded with its 31 parameters", "%s", ex ? "wrong count" : "no record");
	if (ex && ex->hdr.nparams == 31) {
		const record &r = *ex;
		check(param_as<int64_t>(r, 0) == 0 && param_text(r, 1) == "/bin/busybox" &&
			      param_bytes(r, 2) == std::string("true\0ovrel-marker-arg\0", 22),
		      "exec: result, program and arguments", "exe '%s', %zu argument bytes", param_text(r, 1).c_str(),
		      param_bytes(r, 2).size());
		check(param_as<int64_t>(r, 3) == exec_pid && param_as<int64_t>(r, 4) == exec_pid &&
			      param_as<int64_t>(r, 5) == pid,
		      "exec: thread, process and parent ids");
		check(param_as<uint64_t>(r, 7) == nofile.rlim_cur && param_as<uint32_t>(r, 10) > 0 &&
			      param_text(r, 13) == "busybox",
		      "exec: descriptor limit, memory size and command name", "fdlimit %llu comm '%s'",
		      (unsigned long long)param_as<uint64_t>(r, 7), param_text(r, 13).c_str());
		// "controller=path" texts, each with its NUL, all at the root here.
		const std::string cg = param_bytes(r, 14);
		if (kernel_is_rt())
			check(cg.empty(), "exec: no cgroups on PREEMPT_RT", "%zu bytes", cg.size());
		else
			check(cg.rfind(std::string("cpuset=/\0", 9), 0) == 0 &&
				      cg.find(std::string("\0cpu=/\0", 7)) != cg.npos &&
				      cg.find(std::string("\0memory=/\0", 10)) != cg.npos,
			      "exec: cgroups of the controllers", "%zu bytes", cg.size());
		check(param_bytes(r, 15).find(EXEC_ENV) != std::string::npos, "exec: environment");
		check(param_as<uint32_t>(r, 18) == 0xffffffffu && param_as<uint32_t>(r, 26) == 0 &&
			      param_as<uint32_t>(r, 29) == 0,
		      "exec: unset login uid, uid and gid 0");
		check(param_as<uint64_t>(r, 22) & (1ull << 21), "exec: root's effective capabilities",
		      "0x%llx", (unsigned long long)param_as<uint64_t>(r, 22));
		check(param_as<uint32_t>(r, 19) == EXE_WRITABLE, "exec: executable writable by root, on no overlay",
		      "flags 0x%x", param_as<uint32_t>(r, 19));
		check(param_as<uint64_t>(r, 23) == bb.st_ino && param_as<uint64_t>(r, 25) == ns_of(bb.st_mtim) &&
			      param_as<uint64_t>(r, 24) == ns_of(bb.st_ctim),
		      "exec: executable's inode and times", "ino %llu", (unsigned long long)param_as<uint64_t>(r, 23));
		check(param_text(r, 27) == "/bin/busybox" && param_text(r, 30) == "/bin/busybox",
		      "exec: executable's path and the file name", "'%s' '%s'", param_text(r, 27).c_str(),
		      param_text(r, 30).c_str());
		check(param_as<int64_t>(r, 28) == getpgid(0) && param_as<int64_t>(r, 17) == getpgid(0),
		      "exec: process group");
	}
	constexpr uint32_t EXE_UPPER_LAYER = 0x2, EXE_LOWER_LAYER = 0x8;
	const record *lx = find_record(recs, 293, lower_pid);
	const record *ux = find_record(recs, 293, upper_pid);
	check(lx && lx->hdr.nparams == 31 && param_as<uint32_t>(*lx, 19) == (EXE_WRITABLE | EXE_LOWER_LAYER) &&
		      param_text(*lx, 27) == ovl_lower,
	      "exec from an overlay's lower layer flagged as such", "flags 0x%x path '%s'",
	      lx ? param_as<uint32_t>(*lx, 19) : 0, lx ? param_text(*lx, 27).c_str() : "no record");
	check(ux && ux->hdr.nparams == 31 && param_as<uint32_t>(*ux, 19) == (EXE_WRITABLE | EXE_UPPER_LAYER) &&
		      param_text(*ux, 27) == ovl_upper,
	      "exec from an overlay's upper layer flagged as such", "flags 0x%x path '%s'",
	      ux ? param_as<uint32_t>(*ux, 19) : 0, ux ? param_text(*ux, 27).c_str() : "no record");
	// openat enter (306: dirfd, name, flags, mode) and exit (307: fd,
	// dirfd, name, flags, mode, dev, ino). flags carry the converted open
	// flags, and at exit the outcome: created by this open, overlay layer.
	constexpr uint32_t F_WRONLY = 0x2, F_RDONLY = 0x1, F_CREAT = 0x4, F_EXCL = 0x20, F_CREATED = 0x4000,
			   F_UPPER = 0x8000, F_LOWER = 0x10000;
	const record *oe = find_record(recs, 306, tid, [](const record &r) {
		return param_text(r, 1) == "/tmp/ovrel-created";
	});
	check(oe && param_as<int64_t>(*oe, 0) == AT_FDCWD && param_as<uint32_t>(*oe, 2) == (F_WRONLY | F_CREAT | F_EXCL) &&
		      param_as<uint32_t>(*oe, 3) == 0640,
	      "openat entry: directory, name, flags and mode", "%s", oe ? "fields differ" : "no record");
	const record *ox = find_record(recs, 307, tid, [](const record &r) {
		return param_text(r, 2) == "/tmp/ovrel-created";
	});
	// The device number in the user-space encoding: minor bits 0-7, then
	// the major, then minor bits 8-19.
	const uint32_t st_major = major(created_st.st_dev), st_minor = minor(created_st.st_dev);
	const uint32_t enc_dev = (st_minor & 0xff) | (st_major << 8) | ((st_minor & ~0xffu) << 12);
	const int failed_before_open = g_failed;
	check(ox && param_as<int64_t>(*ox, 0) == created_fd && param_as<int64_t>(*ox, 1) == AT_FDCWD &&
		      param_as<uint32_t>(*ox, 3) == (F_WRONLY | F_CREAT | F_EXCL | F_CREATED) &&
		      param_as<uint32_t>(*ox, 4) == 0640 && param_as<uint32_t>(*ox, 5) == enc_dev &&
		      param_as<uint64_t>(*ox, 6) == created_st.st_ino,
	      "openat exit: descriptor, created mark, device and inode", "%s", ox ? "fields differ" : "no record");
	if (ox && g_failed != failed_before_open)
		dump(*ox);
	for (const auto &[path, fd, layer, name] :
	     {std::tuple{ovl_lower, lower_fd, F_LOWER, "openat exit of an overlay's lower-layer file"},
	      std::tuple{ovl_upper, upper_fd, F_UPPER, "openat exit of an overlay's upper-layer file"}}) {
		const record *r = nullptr;
		for (const record &c : recs)
			if (c.hdr.type == 307 && c.hdr.tid == uint64_t(tid) && param_text(c, 2) == path)
				r = &c;
		check(r && param_as<int64_t>(*r, 0) == fd && param_as<uint32_t>(*r, 3) == (F_RDONLY | layer), name,
		      "flags 0x%x", r ? param_as<uint32_t>(*r, 3) : 0);
	}
	close(int(created_fd));
	close(int(lower_fd));
	close(int(upper_fd));

	// connect exit (23: res, tuple, fd, addr) and entry (22: fd, addr).
	// Tuples: family u8, then source and destination address and port
	// (ports little-endian, host order); unix: family, two socket
	// identities, the path.
	auto connect_exit = [&](int fd) -> const record * {
		for (const record &r : recs)
			if (r.hdr.type == 23 && r.hdr.tid == uint64_t(tid) && param_as<int64_t>(r, 2) == fd)
				return &r;
		return nullptr;
	};
	const std::string lo4("\x7f\0\0\x01", 4);
	const std::string lo6 = std::string(15, '\0') + '\x01';
	{
		const record *r = connect_exit(tcp4.client);
		const std::string t = r ? param_bytes(*r, 1) : "";
		check(r && param_as<int64_t>(*r, 0) == 0 && t.size() == 13 && t[0] == 2 && t.substr(1, 4) == lo4 &&
			      le16(t, 5) == tcp4.client_port && t.substr(7, 4) == lo4 && le16(t, 11) == tcp4.port,
		      "connect over IPv4: the tuple names both ends", "%s", r ? "fields differ" : "no record");
		const std::string a = r ? param_bytes(*r, 3) : "";
		check(a.size() == 7 && a[0] == 2 && a.substr(1, 4) == lo4 && le16(a, 5) == tcp4.port,
		      "connect over IPv4: the address called");
	}
	{
		const record *r = connect_exit(tcp6.client);
		const std::string t = r ? param_bytes(*r, 1) : "";
		check(r && param_as<int64_t>(*r, 0) == 0 && t.size() == 37 && t[0] == 10 && t.substr(1, 16) == lo6 &&
			      le16(t, 17) == tcp6.client_port && t.substr(19, 16) == lo6 && le16(t, 35) == tcp6.port,
		      "connect over IPv6: the tuple names both ends", "%s", r ? "fields differ" : "no record");
	}
	{
		const record *r = connect_exit(unix_conn.client);
		const std::string t = r ? param_bytes(*r, 1) : "";
		const std::string path("/tmp/ovrel.sock\0", 16); // with its NUL: 17 + 16 bytes in all
		// On PREEMPT_RT the peer's identity is 0.
		const bool peer_ok = kernel_is_rt() ? le64(t, 1) == 0 : le64(t, 1) != 0 && le64(t, 1) != le64(t, 9);
		check(r && param_as<int64_t>(*r, 0) == 0 && t.size() == 17 + path.size() && t[0] == 1 && peer_ok &&
			      le64(t, 9) != 0 && t.substr(17) == path,
		      "connect at a unix path: the tuple names the peer, this socket and the path",
		      "%s, %zu bytes: %s", r ? "fields differ" : "no record", t.size(), hex(t).c_str());
	}
	{
		const record *e = nullptr;
		for (const record &r : recs)
			if (r.hdr.type == 22 && r.hdr.tid == uint64_t(tid) && param_as<int64_t>(r, 0) == tcp4.client)
				e = &r;
		const std::string a = e ? param_bytes(*e, 1) : "";
		check(a.size() == 7 && a[0] == 2 && a.substr(1, 4) == lo4 && le16(a, 5) == tcp4.port,
		      "connect entry over IPv4: the address called");
	}
	// socketpair exit (43: res, fd1, fd2, source, peer, domain, type, proto).
	{
		const record *r = find_record(recs, 43, tid);
		const int before = g_failed;
		check(r && param_as<int64_t>(*r, 0) == 0 && param_as<int64_t>(*r, 1) == pair[0] &&
			      param_as<int64_t>(*r, 2) == pair[1] && param_as<uint64_t>(*r, 3) != 0 &&
			      (kernel_is_rt() ? param_as<uint64_t>(*r, 4) == 0
					      : param_as<uint64_t>(*r, 4) != 0 &&
							param_as<uint64_t>(*r, 3) != param_as<uint64_t>(*r, 4)) &&
			      param_as<uint32_t>(*r, 5) == AF_UNIX,
		      "socketpair: both descriptors and the two socket identities", "%s", r ? "fields differ" : "no record");
		if (r && g_failed != before)
			dump(*r);
	}
	close_connection(tcp4);
	close_connection(tcp6);
	close_connection(unix_conn);
	close(pair[0]);
	close(pair[1]);

	// procexit (event 186): status 0, ret 1, sig 2, core 3, reaper_tid 4.
	struct exit_case {
		const char *name;
		pid_t tid;
		int64_t status, ret;
		uint8_t sig;
		int64_t reaper;
	};
	const exit_case exits[] = {
		{"exit(3): status 768, ret 3, no reaper without children", exit3_pid, 768, 3, 0, 0},
		{"killed by SIGKILL: status 9, signal 9", killed_pid, 9, 0, SIGKILL, 0},
		{"exit with a child: the namespace's init adopts it", helper, 0, 0, 0, 1},
		{"init of a pid namespace exits: no reaper", child, 0, 0, 0, 0},
	};
	for (const exit_case &e : exits) {
		const record *r = find_record(recs, 186, e.tid);
		const bool ok = r && r->hdr.nparams == 5 && param_as<int64_t>(*r, 0) == e.status &&
				param_as<int64_t>(*r, 1) == e.ret && param_as<uint8_t>(*r, 2) == e.sig &&
				param_as<uint8_t>(*r, 3) == 0 && param_as<int64_t>(*r, 4) == e.reaper;
		check(ok, e.name, "%s", r ? "fields differ" : "no record");
		if (r && !ok)
			dump(*r);
	}

	const record *mx = find_record(recs, 293, memfd_pid);
	check(mx && mx->hdr.nparams == 31 && (param_as<uint32_t>(*mx, 19) & EXE_FROM_MEMFD) &&
		      param_text(*mx, 27).rfind("/memfd:ovrel-exe", 0) == 0,
	      "exec from a memfd flagged as such", "%s", mx ? param_text(*mx, 27).c_str() : "no record");

	for (ring &rg : rings) {
		munmap(rg.info, 4096);
		munmap(rg.data, 2 * dim);
		close(rg.fd);
	}
	return g_failed ? 1 : 0;
}
