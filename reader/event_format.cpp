/*
 * Renders one decoded record as a text line or as a JSON object, appended to the caller's string.
 * Both forms go through a line_writer: room() gives a pointer to write at, and advance() takes
 * back the end of what was written, so the size asked for must cover every byte stored before the
 * next advance(). Names of the event catalogue are measured once and then copied at fixed width,
 * and each thread caches the text of the last second it formatted. Descriptor names are added only
 * when the caller passes an fd_view.
 */
#include "reader/event_format.h"

#include <time.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "reader/format.h"
#include "reader/json.h"
#include "reader/kernel_names.h"
#include "reader/line_writer.h"
#include "reader/raw_calls.h"
#include "reader/syscall_names.h"
#include "schema/extension_events.h"

namespace ovrel::reader {
namespace {

bool is_generic(uint16_t type) { return type == PPME_GENERIC_E || type == PPME_GENERIC_X; }

// Thread ids travel sign-extended from 32 bits.
int64_t tid_of(const record &r) { return int64_t(r.hdr.tid); }

// The catalogue's event and parameter names, measured once: a name's
// length when all its bytes are plain (as every catalogue name's are), so
// that a JSON line copies it at its array's width without looking at it
// again.
struct catalogue_names {
	static constexpr uint8_t not_plain = 0xff;
	uint8_t event[EVENT_COUNT];
	uint8_t param[EVENT_COUNT][MAX_EVENT_PARAMS];

	catalogue_names()
	{
		auto measure = [](const auto &name) {
			// A length beyond the array's size marks a name that cannot be copied as it stands;
			// such a name takes the escaping path later.
			size_t n = plain_name_length(name);
			return n <= sizeof name ? uint8_t(n) : not_plain;
		};
		for (size_t c = 0; c < EVENT_COUNT; c++) {
			event[c] = measure(g_event_info[c].name);
			// Slots past the event's own parameters are marked not_plain and their names are never
			// measured.
			for (size_t i = 0; i < MAX_EVENT_PARAMS; i++)
				param[c][i] = i < g_event_info[c].nparams ? measure(g_event_info[c].params[i].name) : not_plain;
		}
	}
};
// Keeps each real length below 0xff, so that it fits its byte and cannot be mistaken for the
// marker.
static_assert(sizeof(event_info::name) < catalogue_names::not_plain && sizeof(param_info::name) < catalogue_names::not_plain);

const catalogue_names &names()
{
	// Built on the first call; the language makes that initialisation safe when several threads
	// arrive at once.
	static const catalogue_names table;
	return table;
}

// The measured lengths of a record's names when its descriptions are the
// catalogue's own (a test may decode with descriptions of its own).
const uint8_t *catalogued_param_lengths(const catalogue_names &nm, const record &r)
{
	// The range test must come first, since the type indexes the catalogue. The pointers are
	// compared, not the names: lengths measured from one description say nothing about another.
	if (r.hdr.type >= EVENT_COUNT || r.event != &g_event_info[r.hdr.type])
		return nullptr;
	return nm.param[r.hdr.type];
}

// A name of `n` plain bytes held in a NUL-padded array of N as a JSON
// string, followed by `colon` bytes of ':' (0 or 1); one copy of the whole
// array.
template <size_t N>
inline __attribute__((always_inline)) void put_measured_name(line_writer &out, const char (&name)[N], size_t n, size_t colon)
{
	// N + 3 covers two quotes, the whole array and the colon. For "fd" the quotes land at 0 and 3
	// and the colon at 4, the closing quote overwriting the padding; the end moves by 5 with a
	// colon and by 4 without, which leaves the stray ':' to be overwritten.
	char *d = out.room(N + 3);
	d[0] = '"';
	std::memcpy(d + 1, name, N);
	d[n + 1] = '"';
	d[n + 2] = ':';
	out.advance(d + n + 2 + colon);
}

// A call's payload that the snapshot length cut: the call moved more
// bytes (its result) than the record holds.
bool payload_cut(const record &r, const param_view &p)
{
	// A read that returned 1000 with 80 bytes held is cut; a failed call, or a record without a
	// usable result, never is.
	int64_t res = 0;
	return std::strcmp(p.info->name, "data") == 0 && record_result(r, &res) && res > 0 && uint64_t(res) > p.len;
}

} // namespace

namespace {

void put_time_of_day(line_writer &out, uint64_t ns)
{
	// Formatting the seconds is the costly part; consecutive events
	// mostly share them.
	thread_local int64_t cached_sec = -1;
	// Holds "HH:MM:SS." with its dot, nine characters and the NUL. The start value -1 cannot equal
	// a second computed from an unsigned time, so the first call always fills the cache.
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
		// A failed or truncated snprintf leaves an empty prefix instead of a length beyond the
		// buffer.
		cached_len = n > 0 && size_t(n) < sizeof cached ? size_t(n) : 0;
		cached_sec = sec;
	}
	// The nine digits of the fraction: the first, then eight at once.
	char *buf = out.room(32);
	std::memcpy(buf, cached, cached_len);
	char *d = buf + cached_len;
	// A fraction of 123456789 is written as '1' and then 23456789; leading zeros are kept, so the
	// width is fixed at nine digits.
	unsigned frac = unsigned(ns % 1000000000ull);
	*d++ = char('0' + frac / 100000000u);
	out.advance(line_writer::put_8_digits(d, frac % 100000000u));
}

// RFC 3339 in UTC with nanoseconds: "2024-01-02T03:04:05.123456789Z".
void put_rfc3339_time(line_writer &out, uint64_t ns)
{
	// A cache apart from that of the time of day, because the text differs: UTC with the date
	// here, local time there.
	thread_local int64_t cached_sec = -1;
	thread_local char cached[64];
	thread_local size_t cached_len = 0;
	int64_t sec = int64_t(ns / 1000000000ull);
	if (sec != cached_sec) {
		time_t t = time_t(sec);
		struct tm tm;
		int n;
		if (gmtime_r(&t, &tm))
			n = snprintf(cached, sizeof cached, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
				     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
		else
			n = snprintf(cached, sizeof cached, "1970-01-01T00:00:00");
		cached_len = n > 0 && size_t(n) < sizeof cached ? size_t(n) : 0;
		cached_sec = sec;
	}
	char *buf = out.room(80);
	std::memcpy(buf, cached, cached_len);
	char *d = buf + cached_len;
	*d++ = '.';
	unsigned frac = unsigned(ns % 1000000000ull);
	*d++ = char('0' + frac / 100000000u);
	d = line_writer::put_8_digits(d, frac % 100000000u);
	*d = 'Z';
	out.advance(d + 1);
}

} // namespace

void append_time_of_day(std::string &out, uint64_t ns)
{
	line_writer w(out);
	put_time_of_day(w, ns);
}

std::string time_of_day(uint64_t ns)
{
	std::string out;
	append_time_of_day(out, ns);
	return out;
}

void append_rfc3339_time(std::string &out, uint64_t ns)
{
	line_writer w(out);
	put_rfc3339_time(w, ns);
}

std::string rfc3339_time(uint64_t ns)
{
	std::string out;
	{
		// The inner block ends the writer's life before the string is returned, so nothing the
		// writer does to it can come too late.
		line_writer w(out);
		put_rfc3339_time(w, ns);
	}
	return out;
}

bool record_result(const record &r, int64_t *res)
{
	// Only the first parameter of an exit event can be the result, and it must have one of four
	// integer types, a length of 1 to 8 bytes and the name "res" or "fd". On false *res is not
	// written.
	if (is_enter_event(r.hdr.type) || r.nparams == 0)
		return false;
	const param_view &p = r.params[0];
	const uint32_t t = p.info->type;
	if (p.len == 0 || p.len > 8 || (t != PARAM_ERRNO && t != PARAM_FD && t != PARAM_PID && t != PARAM_INT64))
		return false;
	// Names are held in arrays of 32: fixed-size comparisons, NULs included.
	static_assert(sizeof(param_info::name) >= 4);
	// The lengths 4 and 3 include the NUL, so a longer name that merely begins with "res" or "fd"
	// does not match.
	if (std::memcmp(p.info->name, "res", 4) != 0 && std::memcmp(p.info->name, "fd", 3) != 0)
		return false;
	uint64_t v = 0;
	std::memcpy(&v, p.data, p.len);
	// Extends the sign of a short value: four bytes 0xfffffffe have bit 31 set, so the upper 32
	// bits are filled and the result is -2. Eight bytes are left out, as a shift by 64 is
	// undefined.
	if (p.len < 8 && (v >> (8 * p.len - 1)) & 1)
		v |= ~uint64_t(0) << (8 * p.len);
	*res = int64_t(v);
	return true;
}

namespace {

// The name -y shows after descriptor `fd` (empty: unknown).
std::string fd_name_of(const fd_view *fds, int64_t fd)
{
	// Without a view, without a name source or for a negative descriptor the name is empty, which
	// the callers take as unknown and print nothing.
	return fds && fds->names && fd >= 0 ? fds->names->name(fds->pid, fd, fds->detail) : std::string();
}

// The name of an ioctl request or a socket type after its number:
// request=0x5401(TCGETS), type=524289(SOCK_STREAM|SOCK_CLOEXEC).
void put_kernel_name(line_writer &out, const record &r, const param_view &p)
{
	int64_t v = 0;
	const char *param = p.info->name;
	const char *event = r.event->name;
	// The event is checked along with the parameter, since "request" and "type" may mean something
	// else in another event.
	if (std::strcmp(param, "request") == 0 && std::strcmp(event, "ioctl") == 0 && param_int(&p, &v)) {
		if (const char *n = ioctl_request_name(uint64_t(v))) {
			out += '(';
			out += n;
			out += ')';
		}
	} else if (std::strcmp(param, "type") == 0 &&
		   (std::strcmp(event, "socket") == 0 || std::strcmp(event, "socketpair") == 0) && param_int(&p, &v)) {
		// The cast to 32 bits drops a sign extension before the flags are named.
		std::string n = socket_type_text(uint64_t(uint32_t(v)));
		if (!n.empty()) {
			out += '(';
			out += n;
			out += ')';
		}
	}
}

void put_fd_name(line_writer &out, const fd_view *fds, const param_view &p)
{
	int64_t fd = -1;
	if (!fds || p.info->type != PARAM_FD || !param_int(&p, &fd))
		return;
	std::string n = fd_name_of(fds, fd);
	if (n.empty())
		return;
	out += '<';
	append_escaped(out, n);
	out += '>';
}

// ,"fds":{"fd":"/etc/passwd"} of the descriptors with a known name; nothing
// when none has one.
void put_fd_names_json(line_writer &out, const fd_view *fds, const record &r)
{
	bool any = false;
	// The object is opened by the first descriptor with a known name and later ones get a comma
	// before them; the same flag decides at the end whether a closing brace is due.
	auto put = [&](const char *label, int64_t fd) {
		std::string n = fd_name_of(fds, fd);
		if (n.empty())
			return;
		if (any)
			out += ',';
		else
			out.lit(",\"fds\":{");
		any = true;
		append_json_string(out, label);
		out += ':';
		append_json_string(out, n);
	};
	// An extension event's descriptors are sought among its six raw arguments; in other events the
	// parameter type marks them.
	if (is_extension_event(r.hdr.type)) {
		for (uint32_t i = 0; i < 6; i++) {
			const char *label;
			int64_t fd;
			if (raw_fd_arg(r, i, &label, &fd))
				put(label, fd);
		}
	} else {
		for (uint32_t i = 0; i < r.nparams; i++) {
			int64_t fd = -1;
			if (r.params[i].info->type == PARAM_FD && param_int(&r.params[i], &fd))
				put(r.params[i].info->name, fd);
		}
	}
	if (any)
		out += '}';
}

} // namespace

void append_event_line(std::string &line, unsigned cpu, const record &r, const thread_entry &thread)
{
	append_event_line(line, cpu, r, thread, nullptr);
}

void append_event_json(std::string &line, unsigned cpu, const record &r, const thread_entry &thread)
{
	append_event_json(line, cpu, r, thread, nullptr);
}

void append_event_line(std::string &line, unsigned cpu, const record &r, const thread_entry &thread,
		       const fd_view *fds)
{
	line_writer out(line);
	put_time_of_day(out, r.hdr.timestamp);
	char *d = out.room(32);
	std::memcpy(d, " cpu", 4);
	d = line_writer::put_decimal(d + 4, cpu);
	*d++ = ' ';
	out.advance(d);
	if (thread.comm.empty())
		out += '?';
	else
		append_escaped(out, thread.comm);
	// 64 bytes hold the longest case: two numbers of up to 20 characters each, the punctuation and
	// the direction mark written further down.
	d = out.room(64);
	*d++ = '(';
	if (thread.pid >= 0)
		d = line_writer::put_signed(d, thread.pid);
	else
		*d++ = '?';
	*d++ = '/';
	d = line_writer::put_signed(d, tid_of(r));
	*d++ = ')';
	*d++ = ' ';
	if (!thread.container.empty()) {
		// The bytes written so far must be handed back before the writer appends on its own, and a
		// new pointer taken afterwards, because the old one no longer marks the end.
		out.advance(d);
		out += '[';
		append_escaped(out, thread.container);
		out.lit("] ");
		d = out.room(8);
	}
	*d++ = is_enter_event(r.hdr.type) ? '>' : '<';
	*d++ = ' ';
	out.advance(d);
	if (is_extension_event(r.hdr.type)) {
		// The call's name, its result, its arguments by name.
		out += raw_call_name(r);
		if (r.hdr.type == PPME_SYSCALL_RAW_X && r.nparams > 0) {
			out.lit(" res=");
			append_value(out, r.params[0]);
		}
		if (fds) {
			// The callable is a named local so that it lives until the arguments are written.
			const std::function<std::string(int64_t)> namer = [fds](int64_t fd) { return fd_name_of(fds, fd); };
			append_raw_args(out, r, &namer);
		} else {
			append_raw_args(out, r);
		}
		return;
	}
	out += r.event->name;
	for (uint32_t i = 0; i < r.nparams; i++) {
		// " name=" in one piece.
		const auto &name = r.params[i].info->name;
		// The whole padded array is copied at a fixed size, then '=' is put over the first padding
		// byte and the end set just behind it.
		d = out.room(sizeof name + 2);
		d[0] = ' ';
		std::memcpy(d + 1, name, sizeof name);
		size_t n = name_length(name);
		d[n + 1] = '=';
		out.advance(d + n + 2);
		append_value(out, r.params[i]);
		put_kernel_name(out, r, r.params[i]);
		put_fd_name(out, fds, r.params[i]);
		if (r.params[i].info->type == PARAM_BYTES && payload_cut(r, r.params[i]))
			out.lit("...");
		if (is_generic(r.hdr.type) && i == 1) {
			// The call's name follows the generic event's second parameter; a negative number or
			// one without a name adds nothing.
			int nr = record_syscall(r);
			if (const char *call = nr >= 0 ? syscall_name(uint32_t(nr)) : nullptr) {
				out += '(';
				out += call;
				out += ')';
			}
		}
	}
}

void append_event_json(std::string &line, unsigned cpu, const record &r, const thread_entry &thread,
		       const fd_view *fds)
{
	line_writer out(line);
	char *d = out.room(32);
	std::memcpy(d, "{\"ts\":", 6);
	out.advance(line_writer::put_decimal(d + 6, r.hdr.timestamp));
	out.lit(",\"time\":\"");
	put_rfc3339_time(out, r.hdr.timestamp);
	// The fixed texts and the three numbers at their widest take 80 bytes, so one request of 96
	// covers everything up to the command name.
	d = out.room(96);
	std::memcpy(d, "\",\"cpu\":", 8);
	d = line_writer::put_decimal(d + 8, cpu);
	std::memcpy(d, ",\"pid\":", 7);
	d += 7;
	if (thread.pid >= 0)
		d = line_writer::put_signed(d, thread.pid);
	else
		std::memcpy(d, "null", 4), d += 4;
	std::memcpy(d, ",\"tid\":", 7);
	d = line_writer::put_signed(d + 7, tid_of(r));
	std::memcpy(d, ",\"comm\":", 8);
	out.advance(d + 8);
	if (thread.comm.empty())
		out.lit("null");
	else
		append_json_string(out, thread.comm);
	if (!thread.container.empty()) {
		out.lit(",\"container\":");
		append_json_string(out, thread.container);
	}
	if (is_enter_event(r.hdr.type))
		out.lit(",\"dir\":\">\",\"event\":");
	else
		out.lit(",\"dir\":\"<\",\"event\":");
	const catalogue_names &nm = names();
	// Null when the record is described by something other than the catalogue; every name then
	// goes through append_json_name.
	const uint8_t *lengths = catalogued_param_lengths(nm, r);
	if (lengths && nm.event[r.hdr.type] != catalogue_names::not_plain)
		put_measured_name(out, r.event->name, nm.event[r.hdr.type], 0);
	else
		append_json_name(out, r.event->name);
	out.lit(",\"code\":");
	out.decimal(r.hdr.type);
	int nr = record_syscall(r);
	const char *call = nr >= 0 ? syscall_name(uint32_t(nr)) : nullptr;
	out.lit(",\"syscall\":");
	if (call)
		append_json_string(out, call);
	else
		out.lit("null");
	// The errno name of a failed call, whatever type its result has.
	out.lit(",\"error\":");
	int64_t res = 0;
	if (record_result(r, &res) && res < 0) {
		// INT64_MIN has no positive counterpart, so it is never negated: it is printed signed
		// after the "E". A result of -2 looks up error 2, and one without a name, say -5000,
		// becomes "E5000".
		const char *name = res > INT64_MIN ? errno_name(-res) : nullptr;
		if (name) {
			out += '"';
			out += name;
			out += '"';
		} else {
			out.lit("\"E");
			if (res == INT64_MIN)
				out.signed_decimal(res);
			else
				out.decimal(uint64_t(-res));
			out += '"';
		}
	} else {
		out.lit("null");
	}
	out.lit(",\"params\":{");
	for (uint32_t i = 0; i < r.nparams; i++) {
		if (i)
			out += ',';
		const param_info *info = r.params[i].info;
		// The measured length belongs to the event's i-th parameter, so it is used only when the
		// view points at that very description.
		if (lengths && info == &r.event->params[i] && lengths[i] != catalogue_names::not_plain) {
			put_measured_name(out, info->name, lengths[i], 1);
		} else {
			append_json_name(out, info->name);
			out += ':';
		}
		append_json_value(out, r.params[i]);
	}
	out += '}';
	if (is_extension_event(r.hdr.type)) {
		out.lit(",\"args\":");
		append_raw_args_json(out, r);
	}
	// The names form an object of their own beside "params", so the numeric values there stay as
	// they are.
	if (fds)
		put_fd_names_json(out, fds, r);
	out += '}';
}

} // namespace ovrel::reader
