// Runs a program as an unprivileged user for a bounded time, then kills
// every process of that user (the program and whatever it started, in any
// session or process group). For fuzzers, which must not run as root and
// may leave children behind.
//
// Usage: run_limited UID SECONDS PROGRAM [ARGS...]
// The program runs with user and group UID, no supplementary groups, in a
// session of its own, and is the first process the out-of-memory killer
// takes. Exits 0 when the program was still running at the deadline or had
// exited 0 by then; otherwise 1, saying how it ended.
#include <errno.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

double now_s()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool become(uid_t uid)
{
	return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

// Kills every process of uid from a child that has become uid: kill(-1)
// reaches exactly the processes that user may signal. Repeats until none
// is left (a process may fork while the first signal is on its way).
void kill_user(uid_t uid)
{
	const pid_t k = fork();
	if (k == 0) {
		if (!become(uid))
			_exit(2);
		for (int i = 0; i < 100; i++) {
			if (kill(-1, SIGKILL) != 0 && errno == ESRCH)
				_exit(0);
			usleep(50000);
		}
		_exit(1);
	}
	int status = 0;
	if (k > 0)
		waitpid(k, &status, 0);
	if (k < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		fprintf(stderr, "run_limited: processes of uid %u may be left\n", unsigned(uid));
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 4) {
		fprintf(stderr, "usage: run_limited UID SECONDS PROGRAM [ARGS...]\n");
		return 2;
	}
	const uid_t uid = uid_t(strtoul(argv[1], nullptr, 10));
	const double seconds = atof(argv[2]);
	if (uid == 0 || seconds <= 0) {
		fprintf(stderr, "run_limited: needs a user other than root and a positive time\n");
		return 2;
	}
	const double start = now_s();
	const pid_t child = fork();
	if (child == 0) {
		setsid();
		if (FILE *f = fopen("/proc/self/oom_score_adj", "w")) {
			fputs("1000", f);
			fclose(f);
		}
		if (!become(uid)) {
			perror("run_limited: dropping privileges");
			_exit(126);
		}
		execv(argv[3], argv + 3);
		perror("run_limited: exec");
		_exit(127);
	}
	if (child < 0) {
		perror("run_limited: fork");
		return 1;
	}
	int status = 0;
	bool ended = false;
	while (now_s() - start < seconds) {
		const pid_t r = waitpid(child, &status, WNOHANG);
		if (r == child) {
			ended = true;
			break;
		}
		usleep(100000);
	}
	const double ran = now_s() - start;
	kill_user(uid);
	if (!ended)
		waitpid(child, &status, 0);
	if (ended && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
		fprintf(stderr, "run_limited: %s ended after %.1f s with %s %d\n", argv[3], ran,
			WIFEXITED(status) ? "status" : "signal",
			WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
		return 1;
	}
	printf("run_limited: %s ran %.1f s as uid %u%s\n", argv[3], ran, unsigned(uid),
	       ended ? " and exited 0" : " until the deadline");
	return 0;
}
