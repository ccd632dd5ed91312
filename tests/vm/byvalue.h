// The by-value harness of the guest workloads: a program opens the capture
// through the reader library, enables the system calls it is about to
// make, makes them itself with arguments it knows, and checks the decoded
// events of its own thread against what it passed and what it got back.
//
//   bv::start({"openat", "close"}, 16);
//   bv::mark();                                   // forget what came before
//   int fd = openat(AT_FDCWD, "/tmp/x", O_RDWR | O_CREAT, 0640);
//   bv::call c = bv::take("openat");              // its enter and exit events
//   bv::num(c.exit, "fd", fd);
//   bv::text(c.exit, "name", "/tmp/x");
//   bv::flags(c.exit, "flags", "O_RDWR|O_CREAT");
//   return bv::finish();
//
// Every check prints one line, "ok - WHAT" or "not ok - WHAT: expected X
// got Y", as the guest's shell checks do. Every event with at least one
// passing check marks its filler row, and finish() prints one
// "filler-checked: CODE NAME" line per marked row, which the coverage
// suite adds up across the workloads.
//
// Between mark() and take() the program must make no other call of the
// enabled set on this thread; the harness's own output is buffered and
// written out at mark(), before the window opens.
#pragma once

#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "reader/capture.h"
#include "reader/format.h"
#include "reader/record.h"
#include "schema/filler_table.h"
#include "schema/schema.h"
#include "tests/vm/vm_check.h"

namespace bv {

using ovrel::reader::param_view;
using ovrel::reader::record;

// One captured event, owned by the test (the ring's bytes are handed back).
struct event {
	std::vector<uint8_t> bytes;

	bool found() const { return !bytes.empty(); }
	// The record parsed from the owned bytes; valid while this event lives.
	record rec() const
	{
		record r{};
		if (!bytes.empty())
			ovrel::reader::parse_record(bytes.data(), bytes.size(), &r);
		return r;
	}
	uint16_t code() const { return found() ? rec().hdr.type : 0; }
	const char *name() const { return found() ? rec().event->name : "?"; }
	bool enter() const { return ovrel::reader::is_enter_event(code()); }
};

// The enter and exit event of one call.
struct call {
	event enter, exit;
};

namespace detail {

inline ovrel::reader::capture *g_capture;
inline std::deque<event> g_queue;
inline std::string g_context;
inline int g_failed;
inline int g_passed;
// BV_TRACE set in the environment: every record drained is listed.
inline bool g_trace = getenv("BV_TRACE") != nullptr;
inline bool g_checked[ovrel::EVENT_COUNT];
// Other threads whose events are kept (children the test started), each
// with its own queue.
inline std::vector<std::pair<int64_t, std::deque<event>>> g_watched;

inline int64_t this_tid() { return int64_t(syscall(SYS_gettid)); }

// Everything published so far, this thread's records kept.
inline void drain()
{
	if (!g_capture)
		return;
	int64_t tid = this_tid();
	for (;;) {
		ovrel::reader::record_event ev;
		std::string err;
		auto st = ovrel::reader::capture_next(g_capture, &ev, &err);
		if (st == ovrel::reader::next_status::empty)
			break;
		if (st == ovrel::reader::next_status::error) {
			printf("not ok - %s: corrupt record: %s\n", g_context.c_str(), err.c_str());
			g_failed++;
			continue;
		}
		if (g_trace)
			printf("# event cpu %u offset %u code %u %s tid %" PRId64 " len %u\n", ev.cpu, ev.offset,
			       ev.rec.hdr.type, ev.rec.event ? ev.rec.event->name : "?", int64_t(ev.rec.hdr.tid),
			       ev.rec.hdr.length);
		std::deque<event> *q = int64_t(ev.rec.hdr.tid) == tid ? &g_queue : nullptr;
		for (auto &w : g_watched)
			if (w.first == int64_t(ev.rec.hdr.tid))
				q = &w.second;
		if (!q)
			continue;
		event e;
		e.bytes.assign(ev.rec.raw, ev.rec.raw + ev.rec.hdr.length);
		q->push_back(std::move(e));
	}
	ovrel::reader::capture_consume(g_capture);
}

inline std::string label(const event &e, const char *param)
{
	std::string s = g_context.empty() ? "" : g_context + ": ";
	s += e.name();
	s += e.enter() ? " > " : " < ";
	s += param;
	return s;
}

inline bool is_signed(uint32_t type)
{
	using namespace ovrel;
	switch (type) {
	case PARAM_INT8: case PARAM_INT16: case PARAM_INT32: case PARAM_INT64:
	case PARAM_ERRNO: case PARAM_FD: case PARAM_PID:
		return true;
	default:
		return false;
	}
}

inline bool number_of(const param_view &p, int64_t *out)
{
	if (p.len == 0 || p.len > 8)
		return false;
	uint64_t v = 0;
	memcpy(&v, p.data, p.len);
	if (is_signed(p.info->type) && p.len < 8 && ((v >> (8 * p.len - 1)) & 1))
		v |= ~uint64_t(0) << (8 * p.len);
	*out = int64_t(v);
	return true;
}

// The names of "A|B|C", sorted, so that flag texts compare as sets.
inline std::vector<std::string> name_set(std::string_view text)
{
	std::vector<std::string> names;
	size_t start = 0;
	while (start <= text.size()) {
		size_t bar = text.find('|', start);
		if (bar == std::string_view::npos)
			bar = text.size();
		names.emplace_back(text.substr(start, bar - start));
		start = bar + 1;
	}
	std::sort(names.begin(), names.end());
	return names;
}

inline void pass(const event &e, const std::string &what)
{
	printf("ok - %s\n", what.c_str());
	g_passed++;
	if (e.code() < ovrel::EVENT_COUNT)
		g_checked[e.code()] = true;
}

inline void fail(const std::string &what, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
inline void fail(const std::string &what, const char *fmt, ...)
{
	printf("not ok - %s: ", what.c_str());
	va_list ap;
	va_start(ap, fmt);
	vprintf(fmt, ap);
	va_end(ap);
	printf("\n");
	g_failed++;
}

// The parameter, or a failure line saying why there is none.
inline const param_view *param_or_fail(const event &e, const record &r, const char *name)
{
	if (!e.found()) {
		fail(label(e, name), "no event");
		return nullptr;
	}
	const param_view *p = ovrel::reader::find_param(r, name);
	if (!p)
		fail(label(e, name), "event %s has no parameter %s", e.name(), name);
	return p;
}

// The verdict on a value shown as text: passes `what` on e when got is
// expected, else a failure line with both.
inline bool same_text(const event &e, const std::string &what, std::string_view expected, std::string_view got)
{
	if (got != expected) {
		fail(what, "expected %s got %s", std::string(expected).c_str(), std::string(got).c_str());
		return false;
	}
	pass(e, what);
	return true;
}

// The same for raw bytes, which the failure line shows escaped.
inline bool same_bytes(const event &e, const std::string &what, std::string_view expected, std::string_view got)
{
	if (got != expected) {
		fail(what, "expected \"%s\" got \"%s\"", ovrel::reader::escape_bytes(expected).c_str(),
		     ovrel::reader::escape_bytes(got).c_str());
		return false;
	}
	pass(e, what);
	return true;
}

} // namespace detail

using ovrel::vmtest::kernel_is_rt;
using ovrel::vmtest::kernel_at_least;

// Prefix of the check names that follow ("files", "openat2 with resolve").
inline void context(std::string c) { detail::g_context = std::move(c); }

// A check outside any event (a call's own result, a figure from /proc).
inline bool expect(bool ok, const std::string &what, const char *fmt = nullptr, ...) __attribute__((format(printf, 3, 4)));
inline bool expect(bool ok, const std::string &what, const char *fmt, ...)
{
	std::string name = detail::g_context.empty() ? what : detail::g_context + ": " + what;
	va_list ap;
	va_start(ap, fmt);
	ovrel::vmtest::check_line(ok, name.c_str(), fmt, ap);
	va_end(ap);
	(ok ? detail::g_passed : detail::g_failed)++;
	return ok;
}

// Opens the capture (sys_enter and sys_exit plus `tracepoints`), enables
// the named system calls and sets the snapshot length. false (with a
// failure line) when any step fails.
inline bool start(std::initializer_list<const char *> calls, uint32_t snaplen = 80,
		  std::initializer_list<const char *> tracepoints = {})
{
	using namespace ovrel::reader;
	// Output leaves only at mark() (or when the buffer is full, which
	// happens in checks, never between a mark and its take).
	static char out_buffer[1 << 16];
	setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
	std::string err;
	capture_options opts;
	if (capture_open(opts, &detail::g_capture, &err) != 0)
		return expect(false, "capture opened", "%s", err.c_str());
	bool ok = true;
	std::vector<const char *> tps = {"sys_enter", "sys_exit"};
	tps.insert(tps.end(), tracepoints.begin(), tracepoints.end());
	for (const char *tp : tps) {
		int id = tracepoint_id(tp);
		if (id < 0 || capture_enable_tracepoint(detail::g_capture, uint32_t(id), &err) != 0)
			ok = expect(false, std::string("tracepoint ") + tp + " enabled", "%s", err.c_str());
	}
	for (const char *c : calls)
		if (capture_enable_syscall(detail::g_capture, std::string_view(c), &err) != 0)
			ok = expect(false, std::string("system call ") + c + " enabled", "%s", err.c_str());
	if (capture_set_snaplen(detail::g_capture, snaplen, &err) != 0)
		ok = expect(false, "snapshot length set", "%s", err.c_str());
	return ok;
}

// Changes the snapshot length of the running capture.
inline bool snaplen(uint32_t bytes)
{
	std::string err;
	if (ovrel::reader::capture_set_snaplen(detail::g_capture, bytes, &err) != 0)
		return expect(false, "snapshot length set", "%s", err.c_str());
	return true;
}

// Forgets every event of this thread recorded so far. What the checks
// printed is written out first, so that the writes fall before the mark.
inline void mark()
{
	fflush(stdout);
	detail::drain();
	detail::g_queue.clear();
	for (auto &w : detail::g_watched)
		w.second.clear();
}

// Keeps the events of another thread too (a child the test started, held
// back until this is done so that none of its events is missed), for
// next_of().
inline void watch(int64_t tid) { detail::g_watched.push_back({tid, {}}); }

// The next event of a watched thread named `name` on the given side; the
// events before it are dropped. Empty when there is none.
inline event next_of(int64_t tid, const char *name, bool enter)
{
	detail::drain();
	for (auto &w : detail::g_watched) {
		if (w.first != tid)
			continue;
		while (!w.second.empty()) {
			event e = std::move(w.second.front());
			w.second.pop_front();
			if (e.enter() == enter && strcmp(e.name(), name) == 0)
				return e;
		}
	}
	return event{};
}

// The next event of this thread named `name` (catalogue name) on the given
// side; the events before it are dropped. Empty when there is none.
inline event next(const char *name, bool enter)
{
	detail::drain();
	while (!detail::g_queue.empty()) {
		event e = std::move(detail::g_queue.front());
		detail::g_queue.pop_front();
		if (e.enter() == enter && strcmp(e.name(), name) == 0)
			return e;
	}
	return event{};
}

// The next call named `name`: its enter event (empty when the call's
// enter is not recorded, as for codes without an enter filler) and the
// exit event that follows.
inline call take(const char *name)
{
	call c;
	detail::drain();
	while (!detail::g_queue.empty() && strcmp(detail::g_queue.front().name(), name) != 0)
		detail::g_queue.pop_front();
	if (!detail::g_queue.empty() && detail::g_queue.front().enter()) {
		c.enter = std::move(detail::g_queue.front());
		detail::g_queue.pop_front();
	}
	c.exit = next(name, false);
	return c;
}

// ---- checks on an event's parameter, by the catalogue's parameter name ----

// A number (signed for signed types), including the raw value of flags.
inline bool num(const event &e, const char *param, int64_t expected)
{
	record r = e.rec();
	const param_view *p = detail::param_or_fail(e, r, param);
	if (!p)
		return false;
	int64_t got;
	std::string what = detail::label(e, param) + " " + std::to_string(expected);
	if (!detail::number_of(*p, &got)) {
		detail::fail(what, "expected %" PRId64 " got %u bytes", expected, p->len);
		return false;
	}
	if (got != expected) {
		detail::fail(what, "expected %" PRId64 " got %" PRId64, expected, got);
		return false;
	}
	detail::pass(e, what);
	return true;
}

// The number, without checking it (for values the test compares itself).
inline int64_t value(const event &e, const char *param)
{
	record r = e.rec();
	const param_view *p = ovrel::reader::find_param(r, param);
	int64_t v = 0;
	if (p)
		detail::number_of(*p, &v);
	return v;
}

// Raw bytes of a parameter (a text with its NUL).
inline std::string raw(const event &e, const char *param)
{
	record r = e.rec();
	const param_view *p = ovrel::reader::find_param(r, param);
	return p ? std::string(reinterpret_cast<const char *>(p->data), p->len) : std::string();
}

// A text parameter (path, string) without its closing NUL.
inline bool text(const event &e, const char *param, std::string_view expected)
{
	record r = e.rec();
	const param_view *p = detail::param_or_fail(e, r, param);
	if (!p)
		return false;
	std::string got(reinterpret_cast<const char *>(p->data), p->len);
	if (!got.empty() && got.back() == '\0')
		got.pop_back();
	return detail::same_bytes(e, detail::label(e, param) + " \"" + ovrel::reader::escape_bytes(expected) + "\"",
				  expected, got);
}

// A byte parameter (payloads) exactly.
inline bool bytes(const event &e, const char *param, std::string_view expected)
{
	record r = e.rec();
	const param_view *p = detail::param_or_fail(e, r, param);
	if (!p)
		return false;
	std::string_view got(reinterpret_cast<const char *>(p->data), p->len);
	return detail::same_bytes(e, detail::label(e, param) + " " + std::to_string(expected.size()) + " bytes", expected,
				  got);
}

// Flag or enumeration names through the parameter's vocabulary
// ("O_RDWR|O_CREAT", "SEEK_END"), in any order.
inline bool flags(const event &e, const char *param, std::string_view expected)
{
	using namespace ovrel;
	record r = e.rec();
	const param_view *p = detail::param_or_fail(e, r, param);
	if (!p)
		return false;
	uint64_t v = 0;
	memcpy(&v, p->data, p->len < 8 ? p->len : 8);
	std::string got;
	uint32_t t = p->info->type;
	const name_value *vocab = p->info->info.vocab;
	if (t == PARAM_ENUM8 || t == PARAM_ENUM16 || t == PARAM_ENUM32) {
		const char *n = reader::enum_name(vocab, v);
		got = n ? n : "<unnamed " + std::to_string(v) + ">";
	} else {
		got = reader::flags_text(vocab, v);
	}
	std::string what = detail::label(e, param) + " " + std::string(expected);
	if (detail::name_set(got) != detail::name_set(expected)) {
		detail::fail(what, "expected %s got %s (0x%" PRIx64 ")", std::string(expected).c_str(), got.c_str(), v);
		return false;
	}
	detail::pass(e, what);
	return true;
}

// The value as the reader shows it (format_value): addresses, tuples,
// descriptor lists, errors with their names.
inline bool shown(const event &e, const char *param, std::string_view expected)
{
	record r = e.rec();
	const param_view *p = detail::param_or_fail(e, r, param);
	if (!p)
		return false;
	return detail::same_text(e, detail::label(e, param) + " " + std::string(expected), expected,
				 ovrel::reader::format_value(*p));
}

// The value as the JSON lines carry it (append_json_value).
inline bool json(const event &e, const char *param, std::string_view expected)
{
	record r = e.rec();
	const param_view *p = detail::param_or_fail(e, r, param);
	if (!p)
		return false;
	std::string got;
	ovrel::reader::append_json_value(got, *p);
	return detail::same_text(e, detail::label(e, param) + " JSON " + std::string(expected), expected, got);
}

// A check the test computes itself about an event's values; marks the
// event's row when it passes.
inline bool on(const event &e, bool ok, const std::string &what, const char *fmt = nullptr, ...)
	__attribute__((format(printf, 4, 5)));
inline bool on(const event &e, bool ok, const std::string &what, const char *fmt, ...)
{
	std::string name = detail::label(e, what.c_str());
	if (!e.found()) {
		detail::fail(name, "no event");
		return false;
	}
	if (ok) {
		detail::pass(e, name);
		return true;
	}
	printf("not ok - %s", name.c_str());
	if (fmt) {
		printf(": ");
		va_list ap;
		va_start(ap, fmt);
		vprintf(fmt, ap);
		va_end(ap);
	}
	printf("\n");
	detail::g_failed++;
	return false;
}

// Both events were found (one line for the pair).
inline bool found(const call &c, const char *name)
{
	return expect(c.enter.found() && c.exit.found(), std::string(name) + " enter and exit recorded",
		      "enter %s, exit %s", c.enter.found() ? "found" : "missing", c.exit.found() ? "found" : "missing");
}

// Closes the capture, prints the rows checked, and gives the exit status.
inline int finish()
{
	if (detail::g_capture)
		ovrel::reader::capture_close(detail::g_capture);
	detail::g_capture = nullptr;
	for (uint32_t code = 0; code < ovrel::EVENT_COUNT; code++)
		if (detail::g_checked[code] && ovrel::g_filler_names[code])
			printf("filler-checked: %u %s\n", code, ovrel::g_filler_names[code]);
	fflush(stdout);
	return detail::g_failed ? 1 : 0;
}

} // namespace bv
