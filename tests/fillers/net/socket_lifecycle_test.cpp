/*
 * Checks the records made for the calls that create, name, connect, configure and accept sockets.
 * A test plants sockets and user memory in the simulated task, fires a call with a chosen return
 * value, and compares the record's parameters with bytes built by hand. The simulator is handed
 * the result rather than working it out, so whatever the kernel would have left behind, such as an
 * accepted descriptor or a returned option length, has to be in place before the call. Descriptors
 * and memory last through a test, so later cases can build on earlier writes.
 */
#include "fillers/net/socket_lifecycle.h"

#include <gtest/gtest.h>

#include "fillers/net/net_test_support.h"

namespace ovrel::test::net {
namespace {

constexpr long NR_SOCKET = 41, NR_CONNECT = 42, NR_ACCEPT = 43, NR_SHUTDOWN = 48, NR_BIND = 49, NR_LISTEN = 50,
	       NR_SOCKETPAIR = 53, NR_SETSOCKOPT = 54, NR_GETSOCKOPT = 55, NR_ACCEPT4 = 288;
constexpr long NR32_SOCKETPAIR = 360;

constexpr uint64_t ADDR = 0x10000;   // a socket address
constexpr uint64_t OPTVAL = 0x20000; // an option value
constexpr uint64_t OPTLEN = 0x21000; // an option length
constexpr uint64_t FDS = 0x30000;    // socketpair's descriptor pair
constexpr uint64_t UNMAPPED = 0x7000000;

// Kernel socket type and flags.
constexpr uint64_t K_SOCK_STREAM = 1, K_SOCK_NONBLOCK = 0x800, K_SOCK_CLOEXEC = 0x80000;

class SocketLifecycleTest : public net_test {};

TEST_F(SocketLifecycleTest, SocketConvertsFamilyAndFlagsButKeepsTheType)
{
	const uint64_t type = K_SOCK_STREAM | K_SOCK_NONBLOCK | K_SOCK_CLOEXEC;
	// Families come through by number except 27, 28 and 40, which become 0. Domain 0x102 is
	// recorded as 2, the same as its low byte.
	const struct {
		uint64_t domain;
		uint32_t wire_domain;
	} cases[] = {{2, 2}, {10, 10}, {1, 1}, {26, 26}, {27, 0}, {28, 0}, {39, 39}, {40, 0}, {0x102, 2}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.domain);
		auto r = one(NR_SOCKET, {c.domain, type, 6}, 5);
		ASSERT_EQ(r.hdr.type, 19);
		EXPECT_EQ(r.params[0], s64(5));
		EXPECT_EQ(r.params[1], u32(c.wire_domain));
		EXPECT_EQ(r.params[2], u32(uint32_t(type))) << "type keeps its flag bits";
		EXPECT_EQ(r.params[3], u32(6));
		EXPECT_EQ(r.params[4], u32(0x1040)) << "O_NONBLOCK | O_CLOEXEC";
	}
	EXPECT_EQ(one(NR_SOCKET, {2, K_SOCK_STREAM, 0}, -97).params[4], u32(0));
}

TEST_F(SocketLifecycleTest, BindAndConnectEntryPackTheCallsAddress)
{
	write(ADDR, sockaddr_in("10.0.0.2", 80));
	write(ADDR + 0x100, sockaddr_un("/run/a.sock"));
	// The unix length of 14 is 2 family bytes, 11 path bytes and the ending NUL. The length counts
	// as 32 bits, so 1 << 32 is zero, and 129 is one more than the 128 bytes of the largest socket
	// address. A refused or unreadable address leaves its parameter empty but does not lose the
	// record.
	const struct {
		const char *what;
		uint64_t ptr, len;
		bytes addr;
	} cases[] = {
		{"IPv4", ADDR, 16, packed4("10.0.0.2", 80)},
		{"unix", ADDR + 0x100, 14, cat({{1}, str("/run/a.sock"), {0}})},
		{"null pointer", 0, 16, {}},
		{"zero length", ADDR, 0, {}},
		{"zero low length word", ADDR, 1ull << 32, {}},
		{"too long", ADDR, 129, {}},
		{"unreadable", UNMAPPED, 16, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		auto b = one(NR_BIND, {3, c.ptr, c.len}, -98);
		ASSERT_EQ(b.hdr.type, 21);
		EXPECT_EQ(b.params[0], s64(-98));
		EXPECT_EQ(b.params[1], c.addr);
		EXPECT_EQ(b.params[2], s64(3));

		// Unlike bind, connect leaves two records, entry and then exit. The address is checked
		// here on the entry record.
		auto recs = call(NR_CONNECT, {0xffffffff00000004ull, c.ptr, c.len}, -111);
		ASSERT_EQ(recs.size(), 2u);
		ASSERT_EQ(recs[0].hdr.type, 22);
		EXPECT_EQ(recs[0].params[0], s64(4)) << "the descriptor is the argument's low 32 bits";
		EXPECT_EQ(recs[0].params[1], c.addr);
	}
}

TEST_F(SocketLifecycleTest, ConnectExitTupleByResult)
{
	// The socket has no peer of its own, so the destination in the expected tuple can only come
	// from the address argument.
	sim::add_socket(task, 3, sim::family_ipv4, {"10.0.0.1", 40000});
	write(ADDR, sockaddr_in("10.0.0.2", 80));
	const bytes tuple = tuple4(end4("10.0.0.1", 40000), end4("10.0.0.2", 80));
	const struct {
		int64_t res;
		bytes tuple;
	} cases[] = {
		{0, tuple},
		{-115, tuple}, // a non-blocking connect still in progress
		{-111, {}},    // refused
		{-9, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.res);
		auto recs = call(NR_CONNECT, {3, ADDR, 16}, c.res);
		ASSERT_EQ(recs.size(), 2u);
		const record_view &x = recs[1];
		ASSERT_EQ(x.hdr.type, 23);
		EXPECT_EQ(x.params[0], s64(c.res));
		EXPECT_EQ(x.params[1], c.tuple);
		EXPECT_EQ(x.params[2], s64(3));
		EXPECT_EQ(x.params[3], packed4("10.0.0.2", 80)) << "addr is written whatever the result";
	}
}

TEST_F(SocketLifecycleTest, ConnectExitWithoutAnAddressUsesTheSocketsPeer)
{
	// Now the peer is known to the socket. With a null or unreadable address the tuple still has
	// both ends, while the address parameter stays empty.
	sim::add_socket(task, 3, sim::family_ipv4, {"10.0.0.1", 40000}, {"10.0.0.9", 443});
	for (uint64_t ptr : {uint64_t(0), UNMAPPED}) {
		SCOPED_TRACE(ptr);
		auto recs = call(NR_CONNECT, {3, ptr, 16}, 0);
		ASSERT_EQ(recs.size(), 2u);
		EXPECT_EQ(recs[1].params[1], tuple4(end4("10.0.0.1", 40000), end4("10.0.0.9", 443)));
		EXPECT_TRUE(recs[1].params[3].empty());
	}
}

TEST_F(SocketLifecycleTest, ListenAndShutdown)
{
	// Both arguments are cut to 32 bits: 0x100000005 becomes descriptor 5, and 0xffffffff reads as
	// -1.
	auto l = one(NR_LISTEN, {0x100000005ull, 0xffffffffull}, 0);
	ASSERT_EQ(l.hdr.type, 25);
	EXPECT_EQ(l.params[0], s64(0));
	EXPECT_EQ(l.params[1], s64(5));
	EXPECT_EQ(l.params[2], s32(-1)) << "backlog is a signed 32-bit number";

	// Values such as 3 and 7 become 0xff, yet 256 gives 0 because its low byte is 0: the value is
	// narrowed before it is judged.
	const struct {
		uint64_t how;
		uint8_t wire;
	} cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0xff}, {7, 0xff}, {256, 0}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.how);
		auto r = one(NR_SHUTDOWN, {5, c.how}, -107);
		ASSERT_EQ(r.hdr.type, 37);
		EXPECT_EQ(r.params[0], s64(-107));
		EXPECT_EQ(r.params[1], s64(5));
		EXPECT_EQ(r.params[2], u8(c.wire));
	}
}

// val of the option calls: the entry byte, then the value.
bytes dyn(uint8_t entry, const bytes &value) { return cat({{entry}, value}); }

TEST_F(SocketLifecycleTest, SetsockoptLevelsNamesAndValues)
{
	const bytes timeout = cat({le<int64_t>(2), le<int64_t>(5)}); // 2 s 5 µs
	// The first byte of val tells how the rest is read: 0 raw bytes, 1 a negated error number, 2 a
	// 32-bit integer, 3 a 64-bit integer, 4 a time in nanoseconds. The timeout is 2 * 1000000000 +
	// 5 * 1000 = 2000005000. Options 66 and 67 are recorded as 20 and 21, the numbers of the old
	// forms, and 57 is recorded as 53. An unknown level or name becomes 0, but the option's bytes
	// are kept.
	const struct {
		const char *what;
		uint64_t level, optname;
		bytes value;
		uint64_t optlen;
		uint8_t wire_level, wire_name;
		bytes val;
	} cases[] = {
		{"SO_RCVTIMEO", 1, 20, timeout, 16, 1, 20, dyn(4, le<uint64_t>(2000005000))},
		{"SO_RCVTIMEO in its new numbering", 1, 66, timeout, 16, 1, 20, dyn(4, le<uint64_t>(2000005000))},
		{"SO_SNDTIMEO new", 1, 67, timeout, 16, 1, 21, dyn(4, le<uint64_t>(2000005000))},
		{"SO_REUSEADDR", 1, 2, u32(1), 4, 1, 2, dyn(2, u32(1))},
		{"SO_COOKIE", 1, 57, le<uint64_t>(0x1122334455667788), 8, 1, 53, dyn(3, le<uint64_t>(0x1122334455667788))},
		{"SO_ERROR", 1, 4, u32(111), 4, 1, 4, dyn(1, s64(-111))},
		{"SO_LINGER: not an integer option", 1, 13, {1, 0, 0, 0, 9, 0, 0, 0}, 8, 1, 13,
		 dyn(0, {1, 0, 0, 0, 9, 0, 0, 0})},
		{"option 68 is past the known range", 1, 68, {7, 7}, 2, 1, 0, dyn(0, {7, 7})},
		{"SOL_TCP: raw bytes, option name unknown", 6, 1, u32(1), 4, 2, 0, dyn(0, u32(1))},
		{"SOL_IPV6", 41, 26, u32(1), 4, 0, 0, dyn(0, u32(1))},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		write(OPTVAL, c.value);
		auto r = one(NR_SETSOCKOPT, {3, c.level, c.optname, OPTVAL, c.optlen}, 0);
		ASSERT_EQ(r.hdr.type, 45);
		EXPECT_EQ(r.params[0], s64(0));
		EXPECT_EQ(r.params[1], s64(3));
		EXPECT_EQ(r.params[2], u8(c.wire_level));
		EXPECT_EQ(r.params[3], u8(c.wire_name));
		EXPECT_EQ(r.params[4], c.val);
		EXPECT_EQ(r.params[5], u32(uint32_t(c.optlen)));
	}
}

TEST_F(SocketLifecycleTest, UnreadableOptionValues)
{
	// Integer options fall back to 0 under their own entry; raw bytes to
	// the entry byte alone.
	EXPECT_EQ(one(NR_SETSOCKOPT, {3, 1, 2, UNMAPPED, 4}, 0).params[4], dyn(2, u32(0)));
	EXPECT_EQ(one(NR_SETSOCKOPT, {3, 1, 20, UNMAPPED, 16}, 0).params[4], dyn(4, le<uint64_t>(0)));
	EXPECT_EQ(one(NR_SETSOCKOPT, {3, 6, 1, UNMAPPED, 4}, 0).params[4], dyn(0, {}));
}

TEST_F(SocketLifecycleTest, GetsockoptReadsTheReturnedLength)
{
	write(OPTVAL, u32(111));
	write(OPTLEN, u32(4));
	auto r = one(NR_GETSOCKOPT, {3, 1, 4, OPTVAL, OPTLEN}, 0);
	ASSERT_EQ(r.hdr.type, 47);
	EXPECT_EQ(r.params[4], dyn(1, s64(-111)));
	EXPECT_EQ(r.params[5], u32(4));

	// Raw bytes: as many as the kernel said it returned.
	write(OPTVAL, {1, 2, 3, 4, 5, 6});
	write(OPTLEN, u32(3));
	r = one(NR_GETSOCKOPT, {3, 6, 11, OPTVAL, OPTLEN}, 0);
	EXPECT_EQ(r.params[4], dyn(0, {1, 2, 3}));
	EXPECT_EQ(r.params[5], u32(3));

	r = one(NR_GETSOCKOPT, {3, 6, 11, OPTVAL, UNMAPPED}, 0);
	EXPECT_EQ(r.params[4], dyn(0, {})) << "an unreadable length counts as 0";
	EXPECT_EQ(r.params[5], u32(0));
}

TEST_F(SocketLifecycleTest, AcceptCarriesTheNewConnectionAndTheQueue)
{
	// The accepted socket is planted as descriptor 7, the number that the successful cases return.
	// The tuple puts the remote end first because the connection came from there.
	kp_sock *listener = sim::add_socket(task, 3, sim::family_ipv4, {"10.0.0.1", 80});
	sim::add_socket(task, 7, sim::family_ipv4, {"10.0.0.1", 80}, {"10.0.0.5", 51000});
	const bytes inbound = tuple4(end4("10.0.0.5", 51000), end4("10.0.0.1", 80));
	// The percentage is len * 100 / max: 3 of 10 gives 30, 2 of 1 gives 200, and 3 of 1 would be
	// 300, which is held at 255 to fit one byte. A maximum of 0 gives 0, as there is nothing to
	// divide by.
	const struct {
		const char *what;
		uint32_t len, max;
		int64_t res;
		bytes tuple;
		uint8_t pct;
		uint32_t qlen, qmax;
	} cases[] = {
		{"three of ten waiting", 3, 10, 7, inbound, 30, 3, 10},
		{"backlog 0", 0, 0, 7, inbound, 0, 0, 0},
		{"one past the maximum", 2, 1, 7, inbound, 200, 2, 1},
		{"far past the maximum: the percentage saturates", 3, 1, 7, inbound, 255, 3, 1},
		{"failed: no tuple, no queue figures", 3, 10, -11, {}, 0, 0, 0},
		{"result's low 32 bits are the descriptor", 3, 10, 0x100000007ll, inbound, 30, 3, 10},
	};
	for (long nr : {NR_ACCEPT, NR_ACCEPT4}) {
		for (const auto &c : cases) {
			SCOPED_TRACE(testing::Message() << nr << ": " << c.what);
			listener->ack_backlog = c.len;
			listener->max_ack_backlog = c.max;
			auto r = one(nr, {3, 0, 0, K_SOCK_NONBLOCK}, c.res);
			ASSERT_EQ(r.hdr.type, nr == NR_ACCEPT ? 247 : 389);
			EXPECT_EQ(r.params[0], s64(int32_t(c.res)));
			EXPECT_EQ(r.params[1], c.tuple);
			EXPECT_EQ(r.params[2], u8(c.pct));
			EXPECT_EQ(r.params[3], u32(c.qlen));
			EXPECT_EQ(r.params[4], u32(c.qmax));
			if (nr == NR_ACCEPT4) {
				EXPECT_EQ(r.params[5], u32(0x40)) << "O_NONBLOCK";
			}
			// Whatever reference is taken on the listener to read its queue must be given back, on
			// failure as well as success, or the count would grow with the cases.
			EXPECT_EQ(listener->refs, 0);
		}
	}
	// A listening descriptor that is not a socket: zero figures.
	sim::add_file(task, 4);
	// The tuple is still found through descriptor 7, because it depends on the new connection and
	// not on the listening descriptor.
	auto r = one(NR_ACCEPT, {4}, 7);
	EXPECT_EQ(r.params[1], inbound);
	EXPECT_EQ(r.params[2], u8(0));
	EXPECT_EQ(r.params[4], u32(0));
}

TEST_F(SocketLifecycleTest, SocketpairCarriesBothEndsIdentities)
{
	kp_sock *a = sim::add_socket(task, 5, sim::family_unix);
	kp_sock *b = sim::add_socket(task, 6, sim::family_unix);
	sim::connect_unix(a, b);
	write(FDS, cat({s32(5), s32(6)}));

	auto r = one(NR_SOCKETPAIR, {40, K_SOCK_STREAM, 0, FDS}, 0);
	ASSERT_EQ(r.hdr.type, 43);
	EXPECT_EQ(r.params[0], s64(0));
	EXPECT_EQ(r.params[1], s64(5));
	EXPECT_EQ(r.params[2], s64(6));
	EXPECT_EQ(r.params[3], le<uint64_t>(uint64_t(uintptr_t(a))));
	EXPECT_EQ(r.params[4], le<uint64_t>(uint64_t(uintptr_t(b))));
	EXPECT_EQ(r.params[5], u32(40)) << "the domain is written as passed";
	EXPECT_EQ(r.params[6], u32(1));
	EXPECT_EQ(r.params[7], u32(0));
	EXPECT_EQ(a->refs, 0);

	// The pair in memory still holds 5 and 6, but after a failure it means nothing, so both
	// descriptors are -1 and both identities 0.
	auto f = one(NR_SOCKETPAIR, {1, K_SOCK_STREAM, 0, FDS}, -24);
	EXPECT_EQ(f.params[0], s64(-24));
	EXPECT_EQ(f.params[1], s64(-1));
	EXPECT_EQ(f.params[2], s64(-1));
	EXPECT_EQ(f.params[3], le<uint64_t>(0));
	EXPECT_EQ(f.params[4], le<uint64_t>(0));

	// The first descriptor closed by another thread before the exit was
	// recorded: the identities are unknown, the event is kept.
	write(FDS + 0x100, cat({s32(8), s32(9)}));
	auto gone = one(NR_SOCKETPAIR, {1, K_SOCK_STREAM, 0, FDS + 0x100}, 0);
	EXPECT_EQ(gone.params[1], s64(8));
	EXPECT_EQ(gone.params[3], le<uint64_t>(0));
	EXPECT_EQ(gone.params[4], le<uint64_t>(0));
}

TEST_F(SocketLifecycleTest, SocketpairWithAnUnreadablePairIsLost)
{
	EXPECT_TRUE(call(NR_SOCKETPAIR, {1, K_SOCK_STREAM, 0, UNMAPPED}, 0).empty());
	EXPECT_EQ(info()->dr_pf, 1u);
}

TEST_F(SocketLifecycleTest, ThirtyTwoBitSocketpairReadsThePairThroughItsPointer)
{
	task->compat = true;
	kp_sock *a = sim::add_socket(task, 5, sim::family_unix);
	kp_sock *b = sim::add_socket(task, 6, sim::family_unix);
	sim::connect_unix(a, b);
	// The pair is stored as 6, 5, against the order of creation, so the recorded order can only
	// come from memory.
	write(FDS, cat({s32(6), s32(5)}));
	auto r = one(NR32_SOCKETPAIR, {1, K_SOCK_STREAM, 0, FDS}, 0);
	ASSERT_EQ(r.hdr.type, 43);
	EXPECT_EQ(r.params[1], s64(6));
	EXPECT_EQ(r.params[3], le<uint64_t>(uint64_t(uintptr_t(b))));
	EXPECT_EQ(r.params[4], le<uint64_t>(uint64_t(uintptr_t(a))));

	// Through the multiplexer too.
	auto m = socketcall(8, {1, 1, 0, uint32_t(FDS)}, 0);
	// The words are domain, type, protocol and the pair's address. The pair written above is still
	// there, so its second descriptor is 5.
	ASSERT_EQ(m.size(), 1u);
	EXPECT_EQ(m[0].params[2], s64(5));
}

} // namespace
} // namespace ovrel::test::net
