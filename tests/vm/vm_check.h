// What the guest's check programs share: "ok - NAME" / "not ok - NAME: why"
// lines with a count of failures, and the few facts of the machine they
// read (the possible CPUs, whether the kernel is PREEMPT_RT, a monotonic
// clock in seconds).
#pragma once
#include <sys/utsname.h>
#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ovrel::vmtest {

inline int g_failed = 0;

// The line of one check; FMT (printf-style, with AP) says why it failed.
inline void check_line(bool ok, const char *name, const char *fmt, va_list ap)
{
	if (ok) {
		printf("ok - %s\n", name);
		return;
	}
	printf("not ok - %s", name);
	if (fmt) {
		printf(": ");
		vprintf(fmt, ap);
	}
	printf("\n");
}

// One check's line, counted in g_failed when it failed.
inline void check(bool ok, const char *name, const char *fmt = nullptr, ...) __attribute__((format(printf, 3, 4)));
inline void check(bool ok, const char *name, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	check_line(ok, name, fmt, ap);
	va_end(ap);
	g_failed += !ok;
}

// The whole of a (small) file; empty when it cannot be read.
inline std::string read_file(const char *path)
{
	std::string s;
	FILE *f = fopen(path, "r");
	if (!f)
		return s;
	char buf[256];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, f)) > 0)
		s.append(buf, n);
	fclose(f);
	return s;
}

// Possible CPUs, from the kernel's list ("0-3", "0,2-3").
inline unsigned possible_cpus()
{
	std::string s = read_file("/sys/devices/system/cpu/possible");
	unsigned n = 0;
	const char *p = s.c_str();
	while (*p >= '0' && *p <= '9') {
		char *end;
		unsigned a = unsigned(strtoul(p, &end, 10)), b = a;
		if (*end == '-')
			b = unsigned(strtoul(end + 1, &end, 10));
		n += b - a + 1;
		p = *end == ',' ? end + 1 : end;
	}
	return n;
}

// A PREEMPT_RT kernel, where the module leaves out what only a lock that
// sleeps there would give (a unix socket's peer, cgroup paths).
inline bool kernel_is_rt()
{
	struct utsname u = {};
	return uname(&u) == 0 && strstr(u.version, "PREEMPT_RT") != nullptr;
}

// The running kernel is MAJOR.MINOR or later (uname's release), for the
// checks of calls whose behaviour a later release changed.
inline bool kernel_at_least(unsigned major, unsigned minor)
{
	struct utsname u = {};
	if (uname(&u) != 0)
		return true;
	char *end = nullptr;
	const unsigned a = unsigned(strtoul(u.release, &end, 10));
	const unsigned b = end && *end == '.' ? unsigned(strtoul(end + 1, nullptr, 10)) : 0;
	return a > major || (a == major && b >= minor);
}

inline double now_s()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace ovrel::vmtest
