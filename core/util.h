// The few helpers the freestanding core needs: min/max, bit operations,
// atomics on the compiler's __atomic builtins, byte copies and unaligned
// little-endian stores. No libc, no libstdc++.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace ovrel {

constexpr uint32_t PAGE_SIZE = 4096;

// A local that the code sets field by field before any use, left out of
// the compiler's automatic zero-fill of locals (the kernel builds with
// -ftrivial-auto-var-init=zero): on the recording path that fill would be a
// block clear per event of what is written again right after.
#if defined(__has_attribute)
#if __has_attribute(uninitialized)
#define OVREL_SET_BEFORE_USE __attribute__((uninitialized))
#endif
#endif
#ifndef OVREL_SET_BEFORE_USE
#define OVREL_SET_BEFORE_USE
#endif

template <typename T> constexpr T min_of(T a, T b) { return a < b ? a : b; }
template <typename T> constexpr T max_of(T a, T b) { return a > b ? a : b; }

constexpr bool is_power_of_two(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

inline void copy_bytes(void *dst, const void *src, size_t n) { __builtin_memcpy(dst, src, n); }
inline void move_bytes(void *dst, const void *src, size_t n) { __builtin_memmove(dst, src, n); }
inline void zero_bytes(void *dst, size_t n) { __builtin_memset(dst, 0, n); }

// Unaligned stores and loads; x86-64 is little-endian, as is the wire.
template <typename T> inline void store_unaligned(void *dst, T v) { __builtin_memcpy(dst, &v, sizeof(T)); }
template <typename T> inline T load_unaligned(const void *src)
{
	T v;
	__builtin_memcpy(&v, src, sizeof(T));
	return v;
}

// Atomics. `relaxed` for counters, acquire/release where a pointer or an
// offset publishes data written before it.
template <typename T> inline T atomic_load_relaxed(const T *p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
template <typename T> inline T atomic_load_acquire(const T *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
template <typename T> inline void atomic_store_relaxed(T *p, T v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }
template <typename T> inline void atomic_store_release(T *p, T v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
template <typename T> inline T atomic_fetch_add(T *p, T v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
template <typename T> inline T atomic_exchange(T *p, T v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
template <typename T> inline T atomic_fetch_sub(T *p, T v) { return __atomic_fetch_sub(p, v, __ATOMIC_SEQ_CST); }
template <typename T> inline T atomic_fetch_or(T *p, T v) { return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST); }
template <typename T> inline T atomic_fetch_and(T *p, T v) { return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST); }
// Stores `desired` if *p holds `expected`; true when it did.
template <typename T> inline bool atomic_compare_exchange(T *p, T expected, T desired)
{
	return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED);
}

// CPU-local read-modify-write: atomic against interrupts and exceptions
// taken on the same CPU (one instruction, no lock prefix), which is all
// the per-CPU ring guard needs: other CPUs never touch that counter. The
// lock prefix would also drain the store buffer, which on the recording
// path is full of the record just written.
inline int32_t local_fetch_add(int32_t *p, int32_t v)
{
#if defined(__x86_64__)
	asm volatile("xaddl %0, %1" : "+r"(v), "+m"(*p) : : "memory");
	return v;
#else
	return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
#endif
}

// A bitmap of N bits whose bits are set and cleared atomically and read
// without a lock (the recording path reads, control commands write).
template <unsigned N> struct atomic_bitmap {
	uint64_t words[(N + 63) / 64];

	bool test(uint64_t bit) const
	{
		return bit < N && (atomic_load_relaxed(&words[bit / 64]) >> (bit % 64)) & 1;
	}
	void set(uint64_t bit)
	{
		if (bit < N)
			atomic_fetch_or(&words[bit / 64], uint64_t(1) << (bit % 64));
	}
	void clear(uint64_t bit)
	{
		if (bit < N)
			atomic_fetch_and(&words[bit / 64], ~(uint64_t(1) << (bit % 64)));
	}
	void clear_all()
	{
		for (auto &w : words)
			atomic_store_relaxed(&w, uint64_t(0));
	}
};

// Decimal text to u64 with the kernel's rules for base 10: an optional '+',
// at least one digit, an optional single trailing newline, no overflow.
constexpr bool parse_u64_decimal(const char *s, uint64_t *out)
{
	if (!s)
		return false;
	if (*s == '+')
		s++;
	if (*s < '0' || *s > '9')
		return false;
	uint64_t v = 0;
	for (; *s >= '0' && *s <= '9'; s++) {
		uint64_t d = uint64_t(*s - '0');
		if (v > (UINT64_MAX - d) / 10)
			return false;
		v = v * 10 + d;
	}
	if (*s == '\n')
		s++;
	if (*s != '\0')
		return false;
	*out = v;
	return true;
}

constexpr size_t string_length(const char *s)
{
	size_t n = 0;
	while (s[n])
		n++;
	return n;
}

} // namespace ovrel
