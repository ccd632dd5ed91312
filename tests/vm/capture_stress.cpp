// Capture under load with a concurrent reader: for a few seconds, with every
// system call and tracepoint selected, worker processes on every CPU run
// shells that work on files, fault pages in, pass data through sockets,
// signal themselves and make plain calls, while this thread drains every
// ring as a reader does (head with acquire order, records up to it, tail written
// back). The rings are small (the module is loaded with a small
// g_buffer_bytes_dim), so they wrap many times and overflow now and then.
//
// Every record is checked against the event catalogue: a known type, the
// catalogue's parameter count, parameter lengths that add up to the record
// length, and fixed-width parameters of exactly their width (or empty).
//
// Usage: capture_stress [SECONDS]. Prints "ok - ..." / "not ok - ..."
// lines; exits 1 if any failed.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ovrel/ioctl.h"
#include "ovrel/wire.h"
#include "schema/schema.h"
#include "schema/syscall_table.h"
#include "tests/vm/record_check.h"
#include "tests/vm/vm_check.h"

using namespace ovrel;
using namespace ovrel::vmtest;

namespace {

struct ring {
	int fd = -1;
	ring_info *info = nullptr;
	uint8_t *data = nullptr;
};

struct tally {
	uint64_t records = 0;
	uint64_t wrapped = 0; // records that run past the end of the area
	uint64_t by_type[EVENT_COUNT] = {};
	std::string first_error;
};

// Consumes what the ring holds now. False on the first malformed record.
bool drain(ring &rg, uint32_t dim, tally &t)
{
	const uint32_t head = __atomic_load_n(&rg.info->head, __ATOMIC_ACQUIRE);
	uint32_t tail = rg.info->tail;
	while (tail != head) {
		const uint32_t avail = head > tail ? head - tail : dim - tail + head;
		uint32_t length = 0;
		std::string why;
		if (!vmtest::check_record(rg.data + tail, avail, &length, &why)) {
			t.first_error = "record at " + std::to_string(tail) + ": " + why;
			return false;
		}
		event_header h;
		memcpy(&h, rg.data + tail, sizeof h);
		t.records++;
		t.by_type[h.type]++;
		if (tail + h.length > dim)
			t.wrapped++;
		tail = (tail + h.length) % dim;
	}
	__atomic_store_n(&rg.info->tail, tail, __ATOMIC_RELEASE);
	return true;
}

void on_usr1(int) {}

// One worker: until `until`, rounds of a shell that lists, reads, writes,
// renames and removes files, fresh pages written, data through a socket
// pair, a signal to itself and a few plain calls.
[[noreturn]] void worker(double until)
{
	signal(SIGUSR1, on_usr1);
	while (now_s() < until) {
		pid_t c = fork();
		if (c == 0) {
			char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
					const_cast<char *>("ls -la /tests >/dev/null; cat /proc/self/stat >/dev/null; "
							   "echo x >/tmp/w.$$; mv /tmp/w.$$ /tmp/v.$$; rm -f /tmp/v.$$"),
					nullptr};
			char *envp[] = {nullptr};
			execve("/bin/sh", argv, envp);
			_exit(127);
		}
		if (c > 0)
			waitpid(c, nullptr, 0);
		int sp[2];
		if (socketpair(AF_UNIX, SOCK_STREAM, 0, sp) == 0) {
			char b[64] = "ovrel";
			iovec iov = {b, sizeof b};
			msghdr m = {};
			m.msg_iov = &iov;
			m.msg_iovlen = 1;
			ssize_t r = write(sp[0], b, sizeof b);
			r = read(sp[1], b, sizeof b);
			r = sendmsg(sp[1], &m, 0);
			r = recvmsg(sp[0], &m, 0);
			(void)r;
			close(sp[0]);
			close(sp[1]);
		}
		auto *m = static_cast<volatile uint8_t *>(
			mmap(nullptr, 16 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
		if (m != MAP_FAILED) {
			for (int i = 0; i < 16; i++)
				m[i * 4096] = 1;
			munmap(const_cast<uint8_t *>(m), 16 * 4096);
		}
		kill(getpid(), SIGUSR1);
		for (int i = 0; i < 10; i++) {
			sched_yield();
			(void)getppid();
		}
	}
	_exit(0);
}

} // namespace

int main(int argc, char **argv)
{
	setvbuf(stdout, nullptr, _IOLBF, 0);
	const double seconds = argc > 1 ? atof(argv[1]) : 3.0;
	const unsigned ncpu = possible_cpus();
	const uint32_t dim =
		uint32_t(strtoul(read_file("/sys/module/ovrel/parameters/g_buffer_bytes_dim").c_str(), nullptr, 10));

	std::vector<ring> rings(ncpu);
	for (unsigned i = 0; i < ncpu; i++) {
		char path[32];
		snprintf(path, sizeof path, "/dev/ovrel%u", i);
		rings[i].fd = open(path, O_RDWR | O_CLOEXEC);
		void *h = rings[i].fd >= 0 ? mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, rings[i].fd, 0)
					   : MAP_FAILED;
		void *d = rings[i].fd >= 0 ? mmap(nullptr, 2 * size_t(dim), PROT_READ, MAP_SHARED, rings[i].fd, 0)
					   : MAP_FAILED;
		if (h == MAP_FAILED || d == MAP_FAILED) {
			check(false, "open and map every ring", "%s: %s", path, strerror(errno));
			return 1;
		}
		rings[i].info = static_cast<ring_info *>(h);
		rings[i].data = static_cast<uint8_t *>(d);
	}
	check(true, "open and map every ring");

	// Every system call and every tracepoint (the fork one has no probe and
	// yields nothing).
	bool ok = true;
	for (uint32_t nr = 0; nr < SYSCALL_TABLE_SIZE; nr++)
		ok &= ioctl(rings[0].fd, PPM_IOCTL_ENABLE_SYSCALL, nr) == 0;
	const uint32_t tps[] = {TP_ID_SYS_ENTER,          TP_ID_SYS_EXIT,           TP_ID_SCHED_PROCESS_EXIT,
				TP_ID_SCHED_SWITCH,       TP_ID_PAGE_FAULT_USER,    TP_ID_PAGE_FAULT_KERNEL,
				TP_ID_SIGNAL_DELIVER,     TP_ID_SCHED_PROCESS_FORK, TP_ID_SCHED_PROCESS_EXEC};
	for (uint32_t tp : tps)
		ok &= ioctl(rings[0].fd, PPM_IOCTL_ENABLE_TP, tp) == 0;
	check(ok, "select the tracepoints and system calls");

	const double until = now_s() + seconds;
	std::vector<pid_t> workers;
	for (unsigned i = 0; i < ncpu; i++) {
		pid_t w = fork();
		if (w == 0)
			worker(until);
		workers.push_back(w);
	}

	tally t;
	bool framed = true;
	while (framed && now_s() < until + 0.5) {
		for (ring &rg : rings)
			framed = framed && drain(rg, dim, t);
		usleep(200);
	}
	int bad_workers = 0;
	for (pid_t w : workers) {
		int status = -1;
		waitpid(w, &status, 0);
		bad_workers += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	}
	for (uint32_t tp : tps)
		ioctl(rings[0].fd, PPM_IOCTL_DISABLE_TP, tp);
	for (ring &rg : rings)
		framed = framed && drain(rg, dim, t);

	uint64_t dropped = 0, nested = 0, attempts = 0;
	for (ring &rg : rings) {
		dropped += rg.info->dr_buf + rg.info->dr_pf;
		nested += rg.info->pr;
		attempts += rg.info->ev;
	}
	printf("# %.1fs, %u CPUs, rings of %u bytes: %llu records read (%llu across the end), %llu attempts, "
	       "%llu dropped, %llu nested refusals; switch %llu, fault %llu, signal %llu, exec %llu, clone %llu, "
	       "exit %llu, generic %llu\n",
	       seconds, ncpu, dim, (unsigned long long)t.records, (unsigned long long)t.wrapped,
	       (unsigned long long)attempts, (unsigned long long)dropped, (unsigned long long)nested,
	       (unsigned long long)t.by_type[152], (unsigned long long)t.by_type[290],
	       (unsigned long long)t.by_type[232], (unsigned long long)t.by_type[293],
	       (unsigned long long)t.by_type[223], (unsigned long long)t.by_type[186],
	       (unsigned long long)t.by_type[1]);

	check(bad_workers == 0, "workers ran to the end", "%d failed", bad_workers);
	check(framed, "every record matches the catalogue", "%s", t.first_error.c_str());
	check(t.records > 1000 && t.wrapped > 0, "rings wrapped under a concurrent reader",
	      "%llu records, %llu across the end", (unsigned long long)t.records, (unsigned long long)t.wrapped);
	// switch, fault, signal, exec, clone, exit, generic, openat, read, write,
	// socketpair, sendmsg and recvmsg exits.
	bool all_kinds = true;
	for (uint32_t type : {152u, 290u, 232u, 293u, 223u, 186u, 1u, 307u, 7u, 9u, 43u, 49u, 53u})
		all_kinds &= t.by_type[type] > 0;
	check(all_kinds, "every kind of event the workers cause recorded");

	for (ring &rg : rings) {
		munmap(rg.info, 4096);
		munmap(rg.data, 2 * size_t(dim));
		close(rg.fd);
	}
	return g_failed ? 1 : 0;
}
