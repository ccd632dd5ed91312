#include "reader/json.h"

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cstring>

#include "reader/line_writer.h"

namespace ovrel {

using reader::line_writer;

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF
// included).
size_t utf8_sequence(std::string_view s, size_t i)
{
	auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
	auto cont = [&](size_t k) { return k < s.size() && (at(k) & 0xc0) == 0x80; };
	unsigned char c = at(i);
	if (c >= 0xc2 && c <= 0xdf)
		return cont(i + 1) ? 2 : 0;
	if (c >= 0xe0 && c <= 0xef) {
		if (!cont(i + 1) || !cont(i + 2))
			return 0;
		unsigned char c1 = at(i + 1);
		if (c == 0xe0 && c1 < 0xa0)
			return 0; // overlong
		if (c == 0xed && c1 >= 0xa0)
			return 0; // surrogate
		return 3;
	}
	if (c >= 0xf0 && c <= 0xf4) {
		if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3))
			return 0;
		unsigned char c1 = at(i + 1);
		if (c == 0xf0 && c1 < 0x90)
			return 0; // overlong
		if (c == 0xf4 && c1 >= 0x90)
			return 0; // past U+10FFFF
		return 4;
	}
	return 0;
}

// Bytes that a JSON string takes as they are: printable ASCII but the
// quote and the backslash.
struct plain_table {
	bool plain[256];
	constexpr plain_table() : plain()
	{
		for (int c = 0x20; c < 0x7f; c++)
			plain[c] = c != '"' && c != '\\';
	}
};
constexpr plain_table k_plain;

// One character of a JSON string at d (room for six), from s[i]; moves i
// past it and returns the end. With text_only, a byte that makes `s` no
// text (a control character but tab, newline and carriage return, DEL, or
// no part of well-formed UTF-8) returns nullptr instead.
template <bool text_only> inline __attribute__((always_inline)) char *put_json_char(char *d, std::string_view s, size_t &i)
{
	static constexpr char hex[] = "0123456789abcdef";
	unsigned char c = static_cast<unsigned char>(s[i]);
	if (k_plain.plain[c]) {
		*d++ = char(c);
		i++;
	} else if (c == '"' || c == '\\') {
		*d++ = '\\';
		*d++ = char(c);
		i++;
	} else if (size_t n = c >= 0x80 ? utf8_sequence(s, i) : 0; n != 0) {
		std::memcpy(d, s.data() + i, n);
		d += n;
		i += n;
	} else {
		if (text_only && c != '\t' && c != '\n' && c != '\r')
			return nullptr;
		std::memcpy(d, "\\u00", 4);
		d[4] = hex[c >> 4];
		d[5] = hex[c & 0xf];
		d += 6;
		i++;
	}
	return d;
}

// The characters of s from i up to stop (or just past it, when a UTF-8
// sequence starts before stop and ends after it) at d, moving i; returns
// the end, or nullptr when text_only finds that s is no text.
template <bool text_only> inline __attribute__((always_inline)) char *put_json_run(char *d, std::string_view s, size_t &i, size_t stop)
{
	const unsigned char *u = reinterpret_cast<const unsigned char *>(s.data());
	while (i < stop) {
		// The plain bytes in blocks, then the character that starts at
		// the first that is not; the last few bytes one by one.
		if (stop - i >= 8) {
			size_t k = reader::copy_plain_run(d, u + i, u + stop);
			i += k, d += k;
			if (i == stop)
				break;
		}
		d = put_json_char<text_only>(d, s, i);
		if (text_only && !d)
			return nullptr;
	}
	return d;
}

// `s` as a JSON string; with text_only, false (and nothing written) when
// it is no text.
template <bool text_only> bool put_json_string(line_writer &out, std::string_view s)
{
	// Pieces of at most a sixth of the writer's buffer (a byte takes up
	// to six characters), with room for the quotes.
	constexpr size_t piece = line_writer::k_size / 6 - 1;
	size_t i = 0;
	if (s.size() <= piece) {
		// One piece: its room asked for once, and nothing handed over
		// that a string found to be no text would have to take back.
		char *d = out.room(6 * s.size() + 8);
		*d++ = '"';
		d = put_json_run<text_only>(d, s, i, s.size());
		if (text_only && !d)
			return false;
		*d++ = '"';
		out.advance(d);
		return true;
	}
	const size_t mark = out.size();
	char *d = out.room(1);
	*d++ = '"';
	out.advance(d);
	while (i < s.size()) {
		size_t stop = std::min(s.size(), i + piece);
		// Six bytes to spare: a UTF-8 sequence may reach past the piece.
		d = put_json_run<text_only>(out.room(6 * (stop - i) + 6), s, i, stop);
		if (text_only && !d) {
			out.truncate(mark);
			return false;
		}
		out.advance(d);
	}
	out += '"';
	return true;
}

} // namespace

void append_json_string(line_writer &out, std::string_view s) { put_json_string<false>(out, s); }

bool append_json_text(line_writer &out, std::string_view s) { return put_json_string<true>(out, s); }


bool is_utf8_text(std::string_view s)
{
	for (size_t i = 0; i < s.size();) {
		unsigned char c = static_cast<unsigned char>(s[i]);
		if (c < 0x80) {
			if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
				return false;
			i++;
			continue;
		}
		size_t n = utf8_sequence(s, i);
		if (n == 0)
			return false;
		i += n;
	}
	return true;
}

void append_base64(line_writer &out, std::string_view bytes)
{
	static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	size_t i = 0;
	for (; i + 3 <= bytes.size(); i += 3) {
		uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
		char quad[4] = {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
		out.append(quad, 4);
	}
	size_t left = bytes.size() - i;
	if (left) {
		uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
		if (left == 2)
			v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
		out += alphabet[v >> 18];
		out += alphabet[(v >> 12) & 63];
		out += left == 2 ? alphabet[(v >> 6) & 63] : '=';
		out += '=';
	}
}

std::string json_string(std::string_view s)
{
	std::string out;
	append_json_string(out, s);
	return out;
}

void append_json_string(std::string &out, std::string_view s)
{
	line_writer w(out);
	append_json_string(w, s);
}

void append_base64(std::string &out, std::string_view bytes)
{
	line_writer w(out);
	append_base64(w, bytes);
}

bool append_json_text(std::string &out, std::string_view s)
{
	line_writer w(out);
	return append_json_text(w, s);
}

} // namespace ovrel
