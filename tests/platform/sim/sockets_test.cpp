// The simulated kernel's descriptor tables and sockets answer the socket
// getters of platform/kernel.h the way a kernel's socket state would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

namespace ovrel::test {
namespace {

using bytes = std::vector<uint8_t>;

// Each test puts sockets into a simulated task's descriptor table, then reads them back through
// the kp_ getters, which work on the current task. The fixture supplies that task, so a test
// switches tasks only when it wants to see another table.
class SimSocketsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The reset comes first so that the task is made in, and becomes current in, the fresh
		// simulation.
		sim::reset(1);
		task = sim::make_task(1234);
		sim::set_current(task);
	}
	kp_task *task = nullptr;
};

TEST_F(SimSocketsTest, InetSocketsKeepAddressesAndPortsInNetworkOrder)
{
	struct inet_case {
		int family;
		sim::sock_end local, remote;
		bytes local_addr, remote_addr; // first bytes of the address areas
	};
	const inet_case cases[] = {
		{sim::family_ipv4, {"10.0.0.1", 40000}, {"10.0.0.2", 80}, {10, 0, 0, 1}, {10, 0, 0, 2}},
		{sim::family_ipv6, {"fe80::1", 443}, {"::ffff:1.2.3.4", 5}, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
		 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.family);
		// Both cases use descriptor 5 of the same task, so the second pass must find the new IPv6
		// socket there, not the IPv4 one.
		sim::add_socket(task, 5, c.family, c.local, c.remote);
		kp_sock *s = kp_sockfd_lookup(5);
		ASSERT_NE(s, nullptr);
		EXPECT_EQ(s->refs, 1);
		EXPECT_TRUE(kp_sock_has_sk(s));
		EXPECT_EQ(kp_sock_family(s), c.family);
		kp_sock_inet st;
		ASSERT_EQ(kp_sock_inet_state(s, &st), 0);
		// Only the family's own length is compared: 4 bytes for IPv4, 16 for IPv6.
		EXPECT_EQ(bytes(st.rcv_saddr, st.rcv_saddr + c.local_addr.size()), c.local_addr);
		EXPECT_EQ(bytes(st.saddr, st.saddr + c.local_addr.size()), c.local_addr);
		EXPECT_EQ(bytes(st.daddr, st.daddr + c.remote_addr.size()), c.remote_addr);
		// On a little-endian host port 80, 0x0050, is expected as 0x5000.
		EXPECT_EQ(st.sport, __builtin_bswap16(c.local.port));
		EXPECT_EQ(st.dport, __builtin_bswap16(c.remote.port));
		kp_sock_put(s);
		// The count covers lookups, not the open descriptor: one lookup makes it 1, its put 0, and
		// the socket stays readable.
		EXPECT_EQ(s->refs, 0);
	}
}

TEST_F(SimSocketsTest, UnixSocketsRecordTheirNamesAndPeers)
{
	kp_sock *server = sim::add_socket(task, 3, sim::family_unix, {"/run/x.sock"});
	kp_sock *client = sim::add_socket(task, 4, sim::family_unix); // unbound
	// The explicit length 5 keeps the leading NUL; without it the string would end there and be
	// empty.
	kp_sock *abstract = sim::add_socket(task, 6, sim::family_unix, {std::string("\0name", 5)});
	sim::connect_unix(server, client);
	uint8_t out[128];

	// A path name keeps its NUL; an abstract name starts with one and has none after.
	const bytes path_record = {1, 0, '/', 'r', 'u', 'n', '/', 'x', '.', 's', 'o', 'c', 'k', 0};
	ASSERT_EQ(kp_sock_unix_addr(server, 0, out, sizeof(out)), path_record.size());
	EXPECT_EQ(bytes(out, out + path_record.size()), path_record);
	// The second argument picks the side: 0 is the socket's own name, 1 its peer's. The unbound
	// client thus reports the server's 14 bytes: 2 of family, 11 of path and the NUL.
	ASSERT_EQ(kp_sock_unix_addr(client, 1, out, sizeof(out)), path_record.size());
	EXPECT_EQ(bytes(out, out + path_record.size()), path_record);
	const bytes abstract_record = {1, 0, 0, 'n', 'a', 'm', 'e'};
	ASSERT_EQ(kp_sock_unix_addr(abstract, 0, out, sizeof(out)), abstract_record.size());
	EXPECT_EQ(bytes(out, out + abstract_record.size()), abstract_record);
	// A short buffer gets the start; the recorded length is still told.
	std::memset(out, 0xee, sizeof(out));
	EXPECT_EQ(kp_sock_unix_addr(server, 0, out, 4), path_record.size());
	EXPECT_EQ(out[4], 0xee);

	EXPECT_EQ(kp_sock_unix_addr(client, 0, out, sizeof(out)), 0u) << "unbound";
	EXPECT_EQ(kp_sock_unix_addr(abstract, 1, out, sizeof(out)), 0u) << "no peer";
	EXPECT_EQ(kp_sock_identity(server, 1), kp_sock_identity(client, 0));
	EXPECT_EQ(kp_sock_identity(client, 1), kp_sock_identity(server, 0));
	// Zero is the answer for no peer, so the equality above must not hold merely because both
	// sides are zero.
	EXPECT_NE(kp_sock_identity(server, 0), 0u);
	EXPECT_EQ(kp_sock_identity(abstract, 1), 0u);

	kp_sock_inet st;
	EXPECT_EQ(kp_sock_inet_state(server, &st), -1);

	// Closing the peer's descriptor leaves a socket without a peer.
	sim::close_fd(task, 4);
	EXPECT_EQ(kp_sock_identity(server, 1), 0u);
	EXPECT_EQ(kp_sock_unix_addr(server, 1, out, sizeof(out)), 0u);
}

TEST_F(SimSocketsTest, LookupFindsOnlySocketsOfTheCurrentTask)
{
	kp_task *other = sim::make_task(99);
	sim::add_socket(other, 3, sim::family_ipv4, {"10.0.0.1", 1});
	sim::add_file(task, 4);
	kp_sock *bare = sim::add_socket(task, 5, sim::family_ipv4, {"10.0.0.1", 1});
	// The socket keeps its IPv4 family and address, so the -1 expected below comes from this flag
	// alone.
	bare->has_sk = false;
	EXPECT_EQ(kp_sockfd_lookup(3), nullptr) << "another task's descriptor";
	EXPECT_EQ(kp_sockfd_lookup(4), nullptr) << "not a socket";
	EXPECT_EQ(kp_sockfd_lookup(9), nullptr) << "not open";
	kp_sock *s = kp_sockfd_lookup(5);
	ASSERT_EQ(s, bare);
	EXPECT_FALSE(kp_sock_has_sk(s));
	kp_sock_inet st;
	EXPECT_EQ(kp_sock_inet_state(s, &st), -1);
	kp_sock_put(s);
	// Threads sharing a descriptor table see the same sockets.
	kp_task *thread = sim::make_task(1235, 1234);
	// Sharing the table pointer is what makes descriptor 5 visible to the second task.
	thread->files = task->files;
	sim::set_current(thread);
	EXPECT_EQ(kp_sockfd_lookup(5), bare);
	kp_sock_put(bare);
}

} // namespace
} // namespace ovrel::test
