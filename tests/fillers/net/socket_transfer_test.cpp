/*
 * Checks the records made for sending and receiving, from plain buffers to gathered vectors and
 * arrays of messages. The fixture opens a connected socket as descriptor 3 and an unconnected one
 * as descriptor 4, and builds message headers in the layout of the current task, so compat must be
 * set before a message is written. The tests then fire a call with a chosen result and check how
 * much data is kept, which tuple is recorded, and which failures leave a shorter record or none.
 * Received bytes are written to memory before the call, since the result is only passed in.
 */
#include "fillers/net/socket_transfer.h"

#include <gtest/gtest.h>

#include "fillers/net/net_test_support.h"

namespace ovrel::test::net {
namespace {

constexpr long NR_SENDTO = 44, NR_RECVFROM = 45, NR_SENDMSG = 46, NR_RECVMSG = 47, NR_RECVMMSG = 299,
	       NR_SENDMMSG = 307;
constexpr long NR32_RECVMMSG = 337, NR32_RECVMSG = 372;
constexpr uint32_t OP_SEND = 9, OP_RECV = 10;

constexpr uint64_t BUF = 0x10000;      // a payload
constexpr uint64_t ADDR = 0x20000;     // a socket address
constexpr uint64_t ADDRLEN = 0x21000;  // its length
constexpr uint64_t MSG = 0x30000;      // a message header or array
constexpr uint64_t MSG_DATA = 0x100000; // what the headers point at, 64 KiB per message
constexpr uint64_t UNMAPPED = 0x7000000;

// A message as a task hands it over: where it goes (or came from), its
// buffers, its ancillary data and, for the multi-message calls, its byte
// count.
struct message {
	bytes name;
	std::vector<bytes> bufs;
	bytes control;
	uint32_t msg_len = 0;
};

class SocketTransferTest : public net_test {
protected:
	void SetUp() override
	{
		// This attaches the tracepoints and selects the system calls. The snapshot length of 1000
		// is more than the payloads used here, so it cuts data only where a test lowers it.
		net_test::SetUp();
		consumer->snaplen = 1000;
		// fd 3: a connected TCP socket; fd 4: an unconnected UDP socket.
		sim::add_socket(task, 3, sim::family_ipv4, {"10.0.0.1", 40000}, {"10.0.0.2", 80});
		sim::add_socket(task, 4, sim::family_ipv4, {"10.0.0.1", 5353});
	}

	// Writes what the message points at from `base` and returns its header
	// in the task's layout, followed by msg_len (and padding) when
	// `mmsg` is set.
	bytes header(const message &m, uint64_t base, bool mmsg = false)
	{
		// Each message has its own region: name at 0, ancillary data at 0x200, vectors at 0x400
		// and buffers from 0x1000, one every 0x1000 bytes. A name or ancillary block must stay
		// within 0x200 bytes, a buffer within 0x1000, and with 0x10000 per message there is room
		// for 15 buffers.
		const uint64_t name = base, control = base + 0x200, iov = base + 0x400;
		write(name, m.name);
		write(control, m.control);
		bytes array;
		uint64_t at = base + 0x1000;
		for (const auto &b : m.bufs) {
			write(at, b);
			array = task->compat ? cat({array, le<uint32_t>(uint32_t(at)), le<uint32_t>(uint32_t(b.size()))})
					     : cat({array, le<uint64_t>(at), le<uint64_t>(b.size())});
			at += 0x1000;
		}
		write(iov, array);
		auto ptr = [&](uint64_t p, bool present) { return present ? p : 0; };
		bytes h;
		if (task->compat) {
			h = cat({le<uint32_t>(uint32_t(ptr(name, !m.name.empty()))), u32(uint32_t(m.name.size())),
				 le<uint32_t>(uint32_t(iov)), u32(uint32_t(m.bufs.size())),
				 le<uint32_t>(uint32_t(ptr(control, !m.control.empty()))), u32(uint32_t(m.control.size())),
				 u32(0)});
			if (mmsg)
				h = cat({h, u32(m.msg_len)});
		} else {
			// The zero after the name length is padding that puts the vector pointer on an 8-byte
			// boundary. The header is 56 bytes, and msg_len with its padding makes each array
			// entry 64; a wrong size would shift the entries that follow.
			h = cat({le<uint64_t>(ptr(name, !m.name.empty())), u32(uint32_t(m.name.size())), u32(0), le<uint64_t>(iov),
				 le<uint64_t>(m.bufs.size()), le<uint64_t>(ptr(control, !m.control.empty())),
				 le<uint64_t>(m.control.size()), u32(0), u32(0)});
			if (mmsg)
				h = cat({h, u32(m.msg_len), u32(0)});
		}
		return h;
	}

	void write_msghdr(const message &m) { write(MSG, header(m, MSG_DATA)); }
	void write_mmsg(const std::vector<message> &msgs)
	{
		bytes array;
		// The headers are joined without gaps, while the data of message i starts at MSG_DATA + i
		// * 0x10000, so message 1 uses 0x110000.
		for (size_t i = 0; i < msgs.size(); i++)
			array = cat({array, header(msgs[i], MSG_DATA + i * 0x10000, true)});
		write(MSG, array);
	}
};

// A tuple runs from source to destination, so a send has the local end first and a receive the
// remote end.
const bytes tcp_out = tuple4(end4("10.0.0.1", 40000), end4("10.0.0.2", 80));
const bytes tcp_in = tuple4(end4("10.0.0.2", 80), end4("10.0.0.1", 40000));

TEST_F(SocketTransferTest, SendThroughTheMultiplexer)
{
	task->compat = true;
	const std::string payload = "hello world, this is a longer payload";
	write(BUF, str(payload));
	// The result limits the data on success: 5 of the 30 bytes offered gives hello. After a
	// failure the offered 30 bytes are shown instead, without a tuple, and a snapshot length of 20
	// cuts further. The size parameter stays 30 in each case.
	const struct {
		const char *what;
		int64_t res;
		uint32_t snaplen;
		bytes data, tuple;
	} cases[] = {
		{"sent part of it", 5, 1000, str("hello"), tcp_out},
		{"failed: the offered buffer", -32, 1000, str(payload.substr(0, 30)), {}},
		{"cut to the snapshot length", 30, 20, str(payload.substr(0, 20)), tcp_out},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		consumer->snaplen = c.snaplen;
		auto recs = socketcall(OP_SEND, {3, uint32_t(BUF), 30, 0}, c.res);
		ASSERT_EQ(recs.size(), 1u);
		const record_view &r = recs[0];
		ASSERT_EQ(r.hdr.type, 29);
		EXPECT_EQ(r.params[0], s64(c.res));
		EXPECT_EQ(r.params[1], c.data);
		EXPECT_EQ(r.params[2], s64(3));
		EXPECT_EQ(r.params[3], u32(30));
		EXPECT_EQ(r.params[4], c.tuple);
	}
}

TEST_F(SocketTransferTest, RecvThroughTheMultiplexer)
{
	task->compat = true;
	write(BUF, str("response"));
	// A failed receive has no data, unlike a failed send, since the buffer was not filled. A
	// result of 0 also has none but keeps its tuple.
	const struct {
		int64_t res;
		bytes data, tuple;
	} cases[] = {
		{8, str("response"), tcp_in},
		{0, {}, tcp_in},
		{-11, {}, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.res);
		auto recs = socketcall(OP_RECV, {3, uint32_t(BUF), 100, 0}, c.res);
		ASSERT_EQ(recs.size(), 1u);
		ASSERT_EQ(recs[0].hdr.type, 33);
		EXPECT_EQ(recs[0].params[1], c.data);
		EXPECT_EQ(recs[0].params[3], u32(100));
		EXPECT_EQ(recs[0].params[4], c.tuple);
	}
}

TEST_F(SocketTransferTest, SendtoTupleFromTheConnectionOrTheAddress)
{
	write(BUF, str("query"));
	write(ADDR, sockaddr_in("8.8.8.8", 53));
	// The given address completes the tuple of the unconnected socket. A length of 200 is over the
	// 128-byte limit, so the address is ignored and the remote end is all zeros. The query text is
	// recorded in each case, the failed one included.
	const struct {
		const char *what;
		uint64_t fd, addr, len;
		int64_t res;
		bytes tuple;
	} cases[] = {
		{"connected, no address", 3, 0, 0, 5, tcp_out},
		{"unconnected, with address", 4, ADDR, 16, 5, tuple4(end4("10.0.0.1", 5353), end4("8.8.8.8", 53))},
		{"address refused: the socket's own ends", 4, ADDR, 200, 5, tuple4(end4("10.0.0.1", 5353), end4("0.0.0.0", 0))},
		{"failed", 4, ADDR, 16, -1, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		auto r = one(NR_SENDTO, {c.fd, BUF, 5, 0, c.addr, c.len}, c.res);
		ASSERT_EQ(r.hdr.type, 31);
		EXPECT_EQ(r.params[1], str("query"));
		EXPECT_EQ(r.params[2], s64(int64_t(c.fd)));
		EXPECT_EQ(r.params[4], c.tuple);
	}
}

TEST_F(SocketTransferTest, RecvfromSourceAddress)
{
	write(BUF, str("answer"));
	write(ADDR, sockaddr_in("8.8.4.4", 53));
	write(ADDRLEN, u32(16));
	const bytes from_dns = tuple4(end4("8.8.4.4", 53), end4("10.0.0.1", 5353));
	const bytes no_peer = tuple4(end4("0.0.0.0", 0), end4("10.0.0.1", 5353));

	auto r = one(NR_RECVFROM, {4, BUF, 70000, 0, ADDR, ADDRLEN}, 6);
	ASSERT_EQ(r.hdr.type, 35);
	EXPECT_EQ(r.params[0], s64(6));
	EXPECT_EQ(r.params[1], str("answer"));
	EXPECT_EQ(r.params[2], from_dns);
	EXPECT_EQ(r.params[3], s64(4));
	EXPECT_EQ(r.params[4], u32(70000)) << "the whole size, not its low 16 bits";

	// A null length pointer only means that no source address is known, and the record is kept; an
	// unreadable one, further down, loses it.
	EXPECT_EQ(one(NR_RECVFROM, {4, BUF, 100, 0, ADDR, 0}, 6).params[2], no_peer) << "no length pointer";
	EXPECT_EQ(one(NR_RECVFROM, {3, BUF, 100, 0, ADDR, ADDRLEN}, 6).params[2], tcp_in) << "connected: its peer";

	auto f = one(NR_RECVFROM, {4, BUF, 100, 0, ADDR, ADDRLEN}, -11);
	EXPECT_TRUE(f.params[1].empty());
	EXPECT_TRUE(f.params[2].empty());
	EXPECT_EQ(f.params[3], s64(4));
	EXPECT_EQ(f.params[4], u32(100));

	EXPECT_TRUE(call(NR_RECVFROM, {4, BUF, 100, 0, ADDR, UNMAPPED}, 6).empty()) << "unreadable length: lost";
	EXPECT_EQ(info()->dr_pf, 1u);
}

TEST_F(SocketTransferTest, SendmsgGathersTheVectors)
{
	write_msghdr({{}, {str("GET "), str("/index")}, {}});
	auto r = one(NR_SENDMSG, {3, MSG, 0}, 10);
	ASSERT_EQ(r.hdr.type, 49);
	EXPECT_EQ(r.params[0], s64(10));
	EXPECT_EQ(r.params[1], str("GET /index"));
	EXPECT_EQ(r.params[2], s64(3));
	EXPECT_EQ(r.params[3], u32(10));
	EXPECT_EQ(r.params[4], tcp_out) << "no name: the connection's tuple";

	write_msghdr({sockaddr_in("10.9.9.9", 514), {str("log line")}, {}});
	r = one(NR_SENDMSG, {4, MSG, 0}, 8);
	EXPECT_EQ(r.params[4], tuple4(end4("10.0.0.1", 5353), end4("10.9.9.9", 514)));

	consumer->snaplen = 0;
	r = one(NR_SENDMSG, {4, MSG, 0}, -1);
	EXPECT_TRUE(r.params[1].empty()) << "snaplen 0: no data";
	EXPECT_EQ(r.params[3], u32(8));
	EXPECT_TRUE(r.params[4].empty());

	// The result and descriptor do not depend on the header, so the record survives. An empty size
	// differs from a size of 0: it says the size is not known.
	r = one(NR_SENDMSG, {3, UNMAPPED, 0}, 10);
	EXPECT_EQ(r.params[0], s64(10));
	EXPECT_TRUE(r.params[1].empty());
	EXPECT_EQ(r.params[2], s64(3));
	EXPECT_TRUE(r.params[3].empty()) << "unreadable header: size empty";
	EXPECT_TRUE(r.params[4].empty());
}

TEST_F(SocketTransferTest, RecvmsgCarriesAncillaryData)
{
	// The length 20 covers a 16-byte header and a 4-byte descriptor; the last word is padding. The
	// same bytes serve the 32-bit run, because ancillary data is copied as it stands.
	const bytes rights = cat({le<uint64_t>(20), u32(1), u32(1), s32(7), u32(0)}); // SCM_RIGHTS, fd 7
	for (bool compat : {false, true}) {
		SCOPED_TRACE(compat ? "32-bit" : "64-bit");
		task->compat = compat;
		const long nr = compat ? NR32_RECVMSG : NR_RECVMSG;
		// Different seeds make the two buffers distinguishable. They hold 20 bytes, but a result
		// of 15 takes all of the first and 5 bytes of the second.
		const bytes a = pattern(10, 1), b = pattern(10, 2);
		write_msghdr({{}, {a, b}, rights});
		auto r = one(nr, {3, MSG, 0}, 15);
		ASSERT_EQ(r.hdr.type, 53);
		EXPECT_EQ(r.params[0], s64(15));
		EXPECT_EQ(r.params[1], u32(15)) << "size is at most the result";
		EXPECT_EQ(r.params[2], cat({a, bytes(b.begin(), b.begin() + 5)}));
		EXPECT_EQ(r.params[3], tcp_in);
		EXPECT_EQ(r.params[4], rights);
		EXPECT_EQ(r.params[5], s64(3));

		write_msghdr({{}, {str("plain")}, {}});
		EXPECT_TRUE(one(nr, {3, MSG, 0}, 5).params[4].empty()) << "no ancillary data";
	}
}

TEST_F(SocketTransferTest, RecvmsgFailuresAndSourceAddress)
{
	write_msghdr({sockaddr_in("10.7.7.7", 9999), {str("datagram")}, {}});
	auto r = one(NR_RECVMSG, {4, MSG, 0}, 8);
	EXPECT_EQ(r.params[3], tuple4(end4("10.7.7.7", 9999), end4("10.0.0.1", 5353)));

	r = one(NR_RECVMSG, {4, MSG, 0}, -11);
	EXPECT_EQ(r.params[0], s64(-11));
	EXPECT_EQ(r.params[1], u32(0));
	EXPECT_TRUE(r.params[2].empty());
	EXPECT_TRUE(r.params[3].empty());
	EXPECT_TRUE(r.params[4].empty());
	EXPECT_EQ(r.params[5], s64(4));

	EXPECT_TRUE(call(NR_RECVMSG, {4, UNMAPPED, 0}, 8).empty()) << "unreadable header: lost";
	EXPECT_EQ(info()->dr_pf, 1u);
}

TEST_F(SocketTransferTest, SendmmsgRecordsEachMessage)
{
	// A result of 3 means three messages, each with a record whose result is that message's own
	// byte count.
	write_mmsg({
		{{}, {str("first")}, {}, 5},
		{sockaddr_in("10.3.3.3", 7), {str("sec"), str("ond")}, {}, 6},
		{{}, {str("third!")}, {}, 6},
	});
	auto recs = call(NR_SENDMMSG, {3, MSG, 3, 0}, 3);
	ASSERT_EQ(recs.size(), 3u);
	// Descriptor 3 is connected, yet only the message with a name has a tuple, and its remote end
	// is the name and not the peer.
	const struct {
		uint32_t res;
		bytes data, tuple;
	} expected[] = {
		{5, str("first"), {}}, // no name: a zero-length tuple, unlike sendmsg
		{6, str("second"), tuple4(end4("10.0.0.1", 40000), end4("10.3.3.3", 7))},
		{6, str("third!"), {}},
	};
	for (size_t i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		ASSERT_EQ(recs[i].hdr.type, 51);
		EXPECT_EQ(recs[i].params[0], s64(expected[i].res));
		EXPECT_EQ(recs[i].params[1], s64(3));
		EXPECT_EQ(recs[i].params[2], u32(uint32_t(expected[i].data.size())));
		EXPECT_EQ(recs[i].params[3], expected[i].data);
		EXPECT_EQ(recs[i].params[4], expected[i].tuple);
	}

	recs = call(NR_SENDMMSG, {3, MSG, 3, 0}, -9);
	ASSERT_EQ(recs.size(), 1u);
	EXPECT_EQ(recs[0].params[0], s64(-9));
	EXPECT_EQ(recs[0].params[2], u32(0));
	EXPECT_TRUE(recs[0].params[3].empty());
	EXPECT_TRUE(recs[0].params[4].empty());

	// An unreadable array still describes the call.
	recs = call(NR_SENDMMSG, {3, UNMAPPED, 2, 0}, 2);
	// No byte count can be read from the array, so the result shown is the call's own return
	// value, 2.
	ASSERT_EQ(recs.size(), 2u);
	EXPECT_EQ(recs[1].params[0], s64(2));
	EXPECT_EQ(recs[1].params[2], u32(0));
	EXPECT_TRUE(recs[1].params[3].empty());
}

TEST_F(SocketTransferTest, RecvmmsgInBothLayouts)
{
	const bytes ctl = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
	for (bool compat : {false, true}) {
		SCOPED_TRACE(compat ? "32-bit" : "64-bit");
		task->compat = compat;
		// The call offers room for 8 messages but returns 2, so only these two entries count. The
		// second holds 8 bytes in its vectors and a byte count of 6, which cuts the data to
		// twopar.
		write_mmsg({
			{sockaddr_in("10.5.5.5", 53), {str("reply one")}, {}, 9},
			{{}, {str("two"), str("parts")}, ctl, 6},
		});
		auto recs = call(compat ? NR32_RECVMMSG : NR_RECVMMSG, {4, MSG, 8, 0, 0}, 2);
		ASSERT_EQ(recs.size(), 2u);
		ASSERT_EQ(recs[0].hdr.type, 55);
		EXPECT_EQ(recs[0].params[0], s64(9));
		EXPECT_EQ(recs[0].params[1], s64(4));
		EXPECT_EQ(recs[0].params[2], u32(9));
		EXPECT_EQ(recs[0].params[3], str("reply one"));
		EXPECT_EQ(recs[0].params[4], tuple4(end4("10.5.5.5", 53), end4("10.0.0.1", 5353)));
		EXPECT_TRUE(recs[0].params[5].empty());

		EXPECT_EQ(recs[1].params[0], s64(6));
		EXPECT_EQ(recs[1].params[2], u32(6)) << "the vectors' total, at most the message's byte count";
		EXPECT_EQ(recs[1].params[3], str("twopar"));
		EXPECT_TRUE(recs[1].params[4].empty());
		EXPECT_EQ(recs[1].params[5], ctl);
	}
}

TEST_F(SocketTransferTest, RecvmmsgFailures)
{
	auto recs = call(NR_RECVMMSG, {4, MSG, 8, 0, 0}, -11);
	ASSERT_EQ(recs.size(), 1u);
	EXPECT_EQ(recs[0].params[0], s64(-11));
	EXPECT_EQ(recs[0].params[2], u32(0));
	for (int i : {3, 4, 5})
		EXPECT_TRUE(recs[0].params[i].empty()) << i;

	EXPECT_TRUE(call(NR_RECVMMSG, {4, UNMAPPED, 8, 0, 0}, 2).empty()) << "unreadable entries are lost";
	EXPECT_EQ(info()->dr_pf, 2u) << "one per message";
}

} // namespace
} // namespace ovrel::test::net
