// The simulated printk: renders the kernel's format subset and keeps every
// line with its level for tests to inspect.
#include <cstdarg>
#include <cstdio>

#include "platform/sim/state.h"

namespace ovrel::sim {

namespace {

// Renders one conversion with printf after normalising its length
// modifier; %p and %*ph follow the kernel's rendering.
std::string vformat(const char *fmt, va_list ap)
{
	std::string out;
	for (const char *f = fmt; *f; f++) {
		if (*f != '%') {
			out += *f;
			continue;
		}
		const char *start = f++;
		if (*f == '%') {
			out += '%';
			continue;
		}
		// Gathers the percent sign, flags, width and precision but not the length modifier,
		// because the integer cases add "ll" themselves: "%-5u" and "%-5lu" both reach snprintf as
		// "%-5llu".
		std::string conversion(start, 1);
		int star = -1;
		while (*f && std::string("-+ #0").find(*f) != std::string::npos)
			conversion += *f++;
		if (*f == '*') {
			// The star's int has to be taken here, before the value, or the later va_arg reads
			// would go out of step with the arguments. The number itself is used only by %*ph.
			star = va_arg(ap, int);
			f++;
		}
		while (*f >= '0' && *f <= '9')
			conversion += *f++;
		if (*f == '.') {
			conversion += *f++;
			while (*f >= '0' && *f <= '9')
				conversion += *f++;
		}
		int longs = 0;
		bool size_t_mod = false, half = false;
		while (*f == 'l' || *f == 'h' || *f == 'z') {
			if (*f == 'l')
				longs++;
			else if (*f == 'z')
				size_t_mod = true;
			else
				half = true;
			f++;
		}
		char conv = *f;
		char buf[128];
		switch (conv) {
		case 'd':
		case 'i': {
			// va_arg must read the type the caller passed, so the length modifier picks it first;
			// the value is widened afterwards and one "lld" format serves all sizes.
			long long v = longs >= 2 ? va_arg(ap, long long) : longs == 1 || size_t_mod ? va_arg(ap, long) : va_arg(ap, int);
			// A short arrives promoted to int. Cutting it back makes %hd of 65535 print -1.
			if (half)
				v = (short)v;
			snprintf(buf, sizeof buf, (conversion + "lld").c_str(), v);
			out += buf;
			break;
		}
		case 'u':
		case 'x':
		case 'X':
		case 'o': {
			unsigned long long v = longs >= 2 ? va_arg(ap, unsigned long long)
					       : longs == 1 || size_t_mod ? va_arg(ap, unsigned long)
									 : va_arg(ap, unsigned int);
			if (half)
				v = (unsigned short)v;
			snprintf(buf, sizeof buf, (conversion + "ll" + conv).c_str(), v);
			out += buf;
			break;
		}
		case 'c':
			out += char(va_arg(ap, int));
			break;
		case 's': {
			const char *s = va_arg(ap, const char *);
			out += s ? s : "(null)";
			break;
		}
		case 'p': {
			const void *p = va_arg(ap, const void *);
			// Looking one character ahead stays inside the string: f is on the 'p', so f[1] is at
			// worst the closing NUL.
			if (f[1] == 'h') {
				// %*ph: up to 64 bytes as two-digit hex, space separated.
				f++;
				int n = star < 0 ? 1 : star > 64 ? 64 : star;
				const unsigned char *b = static_cast<const unsigned char *>(p);
				for (int i = 0; i < n; i++) {
					snprintf(buf, sizeof buf, i ? " %02x" : "%02x", b[i]);
					out += buf;
				}
			} else {
				out += format_pointer(p);
			}
			break;
		}
		default:
			out.append(start, f + 1);
			break;
		}
		// A format that ends inside a conversion leaves f on the closing NUL; without this break
		// the loop's f++ would step past it.
		if (!*f)
			break;
	}
	return out;
}

} // namespace

std::string format_pointer(const void *p)
{
	char buf[32];
	snprintf(buf, sizeof buf, "%016llx", (unsigned long long)(uintptr_t)p);
	return buf;
}

std::string format(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string s = vformat(fmt, ap);
	va_end(ap);
	return s;
}

std::vector<log_line> log_lines()
{
	auto &m = detail::state();
	std::lock_guard<std::mutex> g(m.lock);
	return m.log;
}

void clear_log()
{
	auto &m = detail::state();
	std::lock_guard<std::mutex> g(m.lock);
	m.log.clear();
}

size_t log_count(const std::string &needle)
{
	size_t n = 0;
	// Searches the copy that log_lines() returns, so the lock is not held during the search and
	// must not be taken here as well.
	for (const auto &l : log_lines())
		if (l.text.find(needle) != std::string::npos)
			n++;
	return n;
}

namespace {
thread_local bool t_scheduler_locked = false;
} // namespace

void set_scheduler_locked(bool locked) { t_scheduler_locked = locked; }
bool detail::scheduler_locked() { return t_scheduler_locked; }

size_t printk_calls_under_scheduler_lock()
{
	auto &m = detail::state();
	std::lock_guard<std::mutex> g(m.lock);
	return m.printk_under_scheduler_lock;
}

} // namespace ovrel::sim

extern "C" void kp_printk(int level, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	// Rendering happens before the lock is taken, which keeps the locked part down to the counter
	// and the append.
	std::string s = ovrel::sim::vformat(fmt, ap);
	va_end(ap);
	auto &m = ovrel::sim::detail::state();
	std::lock_guard<std::mutex> g(m.lock);
	if (ovrel::sim::detail::scheduler_locked())
		m.printk_under_scheduler_lock++;
	m.log.push_back({level, std::move(s)});
}

extern "C" void kp_printk_deferred(int level, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string s = ovrel::sim::vformat(fmt, ap);
	va_end(ap);
	auto &m = ovrel::sim::detail::state();
	std::lock_guard<std::mutex> g(m.lock);
	// The third field marks the line as deferred. Unlike kp_printk, this path leaves
	// printk_under_scheduler_lock alone, so the counter shows direct calls only.
	m.log.push_back({level, std::move(s), true});
}
