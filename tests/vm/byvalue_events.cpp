// By-value checks of the events that are not a routed system call, on the
// real kernel: the generic exit of a call without an event of its own, a
// context switch away from this thread with its memory figures, a page
// fault at an address this program touches, a signal it sends itself, and
// the drop markers of dropping mode.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>

#include "schema/syscall_table.h"
#include "tests/vm/byvalue.h"

namespace {

template <typename... A> long sc(long nr, A... a)
{
	long r = syscall(nr, a...);
	return r < 0 ? -errno : r;
}

// Minor and major fault counts and VmSize of this process.
struct counts {
	long minflt = -1, majflt = -1, vm_size = -1;
};

counts counts_now()
{
	counts c;
	char buf[4096];
	int fd = open("/proc/self/stat", O_RDONLY);
	ssize_t n = fd >= 0 ? read(fd, buf, sizeof buf - 1) : -1;
	if (fd >= 0)
		close(fd);
	if (n > 0) {
		buf[n] = 0;
		// Fields after the command's closing parenthesis: state is 3,
		// minflt 10, majflt 12.
		const char *p = strrchr(buf, ')');
		long v[12] = {};
		if (p && sscanf(p + 2, "%*c %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld", &v[0], &v[1], &v[2], &v[3], &v[4],
				&v[5], &v[6], &v[7], &v[8], &v[9]) == 10) {
			c.minflt = v[6];
			c.majflt = v[8];
		}
	}
	fd = open("/proc/self/status", O_RDONLY);
	n = fd >= 0 ? read(fd, buf, sizeof buf - 1) : -1;
	if (fd >= 0)
		close(fd);
	if (n > 0) {
		buf[n] = 0;
		if (const char *p = strstr(buf, "VmSize:"))
			c.vm_size = strtol(p + 7, nullptr, 10);
	}
	return c;
}

volatile sig_atomic_t g_usr1;
void on_usr1(int) { g_usr1 = g_usr1 + 1; }

void generic()
{
	bv::context("generic exit");
	bv::mark();
	long r = sc(SYS_sched_yield);
	bv::event e = bv::next("syscall", false);
	bv::expect(r == 0, "sched_yield succeeds");
	bv::num(e, "ID", ovrel::g_syscall_table[SYS_sched_yield].syscall_code);
	bv::num(e, "nativeID", SYS_sched_yield);
}

// A process that leads no process group becomes a session leader; one
// that does is refused. Either way the record holds the call's result.
void setsid_call()
{
	bv::context("setsid");
	bv::mark();
	long r = sc(SYS_setsid);
	bv::call c = bv::take("setsid");
	bv::expect(r == getpid() || r == -EPERM, "setsid returns this pid or EPERM", "got %ld", r);
	bv::num(c.exit, "res", r);
}

void switches()
{
	bv::context("switch");
	counts before = counts_now();
	struct timespec ts = {0, 3000000};
	bv::mark();
	nanosleep(&ts, nullptr);
	counts after = counts_now();
	bv::event e = bv::next("switch", true);
	int64_t tid = bv::detail::this_tid();
	bv::on(e, bv::value(e, "next") != tid, "next is another task");
	int64_t minflt = bv::value(e, "pgft_min"), majflt = bv::value(e, "pgft_maj");
	bv::on(e, minflt >= before.minflt && minflt <= after.minflt, "pgft_min within this process's count",
	       "%" PRId64 " not in [%ld, %ld]", minflt, before.minflt, after.minflt);
	bv::on(e, majflt >= before.majflt && majflt <= after.majflt, "pgft_maj within this process's count",
	       "%" PRId64 " not in [%ld, %ld]", majflt, before.majflt, after.majflt);
	bv::num(e, "vm_size", after.vm_size);
	bv::num(e, "vm_swap", 0);
}

void page_faults()
{
	bv::context("page_fault");
	auto *page = static_cast<volatile uint8_t *>(
		mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	volatile uint8_t *at = page + 123;
	bv::mark();
	*at = 1;
	bv::event e = bv::next("page_fault", true);
	bv::num(e, "addr", int64_t(uintptr_t(at)));
	bv::flags(e, "error", "PAGE_NOT_PRESENT|WRITE_ACCESS|USER_FAULT");
	uint64_t ip = uint64_t(bv::value(e, "ip"));
	uint64_t here = uint64_t(uintptr_t(&page_faults));
	bv::on(e, ip - here < 4096, "ip in this function", "ip 0x%" PRIx64 ", function at 0x%" PRIx64, ip, here);
	munmap(const_cast<uint8_t *>(page), 4096);
}

void signals()
{
	bv::context("signaldeliver");
	signal(SIGUSR1, on_usr1);
	bv::mark();
	kill(getpid(), SIGUSR1);
	bv::event e = bv::next("signaldeliver", true);
	bv::expect(g_usr1 == 1, "the handler ran once", "%d", int(g_usr1));
	// The sender of a signal below 32 is kept only for a few (SIGKILL,
	// SIGCHLD, and the terminal and termination signals sent from user
	// space); of a real-time signal, always.
	bv::num(e, "spid", 0);
	bv::num(e, "dpid", bv::detail::this_tid());
	bv::num(e, "sig", SIGUSR1);
	bv::shown(e, "sig", "10(SIGUSR1)");
	const int rt = 40;
	signal(rt, on_usr1);
	bv::mark();
	kill(getpid(), rt);
	e = bv::next("signaldeliver", true);
	bv::num(e, "spid", getpid());
	bv::num(e, "dpid", bv::detail::this_tid());
	bv::num(e, "sig", rt);
}

// Nanoseconds into the current wall-clock second.
long ns_into_second()
{
	struct timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	return now.tv_nsec;
}

void sleep_ns(long ns)
{
	struct timespec ts = {ns / 1000000000, ns % 1000000000};
	nanosleep(&ts, nullptr);
}

// Dropping mode with ratio 4 keeps the first quarter of every wall-clock
// second: a call well inside the rest of a second is dropped with a
// drop-enter marker, and the first call kept after it, early in the next
// second, comes after a drop-exit marker. A sleep that overshoots on a
// loaded host can miss a window, so the pair is tried up to three times.
void drops()
{
	bv::context("drop");
	std::string err;
	if (ovrel::reader::capture_set_dropping_mode(bv::detail::g_capture, 4, &err) != 0) {
		bv::expect(false, "dropping mode on", "%s", err.c_str());
		return;
	}
	bv::event enter, exit;
	for (int attempt = 0; attempt < 3 && !(enter.found() && exit.found()); attempt++) {
		bv::mark();
		if (ns_into_second() < 400000000)
			sleep_ns(400000000 - ns_into_second());
		getuid();
		sleep_ns(1000000000 - ns_into_second() + 20000000);
		getuid();
		enter = bv::next("drop", true);
		exit = bv::next("drop", false);
	}
	bv::num(enter, "ratio", 4);
	bv::num(exit, "ratio", 4);
	ovrel::reader::capture_set_dropping_mode(bv::detail::g_capture, 0, &err);
}

} // namespace

int main()
{
	if (!bv::start({"sched_yield", "getuid", "setsid"}, 80, {"sched_switch", "page_fault_user", "signal_deliver"}))
		return bv::finish();
	generic();
	setsid_call();
	switches();
	page_faults();
	signals();
	drops();
	return bv::finish();
}
