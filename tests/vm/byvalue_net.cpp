// Sockets by value: socket, bind, listen, connect, accept and accept4 with
// the listening socket's accept queue, the option calls, shutdown, sendto
// and recvfrom (connected, and UDP with the tuple taken from the call's
// address), sendmsg/recvmsg passing a descriptor, sendmmsg/recvmmsg with one
// event per message; over the IPv4 and IPv6 loopback, a unix path and an
// abstract unix name. Every tuple and address is compared with what
// getsockname/getpeername say about the same socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "tests/vm/byvalue.h"

namespace {

std::string ep(const sockaddr_storage &ss)
{
	char buf[INET6_ADDRSTRLEN];
	if (ss.ss_family == AF_INET) {
		auto *a = reinterpret_cast<const sockaddr_in *>(&ss);
		inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
		return std::string(buf) + ":" + std::to_string(ntohs(a->sin_port));
	}
	auto *a = reinterpret_cast<const sockaddr_in6 *>(&ss);
	inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
	return "[" + std::string(buf) + "]:" + std::to_string(ntohs(a->sin6_port));
}

std::string local_of(int fd)
{
	sockaddr_storage ss{};
	socklen_t l = sizeof ss;
	getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &l);
	return ep(ss);
}

std::string peer_of(int fd)
{
	sockaddr_storage ss{};
	socklen_t l = sizeof ss;
	getpeername(fd, reinterpret_cast<sockaddr *>(&ss), &l);
	return ep(ss);
}

sockaddr_in v4(uint16_t port)
{
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	a.sin_port = htons(port);
	return a;
}

// A listening TCP socket on the loopback of `family` at a port the kernel
// picks, with its address.
int tcp_listener(int family, sockaddr_storage *addr, socklen_t *len, int backlog)
{
	int fd = socket(family, SOCK_STREAM, 0);
	sockaddr_storage ss{};
	if (family == AF_INET) {
		*reinterpret_cast<sockaddr_in *>(&ss) = v4(0);
		*len = sizeof(sockaddr_in);
	} else {
		auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
		a->sin6_family = AF_INET6;
		a->sin6_addr = in6addr_loopback;
		*len = sizeof(sockaddr_in6);
	}
	bind(fd, reinterpret_cast<sockaddr *>(&ss), *len);
	listen(fd, backlog);
	socklen_t l = *len;
	getsockname(fd, reinterpret_cast<sockaddr *>(addr), &l);
	return fd;
}

// Waits until the listener has `n` connections queued (the handshake's
// last step runs in the loopback's softirq).
void settle() { poll(nullptr, 0, 50); }

void ipv4_stream()
{
	bv::context("tcp4");
	// socket with both flags: type keeps them, flags converts them.
	bv::mark();
	int lfd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	bv::call c = bv::take("socket");
	bv::num(c.exit, "fd", lfd);
	bv::flags(c.exit, "domain", "AF_INET");
	bv::num(c.exit, "type", SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC);
	bv::num(c.exit, "proto", 0);
	bv::flags(c.exit, "flags", "O_NONBLOCK|O_CLOEXEC");

	bv::mark();
	int one = 1;
	int r = setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
	c = bv::take("setsockopt");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "fd", lfd);
	bv::flags(c.exit, "level", "SOL_SOCKET");
	bv::flags(c.exit, "optname", "SO_REUSEADDR");
	bv::shown(c.exit, "val", "1");
	bv::num(c.exit, "optlen", sizeof one);

	// A TCP-level option: level SOL_TCP, option name not converted (0).
	bv::mark();
	r = setsockopt(lfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
	c = bv::take("setsockopt");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "level", "SOL_TCP");
	bv::num(c.exit, "optname", 0);

	sockaddr_in a = v4(0);
	bv::mark();
	r = bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a);
	c = bv::take("bind");
	bv::num(c.exit, "res", r);
	bv::shown(c.exit, "addr", "127.0.0.1:0");
	bv::num(c.exit, "fd", lfd);

	bv::mark();
	r = listen(lfd, 5);
	c = bv::take("listen");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "fd", lfd);
	bv::num(c.exit, "backlog", 5);

	sockaddr_storage srv{};
	socklen_t sl = sizeof srv;
	getsockname(lfd, reinterpret_cast<sockaddr *>(&srv), &sl);
	std::string server = ep(srv);

	// Two clients queue; accept4 takes the first and leaves one of five.
	int c1 = socket(AF_INET, SOCK_STREAM, 0);
	int c2 = socket(AF_INET, SOCK_STREAM, 0);
	bv::mark();
	r = connect(c1, reinterpret_cast<sockaddr *>(&srv), sl);
	c = bv::take("connect");
	bv::num(c.enter, "fd", c1);
	bv::shown(c.enter, "addr", server);
	bv::num(c.exit, "res", r);
	bv::shown(c.exit, "tuple", local_of(c1) + "->" + server);
	bv::num(c.exit, "fd", c1);
	bv::shown(c.exit, "addr", server);
	connect(c2, reinterpret_cast<sockaddr *>(&srv), sl);
	settle();

	bv::mark();
	int a1 = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
	c = bv::take("accept4");
	bv::num(c.exit, "fd", a1);
	// The queue's order is the order the handshakes completed in, which
	// the loopback does not fix: the tuple is the accepted socket's.
	bv::shown(c.exit, "tuple", peer_of(a1) + "->" + server);
	bv::num(c.exit, "queuelen", 1);
	bv::num(c.exit, "queuemax", 5);
	bv::num(c.exit, "queuepct", 20);
	bv::num(c.exit, "flags", 0x1000); // O_CLOEXEC of file_flags

	bv::mark();
	int a2 = accept(lfd, nullptr, nullptr);
	c = bv::take("accept");
	bv::num(c.exit, "fd", a2);
	bv::shown(c.exit, "tuple", peer_of(a2) + "->" + server);
	bv::expect((peer_of(a1) == local_of(c1) && peer_of(a2) == local_of(c2)) ||
			   (peer_of(a1) == local_of(c2) && peer_of(a2) == local_of(c1)),
		   "the two accepted sockets are the two clients'");
	// The accepted end of c1's connection, and the other one.
	if (peer_of(a1) != local_of(c1))
		std::swap(a1, a2);
	bv::num(c.exit, "queuelen", 0);
	bv::num(c.exit, "queuemax", 5);
	bv::num(c.exit, "queuepct", 0);

	// The queue is empty now: a non-blocking accept fails.
	bv::mark();
	r = accept(lfd, nullptr, nullptr);
	int err = errno;
	c = bv::take("accept");
	bv::expect(r == -1 && err == EAGAIN, "empty queue refuses");
	bv::num(c.exit, "fd", -EAGAIN);
	bv::bytes(c.exit, "tuple", "");
	bv::num(c.exit, "queuelen", 0);

	// Outbound data from the client, inbound on the accepted end.
	bv::mark();
	ssize_t n = sendto(c1, "hello tcp", 9, 0, nullptr, 0);
	c = bv::take("sendto");
	bv::num(c.exit, "res", n);
	bv::bytes(c.exit, "data", "hello tcp");
	bv::num(c.exit, "fd", c1);
	bv::num(c.exit, "size", 9);
	bv::shown(c.exit, "tuple", local_of(c1) + "->" + server);

	char buf[128];
	pollfd pf = {a1, POLLIN, 0};
	poll(&pf, 1, 5000); // never block for good on a lost segment
	bv::mark();
	n = recvfrom(a1, buf, sizeof buf, MSG_DONTWAIT, nullptr, nullptr);
	c = bv::take("recvfrom");
	bv::num(c.exit, "res", n);
	bv::bytes(c.exit, "data", "hello tcp");
	bv::shown(c.exit, "tuple", peer_of(a1) + "->" + local_of(a1));
	bv::num(c.exit, "fd", a1);
	bv::num(c.exit, "size", sizeof buf);

	// The name calls carry no parameters.
	sockaddr_storage name{};
	socklen_t nl = sizeof name;
	for (const char *call : {"getsockname", "getpeername"}) {
		bv::mark();
		r = strcmp(call, "getsockname") == 0 ? getsockname(c1, reinterpret_cast<sockaddr *>(&name), &nl)
						       : getpeername(c1, reinterpret_cast<sockaddr *>(&name), &nl);
		c = bv::take(call);
		bv::on(c.exit, r == 0 && c.exit.rec().nparams == 0, "recorded without parameters");
	}

	int type = 0;
	socklen_t tl = sizeof type;
	bv::mark();
	r = getsockopt(c1, SOL_SOCKET, SO_TYPE, &type, &tl);
	c = bv::take("getsockopt");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "optname", "SO_TYPE");
	bv::shown(c.exit, "val", std::to_string(type));
	bv::num(c.exit, "optlen", tl);

	bv::mark();
	r = shutdown(c1, SHUT_WR);
	c = bv::take("shutdown");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "fd", c1);
	bv::flags(c.exit, "how", "SHUT_WR");

	// A failed send still shows what was offered, without a tuple.
	bv::mark();
	n = sendto(c1, "late", 4, MSG_NOSIGNAL, nullptr, 0);
	c = bv::take("sendto");
	bv::num(c.exit, "res", -EPIPE);
	bv::bytes(c.exit, "data", "late");
	bv::bytes(c.exit, "tuple", "");
	// A failed receive: no data, no tuple, and a size above 65535 whole.
	static char big[100000];
	bv::mark();
	n = recvfrom(a2, big, sizeof big, MSG_DONTWAIT, nullptr, nullptr);
	c = bv::take("recvfrom");
	bv::num(c.exit, "res", -EAGAIN);
	bv::bytes(c.exit, "data", "");
	bv::bytes(c.exit, "tuple", "");
	bv::num(c.exit, "size", sizeof big);

	// A refused connect keeps its address and has no tuple.
	sockaddr_in closed = v4(1);
	int c3 = socket(AF_INET, SOCK_STREAM, 0);
	bv::mark();
	r = connect(c3, reinterpret_cast<sockaddr *>(&closed), sizeof closed);
	err = errno;
	c = bv::take("connect");
	bv::expect(r == -1 && err == ECONNREFUSED, "connect to a closed port refused");
	bv::num(c.exit, "res", -ECONNREFUSED);
	bv::bytes(c.exit, "tuple", "");
	bv::shown(c.exit, "addr", "127.0.0.1:1");

	for (int fd : {lfd, c1, c2, c3, a1, a2})
		close(fd);
}

void ipv6_stream()
{
	bv::context("tcp6");
	sockaddr_storage srv{};
	socklen_t sl;
	int lfd = tcp_listener(AF_INET6, &srv, &sl, 3);
	std::string server = ep(srv);
	int cfd = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK, 0);
	bv::mark();
	int r = connect(cfd, reinterpret_cast<sockaddr *>(&srv), sl);
	int err = errno;
	bv::call c = bv::take("connect");
	// A non-blocking connect in progress still carries the whole tuple.
	if (r == -1 && err == EINPROGRESS) {
		bv::num(c.exit, "res", -EINPROGRESS);
	} else {
		bv::num(c.exit, "res", r);
	}
	bv::shown(c.exit, "tuple", local_of(cfd) + "->" + server);
	bv::shown(c.exit, "addr", server);
	settle();
	bv::mark();
	int afd = accept(lfd, nullptr, nullptr);
	c = bv::take("accept");
	bv::num(c.exit, "fd", afd);
	bv::shown(c.exit, "tuple", local_of(cfd) + "->" + server);
	bv::num(c.exit, "queuemax", 3);
	close(afd);
	close(cfd);
	close(lfd);
}

// Two unconnected UDP sockets bound to `addr` (port 0): `msg` sent from u1
// to u2's address, then received; the tuples' far ends come from the
// calls' addresses. Gives u2's address in *to.
void udp_exchange(int u1, int u2, const sockaddr *addr, socklen_t addr_len, const char *msg, int recv_flags,
		  sockaddr_storage *to, socklen_t *tl)
{
	bind(u1, addr, addr_len);
	bind(u2, addr, addr_len);
	*to = {};
	*tl = sizeof *to;
	getsockname(u2, reinterpret_cast<sockaddr *>(to), tl);

	bv::mark();
	ssize_t n = sendto(u1, msg, strlen(msg), 0, reinterpret_cast<sockaddr *>(to), *tl);
	bv::call c = bv::take("sendto");
	bv::num(c.exit, "res", n);
	bv::bytes(c.exit, "data", msg);
	bv::shown(c.exit, "tuple", local_of(u1) + "->" + local_of(u2));

	char buf[64];
	sockaddr_storage from{};
	socklen_t fl = sizeof from;
	bv::mark();
	n = recvfrom(u2, buf, sizeof buf, recv_flags, reinterpret_cast<sockaddr *>(&from), &fl);
	c = bv::take("recvfrom");
	bv::num(c.exit, "res", n);
	bv::bytes(c.exit, "data", msg);
	bv::shown(c.exit, "tuple", ep(from) + "->" + local_of(u2));
	bv::num(c.exit, "size", sizeof buf);
}

// Unconnected UDP: the tuple's far end comes from the call's address.
void udp()
{
	bv::context("udp4");
	int u1 = socket(AF_INET, SOCK_DGRAM, 0);
	int u2 = socket(AF_INET, SOCK_DGRAM, 0);
	sockaddr_in a = v4(0);
	sockaddr_storage to;
	socklen_t tl;
	udp_exchange(u1, u2, reinterpret_cast<sockaddr *>(&a), sizeof a, "ping", 0, &to, &tl);

	// sendmmsg of three messages to the call's address: one event each.
	char p0[] = "one", p1[] = "three", p2[] = "fifteen";
	iovec iov[3] = {{p0, 3}, {p1, 5}, {p2, 7}};
	mmsghdr msgs[3] = {};
	for (int i = 0; i < 3; i++) {
		msgs[i].msg_hdr.msg_iov = &iov[i];
		msgs[i].msg_hdr.msg_iovlen = 1;
		msgs[i].msg_hdr.msg_name = &to;
		msgs[i].msg_hdr.msg_namelen = tl;
	}
	// The last one without an address: its tuple is empty (no tuple is
	// derived from an unconnected socket alone).
	msgs[2].msg_hdr.msg_name = nullptr;
	msgs[2].msg_hdr.msg_namelen = 0;
	connect(u1, reinterpret_cast<sockaddr *>(&to), tl);
	bv::mark();
	int sent = sendmmsg(u1, msgs, 3, 0);
	bv::expect(sent == 3, "sendmmsg sent 3", "got %d", sent);
	const char *payload[3] = {"one", "three", "fifteen"};
	for (int i = 0; i < 3; i++) {
		bv::event e = bv::next("sendmmsg", false);
		bv::context("udp4 sendmmsg message " + std::to_string(i));
		bv::num(e, "res", int64_t(strlen(payload[i])));
		bv::num(e, "fd", u1);
		bv::num(e, "size", int64_t(strlen(payload[i])));
		bv::bytes(e, "data", payload[i]);
		if (i < 2)
			bv::shown(e, "tuple", local_of(u1) + "->" + local_of(u2));
		else
			bv::bytes(e, "tuple", "");
	}
	bv::context("udp4");
	bv::expect(!bv::next("sendmmsg", false).found(), "no fourth sendmmsg event");

	char r0[16], r1[16], r2[16];
	iovec riov[3] = {{r0, sizeof r0}, {r1, sizeof r1}, {r2, sizeof r2}};
	sockaddr_storage names[3] = {};
	mmsghdr rmsgs[3] = {};
	for (int i = 0; i < 3; i++) {
		rmsgs[i].msg_hdr.msg_iov = &riov[i];
		rmsgs[i].msg_hdr.msg_iovlen = 1;
		rmsgs[i].msg_hdr.msg_name = &names[i];
		rmsgs[i].msg_hdr.msg_namelen = sizeof names[i];
	}
	bv::mark();
	int got = recvmmsg(u2, rmsgs, 3, MSG_DONTWAIT, nullptr);
	bv::expect(got == 3, "recvmmsg received 3", "got %d", got);
	for (int i = 0; i < 3 && i < got; i++) {
		bv::event e = bv::next("recvmmsg", false);
		bv::context("udp4 recvmmsg message " + std::to_string(i));
		bv::num(e, "res", rmsgs[i].msg_len);
		bv::num(e, "fd", u2);
		bv::bytes(e, "data", payload[i]);
		bv::shown(e, "tuple", ep(names[i]) + "->" + local_of(u2));
		bv::bytes(e, "msgcontrol", "");
	}
	bv::context("udp4");
	close(u1);
	close(u2);
}

// Unconnected UDP over IPv6: the far end from the call's address too.
void udp6()
{
	bv::context("udp6");
	int u1 = socket(AF_INET6, SOCK_DGRAM, 0);
	int u2 = socket(AF_INET6, SOCK_DGRAM, 0);
	sockaddr_in6 a{};
	a.sin6_family = AF_INET6;
	a.sin6_addr = in6addr_loopback;
	sockaddr_storage to;
	socklen_t tl;
	udp_exchange(u1, u2, reinterpret_cast<sockaddr *>(&a), sizeof a, "ping6", MSG_DONTWAIT, &to, &tl);
	close(u1);
	close(u2);
}

// Unix sockets: a path and an abstract name, and a descriptor passed with
// SCM_RIGHTS over a socket pair.
void unix_sockets()
{
	bv::context("unix path");
	const char *path = "/tmp/bv-net.sock";
	unlink(path);
	int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
	sockaddr_un a{};
	a.sun_family = AF_UNIX;
	strcpy(a.sun_path, path);
	socklen_t al = socklen_t(offsetof(sockaddr_un, sun_path) + strlen(path) + 1);
	bv::mark();
	int r = bind(lfd, reinterpret_cast<sockaddr *>(&a), al);
	bv::call c = bv::take("bind");
	bv::num(c.exit, "res", r);
	bv::shown(c.exit, "addr", std::string("unix:") + path);
	listen(lfd, 2);
	int cfd = socket(AF_UNIX, SOCK_STREAM, 0);
	bv::mark();
	r = connect(cfd, reinterpret_cast<sockaddr *>(&a), al);
	c = bv::take("connect");
	bv::num(c.exit, "res", r);
	bv::shown(c.exit, "addr", std::string("unix:") + path);
	std::string tuple = bv::raw(c.exit, "tuple");
	bv::on(c.exit, tuple.size() == 18 + strlen(path) && tuple[0] == 1 && tuple.substr(17) == std::string(path) + '\0',
	       "tuple is family 1 with the peer's path", "%zu bytes", tuple.size());
	bv::mark();
	int afd = accept(lfd, nullptr, nullptr);
	c = bv::take("accept");
	bv::num(c.exit, "fd", afd);
	std::string in = bv::raw(c.exit, "tuple");
	// Inbound on the accepted end (this socket, its peer) names the same
	// pair as outbound on the connecting end (its peer, itself), with the
	// path the accepted socket took over from the listener.
	const std::string zero(8, '\0');
	if (bv::kernel_is_rt())
		bv::on(c.exit, in.size() >= 17 && tuple.size() >= 17 && in.substr(9, 8) == zero && tuple.substr(1, 8) == zero &&
				       in.substr(1, 8) != zero && tuple.substr(9, 8) != zero,
		       "tuple identities: each socket's own, the peer's left out on PREEMPT_RT");
	else
		bv::on(c.exit, in.size() >= 17 && tuple.size() >= 17 && in.substr(1, 16) == tuple.substr(1, 16),
		       "tuple identities are the connection's, as the connecting end saw them");
	bv::on(c.exit, in.size() > 17 && in.substr(17) == std::string(path) + '\0', "tuple path is the listener's");
	close(afd);
	close(cfd);
	close(lfd);
	unlink(path);

	bv::context("unix abstract");
	const char name[] = "\0bv-abstract";
	sockaddr_un b{};
	b.sun_family = AF_UNIX;
	memcpy(b.sun_path, name, sizeof name - 1);
	socklen_t bl = socklen_t(offsetof(sockaddr_un, sun_path) + sizeof name - 1);
	lfd = socket(AF_UNIX, SOCK_STREAM, 0);
	bv::mark();
	r = bind(lfd, reinterpret_cast<sockaddr *>(&b), bl);
	c = bv::take("bind");
	bv::num(c.exit, "res", r);
	bv::shown(c.exit, "addr", "unix:bv-abstract");
	listen(lfd, 2);
	cfd = socket(AF_UNIX, SOCK_STREAM, 0);
	bv::mark();
	r = connect(cfd, reinterpret_cast<sockaddr *>(&b), bl);
	c = bv::take("connect");
	bv::num(c.exit, "res", r);
	bv::shown(c.exit, "addr", "unix:bv-abstract");
	tuple = bv::raw(c.exit, "tuple");
	bv::on(c.exit, tuple.size() > 17 && tuple.substr(17) == std::string("bv-abstract") + '\0',
	       "tuple path is the name without its NUL", "%zu bytes", tuple.size());
	close(cfd);
	close(lfd);

	bv::context("unix SCM_RIGHTS");
	int sp[2];
	socketpair(AF_UNIX, SOCK_STREAM, 0, sp);
	int passed = open("/", O_RDONLY | O_DIRECTORY);
	char data[] = "fds";
	iovec iov = {data, 3};
	alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int))] = {};
	msghdr m{};
	m.msg_iov = &iov;
	m.msg_iovlen = 1;
	m.msg_control = ctl;
	m.msg_controllen = sizeof ctl;
	cmsghdr *cm = CMSG_FIRSTHDR(&m);
	cm->cmsg_level = SOL_SOCKET;
	cm->cmsg_type = SCM_RIGHTS;
	cm->cmsg_len = CMSG_LEN(sizeof(int));
	memcpy(CMSG_DATA(cm), &passed, sizeof passed);
	bv::mark();
	ssize_t n = sendmsg(sp[0], &m, 0);
	c = bv::take("sendmsg");
	bv::num(c.exit, "res", n);
	bv::bytes(c.exit, "data", "fds");
	bv::num(c.exit, "fd", sp[0]);
	bv::num(c.exit, "size", 3);
	std::string st = bv::raw(c.exit, "tuple");
	bv::on(c.exit, st.size() == 18 && st[0] == 1, "tuple of the unnamed pair", "%zu bytes", st.size());

	char rbuf[16];
	iovec riov = {rbuf, sizeof rbuf};
	alignas(cmsghdr) char rctl[64] = {};
	msghdr rm{};
	rm.msg_iov = &riov;
	rm.msg_iovlen = 1;
	rm.msg_control = rctl;
	rm.msg_controllen = sizeof rctl;
	bv::mark();
	n = recvmsg(sp[1], &rm, 0);
	c = bv::take("recvmsg");
	bv::num(c.exit, "res", n);
	bv::num(c.exit, "size", 3);
	bv::bytes(c.exit, "data", "fds");
	bv::num(c.exit, "fd", sp[1]);
	// The control bytes as the kernel left them: the new descriptor's number.
	bv::bytes(c.exit, "msgcontrol", std::string_view(rctl, rm.msg_controllen));
	cmsghdr *rc = CMSG_FIRSTHDR(&rm);
	bv::expect(rc && rc->cmsg_type == SCM_RIGHTS, "a descriptor was received");

	// The same exchange without ancillary data: msgcontrol empty.
	msghdr plain{};
	plain.msg_iov = &iov;
	plain.msg_iovlen = 1;
	sendmsg(sp[0], &plain, 0);
	rm.msg_control = rctl;
	rm.msg_controllen = sizeof rctl;
	bv::mark();
	n = recvmsg(sp[1], &rm, 0);
	c = bv::take("recvmsg");
	bv::num(c.exit, "res", n);
	bv::bytes(c.exit, "msgcontrol", "");
	if (rc && rc->cmsg_type == SCM_RIGHTS) {
		int got;
		memcpy(&got, CMSG_DATA(rc), sizeof got);
		close(got);
	}
	close(passed);
	close(sp[0]);
	close(sp[1]);
}

} // namespace

int main()
{
	if (!bv::start({"socket", "bind", "listen", "connect", "accept", "accept4", "setsockopt", "getsockopt",
			"shutdown", "getsockname", "getpeername", "sendto", "recvfrom", "sendmsg", "recvmsg", "sendmmsg", "recvmmsg"},
		       64))
		return bv::finish();
	ipv4_stream();
	ipv6_stream();
	udp();
	udp6();
	unix_sockets();
	return bv::finish();
}
