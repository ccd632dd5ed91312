/*
 * Checks compute_snaplen, which decides how many bytes of a payload are kept, against a simulated
 * task with sockets and user memory. The fixture rebuilds that world and the consumer settings for
 * each test. Tables of cases then place a socket, set the options and the call's arguments, and
 * compare the granted length. Calls made through the fixture's snaplen() also check that socket
 * references are back at zero. The last test reaches the same policy through val_to_ring and looks
 * at the recorded bytes instead.
 */
#include "fillers/support/snaplen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "schema/encoder.h"
#include "support/spine_fixture.h"

namespace ovrel::test {
namespace {

using bytes = std::vector<uint8_t>;

constexpr int SOCK_FD = 3;
constexpr int NETLINK = 16;
constexpr uint64_t PAGE = sim::user_memory::page_size;

// Exit events and one that names no address.
constexpr uint32_t EV_READ_X = 7;
// For sendto and recvfrom the peer address is found through args[4]; for sendmsg and recvmsg it is
// found through the message header at args[1].
constexpr uint32_t EV_SENDTO_X = 31;
constexpr uint32_t EV_RECVFROM_X = 35;
constexpr uint32_t EV_SENDMSG_X = 49;
constexpr uint32_t EV_RECVMSG_X = 53;

bytes text(const std::string &s) { return bytes(s.begin(), s.end()); }

// 16 bytes matching no payload rule.
const bytes neutral = text("xxxxxxxxxxxxxxxx");

// A payload whose bytes 12 to 15 hold `op` (little-endian).
bytes with_op(uint32_t op)
{
	bytes b = neutral;
	// The copy is in host byte order, so the little-endian layout relies on a little-endian host,
	// as do the fixed words compared in the HTTP test.
	std::memcpy(b.data() + 12, &op, 4);
	return b;
}

// Cuts the last byte off, which leaves the four-byte code at offset 12 incomplete.
bytes first_15(bytes b)
{
	b.resize(15);
	return b;
}

// Socket addresses as a task passes them: family u16, port in network order.
bytes sockaddr_in_port(uint16_t port)
{
	bytes b(16, 0);
	b[0] = 2;
	// High byte first: port 53 is stored as 0x00, 0x35.
	b[2] = uint8_t(port >> 8);
	b[3] = uint8_t(port);
	b[4] = 10, b[7] = 2; // 10.0.0.2
	return b;
}

bytes sockaddr_in6_port(uint16_t port)
{
	// 28 bytes against 16 for IPv4. The difference matters when the address lies just before an
	// unreadable page.
	bytes b(28, 0);
	b[0] = 10;
	b[2] = uint8_t(port >> 8);
	b[3] = uint8_t(port);
	b[23] = 1; // ::1
	return b;
}

// Message headers whose name points at `name` (namelen 16 right after it).
bytes msghdr_native(uint64_t name)
{
	// The native header is 56 bytes and begins with an 8-byte pointer, so the name length sits at
	// offset 8.
	bytes b(56, 0);
	std::memcpy(b.data(), &name, 8);
	b[8] = 16;
	return b;
}

bytes msghdr_compat(uint32_t name)
{
	// With a 4-byte pointer the header shrinks to 28 bytes and the name length moves to offset 4.
	// Reading one layout as the other would mix pointer and length.
	bytes b(28, 0);
	std::memcpy(b.data(), &name, 4);
	b[4] = 16;
	return b;
}

// Holds the task, consumer and arguments that the tests change in place. The arguments point at
// the consumer member, so a test can alter a setting between two calls without wiring it up again.
class SnaplenTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		sim::reset(4);
		task = sim::make_task(1234);
		sim::set_current(task);
		consumer = {};
		consumer.snaplen = DEFAULT_SNAPLEN;
		consumer.statsd_port = DEFAULT_STATSD_PORT;
		consumer.lookahead_snaplen = true;
		args = {};
		args.consumer = &consumer;
		args.fd = SOCK_FD;
		args.event_type = EV_READ_X;
		// Fills the HTTP comparison words before a payload is looked at. A fatal failure here
		// keeps the test body from running.
		ASSERT_EQ(dpi_lookahead_init(), 0);
	}

	// Puts a socket at SOCK_FD. A dport of 0 also leaves the peer address empty, which makes an
	// unconnected socket. Table tests call this once per row for the same descriptor and rely on
	// the newest socket taking the place of the last.
	kp_sock *socket(int family, uint16_t sport, uint16_t dport)
	{
		if (family == sim::family_ipv6)
			return sim::add_socket(task, SOCK_FD, family, {"fe80::1", sport}, {dport ? "fe80::2" : "", dport});
		return sim::add_socket(task, SOCK_FD, family, {"10.0.0.1", sport}, {dport ? "10.0.0.2" : "", dport});
	}

	// compute_snaplen over `payload`, checking that the socket reference
	// taken by the lookup was dropped again.
	uint32_t snaplen(const bytes &payload)
	{
		uint32_t r = compute_snaplen(&args, payload.data(), uint32_t(payload.size()));
		// Walks the whole descriptor table, not just args.fd. Plain files have no socket and are
		// skipped.
		for (auto &[fd, file] : task->files->fds) {
			if (file->sock) {
				// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a
				// function that returns a value.
				EXPECT_EQ(file->sock->refs, 0) << "socket reference of fd " << fd << " not released";
			}
		}
		return r;
	}

	kp_task *task = nullptr;
	capture_consumer consumer;
	filler_args args;
};

TEST_F(SnaplenTest, HttpWordsAreTheFirstFourBytesOfEachMethod)
{
	// Pointers to the globals, so that the loop can clear each word after comparing it.
	const std::pair<uint32_t *, const char *> words[] = {
		{&g_http_get_intval, "GET "},     {&g_http_head_intval, "HEAD"},    {&g_http_post_intval, "POST"},
		{&g_http_put_intval, "PUT "},     {&g_http_delete_intval, "DELE"},  {&g_http_trace_intval, "TRAC"},
		{&g_http_connect_intval, "CONN"}, {&g_http_options_intval, "OPTI"}, {&g_http_resp_intval, "HTTP"},
	};
	for (auto [word, prefix] : words) {
		uint32_t expected;
		std::memcpy(&expected, prefix, 4);
		EXPECT_EQ(*word, expected) << prefix;
		*word = 0;
	}
	// The loop left all nine words at zero, so the values below can only come from this second
	// call.
	EXPECT_EQ(dpi_lookahead_init(), 0);
	// "GET " is the bytes 47 45 54 20, which read as a little-endian word give 0x20544547.
	EXPECT_EQ(g_http_get_intval, 0x20544547u);
	EXPECT_EQ(g_http_head_intval, 0x44414548u);
	EXPECT_EQ(g_http_post_intval, 0x54534f50u);
	EXPECT_EQ(g_http_put_intval, 0x20545550u);
	EXPECT_EQ(g_http_delete_intval, 0x454c4544u);
	EXPECT_EQ(g_http_trace_intval, 0x43415254u);
	EXPECT_EQ(g_http_connect_intval, 0x4e4e4f43u);
	EXPECT_EQ(g_http_options_intval, 0x4954504fu);
	EXPECT_EQ(g_http_resp_intval, 0x50545448u);
}

// One row of the rule table. The members with defaults come last, so a row can stop after
// `expected` unless it needs other settings. Rows are filled by position, so a new member must not
// be put in the middle.
struct walk_case {
	const char *what;
	int family;
	uint16_t sport, dport;
	bytes payload;
	uint32_t expected;
	uint32_t snaplen = 80;
	// Both ends belong to the range. An end of 0 disables it, while a start of 0 is an ordinary
	// bound that also matches sockets whose ports are 0.
	uint16_t range_start = 0, range_end = 0;
	uint16_t statsd = 8125;
	bool lookahead = true;
};

TEST_F(SnaplenTest, RulesAreWalkedInOrder)
{
	const int v4 = sim::family_ipv4, v6 = sim::family_ipv6, un = sim::family_unix;
	// Rows that meet two rules fix the order. Port 53 inside the range 50 to 60 gives 16000 and
	// not the 512 of DNS. An HTTP request on port 3306 stays at 80, because the MySQL check ends
	// the walk, whereas "GET /x" on port 5432 has 6 bytes, one short of a PostgreSQL decision, and
	// reaches the HTTP rule for 2000. A grant only raises the length: DNS with a consumer snaplen
	// of 20000 keeps 20000.
	const walk_case cases[] = {
		// The policy switch.
		{"lookahead off", v4, 40000, 53, text("GET / HTTP/1.1\r\n"), 80, 80, 0, 100, 8125, false},
		{"nothing matches", v4, 40000, 80, neutral, 80},
		// Full-capture range, inclusive, on either port.
		{"local port in range", v4, 8080, 443, neutral, 16000, 80, 8000, 8100},
		{"remote port at range start", v4, 40000, 8000, neutral, 16000, 80, 8000, 8100},
		{"remote port at range end", v4, 40000, 8100, neutral, 16000, 80, 8000, 8100},
		{"remote port past range end", v4, 40000, 8101, neutral, 80, 80, 8000, 8100},
		{"range end 0 switches it off", v4, 0, 0, neutral, 80, 80, 0, 0},
		{"unix socket, range from 0", un, 0, 0, neutral, 16000, 80, 0, 10},
		{"other family, range from 0", NETLINK, 0, 0, neutral, 16000, 80, 0, 10},
		{"range wins over DNS", v4, 40000, 53, neutral, 16000, 80, 50, 60},
		// statsd and DNS look at the remote port only.
		{"statsd", v4, 40000, 8125, neutral, 2000},
		{"statsd port elsewhere", v4, 40000, 9125, neutral, 2000, 80, 0, 0, 9125},
		{"statsd port as local port", v4, 8125, 40000, neutral, 80},
		{"DNS", v4, 40000, 53, neutral, 512},
		{"DNS over IPv6", v6, 40000, 53, neutral, 512},
		{"DNS with a larger snaplen", v4, 40000, 53, neutral, 20000, 20000},
		{"DNS port as local port", v4, 53, 40000, neutral, 80},
		// MySQL decides either way once 5 bytes are there.
		{"MySQL command byte 3", v4, 40000, 3306, bytes{9, 9, 9, 9, 3, 9}, 2000},
		{"MySQL zero length half", v4, 40000, 3306, bytes{9, 9, 0, 0, 9}, 2000},
		{"MySQL server side", v4, 3306, 40000, bytes{3, 9, 9, 9, 9}, 2000},
		{"MySQL other bytes", v4, 40000, 3306, bytes{9, 9, 9, 9, 9}, 80},
		{"MySQL port, HTTP payload", v4, 40000, 3306, text("GET / HTTP/1.1\r\n"), 80},
		{"MySQL port, 4 bytes", v4, 40000, 3306, bytes{3, 3, 3, 3}, 80},
		// PostgreSQL decides either way once 7 bytes are there.
		{"PostgreSQL Q", v4, 40000, 5432, bytes{'Q', 0, 9, 9, 9, 9, 9}, 2000},
		{"PostgreSQL P", v4, 5432, 40000, bytes{'P', 0, 9, 9, 9, 9, 9}, 2000},
		{"PostgreSQL E", v4, 40000, 5432, bytes{'E', 0, 9, 9, 9, 9, 9}, 2000},
		{"PostgreSQL startup 3.0", v4, 40000, 5432, bytes{0, 0, 0, 9, 0, 3, 0}, 2000},
		{"PostgreSQL Q not followed by 0", v4, 40000, 5432, bytes{'Q', 1, 9, 9, 9, 9, 9}, 80},
		{"PostgreSQL port, HTTP payload", v4, 40000, 5432, text("GET / HTTP/1.1\r\n"), 80},
		{"PostgreSQL port, 6 bytes: walk goes on", v4, 40000, 5432, text("GET /x"), 2000},
		// MongoDB by port, or by operation code anywhere.
		{"MongoDB port", v4, 40000, 27017, neutral, 2000},
		{"MongoDB server side", v4, 27017, 40000, bytes{1}, 2000},
		{"operation code 2004", v4, 40000, 80, with_op(2004), 2000},
		{"operation code 1", v4, 40000, 80, with_op(1), 2000},
		{"operation code 2001", v4, 40000, 80, with_op(2001), 2000},
		{"operation code 2007", v4, 40000, 80, with_op(2007), 2000},
		{"operation code 2000", v4, 40000, 80, with_op(2000), 80},
		{"operation code 2008", v4, 40000, 80, with_op(2008), 80},
		{"operation code in 15 bytes", v4, 40000, 80, first_15(with_op(2004)), 80},
		{"operation code over a unix socket", un, 0, 0, with_op(2004), 2000},
		// HTTP, from 5 bytes on.
		{"GET", v4, 40000, 8080, text("GET /"), 2000},
		{"HEAD", v4, 40000, 8080, text("HEAD "), 2000},
		{"POST", v4, 40000, 8080, text("POST /"), 2000},
		{"PUT", v4, 40000, 8080, text("PUT /"), 2000},
		{"DELETE", v4, 40000, 8080, text("DELETE"), 2000},
		{"TRACE", v4, 40000, 8080, text("TRACE"), 2000},
		{"CONNECT", v4, 40000, 8080, text("CONNECT"), 2000},
		{"OPTIONS", v4, 40000, 8080, text("OPTIONS"), 2000},
		{"response", v4, 8080, 40000, text("HTTP/1.1 200 OK\r\n"), 2000},
		{"HTTP not followed by a slash", v4, 40000, 8080, text("HTTPX"), 80},
		{"lower case", v4, 40000, 8080, text("get /"), 80},
		{"4 bytes are not enough", v4, 40000, 8080, text("GET "), 80},
		{"HTTP over a unix socket", un, 0, 0, text("GET /"), 2000},
		{"HTTP over another family", NETLINK, 0, 0, text("GET /"), 2000},
		{"HTTP with a larger snaplen", v4, 40000, 8080, text("GET /"), 3000, 3000},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// The socket and all five settings are written for each row, so no row depends on the one
		// before it.
		socket(c.family, c.sport, c.dport);
		consumer.snaplen = c.snaplen;
		consumer.fullcapture_port_range_start = c.range_start;
		consumer.fullcapture_port_range_end = c.range_end;
		consumer.statsd_port = c.statsd;
		consumer.lookahead_snaplen = c.lookahead;
		EXPECT_EQ(snaplen(c.payload), c.expected);
	}
}

// Without a socket to look at, no rule applies, not even the payload's.
TEST_F(SnaplenTest, NoSocketMeansTheConsumerSnaplen)
{
	// With a socket this payload would be granted 2000, so a result of 80 shows that the payload
	// was not consulted.
	const bytes http = text("GET / HTTP/1.1\r\n");
	struct lookup_case {
		const char *what;
		int fd;
		void (*setup)(kp_task *);
	};
	// The first row really installs a socket under -1, so a negative descriptor must be refused
	// even if the table has an entry for it. The last row has peer port 53, which would give 512
	// if its ports were read.
	const lookup_case cases[] = {
		{"no descriptor", -1, [](kp_task *t) { sim::add_socket(t, -1, sim::family_ipv4); }},
		{"descriptor not open", 7, [](kp_task *) {}},
		{"not a socket", SOCK_FD, [](kp_task *t) { sim::add_file(t, SOCK_FD); }},
		{"socket without a protocol-level socket", SOCK_FD,
		 [](kp_task *t) { sim::add_socket(t, SOCK_FD, sim::family_ipv4, {}, {"10.0.0.2", 53})->has_sk = false; }},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// Rows share the fixture's task, so entries left by the previous row have to go before the
		// next setup.
		task->files->fds.clear();
		c.setup(task);
		args.fd = c.fd;
		EXPECT_EQ(snaplen(http), 80u);
	}
}

// A socket without a peer takes the remote port from the call itself.
TEST_F(SnaplenTest, UnconnectedSocketsUseTheAddressTheCallNames)
{
	// Where the address and the message header are placed in task memory, far enough apart not to
	// overlap.
	constexpr uint64_t ADDR = 0x20000000, HDR = 0x20001000;
	constexpr uint64_t EDGE = 0x30000000 + PAGE; // end of a readable page, nothing after it
	// One call with its memory. Empty `at_addr` or `at_hdr` means that nothing is written there,
	// which leaves the place unmapped and so unreadable.
	struct call_case {
		const char *what;
		int family;
		uint16_t dport; // the socket's own remote port
		bool compat;
		uint32_t event;
		uint64_t addr_arg, hdr_arg; // args[4], args[1]
		bytes at_addr;              // written at addr_arg (or at the name of the header)
		bytes at_hdr;               // written at hdr_arg
		uint32_t expected;
	};
	const int v4 = sim::family_ipv4, v6 = sim::family_ipv6;
	// 512 is the DNS grant and shows that port 53 was read from the call; 80 shows that it was not
	// used. At EDGE - 16 an IPv4 address just fits, but an IPv6 socket asks for 28 bytes, 12 of
	// them in the hole, and gets 80. Likewise a 32-bit header fits at EDGE - 28, while a native
	// one would need 28 bytes more.
	const call_case cases[] = {
		{"sendto, IPv4", v4, 0, false, EV_SENDTO_X, ADDR, 0, sockaddr_in_port(53), {}, 512},
		{"recvfrom, IPv4", v4, 0, false, EV_RECVFROM_X, ADDR, 0, sockaddr_in_port(53), {}, 512},
		{"sendto, IPv6", v6, 0, false, EV_SENDTO_X, ADDR, 0, sockaddr_in6_port(53), {}, 512},
		{"sendto, 32-bit task", v4, 0, true, EV_SENDTO_X, ADDR, 0, sockaddr_in_port(53), {}, 512},
		{"sendto, no address", v4, 0, false, EV_SENDTO_X, 0, 0, {}, {}, 80},
		{"sendto, address unreadable", v4, 0, false, EV_SENDTO_X, ADDR, 0, {}, {}, 80},
		{"sendto, IPv4 address before a hole", v4, 0, false, EV_SENDTO_X, EDGE - 16, 0, sockaddr_in_port(53), {},
		 512},
		{"sendto, IPv6 socket reads 28 bytes", v6, 0, false, EV_SENDTO_X, EDGE - 16, 0, sockaddr_in_port(53), {},
		 80},
		{"sendto, connected: the socket's port wins", v4, 80, false, EV_SENDTO_X, ADDR, 0, sockaddr_in_port(53), {},
		 80},
		{"read names no address", v4, 0, false, EV_READ_X, ADDR, HDR, sockaddr_in_port(53), msghdr_native(ADDR), 80},
		{"sendmsg, native header", v4, 0, false, EV_SENDMSG_X, 0, HDR, sockaddr_in_port(53), msghdr_native(ADDR),
		 512},
		{"recvmsg, native header", v6, 0, false, EV_RECVMSG_X, 0, HDR, sockaddr_in6_port(53), msghdr_native(ADDR),
		 512},
		{"sendmsg, 32-bit header", v4, 0, true, EV_SENDMSG_X, 0, HDR, sockaddr_in_port(53),
		 msghdr_compat(uint32_t(ADDR)), 512},
		{"sendmsg, 32-bit header before a hole", v4, 0, true, EV_SENDMSG_X, 0, EDGE - 28, sockaddr_in_port(53),
		 msghdr_compat(uint32_t(ADDR)), 512},
		{"sendmsg, native header needs 56 bytes", v4, 0, false, EV_SENDMSG_X, 0, EDGE - 28, sockaddr_in_port(53),
		 msghdr_native(ADDR), 80},
		{"sendmsg, no name", v4, 0, false, EV_SENDMSG_X, 0, HDR, sockaddr_in_port(53), msghdr_native(0), 80},
		{"sendmsg, header unreadable", v4, 0, false, EV_SENDMSG_X, 0, HDR, sockaddr_in_port(53), {}, 80},
		{"sendmsg, name unreadable", v4, 0, false, EV_SENDMSG_X, 0, HDR, {}, msghdr_native(ADDR), 80},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		*task->mm = sim::user_memory();
		// Memory was replaced just above; otherwise the unreadable rows would still find an
		// address left by an earlier row. Only the page that ends at EDGE is mapped in advance.
		task->mm->map(EDGE - PAGE, PAGE);
		task->compat = c.compat;
		socket(c.family, 40000, c.dport);
		args.event_type = c.event;
		// Set to the same value as the task's own flag, so both descriptions of the caller agree
		// on the header layout.
		args.compat = c.compat;
		args.args[4] = c.addr_arg;
		args.args[1] = c.hdr_arg;
		// The message rows have no address argument, so their address goes to ADDR, where the name
		// in the header points.
		uint64_t addr_at = c.addr_arg ? c.addr_arg : ADDR;
		if (!c.at_addr.empty())
			task->mm->write(addr_at, c.at_addr.data(), c.at_addr.size());
		if (!c.at_hdr.empty())
			task->mm->write(c.hdr_arg, c.at_hdr.data(), c.at_hdr.size());
		// Must follow the writes: the 56-byte header at EDGE - 28 runs 28 bytes past EDGE, and the
		// row expects those bytes to be unreadable.
		task->mm->unmap(EDGE, PAGE); // the hole, whatever the writes mapped
		// The neutral payload matches no rule, so the port alone decides the result.
		EXPECT_EQ(snaplen(neutral), c.expected);
	}
}

// The encoder hands the first 16 bytes it copied to the policy and keeps
// what it grants.
TEST_F(SnaplenTest, TheEncoderKeepsWhatThePolicyGrants)
{
	constexpr uint64_t PAYLOAD = 0x20000000, ADDR = 0x20010000;
	// `start` is laid over the beginning of a payload of 'x' bytes; an empty one leaves the
	// payload neutral.
	struct encode_case {
		const char *what;
		uint16_t dport;
		uint64_t addr_arg;
		std::string start;
		uint32_t expected;
	};
	const encode_case cases[] = {
		{"UDP sendto to port 53", 0, ADDR, "", 512},
		{"TCP to port 80, HTTP request", 80, 0, "GET /index.html HTTP/1.1\r\n", 2000},
		{"TCP to port 80, other payload", 80, 0, "", 80},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// 3000 bytes is more than the largest grant in the table, 2000, so each row has to cut the
		// payload.
		bytes payload(3000, 'x');
		std::memcpy(payload.data(), c.start.data(), c.start.size());
		task->mm->write(PAYLOAD, payload.data(), payload.size());
		// Written for each row, but only the first passes ADDR in args[4].
		task->mm->write(ADDR, sockaddr_in_port(53).data(), 16);
		socket(sim::family_ipv4, 40000, c.dport);
		record_buffer r(EV_SENDTO_X, 5, 8192, &consumer);
		r.args.fd = SOCK_FD;
		r.args.args[4] = c.addr_arg;
		r.args.apply_snaplen = true;
		r.args.curarg = 1; // "data"
		// Fatal, since the length and bytes read below mean nothing if the filler failed.
		ASSERT_EQ(val_to_ring(&r.args, PAYLOAD, uint32_t(payload.size()), true, 0), FILLER_OK);
		// The recorded length and the recorded bytes are checked separately, so a right length
		// over wrong data also fails.
		EXPECT_EQ(r.slot(1), c.expected);
		EXPECT_EQ(r.param(1), bytes(payload.begin(), payload.begin() + c.expected));
		// This test does not go through the fixture's snaplen(), so it checks the socket reference
		// itself.
		EXPECT_EQ(task->files->fds[SOCK_FD]->sock->refs, 0);
	}
}

} // namespace
} // namespace ovrel::test
