// By-value checks of the descriptor calls on the real kernel: the dup
// family, fcntl, flock, lseek, ioctl, close and close_range, pipes with
// their inode, eventfd, signalfd, timerfd, inotify, epoll, poll and ppoll
// with its signal mask, memfd_create and the io_uring calls, each made
// here with known arguments and compared with the decoded events.
#include <fcntl.h>
#include <linux/io_uring.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <time.h>

#include "tests/vm/byvalue.h"

namespace {

// Each check follows one order: bv::mark(), one call with known arguments, bv::take() by the
// call's name, then comparisons of the decoded exit fields. sc() issues the call by number, so the
// C library cannot swap in a newer variant, and turns a failure into -errno, the form the record's
// res uses. The groups keep descriptors alive between checks: a duplicate made by one serves the
// next, and the unread bytes in one pipe keep it ready for the later polls. Moving a check can
// therefore break those after it.
template <typename... A> long sc(long nr, A... a)
{
	long r = syscall(nr, a...);
	return r < 0 ? -errno : r;
}

// An int passed through syscall()'s variadic list reaches the kernel with
// the upper half of its register clear, as a 32-bit task's arguments do:
// -1 arrives as 0xffffffff, and the call still reads it as -1.
constexpr unsigned int MINUS_ONE_INT = 0xffffffffu;

// Expects 40, 41 and 50 to be free on entry. dup2 leaves 40 open for the close check, and dup3
// leaves 41 open for close_range, so those pairs must stay in this order.
void dups(int fd)
{
	bv::context("dup");
	bv::mark();
	long r = sc(SYS_dup, fd);
	bv::call c = bv::take("dup");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "oldfd", fd);
	close(int(r));
	bv::mark();
	// 777 is a number this program has not opened, so the call fails and res is checked twice, as
	// the raw value and as the text with the error's name.
	r = sc(SYS_dup, 777);
	c = bv::take("dup");
	bv::num(c.exit, "res", -EBADF);
	bv::shown(c.exit, "res", "-9(EBADF)");

	// Descriptors are the call's unsigned int: the upper half of the
	// register is not looked at, by the kernel or the record.
	bv::context("dup with garbage above the descriptor");
	bv::mark();
	// With fd 3, for example, the register holds 0x100000003, and both the kernel and the record
	// must see 3.
	r = sc(SYS_dup, (1ul << 32) | unsigned(fd));
	c = bv::take("dup");
	bv::expect(r >= 0, "the call reads the low 32 bits", "got %ld", r);
	bv::num(c.exit, "oldfd", fd);
	close(int(r));

	bv::context("dup2");
	bv::mark();
	r = sc(SYS_dup2, fd, 40);
	c = bv::take("dup2");
	bv::num(c.exit, "res", 40);
	bv::num(c.exit, "oldfd", fd);
	bv::num(c.exit, "newfd", 40);

	bv::context("dup3");
	bv::mark();
	r = sc(SYS_dup3, fd, 41, O_CLOEXEC);
	c = bv::take("dup3");
	bv::num(c.exit, "res", 41);
	bv::num(c.exit, "oldfd", fd);
	bv::num(c.exit, "newfd", 41);
	bv::flags(c.exit, "flags", "O_CLOEXEC");

	bv::context("close");
	bv::mark();
	r = sc(SYS_close, 40);
	c = bv::take("close");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "fd", 40);
	bv::mark();
	// The register holds 0xffffffff, and the record has to give it back as the signed -1, not as
	// 4294967295.
	r = sc(SYS_close, MINUS_ONE_INT);
	c = bv::take("close");
	bv::num(c.exit, "res", -EBADF);
	bv::num(c.exit, "fd", -1);

	bv::context("close_range");
	bv::mark();
	// With this flag the range is only marked close-on-exec and nothing is closed, so 41 is still
	// open afterwards, also where the kernel refuses the flag, and needs its own close below.
	r = sc(SYS_close_range, 41, 45, CLOSE_RANGE_CLOEXEC);
	c = bv::take("close_range");
	// CLOSE_RANGE_CLOEXEC is known from 5.11; 5.10 refuses it.
	bv::num(c.exit, "res", bv::kernel_at_least(5, 11) ? 0 : -EINVAL);
	bv::num(c.exit, "first", 41);
	bv::num(c.exit, "last", 45);
	bv::flags(c.exit, "flags", "CLOSE_RANGE_CLOEXEC");
	close(41);

	bv::context("fcntl");
	bv::mark();
	// The command returns the lowest free descriptor at or above its argument, so the result is 50
	// only while 50 is unused.
	r = sc(SYS_fcntl, fd, F_DUPFD_CLOEXEC, 50);
	c = bv::take("fcntl");
	bv::num(c.exit, "res", 50);
	bv::num(c.exit, "fd", fd);
	bv::flags(c.exit, "cmd", "F_DUPFD_CLOEXEC");
	bv::num(c.exit, "arg", 50);
	close(50);
	bv::mark();
	// The status flags depend on how the file was opened and on what the kernel adds, so the
	// record is compared with the returned value and not with a constant.
	r = sc(SYS_fcntl, fd, F_GETFL, 0);
	c = bv::take("fcntl");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "cmd", "F_GETFL");
	bv::mark();
	r = sc(SYS_fcntl, fd, F_SETFL, O_NONBLOCK);
	c = bv::take("fcntl");
	bv::num(c.exit, "res", 0);
	bv::flags(c.exit, "cmd", "F_SETFL");
	bv::num(c.exit, "arg", O_NONBLOCK);

	bv::context("flock");
	bv::mark();
	// LOCK_NB makes a lock held elsewhere show up as a failed check instead of a hang.
	r = sc(SYS_flock, fd, LOCK_EX | LOCK_NB);
	c = bv::take("flock");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "fd", fd);
	bv::flags(c.exit, "operation", "LOCK_EX|LOCK_NB");
	bv::mark();
	r = sc(SYS_flock, fd, LOCK_UN);
	c = bv::take("flock");
	bv::flags(c.exit, "operation", "LOCK_UN");

	bv::context("lseek");
	bv::mark();
	r = sc(SYS_lseek, fd, 5, SEEK_SET);
	c = bv::take("lseek");
	bv::num(c.exit, "res", 5);
	bv::num(c.exit, "fd", fd);
	bv::num(c.exit, "offset", 5);
	bv::flags(c.exit, "whence", "SEEK_SET");
	bv::mark();
	// The file has the ten bytes main() wrote, so this gives 10. The SEEK_CUR step after it gives
	// 11, as seeking past the end is allowed.
	r = sc(SYS_lseek, fd, 0, SEEK_END);
	c = bv::take("lseek");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "whence", "SEEK_END");
	bv::mark();
	r = sc(SYS_lseek, fd, 1, SEEK_CUR);
	c = bv::take("lseek");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "whence", "SEEK_CUR");
}

void pipes_and_events()
{
	int p[2] = {-1, -1};
	bv::context("pipe");
	bv::mark();
	long r = sc(SYS_pipe, p);
	bv::call c = bv::take("pipe");
	struct stat st{};
	// Both ends of a pipe share one inode, so fstat on the read end gives the number the record
	// must hold.
	fstat(p[0], &st);
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "fd1", p[0]);
	bv::num(c.exit, "fd2", p[1]);
	bv::num(c.exit, "ino", int64_t(st.st_ino));

	bv::context("ioctl");
	// These five bytes are never read. They give FIONREAD its count and keep p[0] readable for
	// every poll and ppoll below.
	write(p[1], "hello", 5);
	int avail = 0;
	bv::mark();
	r = sc(SYS_ioctl, p[0], FIONREAD, &avail);
	c = bv::take("ioctl");
	bv::expect(avail == 5, "FIONREAD counts the pipe's bytes", "got %d", avail);
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "fd", p[0]);
	bv::num(c.exit, "request", FIONREAD);
	bv::num(c.exit, "argument", int64_t(uintptr_t(&avail)));

	bv::context("poll");
	struct pollfd fds[2] = {{p[0], POLLIN, 0}, {p[1], POLLOUT, 0}};
	std::string list = "[" + std::to_string(p[0]) + ":POLLIN " + std::to_string(p[1]) + ":POLLOUT]";
	bv::mark();
	// An endless timeout is harmless here because both ends are ready at once: one has data, the
	// other has room.
	r = sc(SYS_poll, fds, 2, MINUS_ONE_INT);
	c = bv::take("poll");
	bv::num(c.exit, "res", 2);
	bv::shown(c.exit, "fds", list);
	bv::num(c.exit, "timeout", -1);
	bv::shown(c.exit, "timeout", "-1");
	bv::json(c.exit, "timeout", "-1");
	bv::mark();
	r = poll(fds, 2, 250);
	c = bv::take("poll");
	bv::num(c.exit, "timeout", 250);

	bv::context("ppoll");
	struct timespec ts = {1, 500};
	sigset_t mask;
	sigemptyset(&mask);
	sigaddset(&mask, SIGUSR1);
	sigaddset(&mask, SIGTERM);
	bv::mark();
	// The raw call takes the size of the kernel's signal set, 8 bytes, not that of the C library's
	// larger sigset_t. It also writes the time left into ts, which the library's wrapper would
	// hide by passing a copy.
	r = sc(SYS_ppoll, fds, 2, &ts, &mask, 8);
	c = bv::take("ppoll");
	bv::num(c.exit, "res", 2);
	bv::shown(c.exit, "fds", list);
	// Read at exit: the kernel has written the time left back by then.
	bv::num(c.exit, "timeout", int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec);
	bv::on(c.exit, ts.tv_sec * 1000000000L + ts.tv_nsec <= 1000000500L, "timeout is the time left of 1000000500 ns");
	// Signal n sits at bit n - 1: SIGUSR1 (10) gives 0x200 and SIGTERM (15) gives 0x4000, so the
	// mask is 0x4200.
	bv::num(c.exit, "sigmask", (1 << (SIGUSR1 - 1)) | (1 << (SIGTERM - 1)));
	bv::mark();
	// A null timeout waits for ever but is recorded as 0, as is the absent mask. Only the unread
	// bytes in p[0] let this call return.
	r = sc(SYS_ppoll, fds, 1, nullptr, nullptr, 8);
	c = bv::take("ppoll");
	bv::num(c.exit, "res", 1);
	bv::num(c.exit, "timeout", 0);
	bv::num(c.exit, "sigmask", 0);

	bv::context("pipe2");
	int q[2] = {-1, -1};
	bv::mark();
	r = sc(SYS_pipe2, q, O_CLOEXEC | O_NONBLOCK);
	c = bv::take("pipe2");
	fstat(q[0], &st);
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "fd1", q[0]);
	bv::num(c.exit, "fd2", q[1]);
	bv::num(c.exit, "ino", int64_t(st.st_ino));
	bv::flags(c.exit, "flags", "O_NONBLOCK|O_CLOEXEC");
	// A refused pipe2 leaves the array alone, so finding 123 in fd1 and fd2 shows that the record
	// carries what the caller's memory held. With no pipe made, ino is 0.
	q[0] = q[1] = 123;
	bv::mark();
	r = sc(SYS_pipe2, q, 0x40);
	c = bv::take("pipe2");
	bv::num(c.exit, "res", -EINVAL);
	bv::num(c.exit, "fd1", 123);
	bv::num(c.exit, "fd2", 123);
	bv::num(c.exit, "ino", 0);
	close(p[0]);
	close(p[1]);

	bv::context("eventfd");
	bv::mark();
	r = sc(SYS_eventfd, 5);
	c = bv::take("eventfd");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "initval", 5);
	bv::num(c.exit, "flags", 0);
	close(int(r));

	bv::context("eventfd2");
	bv::mark();
	r = sc(SYS_eventfd2, 7, O_CLOEXEC | O_NONBLOCK);
	c = bv::take("eventfd2");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "flags", "O_CLOEXEC|O_NONBLOCK");
	bv::num(c.exit, "initval", 7);
	close(int(r));

	sigset_t ss;
	sigemptyset(&ss);
	sigaddset(&ss, SIGUSR2);
	bv::context("signalfd");
	bv::mark();
	// Descriptor -1 asks for a new signalfd. The record's mask is expected to be 0 although the
	// set passed holds SIGUSR2.
	r = sc(SYS_signalfd, MINUS_ONE_INT, &ss, 8);
	c = bv::take("signalfd");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "fd", -1);
	bv::num(c.exit, "mask", 0);
	bv::num(c.exit, "flags", 0);

	bv::context("signalfd4");
	bv::mark();
	// Passing an existing signalfd updates its mask and returns the same descriptor, so r4 equals
	// r and one close is enough.
	long r4 = sc(SYS_signalfd4, r, &ss, 8, O_NONBLOCK);
	c = bv::take("signalfd4");
	bv::num(c.exit, "res", r4);
	bv::flags(c.exit, "flags", "O_NONBLOCK");
	bv::num(c.exit, "fd", r);
	bv::num(c.exit, "mask", 0);
	close(int(r));

	bv::context("timerfd_create");
	bv::mark();
	r = sc(SYS_timerfd_create, CLOCK_MONOTONIC, O_NONBLOCK | O_CLOEXEC);
	c = bv::take("timerfd_create");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "clockid", CLOCK_MONOTONIC);
	bv::num(c.exit, "flags", 0x40);
	close(int(r));

	bv::context("inotify_init");
	bv::mark();
	r = sc(SYS_inotify_init);
	c = bv::take("inotify_init");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "flags", 0);
	close(int(r));

	bv::context("inotify_init1");
	bv::mark();
	r = sc(SYS_inotify_init1, O_CLOEXEC);
	c = bv::take("inotify_init1");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "flags", "O_CLOEXEC");
	close(int(r));

	bv::context("epoll_create");
	bv::mark();
	r = sc(SYS_epoll_create, 8);
	c = bv::take("epoll_create");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "size", 8);
	close(int(r));
	bv::mark();
	// The kernel ignores the size except that it must be positive, so -1 is refused while the 8
	// above passes.
	r = sc(SYS_epoll_create, MINUS_ONE_INT);
	c = bv::take("epoll_create");
	bv::num(c.exit, "res", -EINVAL);
	bv::num(c.exit, "size", -1);

	bv::context("epoll_create1");
	bv::mark();
	long ep = sc(SYS_epoll_create1, O_CLOEXEC);
	c = bv::take("epoll_create1");
	bv::num(c.exit, "res", ep);
	bv::flags(c.exit, "flags", "EPOLL_CLOEXEC");

	bv::context("epoll_wait");
	// Packed to match the kernel's x86-64 layout: 4 + 8 = 12 bytes an entry, where natural
	// alignment would give 16.
	struct epoll_event_ {
		uint32_t events;
		uint64_t data;
	} __attribute__((packed)) evs[4];
	bv::mark();
	// Nothing is registered with ep, so the zero timeout is what makes this return 0 at once.
	r = sc(SYS_epoll_wait, ep, evs, 4, 0);
	c = bv::take("epoll_wait");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "maxevents", 4);
	bv::mark();
	r = sc(SYS_epoll_wait, ep, evs, MINUS_ONE_INT, 0);
	c = bv::take("epoll_wait");
	bv::num(c.exit, "res", -EINVAL);
	bv::num(c.exit, "maxevents", -1);
	bv::shown(c.exit, "maxevents", "-1");
	// In JSON this field is an object with a raw number and an error name, unlike poll's timeout,
	// which is a bare -1. Here -1 has a null name, while -22 in res is named EINVAL.
	bv::json(c.exit, "maxevents", "{\"raw\":-1,\"errno\":null}");
	bv::json(c.exit, "res", "{\"raw\":-22,\"errno\":\"EINVAL\"}");
	close(int(ep));

	bv::context("select");
	struct timeval tv = {0, 0};
	bv::mark();
	r = sc(SYS_select, 0, nullptr, nullptr, nullptr, &tv);
	c = bv::take("select");
	bv::num(c.exit, "res", 0);

	// userfaultfd's flags are the call's argument as it stands.
	bv::context("userfaultfd");
	bv::mark();
	r = sc(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK);
	c = bv::take("userfaultfd");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "flags", O_CLOEXEC | O_NONBLOCK);
	// The kernel may refuse this call, depending on privilege and settings. The record must then
	// hold the same negative result, and there is nothing to close.
	if (r >= 0)
		close(int(r));

	bv::context("memfd_create");
	bv::mark();
	r = sc(SYS_memfd_create, "bv-memfd", MFD_CLOEXEC | MFD_ALLOW_SEALING);
	c = bv::take("memfd_create");
	// This event carries the new descriptor in fd, not in res.
	bv::num(c.exit, "fd", r);
	bv::text(c.exit, "name", "bv-memfd");
	bv::flags(c.exit, "flags", "MFD_CLOEXEC|MFD_ALLOW_SEALING");
	close(int(r));
}

// The ring made by the setup call serves the enter and register checks too, so a failed setup ends
// the function early.
void io_uring()
{
	bv::context("io_uring_setup");
	struct io_uring_params params{};
	bv::mark();
	// params must start zeroed, since the kernel rejects set reserved fields. It fills in the ring
	// sizes and features, which is why the checks read them back from params after the call.
	long fd = sc(SYS_io_uring_setup, 4, &params);
	bv::call c = bv::take("io_uring_setup");
	if (!bv::expect(fd >= 0, "io_uring_setup succeeds", "got %ld", fd))
		return;
	bv::num(c.exit, "res", fd);
	bv::num(c.exit, "entries", 4);
	bv::num(c.exit, "sq_entries", params.sq_entries);
	bv::num(c.exit, "cq_entries", params.cq_entries);
	bv::num(c.exit, "flags", 0);
	bv::num(c.exit, "sq_thread_cpu", params.sq_thread_cpu);
	bv::num(c.exit, "sq_thread_idle", params.sq_thread_idle);
	// Every feature bit up to 0x400 is carried except 0x100 (extended
	// enter arguments).
	bv::num(c.exit, "features", params.features & 0x6ff);

	bv::context("io_uring_enter");
	bv::mark();
	// With nothing to submit and no completions to wait for, the call returns 0 without blocking.
	long r = sc(SYS_io_uring_enter, fd, 0, 0, IORING_ENTER_GETEVENTS, nullptr, 0);
	c = bv::take("io_uring_enter");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "fd", fd);
	bv::num(c.exit, "to_submit", 0);
	bv::num(c.exit, "min_complete", 0);
	bv::flags(c.exit, "flags", "IORING_ENTER_GETEVENTS");
	bv::num(c.exit, "sig", 0);

	bv::context("io_uring_register");
	bv::mark();
	// No buffers were registered, so a refusal is expected. The record is compared with whatever
	// the call returned.
	r = sc(SYS_io_uring_register, fd, IORING_UNREGISTER_BUFFERS, nullptr, 0);
	c = bv::take("io_uring_register");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "fd", fd);
	bv::flags(c.exit, "opcode", "IORING_UNREGISTER_BUFFERS");
	bv::num(c.exit, "arg", 0);
	bv::num(c.exit, "nr_args", 0);
	close(int(fd));
}

} // namespace

int main()
{
	// Truncation keeps the length at ten bytes whatever an earlier run left, which the lseek
	// checks rely on.
	int fd = open("/tmp/bv-descriptors", O_RDWR | O_CREAT | O_TRUNC, 0600);
	write(fd, "0123456789", 10);
	// The list names each call taken in the three groups, so a check of a further call needs its
	// name added here.
	if (!bv::start({"dup", "dup2", "dup3", "close", "close_range", "fcntl", "flock", "lseek", "ioctl", "pipe",
			"pipe2", "poll", "ppoll", "eventfd", "eventfd2", "signalfd", "signalfd4", "timerfd_create",
			"inotify_init", "inotify_init1", "epoll_create", "epoll_create1", "epoll_wait", "memfd_create",
			"io_uring_setup", "io_uring_enter", "io_uring_register", "select", "userfaultfd"}))
		return bv::finish();
	dups(fd);
	pipes_and_events();
	io_uring();
	close(fd);
	return bv::finish();
}
