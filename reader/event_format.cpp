#include "reader/event_format.h"

#include <time.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "reader/format.h"
#include "reader/json.h"
#include "reader/syscall_names.h"

namespace ovrel::reader {
namespace {

void append_uint(std::string &out, uint64_t v)
{
	char buf[24];
	auto r = std::to_chars(buf, buf + sizeof buf, v);
	out.append(buf, r.ptr);
}

void append_int(std::string &out, int64_t v)
{
	char buf[24];
	auto r = std::to_chars(buf, buf + sizeof buf, v);
	out.append(buf, r.ptr);
}

bool is_generic(uint16_t type) { return type == PPME_GENERIC_E || type == PPME_GENERIC_X; }

// Thread ids travel sign-extended from 32 bits.
int64_t tid_of(const record &r) { return int64_t(r.hdr.tid); }

} // namespace

void append_time_of_day(std::string &out, uint64_t ns)
{
	// Formatting the seconds is the costly part; consecutive events
	// mostly share them.
	thread_local int64_t cached_sec = -1;
	thread_local char cached[16];
	thread_local size_t cached_len = 0;
	int64_t sec = int64_t(ns / 1000000000ull);
	if (sec != cached_sec) {
		time_t t = time_t(sec);
		struct tm tm;
		int n;
		if (localtime_r(&t, &tm))
			n = snprintf(cached, sizeof cached, "%02d:%02d:%02d.", tm.tm_hour, tm.tm_min, tm.tm_sec);
		else
			n = snprintf(cached, sizeof cached, "??:??:??.");
		cached_len = n > 0 && size_t(n) < sizeof cached ? size_t(n) : 0;
		cached_sec = sec;
	}
	// The nine digits of the fraction, two at a time.
	static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
					"40414243444546474849505152535455565758596061626364656667686970717273747576777879"
					"8081828384858687888990919293949596979899";
	char buf[32];
	std::memcpy(buf, cached, cached_len);
	char *d = buf + cached_len;
	unsigned frac = unsigned(ns % 1000000000ull);
	d[8] = char('0' + frac % 10);
	frac /= 10;
	for (int i = 6; i >= 0; i -= 2, frac /= 100)
		std::memcpy(d + i, pairs + 2 * (frac % 100), 2);
	out.append(buf, cached_len + 9);
}

std::string time_of_day(uint64_t ns)
{
	std::string out;
	append_time_of_day(out, ns);
	return out;
}

void append_rfc3339_time(std::string &out, uint64_t ns)
{
	// As for the time of day: the second's text is cached whole.
	thread_local int64_t cached_sec = -1;
	thread_local char cached[64];
	thread_local size_t cached_len = 0;
	int64_t sec = int64_t(ns / 1000000000ull);
	if (sec != cached_sec) {
		time_t t = time_t(sec);
		struct tm tm;
		if (gmtime_r(&t, &tm))
			snprintf(cached, sizeof cached, "%04d-%02d-%02dT%02d:%02d:%02d.", tm.tm_year + 1900, tm.tm_mon + 1,
				 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
		else
			snprintf(cached, sizeof cached, "1970-01-01T00:00:00.");
		cached_len = std::strlen(cached);
		cached_sec = sec;
	}
	char frac_z[10];
	unsigned frac = unsigned(ns % 1000000000ull);
	for (int i = 8; i >= 0; i--, frac /= 10)
		frac_z[i] = char('0' + frac % 10);
	frac_z[9] = 'Z';
	out.append(cached, cached_len);
	out.append(frac_z, sizeof frac_z);
}

std::string rfc3339_time(uint64_t ns)
{
	std::string out;
	append_rfc3339_time(out, ns);
	return out;
}

bool record_result(const record &r, int64_t *res)
{
	if (is_enter_event(r.hdr.type) || r.nparams == 0)
		return false;
	const param_view &p = r.params[0];
	const uint32_t t = p.info->type;
	if (p.len == 0 || p.len > 8 || (t != PARAM_ERRNO && t != PARAM_FD && t != PARAM_PID && t != PARAM_INT64))
		return false;
	if (std::strcmp(p.info->name, "res") != 0 && std::strcmp(p.info->name, "fd") != 0)
		return false;
	uint64_t v = 0;
	std::memcpy(&v, p.data, p.len);
	if (p.len < 8 && (v >> (8 * p.len - 1)) & 1)
		v |= ~uint64_t(0) << (8 * p.len);
	*res = int64_t(v);
	return true;
}

void append_event_line(std::string &out, unsigned cpu, const record &r, const thread_entry &thread)
{
	append_time_of_day(out, r.hdr.timestamp);
	out += " cpu";
	append_uint(out, cpu);
	out += ' ';
	if (thread.comm.empty())
		out += '?';
	else
		append_escaped(out, thread.comm);
	out += '(';
	if (thread.pid >= 0)
		append_int(out, thread.pid);
	else
		out += '?';
	out += '/';
	append_int(out, tid_of(r));
	out += ") ";
	out += is_enter_event(r.hdr.type) ? '>' : '<';
	out += ' ';
	out += r.event->name;
	for (uint32_t i = 0; i < r.nparams; i++) {
		// " name=" in one piece.
		char lead[sizeof r.params[i].info->name + 2];
		size_t n = strnlen(r.params[i].info->name, sizeof r.params[i].info->name);
		lead[0] = ' ';
		std::memcpy(lead + 1, r.params[i].info->name, n);
		lead[n + 1] = '=';
		out.append(lead, n + 2);
		append_value(out, r.params[i]);
		if (is_generic(r.hdr.type) && i == 1) {
			int nr = record_syscall(r);
			if (const char *name = nr >= 0 ? syscall_name(uint32_t(nr)) : nullptr) {
				out += '(';
				out += name;
				out += ')';
			}
		}
	}
}

void append_event_json(std::string &out, unsigned cpu, const record &r, const thread_entry &thread)
{
	out += "{\"ts\":";
	append_uint(out, r.hdr.timestamp);
	out += ",\"time\":\"";
	append_rfc3339_time(out, r.hdr.timestamp);
	out += "\",\"cpu\":";
	append_uint(out, cpu);
	out += ",\"pid\":";
	if (thread.pid >= 0)
		append_int(out, thread.pid);
	else
		out += "null";
	out += ",\"tid\":";
	append_int(out, tid_of(r));
	out += ",\"comm\":";
	if (thread.comm.empty())
		out += "null";
	else
		append_json_string(out, thread.comm);
	out += is_enter_event(r.hdr.type) ? ",\"dir\":\">\"" : ",\"dir\":\"<\"";
	out += ",\"event\":";
	append_json_string(out, r.event->name);
	out += ",\"code\":";
	append_uint(out, r.hdr.type);
	int nr = record_syscall(r);
	const char *call = nr >= 0 ? syscall_name(uint32_t(nr)) : nullptr;
	out += ",\"syscall\":";
	if (call)
		append_json_string(out, call);
	else
		out += "null";
	// The errno name of a failed call, whatever type its result has.
	out += ",\"error\":";
	int64_t res = 0;
	if (record_result(r, &res) && res < 0) {
		const char *name = res > INT64_MIN ? errno_name(-res) : nullptr;
		if (name) {
			out += '"';
			out += name;
			out += '"';
		} else {
			out += "\"E";
			append_int(out, res == INT64_MIN ? res : -res);
			out += '"';
		}
	} else {
		out += "null";
	}
	out += ",\"params\":{";
	for (uint32_t i = 0; i < r.nparams; i++) {
		if (i)
			out += ',';
		append_json_string(out, r.params[i].info->name);
		out += ':';
		append_json_value(out, r.params[i]);
	}
	out += "}}";
}

} // namespace ovrel::reader
