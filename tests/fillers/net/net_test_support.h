// The socket filler tests: system calls fired through the simulated
// tracepoints into a consumer with the real filler table, and helpers that
// spell out socket addresses and packed tuples byte by byte.
#pragma once

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/tracepoints.h"
#include "schema/syscall_table.h"
#include "support/probe_fixture.h"

namespace ovrel::test::net {

using bytes = std::vector<uint8_t>;

inline bytes cat(std::initializer_list<bytes> parts)
{
	bytes r;
	for (const auto &p : parts)
		r.insert(r.end(), p.begin(), p.end());
	return r;
}
inline bytes str(const std::string &s) { return bytes(s.begin(), s.end()); }
inline bytes pattern(size_t n, uint8_t seed)
{
	bytes b(n);
	for (size_t i = 0; i < n; i++)
		b[i] = uint8_t(seed + i * 7);
	return b;
}
template <typename T> bytes le(T v)
{
	bytes b(sizeof(T));
	std::memcpy(b.data(), &v, sizeof(T));
	return b;
}
inline bytes v4(const char *a)
{
	bytes b(4);
	EXPECT_EQ(inet_pton(AF_INET, a, b.data()), 1) << a;
	return b;
}
inline bytes v6(const char *a)
{
	bytes b(16);
	EXPECT_EQ(inet_pton(AF_INET6, a, b.data()), 1) << a;
	return b;
}

// Socket addresses as a task passes them (ports in network order).
inline bytes sockaddr_in(const char *a, uint16_t port)
{
	bytes b(16, 0);
	b[0] = 2;
	b[2] = uint8_t(port >> 8), b[3] = uint8_t(port);
	bytes ip = v4(a);
	std::copy(ip.begin(), ip.end(), b.begin() + 4);
	return b;
}
inline bytes sockaddr_un(const std::string &path) { return cat({{1, 0}, str(path), {0}}); }

// Packed forms: an IPv4 end is its address and its port in host order.
inline bytes end4(const char *a, uint16_t port) { return cat({v4(a), le<uint16_t>(port)}); }
inline bytes tuple4(const bytes &src, const bytes &dst) { return cat({{2}, src, dst}); }
inline bytes packed4(const char *a, uint16_t port) { return cat({{2}, end4(a, port)}); }

// Fixed-width parameters as the records carry them.
inline bytes u8(uint8_t v) { return {v}; }
inline bytes u32(uint32_t v) { return le<uint32_t>(v); }
inline bytes s32(int32_t v) { return le<int32_t>(v); }
inline bytes s64(int64_t v) { return le<int64_t>(v); }

class net_test : public probe_test {
protected:
	void SetUp() override
	{
		probe_test::SetUp();
		attach(1u << TP_ID_SYS_ENTER | 1u << TP_ID_SYS_EXIT);
		for (unsigned n = 0; n < SYSCALL_TABLE_SIZE; n++)
			select_syscall(consumer, n);
	}

	void write(uint64_t addr, const bytes &b) { task->mm->write(addr, b.data(), b.size()); }

	// Fires a whole system call of the current task (i386 numbering and
	// registers for a 32-bit task) and returns the records it produced.
	std::vector<record_view> call(long nr, std::initializer_list<uint64_t> args, int64_t ret)
	{
		set_positions(0, 0);
		sim::syscall(nr, args, ret);
		return records();
	}

	// The one record a call produced.
	record_view one(long nr, std::initializer_list<uint64_t> args, int64_t ret)
	{
		auto recs = call(nr, args, ret);
		EXPECT_EQ(recs.size(), 1u);
		return recs.empty() ? record_view{} : recs.back();
	}

	// A call through the 32-bit socket multiplexer: the operation's
	// arguments as 32-bit words at `block`.
	std::vector<record_view> socketcall(uint32_t op, std::vector<uint32_t> words, int64_t ret, uint64_t block = 0x9000)
	{
		bytes b(words.size() * 4);
		std::memcpy(b.data(), words.data(), b.size());
		write(block, b);
		return call(102, {op, block}, ret);
	}
};

} // namespace ovrel::test::net
