// The snapshot-length policy. compute_snaplen walks fixed rules in order:
// ports first (full-capture range, statsd, DNS, the database ports), then
// the payload's first bytes; the first rule that decides returns.
#include "fillers/support/snaplen.h"

#include "core/util.h"
#include "platform/kernel.h"
#include "schema/encoder.h"

namespace ovrel {

constinit uint32_t g_http_get_intval = 0x20544547;     // "GET "
constinit uint32_t g_http_head_intval = 0x44414548;    // "HEAD"
constinit uint32_t g_http_post_intval = 0x54534f50;    // "POST"
constinit uint32_t g_http_put_intval = 0x20545550;     // "PUT "
constinit uint32_t g_http_delete_intval = 0x454c4544;  // "DELE"
constinit uint32_t g_http_trace_intval = 0x43415254;   // "TRAC"
constinit uint32_t g_http_connect_intval = 0x4e4e4f43; // "CONN"
constinit uint32_t g_http_options_intval = 0x4954504f; // "OPTI"
constinit uint32_t g_http_resp_intval = 0x50545448;    // "HTTP"

namespace {

constexpr int FAMILY_IPV4 = 2;
constexpr int FAMILY_IPV6 = 10;

// Exit events whose call may name the remote end itself.
constexpr uint32_t EV_SENDTO_X = 31;
constexpr uint32_t EV_RECVFROM_X = 35;
constexpr uint32_t EV_SENDMSG_X = 49;
constexpr uint32_t EV_RECVMSG_X = 53;

// Sizes of the user records read here.
constexpr uint32_t SOCKADDR_IN_SIZE = 16;
constexpr uint32_t SOCKADDR_IN6_SIZE = 28;
constexpr uint32_t MSGHDR_SIZE = 56;        // native layout, msg_name first (8 bytes)
constexpr uint32_t COMPAT_MSGHDR_SIZE = 28; // 32-bit layout, msg_name first (4 bytes)
constexpr uint32_t SOCKADDR_PORT_OFFSET = 2; // same in both address layouts

inline uint16_t net_to_host16(uint16_t v) { return __builtin_bswap16(v); }

inline uint32_t granted(uint32_t result, uint32_t size) { return max_of(result, size); }

// Port field of the socket address at `uaddr` in user memory, in host
// order; 0 when it cannot be read.
uint16_t port_of_user_sockaddr(uint64_t uaddr, int family)
{
	uint8_t addr[SOCKADDR_IN6_SIZE];
	uint32_t n = family == FAMILY_IPV4 ? SOCKADDR_IN_SIZE : SOCKADDR_IN6_SIZE;
	if (ppm_copy_from_user(addr, uaddr, n) != 0)
		return 0;
	return net_to_host16(load_unaligned<uint16_t>(addr + SOCKADDR_PORT_OFFSET));
}

// Remote port named by the call of an unconnected socket: the address
// argument of sendto/recvfrom, or the name of sendmsg/recvmsg's message
// header. 0 when the call names none or it cannot be read.
uint16_t port_named_by_call(const filler_args *args, int family)
{
	switch (args->event_type) {
	case EV_SENDTO_X:
	case EV_RECVFROM_X:
		if (args->args[4] == 0)
			return 0;
		return port_of_user_sockaddr(args->args[4], family);
	case EV_SENDMSG_X:
	case EV_RECVMSG_X: {
		uint8_t hdr[MSGHDR_SIZE];
		uint64_t name;
		if (args->compat) {
			if (ppm_copy_from_user(hdr, args->args[1], COMPAT_MSGHDR_SIZE) != 0)
				return 0;
			name = load_unaligned<uint32_t>(hdr);
		} else {
			if (ppm_copy_from_user(hdr, args->args[1], MSGHDR_SIZE) != 0)
				return 0;
			name = load_unaligned<uint64_t>(hdr);
		}
		if (name == 0)
			return 0;
		return port_of_user_sockaddr(name, family);
	}
	default:
		return 0;
	}
}

inline bool in_range(uint16_t port, uint16_t start, uint16_t end) { return port >= start && port <= end; }

// Rules of the payload and the ports. `buf` holds `lookahead` bytes.
uint32_t walk_rules(const capture_consumer *c, uint32_t result, uint16_t sport, uint16_t dport,
		    const uint8_t *buf, uint32_t lookahead)
{
	if (c->fullcapture_port_range_end != 0 &&
	    (in_range(sport, c->fullcapture_port_range_start, c->fullcapture_port_range_end) ||
	     in_range(dport, c->fullcapture_port_range_start, c->fullcapture_port_range_end)))
		return granted(result, SNAPLEN_FULLCAPTURE);
	if (dport == c->statsd_port)
		return granted(result, SNAPLEN_PROTOCOL);
	if (dport == 53)
		return granted(result, SNAPLEN_DNS);

	// MySQL: a command byte or a zero high length half in the header.
	if ((sport == 3306 || dport == 3306) && lookahead > 4) {
		if (buf[0] == 3 || buf[1] == 3 || buf[2] == 3 || buf[3] == 3 || buf[4] == 3 ||
		    (buf[2] == 0 && buf[3] == 0))
			return granted(result, SNAPLEN_PROTOCOL);
		return result;
	}
	// PostgreSQL: P, Q or E messages, or a startup message of version 3.0.
	if ((sport == 5432 || dport == 5432) && lookahead > 6) {
		if (((buf[0] == 'P' || buf[0] == 'Q') && buf[1] == 0) ||
		    (buf[4] == 0 && buf[5] == 3 && buf[6] == 0) || (buf[0] == 'E' && buf[1] == 0))
			return granted(result, SNAPLEN_PROTOCOL);
		return result;
	}
	if (sport == 27017 || dport == 27017)
		return granted(result, SNAPLEN_PROTOCOL);

	if (lookahead > 15) {
		// MongoDB operation codes at bytes 12 to 15, on any port.
		uint32_t op = load_unaligned<uint32_t>(buf + 12);
		if (op == 1 || (op >= 2001 && op <= 2007))
			return granted(result, SNAPLEN_PROTOCOL);
	} else if (lookahead <= 4) {
		return result;
	}

	uint32_t word = load_unaligned<uint32_t>(buf);
	if (word == g_http_get_intval || word == g_http_head_intval || word == g_http_post_intval ||
	    word == g_http_put_intval || word == g_http_delete_intval || word == g_http_trace_intval ||
	    word == g_http_connect_intval || word == g_http_options_intval)
		return granted(result, SNAPLEN_PROTOCOL);
	if (word == g_http_resp_intval && buf[4] == '/')
		return granted(result, SNAPLEN_PROTOCOL);
	return result;
}

} // namespace

int dpi_lookahead_init()
{
	g_http_get_intval = 0x20544547;
	g_http_head_intval = 0x44414548;
	g_http_post_intval = 0x54534f50;
	g_http_put_intval = 0x20545550;
	g_http_delete_intval = 0x454c4544;
	g_http_trace_intval = 0x43415254;
	g_http_connect_intval = 0x4e4e4f43;
	g_http_options_intval = 0x4954504f;
	g_http_resp_intval = 0x50545448;
	return 0;
}

uint32_t compute_snaplen(filler_args *args, const uint8_t *buf, uint32_t lookahead)
{
	const capture_consumer *c = args->consumer;
	uint32_t result = c->snaplen;
	if (!snaplen_reads_payload(args))
		return result;
	kp_sock *sock = kp_sockfd_lookup(args->fd);
	if (!sock)
		return result;
	if (!kp_sock_has_sk(sock)) {
		kp_sock_put(sock);
		return result;
	}

	uint16_t sport = 0, dport = 0;
	int family = kp_sock_family(sock);
	if (family == FAMILY_IPV4 || family == FAMILY_IPV6) {
		kp_sock_inet inet;
		kp_sock_inet_state(sock, &inet);
		sport = net_to_host16(inet.sport);
		dport = net_to_host16(inet.dport);
		if (dport == 0)
			dport = port_named_by_call(args, family);
	}

	result = walk_rules(c, result, sport, dport, buf, lookahead);
	kp_sock_put(sock);
	return result;
}

} // namespace ovrel
