// By-value checks of the two per-consumer extensions on the real kernel:
// the result and raw arguments of calls the catalogue records with the
// generic exit only (wait4, readlink, umask, getrandom, clock_gettime,
// madvise, ftruncate), and an enter record of every call, written before
// the catalogue's own enter at the same time. Both are off until asked for
// and off again once turned off.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include "reader/event_format.h"
#include "reader/threads.h"
#include "schema/extension_events.h"
#include "tests/vm/byvalue.h"

namespace {

template <typename... A> long sc(long nr, A... a)
{
	long r = syscall(nr, a...);
	return r < 0 ? -errno : r;
}

bool set_results(bool on)
{
	std::string err;
	return bv::expect(ovrel::reader::capture_set_syscall_results(bv::detail::g_capture, on, &err) == 0,
			  on ? "results extension on" : "results extension off", "%s", err.c_str());
}

bool set_enters(bool on)
{
	std::string err;
	return bv::expect(ovrel::reader::capture_set_syscall_enters(bv::detail::g_capture, on, &err) == 0,
			  on ? "enters extension on" : "enters extension off", "%s", err.c_str());
}

// The readable line of an event, as `ovrel capture` prints it.
std::string line_of(const bv::event &e)
{
	ovrel::reader::thread_entry t;
	t.pid = -1;
	std::string out;
	ovrel::reader::append_event_line(out, 0, e.rec(), t);
	return out;
}

void contains(const bv::event &e, const std::string &what, const std::string &part)
{
	std::string l = e.found() ? line_of(e) : std::string("(no event)");
	bv::expect(l.find(part) != std::string::npos, what, "no '%s' in: %s", part.c_str(), l.c_str());
}

// The raw exit of the next call, with its number and result checked.
bv::event raw_exit(int nr, long res)
{
	bv::event e = bv::next("syscall_raw", false);
	bv::num(e, "nr", nr);
	bv::num(e, "res", res);
	return e;
}

void off_by_default()
{
	bv::context("before the extensions are asked for");
	bv::mark();
	long r = sc(SYS_wait4, -1, nullptr, WNOHANG, nullptr);
	bv::expect(r == -ECHILD, "wait4 fails with ECHILD", "got %ld", r);
	bv::event e = bv::next("syscall", false);
	bv::expect(e.found() && e.code() == ovrel::PPME_GENERIC_X, "wait4 is the generic exit", "code %u", e.code());
}

void results()
{
	bv::context("results");
	set_results(true);

	bv::mark();
	// Arguments passed as longs: a register holds what the caller put
	// there, and an int leaves the upper half unspecified.
	long r = sc(SYS_wait4, -1L, nullptr, long(WNOHANG), nullptr);
	bv::event e = raw_exit(SYS_wait4, r);
	bv::expect(r == -ECHILD, "wait4 failed with ECHILD", "got %ld", r);
	bv::num(e, "a0", -1);
	bv::num(e, "a2", WNOHANG);
	contains(e, "wait4 reads by name", "< wait4 res=-10(ECHILD) pid=-1 status=NULL options=WNOHANG rusage=NULL");

	char buf[64];
	static const char path[] = "/nonexistent/link";
	bv::mark();
	r = sc(SYS_readlink, path, buf, sizeof buf);
	e = raw_exit(SYS_readlink, r);
	bv::expect(r == -ENOENT, "readlink failed with ENOENT", "got %ld", r);
	bv::num(e, "a0", int64_t(uintptr_t(path)));
	bv::num(e, "a2", int64_t(sizeof buf));

	bv::mark();
	r = sc(SYS_umask, 027);
	e = raw_exit(SYS_umask, r);
	bv::num(e, "a0", 027);
	contains(e, "umask reads in octal", "umask res=");
	contains(e, "umask's mask", "mask=027");
	sc(SYS_umask, r);

	bv::mark();
	// GRND_INSECURE: never EAGAIN, whatever the guest's entropy.
	r = sc(SYS_getrandom, buf, 16L, long(GRND_INSECURE));
	e = raw_exit(SYS_getrandom, 16);
	bv::num(e, "a1", 16);
	contains(e, "getrandom's flags", "flags=GRND_INSECURE");

	struct timespec ts;
	bv::mark();
	r = sc(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
	e = raw_exit(SYS_clock_gettime, 0);
	contains(e, "clock_gettime's clock", "clockid=CLOCK_MONOTONIC");

	void *page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	bv::mark();
	r = sc(SYS_madvise, page, 4096, MADV_DONTNEED);
	e = raw_exit(SYS_madvise, 0);
	bv::num(e, "a0", int64_t(uintptr_t(page)));
	contains(e, "madvise's advice", "advice=MADV_DONTNEED");
	munmap(page, 4096);

	int fd = open("/tmp/rawcalls", O_RDWR | O_CREAT | O_TRUNC, 0600);
	bv::mark();
	r = sc(SYS_ftruncate, fd, 100);
	raw_exit(SYS_ftruncate, 0);
	r = sc(SYS_ftruncate, -1L, 0L);
	e = raw_exit(SYS_ftruncate, -EBADF);
	contains(e, "ftruncate's failure", "ftruncate res=-9(EBADF) fd=-1 length=0");
	close(fd);
	unlink("/tmp/rawcalls");
}

void enters()
{
	bv::context("enters");
	set_enters(true);

	bv::mark();
	int fd = int(sc(SYS_openat, long(AT_FDCWD), "/tmp/rawenter", long(O_RDWR | O_CREAT), 0600L));
	bv::event raw = bv::next("syscall_raw", true);
	bv::num(raw, "nr", SYS_openat);
	bv::num(raw, "a0", AT_FDCWD);
	bv::num(raw, "a2", O_RDWR | O_CREAT);
	bv::num(raw, "a3", 0600);
	bv::event cat = bv::next("openat", true);
	bv::expect(cat.found() && raw.found() && cat.rec().hdr.timestamp == raw.rec().hdr.timestamp,
		   "the catalogue's enter follows at the same time");
	bv::event x = bv::next("openat", false);
	bv::num(x, "fd", fd);
	close(fd);
	unlink("/tmp/rawenter");

	bv::mark();
	long r = sc(SYS_wait4, -1L, nullptr, long(WNOHANG), nullptr);
	raw = bv::next("syscall_raw", true);
	bv::num(raw, "nr", SYS_wait4);
	bv::num(raw, "a2", WNOHANG);
	bv::event e = raw_exit(SYS_wait4, r);
	bv::expect(raw.found() && e.found() && e.rec().hdr.timestamp >= raw.rec().hdr.timestamp,
		   "wait4's exit comes after its enter");
}

void off_again()
{
	bv::context("after the extensions are turned off");
	set_enters(false);
	set_results(false);
	bv::mark();
	sc(SYS_wait4, -1, nullptr, WNOHANG, nullptr);
	bv::event e = bv::next("syscall", false);
	bv::expect(e.found() && e.code() == ovrel::PPME_GENERIC_X, "wait4 is the generic exit again", "code %u",
		   e.code());
	bv::mark();
	sc(SYS_wait4, -1, nullptr, WNOHANG, nullptr);
	bv::expect(!bv::next("syscall_raw", true).found(), "no enter record");
}

} // namespace

int main()
{
	if (!bv::start({"wait4", "readlink", "umask", "getrandom", "clock_gettime", "madvise", "ftruncate", "openat"}))
		return bv::finish();
	off_by_default();
	results();
	enters();
	off_again();
	return bv::finish();
}
