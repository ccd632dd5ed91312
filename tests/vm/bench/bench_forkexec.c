// Benchmark workload: N times fork, exec of a small static program and
// wait, timed inside the loop. Prints "forkexec N NS".
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int main(int argc, char **argv)
{
	long n = argc > 1 ? atol(argv[1]) : 2000;
	const char *prog = argc > 2 ? argv[2] : "/bench/bench_true";
	char *const args[] = {(char *)prog, NULL};
	char *const env[] = {NULL};
	long long t0 = now_ns();
	for (long i = 0; i < n; i++) {
		pid_t pid = fork();
		if (pid < 0) {
			perror("fork");
			return 1;
		}
		if (pid == 0) {
			execve(prog, args, env);
			_exit(127);
		}
		int status;
		if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
			fprintf(stderr, "forkexec: child %ld failed\n", i);
			return 1;
		}
	}
	long long t1 = now_ns();
	printf("forkexec %ld %lld\n", n, t1 - t0);
	return 0;
}
