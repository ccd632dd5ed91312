// Exact loss accounting: worker threads make a known number of getuid
// calls while two consumers record them at once, one draining its rings
// as fast as it can, the other on small rings, reading a ring at most once
// a second and only after it has lost records since it was last read (so
// it loses records however fast or slow the machine runs).
// When the workers are done and both consumers have emptied their rings,
// for every ring of either consumer
//     records delivered + dr_buf + dr_pf = ev
// exactly, and for each consumer the records of the workers' threads plus
// every counted loss equal the calls the workers made (getuid is recorded
// at its exit only), with no record of another thread (nothing else calls
// getuid).
// Prints the per-ring table.
//
// With "migrate", another thread moves every worker from CPU to CPU
// (sched_setaffinity on the worker's thread id) for as long as they call,
// so that tasks change CPU while their calls are being recorded: on
// kernels whose system-call probes run preemptible a record begun on one
// CPU must still be finished and counted on that CPU's ring.
//
// Usage: loss_account [THREADS [CALLS_IN_TOTAL [migrate]]]
//                                          (default 4, 1000000, no moves)
// Prints "ok - ..." / "not ok - ..." lines; exits 1 if any failed.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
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

const char *const DIM_PARAM = "/sys/module/ovrel/parameters/g_buffer_bytes_dim";
constexpr uint32_t SMALL_RING = 1u << 20;

uint32_t read_dim()
{
	char buf[32] = {};
	int fd = open(DIM_PARAM, O_RDONLY);
	if (fd < 0)
		return 0;
	ssize_t n = read(fd, buf, sizeof buf - 1);
	close(fd);
	return n > 0 ? uint32_t(strtoul(buf, nullptr, 10)) : 0;
}

bool write_dim(uint32_t dim)
{
	int fd = open(DIM_PARAM, O_WRONLY);
	if (fd < 0)
		return false;
	std::string s = std::to_string(dim);
	bool ok = write(fd, s.data(), s.size()) == ssize_t(s.size());
	close(fd);
	return ok;
}

struct ring {
	int fd = -1;
	ring_info *info = nullptr;
	uint8_t *data = nullptr;
	uint64_t delivered = 0; // every record read
	uint64_t workload = 0;  // of them, the workers' getuid exits
	uint64_t other = 0;     // records of any other thread or type
	uint64_t lost_seen = 0; // dr_buf when last read (the throttled consumer)
};

std::set<uint64_t> g_worker_tids;
std::atomic<bool> g_workers_done{false};

struct consumer {
	consumer(const char *n, bool f) : name(n), fast(f) {}
	const char *name;
	bool fast;
	uint32_t dim = 0;
	std::vector<ring> rings;
	std::string error;
	std::atomic<bool> ready{false};
	bool failed = false;
};

// Reads what the ring holds now; false on a malformed record.
bool drain(consumer &c, ring &rg)
{
	const uint32_t head = __atomic_load_n(&rg.info->head, __ATOMIC_ACQUIRE);
	uint32_t tail = rg.info->tail;
	const uint32_t exit = g_syscall_table[SYS_getuid].exit_event;
	while (tail != head) {
		const uint32_t avail = head > tail ? head - tail : c.dim - tail + head;
		uint32_t length = 0;
		std::string why;
		if (!vmtest::check_record(rg.data + tail, avail, &length, &why)) {
			c.error = "record at " + std::to_string(tail) + ": " + why;
			return false;
		}
		event_header h;
		memcpy(&h, rg.data + tail, sizeof h);
		rg.delivered++;
		if (h.type == exit && g_worker_tids.count(h.tid))
			rg.workload++;
		else
			rg.other++;
		tail = (tail + length) % c.dim;
	}
	__atomic_store_n(&rg.info->tail, tail, __ATOMIC_RELEASE);
	return true;
}

// The consumer's own thread: the consumer belongs to the thread that opens
// the devices, and its settings are made from it.
void consumer_main(consumer *c, unsigned ncpu)
{
	c->rings.resize(ncpu);
	for (unsigned i = 0; i < ncpu; i++) {
		ring &rg = c->rings[i];
		char path[32];
		snprintf(path, sizeof path, "/dev/ovrel%u", i);
		rg.fd = open(path, O_RDWR | O_CLOEXEC);
		void *h = rg.fd >= 0 ? mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, rg.fd, 0) : MAP_FAILED;
		void *d = rg.fd >= 0 ? mmap(nullptr, 2 * size_t(c->dim), PROT_READ, MAP_SHARED, rg.fd, 0) : MAP_FAILED;
		if (h == MAP_FAILED || d == MAP_FAILED) {
			c->error = std::string(path) + ": " + strerror(errno);
			c->failed = true;
			c->ready = true;
			return;
		}
		rg.info = static_cast<ring_info *>(h);
		rg.data = static_cast<uint8_t *>(d);
	}
	if (ioctl(c->rings[0].fd, PPM_IOCTL_ENABLE_SYSCALL, SYS_getuid) != 0 ||
	    ioctl(c->rings[0].fd, PPM_IOCTL_ENABLE_TP, TP_ID_SYS_ENTER) != 0 ||
	    ioctl(c->rings[0].fd, PPM_IOCTL_ENABLE_TP, TP_ID_SYS_EXIT) != 0) {
		c->error = std::string("selecting getuid: ") + strerror(errno);
		c->failed = true;
		c->ready = true;
		return;
	}
	c->ready = true;
	// Until the workers are done: the fast one drains continuously, the
	// throttled one once a second the rings that lost records meanwhile.
	while (!g_workers_done.load()) {
		for (ring &rg : c->rings) {
			if (!c->fast) {
				uint64_t lost = __atomic_load_n(&rg.info->dr_buf, __ATOMIC_RELAXED);
				if (lost == rg.lost_seen)
					continue;
				rg.lost_seen = lost;
			}
			if (!drain(*c, rg)) {
				c->failed = true;
				return;
			}
		}
		if (c->fast) {
			usleep(100);
		} else {
			for (int i = 0; i < 100 && !g_workers_done.load(); i++)
				usleep(10000);
		}
	}
	// Then until every ring is empty: nothing records any more.
	bool empty = false;
	while (!empty) {
		empty = true;
		for (ring &rg : c->rings) {
			if (!drain(*c, rg)) {
				c->failed = true;
				return;
			}
			empty &= __atomic_load_n(&rg.info->head, __ATOMIC_ACQUIRE) == rg.info->tail;
		}
	}
}

} // namespace

int main(int argc, char **argv)
{
	setvbuf(stdout, nullptr, _IOLBF, 0);
	const unsigned nthreads = argc > 1 ? unsigned(atoi(argv[1])) : 4;
	const uint64_t total = argc > 2 ? strtoull(argv[2], nullptr, 10) : 1000000;
	const bool migrate = argc > 3 && strcmp(argv[3], "migrate") == 0;
	const unsigned ncpu = possible_cpus();
	const uint32_t big = read_dim();
	if (nthreads == 0 || total < nthreads || ncpu == 0 || big == 0) {
		check(false, "set-up", "threads, calls, CPUs or ring size unusable");
		return 1;
	}
	const uint64_t per_thread = total / nthreads;

	// The throttled consumer is created on small rings, the fast one on the
	// module's default; the size counts for consumers created afterwards.
	consumer slow("throttled", false), fast("fast", true);
	slow.dim = SMALL_RING;
	fast.dim = big;
	if (!write_dim(SMALL_RING)) {
		check(false, "set the ring size", "%s", strerror(errno));
		return 1;
	}
	std::thread slow_thread(consumer_main, &slow, ncpu);
	while (!slow.ready.load())
		usleep(1000);
	write_dim(big);
	std::thread fast_thread(consumer_main, &fast, ncpu);
	while (!fast.ready.load())
		usleep(1000);
	check(!slow.failed && !fast.failed, "two consumers select getuid", "%s%s", slow.error.c_str(), fast.error.c_str());
	if (slow.failed || fast.failed) {
		g_workers_done = true;
		slow_thread.join();
		fast_thread.join();
		return 1;
	}

	// The workers: their thread ids are known before any of them calls.
	std::atomic<unsigned> started{0};
	std::atomic<bool> go{false};
	std::vector<std::thread> workers;
	pthread_mutex_t tids_lock = PTHREAD_MUTEX_INITIALIZER;
	for (unsigned i = 0; i < nthreads; i++)
		workers.emplace_back([&] {
			pthread_mutex_lock(&tids_lock);
			g_worker_tids.insert(uint64_t(syscall(SYS_gettid)));
			pthread_mutex_unlock(&tids_lock);
			started++;
			while (!go.load())
				usleep(100);
			for (uint64_t n = 0; n < per_thread; n++)
				syscall(SYS_getuid);
		});
	while (started.load() < nthreads)
		usleep(1000);
	const double t0 = now_s();
	go = true;
	// The mover: each worker to the next CPU in turn, one at a time, until
	// they are all done.
	std::atomic<bool> workers_done{false};
	uint64_t moves = 0, move_errors = 0;
	std::thread mover;
	if (migrate)
		mover = std::thread([&] {
			std::vector<uint64_t> tids(g_worker_tids.begin(), g_worker_tids.end());
			for (unsigned k = 0; !workers_done.load(); k++) {
				for (size_t i = 0; i < tids.size(); i++) {
					cpu_set_t set;
					CPU_ZERO(&set);
					CPU_SET((k + i) % ncpu, &set);
					if (sched_setaffinity(pid_t(tids[i]), sizeof(set), &set) == 0)
						moves++;
					else if (errno != ESRCH && errno != EINVAL)
						move_errors++;
				}
				usleep(500);
			}
		});
	for (std::thread &w : workers)
		w.join();
	const double secs = now_s() - t0;
	workers_done = true;
	if (migrate) {
		mover.join();
		printf("# %llu moves of the workers between CPUs\n", (unsigned long long)moves);
		check(ncpu < 2 || (moves > 0 && move_errors == 0), "the workers were moved between CPUs while they called",
		      "%llu moves, %llu failed", (unsigned long long)moves, (unsigned long long)move_errors);
	}
	g_workers_done = true;
	slow_thread.join();
	fast_thread.join();

	const uint64_t calls = per_thread * nthreads;
	printf("# %u threads, %llu getuid calls in %.1f s (%.1f us each), %u CPUs\n", nthreads,
	       (unsigned long long)calls, secs, secs * 1e6 / double(calls), ncpu);
	printf("# consumer   ring   ring size   delivered  of workers          ev      dr_buf   dr_pf      pr\n");
	for (consumer *c : {&fast, &slow}) {
		bool exact = true;
		uint64_t workload = 0, other = 0, lost = 0;
		std::string why = c->error;
		for (unsigned i = 0; i < ncpu; i++) {
			const ring &rg = c->rings[i];
			const ring_info &in = *rg.info;
			printf("# %-9s %5u %11u %11llu %11llu %11llu %11llu %7llu %7llu\n", c->name, i, c->dim,
			       (unsigned long long)rg.delivered, (unsigned long long)rg.workload,
			       (unsigned long long)in.ev, (unsigned long long)in.dr_buf, (unsigned long long)in.dr_pf,
			       (unsigned long long)in.pr);
			if (rg.delivered + in.dr_buf + in.dr_pf != in.ev) {
				exact = false;
				why += "ring " + std::to_string(i) + ": " + std::to_string(rg.delivered) + " + " +
				       std::to_string(in.dr_buf) + " + " + std::to_string(in.dr_pf) + " != ev " +
				       std::to_string(in.ev) + "; ";
			}
			workload += rg.workload;
			other += rg.other;
			lost += in.dr_buf + in.dr_pf;
		}
		const std::string n = c->name;
		check(!c->failed && exact, (n + ": every ring's records delivered + dr_buf + dr_pf = ev").c_str(), "%s", why.c_str());
		check(other == 0 && workload + lost == calls, (n + ": the workers' records + the losses = their calls").c_str(),
		      "%llu records + %llu lost, %llu of others, %llu calls", (unsigned long long)workload,
		      (unsigned long long)lost, (unsigned long long)other, (unsigned long long)calls);
		if (!c->fast)
			check(lost > 0, (n + ": its rings filled and lost records").c_str(), "%llu lost", (unsigned long long)lost);
	}
	for (consumer *c : {&fast, &slow})
		for (ring &rg : c->rings) {
			munmap(rg.info, 4096);
			munmap(rg.data, 2 * size_t(c->dim));
			close(rg.fd);
		}
	return g_failed ? 1 : 0;
}
