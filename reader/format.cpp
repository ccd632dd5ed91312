#include "reader/format.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "reader/json.h"
#include "schema/vocabularies.h"

namespace ovrel::reader {
namespace {

inline __attribute__((always_inline)) uint64_t read_uint(const uint8_t *p, size_t n)
{
	// The widths the encoder writes, each one load; any other the long way.
	switch (n) {
	case 1:
		return p[0];
	case 2: {
		uint16_t v;
		std::memcpy(&v, p, 2);
		return v;
	}
	case 4: {
		uint32_t v;
		std::memcpy(&v, p, 4);
		return v;
	}
	case 8: {
		uint64_t v;
		std::memcpy(&v, p, 8);
		return v;
	}
	default: {
		uint64_t v = 0;
		std::memcpy(&v, p, n < 8 ? n : 8);
		return v;
	}
	}
}

// v, read from n bytes, sign-extended from its top bit.
inline int64_t sign_extended(uint64_t v, size_t n)
{
	if (n > 0 && n < 8 && (v >> (8 * n - 1)) & 1)
		v |= ~uint64_t(0) << (8 * n);
	return int64_t(v);
}

inline int64_t read_int(const uint8_t *p, size_t n) { return sign_extended(read_uint(p, n), n); }

bool is_signed_type(uint32_t t)
{
	switch (t) {
	case PARAM_INT8: case PARAM_INT16: case PARAM_INT32: case PARAM_INT64:
	case PARAM_ERRNO: case PARAM_FD: case PARAM_PID:
		return true;
	default:
		return false;
	}
}

// Bytes shown as they are, in readable texts and in JSON strings alike:
// printable ASCII but the quote and the backslash.
struct plain_table {
	bool plain[256];
	constexpr plain_table() : plain()
	{
		for (int c = 0x20; c < 0x7f; c++)
			plain[c] = c != '"' && c != '\\';
	}
};
constexpr plain_table k_plain;

__attribute__((noinline)) void append_hex_or_octal(line_writer &out, uint64_t v, uint32_t fmt)
{
	char *p = out.room(32);
	if (fmt == FMT_HEX) {
		*p++ = '0', *p++ = 'x';
		p = std::to_chars(p, p + 30, v, 16).ptr;
	} else {
		*p++ = '0';
		p = std::to_chars(p, p + 31, v, 8).ptr;
	}
	out.advance(p);
}

// Decimal numbers, the most common, inline; the other bases apart.
inline __attribute__((always_inline)) void append_number(line_writer &out, uint64_t v, int64_t sv, bool is_signed,
							    uint32_t fmt)
{
	if (__builtin_expect(fmt == FMT_HEX || fmt == FMT_OCT, 0)) {
		append_hex_or_octal(out, v, fmt);
		return;
	}
	char *p = out.room(32);
	out.advance(is_signed ? line_writer::put_signed(p, sv) : line_writer::put_decimal(p, v));
}

void append_decimal(line_writer &out, uint64_t v) { append_number(out, v, 0, false, FMT_DEC); }
void append_signed(line_writer &out, int64_t v) { append_number(out, uint64_t(v), v, true, FMT_DEC); }

void append_hex_word(line_writer &out, uint64_t v)
{
	char *p = out.room(16);
	out.advance(std::to_chars(p, p + 16, v, 16).ptr);
}

// Text stored with its NUL: the NUL is not part of what is shown.
std::string_view text_of(const param_view &p)
{
	size_t n = p.len;
	if (n > 0 && p.data[n - 1] == '\0')
		n--;
	return std::string_view(reinterpret_cast<const char *>(p.data), n);
}

void append_ipv4(line_writer &out, const uint8_t *a)
{
	for (int i = 0; i < 4; i++) {
		if (i)
			out += '.';
		append_decimal(out, a[i]);
	}
}

void append_ipv6(line_writer &out, const uint8_t *a)
{
	// IPv4-mapped addresses read best in dotted form.
	static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
	if (std::memcmp(a, mapped, 12) == 0) {
		out.lit("::ffff:");
		append_ipv4(out, a + 12);
		return;
	}
	uint16_t w[8];
	for (int i = 0; i < 8; i++)
		w[i] = uint16_t(a[2 * i] << 8 | a[2 * i + 1]);
	// The longest run of two or more zero words becomes "::".
	int best = -1, best_len = 0;
	for (int i = 0; i < 8;) {
		if (w[i] != 0) {
			i++;
			continue;
		}
		int j = i;
		while (j < 8 && w[j] == 0)
			j++;
		if (j - i > best_len && j - i >= 2)
			best = i, best_len = j - i;
		i = j;
	}
	size_t start = out.size();
	for (int i = 0; i < 8; i++) {
		if (i == best) {
			out.lit("::");
			i += best_len - 1;
			continue;
		}
		if (out.size() > start && out.back() != ':')
			out += ':';
		append_hex_word(out, w[i]);
	}
}

void append_endpoint(line_writer &out, uint8_t family, const uint8_t *addr, const uint8_t *port)
{
	uint16_t p = uint16_t(port[0] | port[1] << 8);
	if (family == 2) {
		append_ipv4(out, addr);
	} else {
		out += '[';
		append_ipv6(out, addr);
		out += ']';
	}
	out += ':';
	append_decimal(out, p);
}

void append_malformed(line_writer &out, const param_view &p)
{
	out.lit("<malformed ");
	append_decimal(out, p.len);
	out.lit(" bytes>");
}

void append_sockaddr(line_writer &out, const param_view &p)
{
	if (p.len == 0) {
		out.lit("NULL");
		return;
	}
	uint8_t family = p.data[0];
	if (family == 2 && p.len == 7) {
		append_endpoint(out, 2, p.data + 1, p.data + 5);
	} else if (family == 10 && p.len == 19) {
		append_endpoint(out, 10, p.data + 1, p.data + 17);
	} else if (family == 1) {
		param_view path = {p.info, p.data + 1, uint16_t(p.len - 1)};
		out.lit("unix:");
		append_escaped(out, text_of(path));
	} else {
		append_malformed(out, p);
	}
}

void append_socktuple(line_writer &out, const param_view &p)
{
	if (p.len == 0) {
		out.lit("NULL");
		return;
	}
	uint8_t family = p.data[0];
	if (family == 2 && p.len == 13) {
		append_endpoint(out, 2, p.data + 1, p.data + 5);
		out.lit("->");
		append_endpoint(out, 2, p.data + 7, p.data + 11);
	} else if (family == 10 && p.len == 37) {
		append_endpoint(out, 10, p.data + 1, p.data + 17);
		out.lit("->");
		append_endpoint(out, 10, p.data + 19, p.data + 35);
	} else if (family == 1 && p.len >= 17) {
		out.lit("unix:0x");
		append_hex_word(out, read_uint(p.data + 1, 8));
		out.lit("->0x");
		append_hex_word(out, read_uint(p.data + 9, 8));
		param_view path = {p.info, p.data + 17, uint16_t(p.len - 17)};
		std::string_view t = text_of(path);
		if (!t.empty()) {
			out += ' ';
			append_escaped(out, t);
		}
	} else {
		append_malformed(out, p);
	}
}

// count u16, then entries of fd i64 and flags u16.
void append_fdlist(line_writer &out, const param_view &p)
{
	if (p.len < 2) {
		out.lit("[]");
		return;
	}
	uint16_t n = uint16_t(read_uint(p.data, 2));
	out += '[';
	for (uint16_t i = 0; i < n; i++) {
		size_t off = 2 + size_t(i) * 10;
		if (off + 10 > p.len) {
			out.lit("<truncated>");
			break;
		}
		if (i)
			out += ' ';
		append_signed(out, read_int(p.data + off, 8));
		out += ':';
		append_flags(out, poll_flags, read_uint(p.data + off + 8, 2));
	}
	out += ']';
}

void append_hex_dump(line_writer &out, const param_view &p)
{
	static constexpr char hex[] = "0123456789abcdef";
	for (uint16_t i = 0; i < p.len; i++) {
		out += hex[p.data[i] >> 4];
		out += hex[p.data[i] & 0xf];
	}
}


// Where a parameter sits in the catalogue: false when `info` is no
// catalogue entry (a dynamic entry, or a description built elsewhere).
bool catalogue_position(const param_info *info, size_t *code, size_t *index)
{
	auto at = reinterpret_cast<uintptr_t>(info);
	auto first = reinterpret_cast<uintptr_t>(&g_event_info[0]);
	if (at < first || at >= first + sizeof g_event_info)
		return false;
	*code = (at - first) / sizeof(event_info);
	auto params = reinterpret_cast<uintptr_t>(&g_event_info[*code].params[0]);
	if (at < params || (at - params) % sizeof(param_info) != 0 || (at - params) / sizeof(param_info) >= MAX_EVENT_PARAMS)
		return false;
	*index = (at - params) / sizeof(param_info);
	return true;
}

// A negative value of this parameter is a negated error number, shown with
// its name: a call's result (the first parameter of an exit event), whether
// an error type or a descriptor. Error types elsewhere in the catalogue
// (epoll_wait's maxevents, an exit's status) and descriptor arguments
// (dirfd -100, the current directory) hold what the caller or the task
// gave, which has no error name.
bool names_errors(const param_info *info, uint32_t type)
{
	if (type != PARAM_FD && type != PARAM_ERRNO)
		return false;
	size_t code, index;
	if (!catalogue_position(info, &code, &index))
		return type == PARAM_ERRNO;
	return code % 2 == 1 && index == 0;
}

// The entries of `table` that spell `value`, in the table's order. Entries
// of several bits (a file type such as S_IFBLK, an access mode, a command
// number) are taken first, so that a single bit they share with another
// entry (S_IFCHR inside S_IFBLK) cannot split them; among entries of the
// same kind the first listed wins. A value has at most 64 bits, so at most
// 64 entries are taken.
struct flag_spelling {
	size_t index[64];
	size_t count = 0;
	uint64_t rest = 0;          // bits no entry names
	const char *zero = nullptr; // the table's name for 0, if any
};

flag_spelling spell_flags(const name_value *table, uint64_t value)
{
	flag_spelling sp;
	sp.rest = value;
	if (!table || value == 0) {
		for (size_t i = 0; table && table[i].name && !sp.zero; i++)
			if (table[i].value == 0)
				sp.zero = table[i].name;
		return sp;
	}
	// One pass over the table: entries of several bits are taken as they
	// come; single-bit entries whose bit the value has are noted, and
	// taken after the pass, in order, when no entry took their bit first.
	size_t single[64], nsingle = 0;
	bool too_many = false;
	for (size_t i = 0; table[i].name; i++) {
		uint64_t v = table[i].value;
		if (v == 0) {
			if (!sp.zero)
				sp.zero = table[i].name;
		} else if (v & (v - 1)) {
			if ((sp.rest & v) == v) {
				sp.rest &= ~v;
				sp.index[sp.count++] = i;
			}
		} else if (value & v) {
			if (nsingle < 64)
				single[nsingle++] = i;
			else
				too_many = true; // a table naming bits more than once
		}
	}
	size_t taken[64], ntaken = 0;
	auto take_single = [&](size_t i) {
		uint64_t v = table[i].value;
		if ((sp.rest & v) == v) {
			sp.rest &= ~v;
			taken[ntaken++] = i;
		}
	};
	if (!too_many) {
		for (size_t k = 0; k < nsingle; k++)
			take_single(single[k]);
	} else {
		for (size_t i = 0; table[i].name; i++)
			if (uint64_t v = table[i].value; v != 0 && (v & (v - 1)) == 0)
				take_single(i);
	}
	// Both lists are in the table's order: merged from their ends.
	size_t a = sp.count, b = ntaken;
	sp.count += ntaken;
	for (size_t k = sp.count; b > 0;)
		sp.index[--k] = a > 0 && sp.index[a - 1] > taken[b - 1] ? sp.index[--a] : taken[--b];
	return sp;
}

// The byte parameters that hold NUL-terminated texts one after the other
// (arguments, environment, cgroups).
bool is_nul_list(const char *name)
{
	// Names are held in arrays of 32: the fixed-size comparisons (their
	// NULs included) stay inside them.
	static_assert(sizeof(param_info::name) >= 8);
	return name && (std::memcmp(name, "args", 5) == 0 || std::memcmp(name, "env", 4) == 0 ||
			std::memcmp(name, "cgroups", 8) == 0);
}

// A JSON array of the texts; a last text cut short (no NUL) is kept.
void append_json_nul_list(line_writer &out, std::string_view bytes)
{
	out += '[';
	bool first = true;
	while (!bytes.empty()) {
		size_t nul = bytes.find('\0');
		std::string_view item = bytes.substr(0, nul);
		if (!first)
			out += ',';
		first = false;
		append_json_string(out, item);
		if (nul == std::string_view::npos)
			break;
		bytes.remove_prefix(nul + 1);
	}
	out += ']';
}

// Payloads: a JSON string when the bytes are text (UTF-8 with no control
// characters but tab, newline and carriage return), which decodes back to
// the same bytes; otherwise {"base64":"..."} of every byte.
void append_json_bytes(line_writer &out, std::string_view bytes)
{
	if (append_json_text(out, bytes))
		return;
	out.lit("{\"base64\":\"");
	append_base64(out, bytes);
	out.lit("\"}");
}

// {"raw":N,"flags":["A","B"]}, with "unnamed":M for bits no name covers.
void append_json_flags(line_writer &out, const name_value *table, uint64_t value)
{
	out.lit("{\"raw\":");
	append_decimal(out, value);
	out.lit(",\"flags\":[");
	flag_spelling sp = spell_flags(table, value);
	for (size_t i = 0; i < sp.count; i++) {
		if (i)
			out += ',';
		append_json_string(out, table[sp.index[i]].name);
	}
	if (value == 0 && sp.zero)
		append_json_string(out, sp.zero);
	out += ']';
	uint64_t rest = sp.rest;
	if (rest) {
		out.lit(",\"unnamed\":");
		append_decimal(out, rest);
	}
	out += '}';
}

void append_json_typed(line_writer &out, const param_view &p, uint32_t type, uint32_t fmt, param_ref info,
		       const char *info_name);

// A dynamic parameter: an index byte choosing the entry that types the rest.
bool dynamic_entry(const param_view &p, param_view *rest, const param_info **entry)
{
	if (p.len < 1 || !p.info->info.dynamic)
		return false;
	uint8_t idx = p.data[0];
	if (idx >= p.info->ninfo)
		return false;
	*entry = &p.info->info.dynamic[idx];
	*rest = {*entry, p.data + 1, uint16_t(p.len - 1)};
	return true;
}

void append_typed(line_writer &out, const param_view &p, uint32_t type, uint32_t fmt, param_ref info)
{
	if (p.len == 0) {
		out.lit("<NA>");
		return;
	}
	// One dispatch on the type.
	switch (type) {
	case PARAM_STRING: case PARAM_PATH: case PARAM_RELPATH:
		out += '"';
		append_escaped(out, text_of(p));
		out += '"';
		return;
	case PARAM_FLAGS8: case PARAM_FLAGS16: case PARAM_FLAGS32: case PARAM_MODE: {
		uint64_t v = read_uint(p.data, p.len);
		append_number(out, v, 0, false, type == PARAM_MODE ? FMT_OCT : FMT_HEX);
		if (info.vocab) {
			out += '(';
			append_flags(out, info.vocab, v);
			out += ')';
		}
		return;
	}
	case PARAM_ENUM8: case PARAM_ENUM16: case PARAM_ENUM32: {
		uint64_t v = read_uint(p.data, p.len);
		if (const char *name = info.vocab ? enum_name(info.vocab, v) : nullptr)
			out += name;
		else
			append_decimal(out, v);
		return;
	}
	case PARAM_INT8: case PARAM_INT16: case PARAM_INT32: case PARAM_INT64:
	case PARAM_UINT8: case PARAM_UINT16: case PARAM_UINT32: case PARAM_UINT64:
	case PARAM_ERRNO: case PARAM_FD: case PARAM_PID: case PARAM_SYSCALL_ID: case PARAM_SIGNAL:
	case PARAM_RELTIME: case PARAM_ABSTIME: case PARAM_UID: case PARAM_GID: case PARAM_SIGSET: {
		uint64_t v = read_uint(p.data, p.len);
		int64_t sv = sign_extended(v, p.len);
		// A descriptor argument of -100 is the kernel's "the working
		// directory" (AT_FDCWD); a result of -100 is an error number.
		if (type == PARAM_FD && sv == -100 && !names_errors(p.info, type)) {
			out.lit("AT_FDCWD");
			return;
		}
		append_number(out, v, sv, is_signed_type(type), fmt);
		// Error numbers are small; the most negative value has no positive
		// counterpart to look up.
		const char *name = nullptr;
		if (sv < 0 && sv > INT64_MIN && names_errors(p.info, type))
			name = errno_name(-sv);
		else if (type == PARAM_SIGNAL)
			name = signal_name(int64_t(v));
		if (name) {
			out += '(';
			out += name;
			out += ')';
		}
		return;
	}
	case PARAM_BYTES:
		out += '"';
		append_escaped(out, std::string_view(reinterpret_cast<const char *>(p.data), p.len));
		out += '"';
		return;
	case PARAM_SOCKADDR:
		append_sockaddr(out, p);
		return;
	case PARAM_SOCKTUPLE:
		append_socktuple(out, p);
		return;
	case PARAM_FDLIST:
		append_fdlist(out, p);
		return;
	case PARAM_DYNAMIC: {
		param_view rest;
		const param_info *entry;
		if (!dynamic_entry(p, &rest, &entry)) {
			out.lit("<bad dynamic ");
			append_hex_dump(out, p);
			out += '>';
			return;
		}
		append_typed(out, rest, entry->type, entry->fmt, entry->info);
		return;
	}
	default:
		append_hex_dump(out, p);
		return;
	}
}

void append_json_typed(line_writer &out, const param_view &p, uint32_t type, uint32_t fmt, param_ref info,
		       const char *info_name)
{
	// An empty list is a list without texts (a program run without
	// arguments), not a missing value.
	if (p.len == 0 && type == PARAM_BYTES && is_nul_list(info_name)) {
		out.lit("[]");
		return;
	}
	if (p.len == 0) {
		out.lit("null");
		return;
	}
	// One dispatch on the type.
	switch (type) {
	case PARAM_STRING: case PARAM_PATH: case PARAM_RELPATH:
		append_json_string(out, text_of(p));
		return;
	case PARAM_FLAGS8: case PARAM_FLAGS16: case PARAM_FLAGS32: case PARAM_MODE:
		append_json_flags(out, info.vocab, read_uint(p.data, p.len));
		return;
	case PARAM_ENUM8: case PARAM_ENUM16: case PARAM_ENUM32: {
		uint64_t v = read_uint(p.data, p.len);
		out.lit("{\"raw\":");
		append_decimal(out, v);
		out.lit(",\"name\":");
		const char *name = info.vocab ? enum_name(info.vocab, v) : nullptr;
		if (name)
			append_json_string(out, name);
		else
			out.lit("null");
		out += '}';
		return;
	}
	case PARAM_ERRNO: {
		int64_t v = read_int(p.data, p.len);
		out.lit("{\"raw\":");
		append_signed(out, v);
		out.lit(",\"errno\":");
		const char *e = names_errors(p.info, type) && v < 0 && v > INT64_MIN ? errno_name(-v) : nullptr;
		if (e)
			append_json_string(out, e);
		else
			out.lit("null");
		out += '}';
		return;
	}
	case PARAM_INT8: case PARAM_INT16: case PARAM_INT32: case PARAM_INT64:
	case PARAM_FD: case PARAM_PID:
		append_signed(out, read_int(p.data, p.len));
		return;
	case PARAM_UINT8: case PARAM_UINT16: case PARAM_UINT32: case PARAM_UINT64:
	case PARAM_SYSCALL_ID: case PARAM_SIGNAL:
	case PARAM_RELTIME: case PARAM_ABSTIME: case PARAM_UID: case PARAM_GID: case PARAM_SIGSET:
		append_decimal(out, read_uint(p.data, p.len));
		return;
	case PARAM_DYNAMIC: {
		param_view rest;
		const param_info *entry;
		if (dynamic_entry(p, &rest, &entry)) {
			append_json_typed(out, rest, entry->type, entry->fmt, entry->info, entry->name);
			return;
		}
		break;
	}
	case PARAM_BYTES: {
		std::string_view bytes(reinterpret_cast<const char *>(p.data), p.len);
		if (is_nul_list(info_name))
			append_json_nul_list(out, bytes);
		else
			append_json_bytes(out, bytes);
		return;
	}
	default:
		break;
	}
	thread_local std::string text;
	text.clear();
	{
		line_writer tw(text);
		append_typed(tw, p, type, fmt, info);
	}
	append_json_string(out, text);
}

} // namespace

std::string address_text(const uint8_t *addr, bool v6)
{
	std::string s;
	{
		line_writer out(s);
		if (v6)
			append_ipv6(out, addr);
		else
			append_ipv4(out, addr);
	}
	return s;
}

namespace {

// One byte as a readable text shows it, at d (room for four); returns the end.
char *escape_byte(char *d, unsigned char c)
{
	static constexpr char hex[] = "0123456789abcdef";
	if (k_plain.plain[c]) {
		*d++ = char(c);
		return d;
	}
	*d++ = '\\';
	switch (c) {
	case '\n': *d++ = 'n'; break;
	case '\r': *d++ = 'r'; break;
	case '\t': *d++ = 't'; break;
	case '\\': *d++ = '\\'; break;
	case '"': *d++ = '"'; break;
	default:
		d[0] = 'x', d[1] = hex[c >> 4], d[2] = hex[c & 0xf];
		d += 3;
	}
	return d;
}

} // namespace

void append_escaped(line_writer &out, std::string_view bytes)
{
	const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes.data());
	const unsigned char *e = b + bytes.size();
	while (b < e) {
		// Pieces of at most a quarter of the writer's buffer: a byte
		// takes up to four characters.
		size_t n = std::min(size_t(e - b), line_writer::k_size / 4);
		char *d = out.room(4 * n);
		const unsigned char *stop = b + n;
		for (;;) {
			// The plain bytes in blocks, then the first that is not
			// escaped; the last few bytes one by one.
			size_t k = copy_plain_run(d, b, stop);
			b += k, d += k;
			if (stop - b < 8)
				break;
			d = escape_byte(d, *b++);
		}
		while (b < stop)
			d = escape_byte(d, *b++);
		out.advance(d);
	}
}

std::string escape_bytes(std::string_view bytes)
{
	std::string out;
	out.reserve(bytes.size() + 8);
	append_escaped(out, bytes);
	return out;
}

void append_flags(line_writer &out, const name_value *table, uint64_t value)
{
	if (!table)
		return;
	flag_spelling sp = spell_flags(table, value);
	if (value == 0 && sp.zero) {
		out += sp.zero;
		return;
	}
	size_t start = out.size();
	for (size_t i = 0; i < sp.count; i++) {
		if (i)
			out += '|';
		out += table[sp.index[i]].name;
	}
	if (sp.rest) {
		if (out.size() > start)
			out += '|';
		out.lit("0x");
		append_hex_word(out, sp.rest);
	}
}

std::string flags_text(const name_value *table, uint64_t value)
{
	std::string out;
	append_flags(out, table, value);
	return out;
}

const char *enum_name(const name_value *table, uint64_t value)
{
	if (!table)
		return nullptr;
	for (const name_value *e = table; e->name; e++)
		if (e->value == value)
			return e->name;
	return nullptr;
}

const char *errno_name(int64_t err)
{
	static const char *const names[] = {
		nullptr, "EPERM", "ENOENT", "ESRCH", "EINTR", "EIO", "ENXIO", "E2BIG", "ENOEXEC", "EBADF", "ECHILD",
		"EAGAIN", "ENOMEM", "EACCES", "EFAULT", "ENOTBLK", "EBUSY", "EEXIST", "EXDEV", "ENODEV", "ENOTDIR",
		"EISDIR", "EINVAL", "ENFILE", "EMFILE", "ENOTTY", "ETXTBSY", "EFBIG", "ENOSPC", "ESPIPE", "EROFS",
		"EMLINK", "EPIPE", "EDOM", "ERANGE", "EDEADLK", "ENAMETOOLONG", "ENOLCK", "ENOSYS", "ENOTEMPTY", "ELOOP",
	};
	if (err > 0 && err < int64_t(sizeof(names) / sizeof(names[0])))
		return names[err];
	switch (err) {
	case 61: return "ENODATA";
	case 75: return "EOVERFLOW";
	case 88: return "ENOTSOCK";
	case 95: return "EOPNOTSUPP";
	case 97: return "EAFNOSUPPORT";
	case 98: return "EADDRINUSE";
	case 99: return "EADDRNOTAVAIL";
	case 101: return "ENETUNREACH";
	case 103: return "ECONNABORTED";
	case 104: return "ECONNRESET";
	case 106: return "EISCONN";
	case 107: return "ENOTCONN";
	case 110: return "ETIMEDOUT";
	case 111: return "ECONNREFUSED";
	case 113: return "EHOSTUNREACH";
	case 114: return "EALREADY";
	case 115: return "EINPROGRESS";
	default: return nullptr;
	}
}

const char *signal_name(int64_t sig)
{
	static const char *const names[] = {
		nullptr,   "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",  "SIGTRAP", "SIGABRT",  "SIGBUS",
		"SIGFPE",  "SIGKILL", "SIGUSR1",   "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM",  "SIGTERM",
		"SIGSTKFLT", "SIGCHLD", "SIGCONT", "SIGSTOP", "SIGTSTP", "SIGTTIN", "SIGTTOU",  "SIGURG",
		"SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGIO",  "SIGPWR",   "SIGSYS",
	};
	if (sig > 0 && sig < 32)
		return names[sig];
	return nullptr;
}

void append_value(line_writer &out, const param_view &p) { append_typed(out, p, p.info->type, p.info->fmt, p.info->info); }

std::string format_value(const param_view &p)
{
	std::string out;
	append_value(out, p);
	return out;
}

void append_json_value(line_writer &out, const param_view &p)
{
	append_json_typed(out, p, p.info->type, p.info->fmt, p.info->info, p.info->name);
}

std::string format_params(const record &r)
{
	std::string out;
	for (uint32_t i = 0; i < r.nparams; i++) {
		if (i)
			out += ' ';
		out += r.params[i].info->name;
		out += '=';
		out += format_value(r.params[i]);
	}
	return out;
}

// The same, appended to a string.
void append_escaped(std::string &out, std::string_view bytes)
{
	line_writer w(out);
	append_escaped(w, bytes);
}

void append_flags(std::string &out, const name_value *table, uint64_t value)
{
	line_writer w(out);
	append_flags(w, table, value);
}

void append_value(std::string &out, const param_view &p)
{
	line_writer w(out);
	append_value(w, p);
}

void append_json_value(std::string &out, const param_view &p)
{
	line_writer w(out);
	append_json_value(w, p);
}

} // namespace ovrel::reader
