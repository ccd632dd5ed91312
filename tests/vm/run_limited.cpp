// Runs a program as an unprivileged user for a bounded time, then kills
// every process of that user (the program and whatever it started, in any
// session or process group). For fuzzers, which must not run as root, may
// leave children behind and may crash themselves: a program that ends
// before the deadline is started again.
//
// Usage: run_limited UID SECONDS PROGRAM [ARGS...]
// The program runs with user and group UID, no supplementary groups, in a
// session of its own, and is the first process the out-of-memory killer
// takes; orphans it leaves are reaped here. Exits 0 when it ran until the
// deadline (restarts included); 1 when it could not be started or kept
// ending within a second.
#include <dirent.h>
#include <errno.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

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

// Processes of uid that are not zombies (a zombie cannot be killed; its
// parent or this reaper collects it).
unsigned live_processes(uid_t uid)
{
	unsigned n = 0;
	DIR *d = opendir("/proc");
	if (!d)
		return 0;
	while (dirent *e = readdir(d)) {
		if (e->d_name[0] < '1' || e->d_name[0] > '9')
			continue;
		const std::string dir = std::string("/proc/") + e->d_name;
		struct stat st;
		if (stat(dir.c_str(), &st) != 0 || st.st_uid != uid)
			continue;
		char buf[512] = {};
		FILE *f = fopen((dir + "/stat").c_str(), "r");
		if (!f)
			continue;
		const size_t len = fread(buf, 1, sizeof buf - 1, f);
		fclose(f);
		const char *paren = strrchr(buf, ')');
		if (len > 0 && paren && paren[1] == ' ' && paren[2] != 'Z')
			n++;
	}
	closedir(d);
	return n;
}

// Kills every process of uid from a child that has become uid: kill(-1)
// reaches exactly the processes that user may signal. Repeats until none
// is left alive (a process may fork while the first signal is on its way).
void kill_user(uid_t uid)
{
	const pid_t k = fork();
	if (k == 0) {
		if (!become(uid))
			_exit(2);
		for (int i = 0; i < 100; i++) {
			kill(-1, SIGKILL);
			if (live_processes(uid) == 1) // this one
				_exit(0);
			usleep(50000);
		}
		_exit(1);
	}
	// Orphans of the program come to this process: reap them (and whatever
	// else ends) while the killer works, or they stay as zombies it keeps
	// signalling.
	int status = 0;
	while (k > 0) {
		int st = 0;
		const pid_t r = waitpid(-1, &st, 0);
		if (r == k) {
			status = st;
			break;
		}
		if (r < 0 && errno != EINTR)
			break;
	}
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
	prctl(PR_SET_CHILD_SUBREAPER, 1);
	const double start = now_s();
	unsigned starts = 0, quick_ends = 0;
	std::string endings;
	while (now_s() - start < seconds) {
		const double t0 = now_s();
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
		starts++;
		int status = 0;
		bool ended = false;
		while (now_s() - start < seconds) {
			pid_t r;
			// The program, or an orphan of it to reap.
			while ((r = waitpid(-1, &status, WNOHANG)) > 0 && r != child) {
			}
			if (r == child) {
				ended = true;
				break;
			}
			usleep(100000);
		}
		if (!ended)
			break;
		char how[80];
		snprintf(how, sizeof how, "%s %d after %.1f s", WIFEXITED(status) ? "status" : "signal",
			 WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), now_s() - t0);
		endings += std::string(endings.empty() ? "" : ", ") + how;
		kill_user(uid); // what it left behind goes before the next start
		if (now_s() - t0 < 1.0 && ++quick_ends >= 3) {
			kill_user(uid);
			fprintf(stderr, "run_limited: %s keeps ending at once (%s)\n", argv[3], endings.c_str());
			return 1;
		}
	}
	kill_user(uid);
	printf("run_limited: %s ran %.1f s as uid %u until the deadline, started %u time%s%s%s\n", argv[3],
	       now_s() - start, unsigned(uid), starts, starts == 1 ? "" : "s", endings.empty() ? "" : "; ended with ",
	       endings.c_str());
	return 0;
}
