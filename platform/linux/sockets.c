/*
 * Sockets behind the current task's descriptors. All of this runs on the
 * recording path: sockfd_lookup takes a file reference under RCU without
 * sleeping, and the reference is dropped with fput, which defers the
 * final release when it is the last one.
 */
#include <linux/net.h>
#include <linux/file.h>
#include <linux/string.h>
#include <net/sock.h>
#include <net/inet_sock.h>
#include <net/af_unix.h>
#if IS_ENABLED(CONFIG_IPV6)
#include <net/ipv6.h>
#include <linux/ipv6.h>
#endif

#include "glue.h"

static inline struct socket *glue_sock(const struct kp_sock *s)
{
	return (struct socket *)s;
}

struct kp_sock *kp_sockfd_lookup(int fd)
{
	int err;

	return (struct kp_sock *)sockfd_lookup(fd, &err);
}

void kp_sock_put(struct kp_sock *sock)
{
	sockfd_put(glue_sock(sock));
}

int kp_sock_has_sk(const struct kp_sock *sock)
{
	return READ_ONCE(glue_sock(sock)->sk) != NULL;
}

int kp_sock_family(const struct kp_sock *sock)
{
	struct sock *sk = READ_ONCE(glue_sock(sock)->sk);

	return sk ? sk->sk_family : 0;
}

int kp_sock_inet_state(const struct kp_sock *sock, struct kp_sock_inet *out)
{
	struct sock *sk = READ_ONCE(glue_sock(sock)->sk);
	struct inet_sock *inet;

	memset(out, 0, sizeof(*out));
	if (!sk)
		return -1;
	inet = inet_sk(sk);
	switch (sk->sk_family) {
	case AF_INET:
		memcpy(out->rcv_saddr, &sk->sk_rcv_saddr, 4);
		memcpy(out->saddr, &inet->inet_saddr, 4);
		memcpy(out->daddr, &sk->sk_daddr, 4);
		break;
#if IS_ENABLED(CONFIG_IPV6)
	case AF_INET6: {
		struct ipv6_pinfo *np = inet6_sk(sk);

		memcpy(out->rcv_saddr, &sk->sk_v6_rcv_saddr, 16);
		if (np)
			memcpy(out->saddr, &np->saddr, 16);
		memcpy(out->daddr, &sk->sk_v6_daddr, 16);
		break;
	}
#endif
	default:
		return -1;
	}
	out->sport = inet->inet_sport;
	out->dport = sk->sk_dport;
	return 0;
}

/*
 * The unix socket's own protocol socket, or its peer's. The peer pointer
 * is read under the socket's state lock, which is what keeps it (and the
 * reference the socket holds on it) stable; fn runs with the lock held.
 */
static uint64_t with_unix_end(struct sock *sk, int peer, uint64_t (*fn)(struct sock *s, void *arg), void *arg)
{
	struct sock *s;
	uint64_t r = 0;

	if (!peer)
		return fn(sk, arg);
	/* The state lock sleeps on PREEMPT_RT: no peer is read there. */
	if (!OVREL_PROBE_MAY_SPIN)
		return 0;
	unix_state_lock(sk);
	s = unix_peer(sk);
	if (s)
		r = fn(s, arg);
	unix_state_unlock(sk);
	return r;
}

struct unix_addr_copy {
	void *out;
	unsigned int cap;
};

static uint64_t copy_unix_addr(struct sock *s, void *arg)
{
	struct unix_addr_copy *c = arg;
	/* Paired with the release store that publishes a bound address. */
	struct unix_address *addr = smp_load_acquire(&unix_sk(s)->addr);
	unsigned int len;

	if (!addr || addr->len <= 0)
		return 0;
	len = addr->len;
	memcpy(c->out, addr->name, min(len, c->cap));
	return len;
}

unsigned int kp_sock_unix_addr(const struct kp_sock *sock, int peer, void *out, unsigned int cap)
{
	struct sock *sk = READ_ONCE(glue_sock(sock)->sk);
	struct unix_addr_copy c = { .out = out, .cap = cap };

	if (!sk || sk->sk_family != AF_UNIX)
		return 0;
	return (unsigned int)with_unix_end(sk, peer, copy_unix_addr, &c);
}

static uint64_t sock_address(struct sock *s, void *arg)
{
	return (uint64_t)(uintptr_t)s;
}

uint64_t kp_sock_identity(const struct kp_sock *sock, int peer)
{
	struct sock *sk = READ_ONCE(glue_sock(sock)->sk);

	if (!sk)
		return 0;
	if (!peer)
		return (uint64_t)(uintptr_t)sk;
	if (sk->sk_family != AF_UNIX)
		return 0;
	return with_unix_end(sk, 1, sock_address, NULL);
}

/*
 * The accept queue of a listening socket, read without the socket lock:
 * a momentary sample, which is all the accept events report.
 */
int kp_sock_accept_queue(const struct kp_sock *sock, uint32_t *queuelen, uint32_t *queuemax)
{
	struct sock *sk = READ_ONCE(glue_sock(sock)->sk);

	if (!sk) {
		*queuelen = 0;
		*queuemax = 0;
		return -1;
	}
	*queuelen = READ_ONCE(sk->sk_ack_backlog);
	*queuemax = READ_ONCE(sk->sk_max_ack_backlog);
	return 0;
}
