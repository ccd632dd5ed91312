// Building output lines through a raw pointer: a line is assembled in a
// buffer on the stack and handed to its std::string in one append (or one
// per buffer-full for long lines), so that writing a character or a number
// costs a bounds check and a store instead of a string's growth logic.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ovrel::reader {

// The bytes of x that do not stand as they are in a text or a JSON string
// (anything but printable ASCII other than the quote and the backslash),
// each marked by its high bit. The lowest mark is always exact; marks
// above it may be too many. Zero: all eight are plain.
inline uint64_t nonplain_marks(uint64_t x)
{
	constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
	uint64_t below_space = (x - 0x20 * ones) & ~x & high;
	uint64_t del_or_high = ((x + ones) | x) & high;
	uint64_t q = x ^ (0x22 * ones), bs = x ^ (0x5c * ones);
	uint64_t quote = (q - ones) & ~q & high;
	uint64_t backslash = (bs - ones) & ~bs & high;
	return below_space | del_or_high | quote | backslash;
}

inline bool plain_word(uint64_t x) { return nonplain_marks(x) == 0; }

#ifdef __SSE2__
// The same test on sixteen bytes at once: bit i set when byte i is not
// plain (exact for every byte). Bytes from 0x80 on are negative as signed
// bytes, so one signed comparison finds them with those below the space.
inline unsigned nonplain_mask16(__m128i x)
{
	__m128i low_or_high = _mm_cmplt_epi8(x, _mm_set1_epi8(0x20));
	__m128i del = _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7f));
	__m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
	__m128i backslash = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
	return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low_or_high, del), _mm_or_si128(quote, backslash))));
}
#endif

// Copies the plain bytes at the start of [b, e) to d, sixteen or eight at
// a time (a whole block is stored, and may be partly overwritten later:
// d must have room for 16 bytes past every byte copied while at least 16
// bytes remain, which room for the escaped input always gives); stops at
// the first byte that is not plain or when fewer than eight bytes remain.
// Returns how many bytes were plain.
inline size_t copy_plain_run(char *d, const unsigned char *b, const unsigned char *e)
{
	const unsigned char *s = b;
#ifdef __SSE2__
	while (e - s >= 16) {
		__m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(d + (s - b)), x);
		if (unsigned m = nonplain_mask16(x))
			return size_t(s - b) + size_t(__builtin_ctz(m));
		s += 16;
	}
#endif
	while (e - s >= 8) {
		uint64_t x;
		std::memcpy(&x, s, 8);
		std::memcpy(d + (s - b), &x, 8);
		if (uint64_t m = nonplain_marks(x))
			return size_t(s - b) + size_t(__builtin_ctzll(m)) / 8;
		s += 8;
	}
	return size_t(s - b);
}

// Length of a NUL-padded name in a fixed array when every byte before its
// end is plain, or N + 1 when some byte is not.
template <size_t N> size_t plain_name_length(const char (&name)[N])
{
	static_assert(N % 8 == 0, "names are held in whole words");
	for (size_t w = 0; w < N; w += 8) {
		uint64_t x;
		std::memcpy(&x, name + w, 8);
		if (uint64_t m = nonplain_marks(x)) {
			size_t n = w + size_t(__builtin_ctzll(m)) / 8;
			return name[n] == '\0' ? n : N + 1;
		}
	}
	return N;
}

// Length of a NUL-padded name in a fixed array, found a word at a time.
template <size_t N> size_t name_length(const char (&name)[N])
{
	static_assert(N % 8 == 0, "names are held in whole words");
	constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
	for (size_t w = 0; w < N; w += 8) {
		uint64_t x;
		std::memcpy(&x, name + w, 8);
		if (uint64_t z = (x - ones) & ~x & high)
			return w + size_t(__builtin_ctzll(z)) / 8;
	}
	return N;
}

class line_writer {
public:
	// The largest piece room() may be asked for.
	static constexpr size_t k_size = 4096;

	explicit line_writer(std::string &out) : out_(out) {}
	~line_writer() { flush(); }
	line_writer(const line_writer &) = delete;
	line_writer &operator=(const line_writer &) = delete;

	line_writer &operator+=(char c)
	{
		if (p_ == buf_ + k_size)
			flush();
		*p_++ = c;
		return *this;
	}
	line_writer &operator+=(std::string_view s)
	{
		append(s.data(), s.size());
		return *this;
	}
	line_writer &operator+=(const char *z) { return *this += std::string_view(z); }

	// A string literal, its length known when compiled.
	template <size_t N> void lit(const char (&s)[N])
	{
		static_assert(N - 1 <= k_size, "a literal fits the buffer");
		char *d = room(N - 1);
		std::memcpy(d, s, N - 1);
		p_ = d + (N - 1);
	}

	void append(const char *d, size_t n)
	{
		if (size_t(buf_ + k_size - p_) >= n) {
			std::memcpy(p_, d, n);
			p_ += n;
			return;
		}
		flush();
		if (n >= k_size) {
			out_.append(d, n);
			return;
		}
		std::memcpy(p_, d, n);
		p_ += n;
	}
	void append(const char *b, const char *e) { append(b, size_t(e - b)); }
	void append(std::string_view s) { append(s.data(), s.size()); }

	// A pointer to at least n (at most k_size) writable bytes; the bytes
	// written there count once advance() is told how many.
	char *room(size_t n)
	{
		if (__builtin_expect(size_t(buf_ + k_size - p_) < n, 0))
			flush();
		return p_;
	}
	void advance(char *to) { p_ = to; }

	// Bytes written so far, those already handed over included.
	size_t size() const { return out_.size() + size_t(p_ - buf_); }

	// The last byte written; only asked for when there is one.
	char back() const { return p_ > buf_ ? p_[-1] : out_.back(); }

	// Back to the first `mark` bytes, a size() from before.
	void truncate(size_t mark)
	{
		if (mark >= out_.size()) {
			p_ = buf_ + (mark - out_.size());
		} else {
			out_.resize(mark);
			p_ = buf_;
		}
	}

	void flush()
	{
		out_.append(buf_, size_t(p_ - buf_));
		p_ = buf_;
	}

	// Exactly eight decimal digits of v (below 10^8) at d, leading zeros
	// included: the halves, quarters and digits are split in the lanes of
	// one word (each quotient by a multiply and a shift that are exact in
	// the lane's range), then turned to characters and stored at once.
	static char *put_8_digits(char *d, uint32_t v)
	{
		uint64_t t = uint64_t(v / 10000) | uint64_t(v % 10000) << 32; // two lanes below 10^4
		uint64_t h = ((t * 10486) >> 20) & 0x0000007f0000007full;    // each lane / 100
		uint64_t u = h | (t - h * 100) << 16;                         // four lanes below 100
		uint64_t q = ((u * 103) >> 10) & 0x000f000f000f000full;      // each lane / 10
		uint64_t digits = (q | (u - q * 10) << 8) + 0x3030303030303030ull;
		std::memcpy(d, &digits, 8);
		return d + 8;
	}

	// Decimal digits of v at d; returns the end.
	static char *put_decimal(char *d, uint64_t v)
	{
		// Eight digits at a time below the top eight.
		if (v >= 100000000ull) {
			uint64_t hi = v / 100000000ull;
			uint32_t lo = uint32_t(v % 100000000ull);
			if (hi >= 100000000ull) {
				d = put_short_decimal(d, uint32_t(hi / 100000000ull));
				d = put_8_digits(d, uint32_t(hi % 100000000ull));
			} else {
				d = put_short_decimal(d, uint32_t(hi));
			}
			return put_8_digits(d, lo);
		}
		return put_short_decimal(d, uint32_t(v));
	}

	// Decimal digits of v, below 10^8, at d; returns the end.
	static char *put_short_decimal(char *d, uint32_t v)
	{
		static constexpr char pairs[] = "0001020304050607080910111213141516171819"
						"2021222324252627282930313233343536373839"
						"4041424344454647484950515253545556575859"
						"6061626364656667686970717273747576777879"
						"8081828384858687888990919293949596979899";
		static constexpr uint32_t pow10[9] = {1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u,
						      100000000u};
		// Count the digits, then write them from the end in pairs.
		// log10 from the bit length (1233/4096 ~ log10(2)), then one
		// comparison to correct it.
		size_t bits = 32 - size_t(__builtin_clz(v | 1));
		size_t t = (bits * 1233) >> 12;
		size_t n = t + (v >= pow10[t]);
		n += n == 0;
		char *s = d + n;
		while (v >= 100) {
			s -= 2;
			std::memcpy(s, pairs + 2 * (v % 100), 2);
			v /= 100;
		}
		if (v >= 10)
			std::memcpy(s - 2, pairs + 2 * v, 2);
		else
			s[-1] = char('0' + v);
		return d + n;
	}
	static char *put_signed(char *d, int64_t v)
	{
		if (v < 0) {
			*d++ = '-';
			return put_decimal(d, 0 - uint64_t(v));
		}
		return put_decimal(d, uint64_t(v));
	}

	void decimal(uint64_t v) { advance(put_decimal(room(20), v)); }
	void signed_decimal(int64_t v) { advance(put_signed(room(21), v)); }

private:
	std::string &out_;
	char *p_ = buf_;
	char buf_[k_size];
};

} // namespace ovrel::reader
