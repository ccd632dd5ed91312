// Descriptor tables and sockets of the simulated kernel: what
// kp_sockfd_lookup and the kp_sock_* getters answer, and the builder that
// tests use to give a task its sockets.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "platform/sim/sim.h"

namespace ovrel::sim {

namespace {

// Parses a numeric address of `family` into 16 bytes (IPv4 in the first
// 4); an empty text is the all-zero address. A malformed text is a test
// bug and stops the program.
void parse_address(int family, const std::string &text, uint8_t out[16])
{
	std::memset(out, 0, 16);
	if (text.empty())
		return;
	if (inet_pton(family == family_ipv6 ? AF_INET6 : AF_INET, text.c_str(), out) != 1)
		abort();
}

} // namespace

kp_sock *add_socket(kp_task *task, int fd, int family, const sock_end &local, const sock_end &remote)
{
	auto sock = std::make_shared<kp_sock>();
	sock->family = family;
	if (family == family_ipv4 || family == family_ipv6) {
		parse_address(family, local.addr, sock->rcv_saddr);
		std::memcpy(sock->saddr, sock->rcv_saddr, 16);
		parse_address(family, remote.addr, sock->daddr);
		sock->sport = htons(local.port);
		sock->dport = htons(remote.port);
	} else if (family == family_unix && !local.addr.empty()) {
		// The kernel records family and name; a path name keeps its NUL,
		// an abstract name (leading NUL) is recorded without one.
		uint16_t fam = family_unix;
		sock->unix_addr.resize(2);
		std::memcpy(sock->unix_addr.data(), &fam, 2);
		sock->unix_addr.insert(sock->unix_addr.end(), local.addr.begin(), local.addr.end());
		if (local.addr[0] != '\0')
			sock->unix_addr.push_back(0);
	}
	auto file = std::make_shared<open_file>();
	file->sock = sock;
	task->files->fds[fd] = file;
	return sock.get();
}

void connect_unix(kp_sock *a, kp_sock *b)
{
	a->peer = b->weak_from_this();
	b->peer = a->weak_from_this();
}

void add_file(kp_task *task, int fd) { task->files->fds[fd] = std::make_shared<open_file>(); }

void close_fd(kp_task *task, int fd) { task->files->fds.erase(fd); }

} // namespace ovrel::sim

using namespace ovrel::sim;

extern "C" {

struct kp_sock *kp_sockfd_lookup(int fd)
{
	kp_task *t = kp_current();
	if (!t || !t->files)
		return nullptr;
	auto it = t->files->fds.find(fd);
	if (it == t->files->fds.end() || !it->second->sock)
		return nullptr;
	kp_sock *s = it->second->sock.get();
	s->refs++;
	return s;
}

void kp_sock_put(struct kp_sock *sock)
{
	if (sock->refs <= 0)
		abort(); // a reference dropped twice: a core bug
	sock->refs--;
}

int kp_sock_has_sk(const struct kp_sock *sock) { return sock->has_sk; }

int kp_sock_family(const struct kp_sock *sock) { return sock->has_sk ? sock->family : 0; }

int kp_sock_inet_state(const struct kp_sock *sock, struct kp_sock_inet *out)
{
	std::memset(out, 0, sizeof(*out));
	if (!sock->has_sk || (sock->family != family_ipv4 && sock->family != family_ipv6))
		return -1;
	std::memcpy(out->rcv_saddr, sock->rcv_saddr, 16);
	std::memcpy(out->saddr, sock->saddr, 16);
	std::memcpy(out->daddr, sock->daddr, 16);
	out->sport = sock->sport;
	out->dport = sock->dport;
	return 0;
}

unsigned int kp_sock_unix_addr(const struct kp_sock *sock, int peer, void *out, unsigned int cap)
{
	if (!sock->has_sk || sock->family != family_unix)
		return 0;
	const kp_sock *s = sock;
	std::shared_ptr<kp_sock> p;
	if (peer) {
		p = sock->peer.lock();
		s = p.get();
		if (!s)
			return 0;
	}
	unsigned int len = unsigned(s->unix_addr.size());
	if (len)
		std::memcpy(out, s->unix_addr.data(), std::min(len, cap));
	return len;
}

uint64_t kp_sock_identity(const struct kp_sock *sock, int peer)
{
	if (!sock->has_sk)
		return 0;
	if (!peer)
		return uint64_t(uintptr_t(sock));
	return uint64_t(uintptr_t(sock->peer.lock().get()));
}

} // extern "C"
