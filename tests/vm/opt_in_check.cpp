// The consumers' opt-ins on a real kernel. Leaving its own threads out
// (command 66): its own getppid calls, from its main thread and from a
// second thread, are not recorded, a child process's are, and once the
// opt-in is turned off its own are recorded again. The wake-up watermark
// (command 67): poll sleeps to its timeout while the rings hold less, and
// wakes when a child's calls fill one. Prints "ok - NAME" / "not ok - NAME:
// why".
#include <sys/syscall.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <thread>

#include "ovrel/ioctl.h"
#include "reader/capture.h"
#include "tests/vm/vm_check.h"

using namespace ovrel;
using namespace ovrel::vmtest;

namespace {

constexpr uint16_t EV_GENERIC_X = 1;

void getppids(int n)
{
	for (int i = 0; i < n; i++)
		syscall(SYS_getppid);
}

// Generic exit records (only getppid is selected) by thread id, taken
// from the rings until they are empty.
std::map<int64_t, int> drain(reader::capture *c)
{
	std::map<int64_t, int> by_tid;
	std::string e;
	reader::record_event ev;
	for (;;) {
		reader::next_status s = reader::capture_next(c, &ev, &e);
		if (s == reader::next_status::empty)
			break;
		if (s == reader::next_status::event && ev.rec.hdr.type == EV_GENERIC_X)
			by_tid[int64_t(ev.rec.hdr.tid)]++;
	}
	reader::capture_consume(c);
	return by_tid;
}

} // namespace

int main()
{
	reader::capture *c = nullptr;
	std::string e;
	if (reader::capture_open(reader::capture_options{}, &c, &e) != 0) {
		check(false, "own threads: capture opened", "%s", e.c_str());
		return 1;
	}
	check(reader::capture_enable_syscall(c, "getppid", &e) == 0 &&
		      reader::capture_enable_tracepoint(c, TP_ID_SYS_EXIT, &e) == 0,
	      "own threads: getppid exits selected", "%s", e.c_str());
	check(reader::capture_set_own_threads_left_out(c, true, &e) == 0, "own threads: opt-in accepted", "%s",
	      e.c_str());
	check(reader::capture_set_own_threads_left_out(c, true, &e) == 0, "own threads: opt-in accepted twice");
	drain(c);

	int64_t self = getpid(), second = 0;
	getppids(100);
	std::thread t([&] {
		second = syscall(SYS_gettid);
		getppids(100);
	});
	t.join();
	pid_t child = fork();
	if (child == 0) {
		getppids(100);
		_exit(0);
	}
	int status = 0;
	waitpid(child, &status, 0);
	std::map<int64_t, int> got = drain(c);
	check(got[self] == 0 && got[second] == 0, "own threads: none of this process's calls recorded",
	      "main %d, second thread %d", got[self], got[second]);
	check(got[child] == 100, "own threads: a child process's calls recorded", "%d of 100", got[child]);

	check(reader::capture_set_own_threads_left_out(c, false, &e) == 0, "own threads: opt-in turned off", "%s",
	      e.c_str());
	getppids(50);
	got = drain(c);
	check(got[self] == 50, "own threads: recorded again once turned off", "%d of 50", got[self]);

	// The wake-up: a watermark of 4 KiB, about 120 getppid records.
	check(reader::capture_set_wake_watermark(c, 4096, &e) == 0, "wake-up: watermark accepted", "%s", e.c_str());
	drain(c);
	double t0 = now_s();
	int rc = reader::capture_wait(c, 300, &e);
	double slept = now_s() - t0;
	check(rc == 0 && slept >= 0.25, "wake-up: poll sleeps to its timeout below the watermark",
	      "result %d after %.3f s", rc, slept);
	child = fork();
	if (child == 0) {
		usleep(200000);
		getppids(1000);
		_exit(0);
	}
	t0 = now_s();
	rc = reader::capture_wait(c, 20000, &e);
	slept = now_s() - t0;
	waitpid(child, &status, 0);
	check(rc >= 1 && slept < 15, "wake-up: poll woken once a child's calls fill a ring", "result %d after %.3f s",
	      rc, slept);
	got = drain(c);
	check(got[child] == 1000, "wake-up: the child's calls all read", "%d of 1000", got[child]);
	check(reader::capture_set_wake_watermark(c, 0, &e) == 0 && reader::capture_wait(c, 20000, &e) >= 1,
	      "wake-up: turned off, poll does not sleep");

	capture_close(c);
	printf("# opt_in_check: %d failed\n", g_failed);
	return g_failed ? 1 : 0;
}
