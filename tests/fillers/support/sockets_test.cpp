/*
 * Checks how socket addresses are copied in from task memory, packed into a compact form and
 * combined into the tuple that describes a descriptor's two ends. Small helpers build both the
 * kernel layout given as input and the packed bytes expected as output. The fixture's tuple()
 * places an optional call address in a kernel-sized area, asks for the tuple and checks that no
 * socket stays referenced. Direction decides which end comes first, and the tests cover IPv4, IPv6
 * and unix sockets as well as descriptors that give no tuple.
 */
#include "fillers/support/sockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

namespace ovrel::test {
namespace {

using bytes = std::vector<uint8_t>;

// The start of a page, so ADDR + 4096 is the first byte of the next one.
constexpr uint64_t ADDR = 0x100000;

bytes cat(std::initializer_list<bytes> parts)
{
	bytes r;
	for (const auto &p : parts)
		r.insert(r.end(), p.begin(), p.end());
	return r;
}
bytes str(const std::string &s) { return bytes(s.begin(), s.end()); }
// Packed ports are low byte first: 443 becomes 0xbb, 0x01. In the kernel layout the same port is
// 0x01, 0xbb.
bytes le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
bytes le64(uint64_t v)
{
	bytes b(8);
	std::memcpy(b.data(), &v, 8);
	return b;
}
// inet_pton gives network order, and packed addresses keep it; only the ports change order.
bytes v4(const char *a)
{
	bytes b(4);
	EXPECT_EQ(inet_pton(AF_INET, a, b.data()), 1);
	return b;
}
bytes v6(const char *a)
{
	bytes b(16);
	EXPECT_EQ(inet_pton(AF_INET6, a, b.data()), 1);
	return b;
}

// Kernel socket addresses as a task passes them.
bytes sockaddr_in(const char *a, uint16_t port)
{
	bytes b(16, 0);
	b[0] = 2;
	b[2] = uint8_t(port >> 8), b[3] = uint8_t(port);
	bytes ip = v4(a);
	std::copy(ip.begin(), ip.end(), b.begin() + 4);
	return b;
}
// The address starts at offset 8, not 4 as in IPv4, because a four-byte field that stays zero here
// comes after the port.
bytes sockaddr_in6(const char *a, uint16_t port)
{
	bytes b(28, 0);
	b[0] = 10;
	b[2] = uint8_t(port >> 8), b[3] = uint8_t(port);
	bytes ip = v6(a);
	std::copy(ip.begin(), ip.end(), b.begin() + 8);
	return b;
}
// No terminating NUL is added, so the length to pass is 2 plus the path: 10 for "/dev/log".
bytes sockaddr_un(const std::string &path) { return cat({{1, 0}, str(path)}); }

// A 128-byte kernel area holding `sa`.
std::vector<uint8_t> kernel_copy(const bytes &sa)
{
	// `sa` must not be longer than this area, as the copy below does not check. The longest one
	// used here is 2 + 121 bytes.
	std::vector<uint8_t> k(KERNEL_SOCKADDR_SIZE, 0);
	std::copy(sa.begin(), sa.end(), k.begin());
	return k;
}

class SocketsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		sim::reset(1);
		task = sim::make_task(1234);
		sim::set_current(task);
	}

	// Packs `sa` with the length the caller claims, which may differ from sa.size(); the cases use
	// this to cut a path short.
	bytes pack(const bytes &sa, uint32_t ulen)
	{
		auto k = kernel_copy(sa);
		uint8_t out[256];
		// A nonzero fill, so that an expected zero byte, such as a path's terminator, must really
		// have been written.
		std::memset(out, 0xee, sizeof(out));
		uint16_t n = pack_addr(k.data(), ulen, out, sizeof(out));
		return bytes(out, out + n);
	}

	// The tuple of `fd`; checks that the lookup's reference is returned.
	bytes tuple(int fd, const bytes *user_addr, bool prefer, bool incoming)
	{
		std::vector<uint8_t> k;
		// A null `user_addr` stands for a call that names no address, and is passed on as a null
		// pointer with length 0.
		if (user_addr)
			k = kernel_copy(*user_addr);
		uint8_t out[256];
		std::memset(out, 0xee, sizeof(out));
		uint16_t n = fd_to_socktuple(fd, user_addr ? k.data() : nullptr, user_addr ? uint32_t(user_addr->size()) : 0,
					     prefer, incoming, out, sizeof(out));
		// The output area is larger than the limit, so a tuple that is too long shows up here
		// instead of being cut to fit.
		EXPECT_LE(n, MAX_SOCKTUPLE_SIZE);
		for (const auto &[num, file] : task->files->fds)
			if (file->sock) {
				EXPECT_EQ(file->sock->refs, 0) << "descriptor " << num << " left referenced";
			}
		return bytes(out, out + n);
	}

	kp_task *task = nullptr;
};

TEST_F(SocketsTest, PackedAddressesByFamily)
{
	// Longer than a unix path can be, to make the packing cut it.
	const std::string long_path(120, 'p');
	// A packed address is one family byte, the address and then the port, or a path that ends in
	// NUL. A full-size copy keeps 107 characters; for an abstract name the leading NUL counts
	// towards that but is not written, which leaves 106. A claimed length of 6 covers the 2 family
	// bytes and "/run". Families that cannot be packed give no bytes at all.
	const struct {
		const char *what;
		bytes sa;
		uint32_t ulen;
		bytes packed;
	} cases[] = {
		{"IPv4, port in host order", sockaddr_in("10.0.0.2", 80), 16, cat({{2}, v4("10.0.0.2"), {0x50, 0x00}})},
		{"IPv6", sockaddr_in6("fe80::1", 443), 28, cat({{10}, v6("fe80::1"), le16(443)})},
		{"unix path", sockaddr_un(std::string("/run/x.sock\0junk", 16)), 18, cat({{1}, str("/run/x.sock"), {0}})},
		{"unix path bounded by the copied length", sockaddr_un("/run/abcdef"), 2 + 4, cat({{1}, str("/run"), {0}})},
		{"abstract name without its leading NUL", sockaddr_un(std::string("\0abs", 4)), 6, cat({{1}, str("abs"), {0}})},
		{"unnamed", sockaddr_un(""), 2, {1, 0}},
		{"full-size copy without NUL: 107 characters", sockaddr_un(long_path), 128,
		 cat({{1}, str(long_path.substr(0, 107)), {0}})},
		{"full-size abstract name: 106 characters", sockaddr_un(std::string(1, '\0') + long_path), 128,
		 cat({{1}, str(long_path.substr(0, 106)), {0}})},
		{"netlink is not packed", {16, 0, 0, 0, 1, 0, 0, 0}, 12, {}},
		{"unspecified family", {0, 0, 0, 80}, 16, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(pack(c.sa, c.ulen), c.packed);
	}
}

TEST_F(SocketsTest, AddressCopiesFromTaskMemory)
{
	const bytes sa = sockaddr_in("192.168.1.1", 8080);
	task->mm->write(ADDR, sa.data(), sa.size());
	uint8_t k[KERNEL_SOCKADDR_SIZE];

	// Filled again before the checks of the whole area, so that zeros after the copied part prove
	// it was cleared.
	std::memset(k, 0xee, sizeof(k));
	ASSERT_EQ(addr_to_kernel(ADDR, 16, k), 0);
	EXPECT_EQ(bytes(k, k + 16), sa);
	EXPECT_EQ(bytes(k + 16, k + sizeof(k)), bytes(sizeof(k) - 16, 0)) << "nothing but the copied bytes";

	std::memset(k, 0xee, sizeof(k));
	EXPECT_EQ(addr_to_kernel(ADDR, 0, k), 0) << "length 0: nothing to copy";
	EXPECT_EQ(bytes(k, k + sizeof(k)), bytes(sizeof(k), 0));

	// 128 is the largest length accepted; one more is refused with -22, EINVAL on Linux.
	EXPECT_EQ(addr_to_kernel(ADDR, 128, k), 0);
	EXPECT_EQ(addr_to_kernel(ADDR, 129, k), -22);
	// This would be -1 if taken as a signed number, and must not slip under the upper limit.
	EXPECT_EQ(addr_to_kernel(ADDR, 0xffffffffu, k), -22);
	EXPECT_EQ(addr_to_kernel(0x5000000, 16, k), -14) << "unmapped";
	// Only the first 8 of the 16 bytes are readable. A partial copy counts as a failure, -14,
	// which is EFAULT on Linux.
	EXPECT_EQ(addr_to_kernel(ADDR + 4096 - 8, 16, k), -14) << "runs into an unmapped page";
	EXPECT_EQ(addr_to_kernel(sim::user_range_end_64 - 8, 16, k), -14) << "beyond the user range";
}

TEST_F(SocketsTest, ConnectedTcpTupleOutboundAndInbound)
{
	sim::add_socket(task, 3, sim::family_ipv4, {"10.0.0.1", 40000}, {"10.0.0.2", 80});
	// Local and remote as the socket sees them. The tuple puts the source first, so outbound gives
	// local then remote, and inbound swaps them.
	const bytes local = cat({v4("10.0.0.1"), le16(40000)}), remote = cat({v4("10.0.0.2"), {0x50, 0x00}});
	EXPECT_EQ(tuple(3, nullptr, false, false), cat({{2}, local, remote}));
	EXPECT_EQ(tuple(3, nullptr, false, true), cat({{2}, remote, local}));
}

TEST_F(SocketsTest, WildcardBoundSocketShowsTheChosenSourceAddress)
{
	kp_sock *s = sim::add_socket(task, 3, sim::family_ipv4, {"", 40000}, {"10.0.0.2", 80});
	bytes src = v4("10.0.0.7");
	// The bound address is empty, so the tuple has to take its source from saddr, which holds the
	// address in network order.
	std::memcpy(s->saddr, src.data(), 4);
	EXPECT_EQ(tuple(3, nullptr, false, false), cat({{2}, src, le16(40000), v4("10.0.0.2"), le16(80)}));

	kp_sock *s6 = sim::add_socket(task, 4, sim::family_ipv6, {"", 5000}, {"2001:db8::2", 443});
	bytes src6 = v6("2001:db8::7");
	std::memcpy(s6->saddr, src6.data(), 16);
	EXPECT_EQ(tuple(4, nullptr, false, false), cat({{10}, src6, le16(5000), v6("2001:db8::2"), le16(443)}));
}

// Descriptor 3 has no peer and descriptor 4 has one. Outbound, the address named by the call
// replaces the peer on both; inbound, it only fills in where the socket has no remote port of its
// own.
TEST_F(SocketsTest, CallAddressOfUnconnectedSockets)
{
	sim::add_socket(task, 3, sim::family_ipv4, {"10.0.0.1", 5353});
	sim::add_socket(task, 4, sim::family_ipv4, {"10.0.0.1", 5354}, {"10.0.0.9", 99});
	const bytes named = sockaddr_in("8.8.8.8", 53);
	const bytes local = cat({v4("10.0.0.1"), le16(5353)}), dns = cat({v4("8.8.8.8"), le16(53)});

	EXPECT_EQ(tuple(3, &named, true, false), cat({{2}, local, dns})) << "outbound: the call's address";
	EXPECT_EQ(tuple(3, &named, true, true), cat({{2}, dns, local})) << "inbound, no remote port: the call's address";
	EXPECT_EQ(tuple(3, nullptr, false, false), cat({{2}, local, v4("0.0.0.0"), le16(0)}));
	EXPECT_EQ(tuple(4, &named, true, false), cat({{2}, v4("10.0.0.1"), le16(5354), dns}))
		<< "outbound prefers the call's address even when connected";
	EXPECT_EQ(tuple(4, &named, true, true), cat({{2}, v4("10.0.0.9"), le16(99), v4("10.0.0.1"), le16(5354)}))
		<< "inbound on a connected socket: its peer";
	const bytes named6 = sockaddr_in6("2001:db8::53", 53);
	sim::add_socket(task, 5, sim::family_ipv6, {"2001:db8::1", 6000});
	EXPECT_EQ(tuple(5, &named6, true, false),
		  cat({{10}, v6("2001:db8::1"), le16(6000), v6("2001:db8::53"), le16(53)}));
}

TEST_F(SocketsTest, UnixTuplesCarryBothIdentitiesAndAPath)
{
	kp_sock *server = sim::add_socket(task, 3, sim::family_unix, {"/run/srv.sock"});
	kp_sock *client = sim::add_socket(task, 4, sim::family_unix);
	sim::connect_unix(server, client);
	// A socket's identity in the tuple is its kernel address, widened to 64 bits.
	const uint64_t s = uint64_t(uintptr_t(server)), c = uint64_t(uintptr_t(client));

	// The client sends to the server's path; the server receives on it.
	EXPECT_EQ(tuple(4, nullptr, false, false), cat({{1}, le64(s), le64(c), str("/run/srv.sock"), {0}}));
	// Both ends of one transfer give the same bytes. Unlike the IP tuples, the destination's
	// identity comes first, then the source's, then the destination's path.
	EXPECT_EQ(tuple(3, nullptr, false, true), cat({{1}, le64(s), le64(c), str("/run/srv.sock"), {0}}));
	// The other directions: the client has no name.
	EXPECT_EQ(tuple(3, nullptr, false, false), cat({{1}, le64(c), le64(s), {0}}));
	EXPECT_EQ(tuple(4, nullptr, false, true), cat({{1}, le64(c), le64(s), {0}}));
}

TEST_F(SocketsTest, UnixNamesAndTheCallAddress)
{
	// The explicit length of 9 keeps the leading NUL, at which a plain C string would end.
	kp_sock *a = sim::add_socket(task, 3, sim::family_unix, {std::string("\0abstract", 9)});
	kp_sock *b = sim::add_socket(task, 4, sim::family_unix);
	sim::connect_unix(a, b);
	const uint64_t ia = uint64_t(uintptr_t(a)), ib = uint64_t(uintptr_t(b));
	EXPECT_EQ(tuple(3, nullptr, false, true), cat({{1}, le64(ia), le64(ib), str("abstract"), {0}}))
		<< "the leading NUL of an abstract name is left out";

	// An unconnected datagram socket sending to a named address.
	kp_sock *lone = sim::add_socket(task, 5, sim::family_unix);
	const uint64_t il = uint64_t(uintptr_t(lone));
	const bytes dest = sockaddr_un("/dev/log");
	// Without a peer the destination's identity is 0. The 18 bytes are the family, two 8-byte
	// identities and the NUL of the empty path.
	EXPECT_EQ(tuple(5, nullptr, false, false), cat({{1}, le64(0), le64(il), {0}})) << "length 18";
	EXPECT_EQ(tuple(5, &dest, true, false), cat({{1}, le64(0), le64(il), str("/dev/log"), {0}}));
	// When receiving, this socket is the destination, and it has no name. The call's address
	// belongs to the other side and is not used as the path.
	EXPECT_EQ(tuple(5, &dest, true, true), cat({{1}, le64(il), le64(0), {0}})) << "inbound keeps the empty name";
}

TEST_F(SocketsTest, DescriptorsWithoutATuple)
{
	sim::add_socket(task, 3, 16); // netlink
	// Has complete addresses, so the missing protocol-level socket is the only reason for the
	// empty result.
	kp_sock *bare = sim::add_socket(task, 4, sim::family_ipv4, {"10.0.0.1", 1}, {"10.0.0.2", 2});
	bare->has_sk = false;
	sim::add_file(task, 5);
	// In order: a family without a tuple, no protocol-level socket, a plain file, a descriptor
	// that is not open and a negative one.
	for (int fd : {3, 4, 5, 6, -1}) {
		SCOPED_TRACE(fd);
		EXPECT_TRUE(tuple(fd, nullptr, false, false).empty());
	}
}

TEST_F(SocketsTest, SocketNamesInKernelLayout)
{
	kp_sock *s = sim::add_socket(task, 3, sim::family_ipv6, {"2001:db8::1", 5000}, {"2001:db8::2", 443});
	uint8_t out[KERNEL_SOCKADDR_SIZE];
	// The last argument picks the end: 0 for the socket's own name, 1 for its peer's.
	ASSERT_EQ(sock_getname(s, out, 0), 0);
	EXPECT_EQ(bytes(out, out + 28), sockaddr_in6("2001:db8::1", 5000));
	ASSERT_EQ(sock_getname(s, out, 1), 0);
	EXPECT_EQ(bytes(out, out + 28), sockaddr_in6("2001:db8::2", 443));

	kp_sock *u = sim::add_socket(task, 4, sim::family_unix);
	// `out` still holds the IPv6 peer from the call above, with port bytes 0x01, 0xbb, so the
	// zeros expected after the family must be written by this call.
	ASSERT_EQ(sock_getname(u, out, 1), 0) << "no peer: family alone";
	EXPECT_EQ(bytes(out, out + 4), (bytes{1, 0, 0, 0}));

	kp_sock *n = sim::add_socket(task, 5, 16);
	// Family 16 is refused even for the socket's own name; -107 is ENOTCONN on Linux.
	EXPECT_EQ(sock_getname(n, out, 0), -107);
}

} // namespace
} // namespace ovrel::test
