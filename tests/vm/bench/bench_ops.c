// Benchmark workloads, each a loop of N operations timed inside the loop.
// Prints "WORKLOAD N NS" (total nanoseconds of the N operations).
//
//   bench_ops getppid N          a cheap system call (recorded as a generic event)
//   bench_ops open N PATH        open and close of PATH
//   bench_ops pread N PATH       pread of 80 bytes at offset 0
//   bench_ops write N            write of 4 KiB to /dev/null
//   bench_ops forkexec N PROG    fork, exec of PROG, wait
//   bench_ops run N PROG ARG...  fork, exec of PROG with its arguments, wait
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static int usage(void)
{
	fprintf(stderr, "usage: bench_ops getppid|open|pread|write|forkexec|run N [PATH|PROG [ARG...]]\n");
	return 2;
}

static int spawn(char *const argv[])
{
	char *const env[] = {"PATH=/bin", NULL};
	pid_t pid = fork();
	if (pid < 0) {
		perror("fork");
		return -1;
	}
	if (pid == 0) {
		execve(argv[0], argv, env);
		_exit(127);
	}
	int status;
	if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		fprintf(stderr, "bench_ops: %s failed\n", argv[0]);
		return -1;
	}
	return 0;
}

int main(int argc, char **argv)
{
	if (argc < 3)
		return usage();
	const char *what = argv[1];
	long n = atol(argv[2]);
	const char *path = argc > 3 ? argv[3] : NULL;
	static char buf[4096];
	int fd = -1;
	if (!strcmp(what, "pread") || !strcmp(what, "write")) {
		fd = open(!strcmp(what, "write") ? "/dev/null" : path, !strcmp(what, "write") ? O_WRONLY : O_RDONLY);
		if (fd < 0) {
			perror(path ? path : "/dev/null");
			return 1;
		}
	} else if (strcmp(what, "getppid") && strcmp(what, "open") && strcmp(what, "forkexec") && strcmp(what, "run")) {
		return usage();
	}
	if (!strcmp(what, "open") || !strcmp(what, "forkexec") || !strcmp(what, "run")) {
		if (!path)
			return usage();
	}
	long long t0 = now_ns();
	for (long i = 0; i < n; i++) {
		if (what[0] == 'g') {
			syscall(SYS_getppid);
		} else if (what[0] == 'o') {
			int f = open(path, O_RDONLY);
			if (f < 0) {
				perror(path);
				return 1;
			}
			close(f);
		} else if (what[0] == 'p') {
			if (pread(fd, buf, 80, 0) != 80) {
				perror("pread");
				return 1;
			}
		} else if (what[0] == 'w') {
			if (write(fd, buf, sizeof(buf)) != (ssize_t)sizeof(buf)) {
				perror("write");
				return 1;
			}
		} else if (what[0] == 'f') {
			char *const args[] = {(char *)path, NULL};
			if (spawn(args))
				return 1;
		} else if (spawn(argv + 3)) {
			return 1;
		}
	}
	long long t1 = now_ns();
	printf("%s %ld %lld\n", what, n, t1 - t0);
	return 0;
}
