/*
 * The 32-bit calls whose events byvalue_compat checks: sockets through the
 * socket multiplexer (argument blocks, 32-bit message headers and
 * multi-message entries, a descriptor passed with SCM_RIGHTS), 32-bit
 * iovecs, sendfile with its 32-bit offset and sendfile64 with an offset
 * above 4 GiB, pipe and pipe2, prlimit64, and a failed execve with 32-bit
 * vectors. Built with -m32; it cannot read the capture itself, so it prints
 * one "name=value" line per result or value the checker cannot know
 * (descriptors, ports, results, the control bytes in hex) and exits 0.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/net.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

/* The args array is the argument block itself: with -m32 each unsigned long is 4 bytes, the slot
   width the multiplexer reads. syscall() reports failure as -1 plus errno, which is folded back
   into one negative number, so an EAGAIN prints as -11. */
static long sc(int call, unsigned long *args)
{
	long r = syscall(SYS_socketcall, call, args);
	return r < 0 ? -errno : r;
}

/* Same result convention as sc, for calls made directly. Callers fill unused trailing arguments
   with 0. */
static long sys(long nr, long a, long b, long c, long d)
{
	long r = syscall(nr, a, b, c, d);
	return r < 0 ? -errno : r;
}

/* Takes long long because long is 32 bits here and would cut the sendfile64 offset and the 64-bit
   limits. */
static void put(const char *name, long long v)
{
	printf("%s=%lld\n", name, v);
}

/* Binds to loopback with port 0, so the kernel picks a free port; callers learn it from port_of.
   Prints the descriptor under the given name, then a bind_res line, which therefore appears once
   per socket. */
static int udp_socket(const char *name)
{
	unsigned long a[3] = {AF_INET, SOCK_DGRAM, 0};
	int fd = (int)sc(SYS_SOCKET, a);
	put(name, fd);
	struct sockaddr_in sin;
	memset(&sin, 0, sizeof sin);
	sin.sin_family = AF_INET;
	sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	unsigned long b[3] = {(unsigned long)fd, (unsigned long)&sin, sizeof sin};
	put("bind_res", sc(SYS_BIND, b));
	return fd;
}

/* Returns the port in host byte order; connect_to and blocks convert it back with htons. */
static int port_of(int fd)
{
	struct sockaddr_in sin;
	socklen_t l = sizeof sin;
	getsockname(fd, (struct sockaddr *)&sin, &l);
	return ntohs(sin.sin_port);
}

static void connect_to(int fd, int port)
{
	struct sockaddr_in sin;
	memset(&sin, 0, sizeof sin);
	sin.sin_family = AF_INET;
	sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	sin.sin_port = htons(port);
	unsigned long a[3] = {(unsigned long)fd, (unsigned long)&sin, sizeof sin};
	sc(SYS_CONNECT, a);
}

static void sockets(void)
{
	/* Both sockets must be bound before either connects, since each needs the other's port. Once
	   connected, they can use send and recv without an address. */
	int u1 = udp_socket("u1"), u2 = udp_socket("u2");
	put("port1", port_of(u1));
	put("port2", port_of(u2));
	connect_to(u1, port_of(u2));
	connect_to(u2, port_of(u1));

	unsigned long s[4] = {(unsigned long)u1, (unsigned long)"compat send", 11, 0};
	put("send_res", sc(SYS_SEND, s));
	char buf[64];
	unsigned long r[4] = {(unsigned long)u2, (unsigned long)buf, sizeof buf, 0};
	put("recv_res", sc(SYS_RECV, r));

	/* A 32-bit message header with two vectors. */
	struct iovec iov[2] = {{"iov-one ", 8}, {"iov-two", 7}};
	struct msghdr m;
	memset(&m, 0, sizeof m);
	m.msg_iov = iov;
	m.msg_iovlen = 2;
	unsigned long sm[3] = {(unsigned long)u1, (unsigned long)&m, 0};
	put("sendmsg_res", sc(SYS_SENDMSG, sm));
	/* The 15-byte datagram (8 + 7) fills r1 exactly and leaves 7 bytes for r2. */
	char r1[8], r2[16];
	struct iovec riov[2] = {{r1, sizeof r1}, {r2, sizeof r2}};
	struct msghdr rm;
	memset(&rm, 0, sizeof rm);
	rm.msg_iov = riov;
	rm.msg_iovlen = 2;
	unsigned long rmsg[3] = {(unsigned long)u2, (unsigned long)&rm, 0};
	put("recvmsg_res", sc(SYS_RECVMSG, rmsg));

	/* Two messages in 32-byte entries. */
	struct iovec mi[2] = {{"mm-first", 8}, {"mm-second-one", 13}};
	/* With -m32 a msghdr is seven 4-byte fields, 28 bytes, and msg_len brings the entry to 32. */
	struct mmsghdr mm[2];
	memset(mm, 0, sizeof mm);
	for (int i = 0; i < 2; i++) {
		mm[i].msg_hdr.msg_iov = &mi[i];
		mm[i].msg_hdr.msg_iovlen = 1;
	}
	/* The result counts messages, not bytes: 2 when both are sent. */
	unsigned long smm[4] = {(unsigned long)u1, (unsigned long)mm, 2, 0};
	put("sendmmsg_res", sc(SYS_SENDMMSG, smm));
	char b0[16], b1[16];
	struct iovec ri[2] = {{b0, sizeof b0}, {b1, sizeof b1}};
	struct mmsghdr rmm[2];
	memset(rmm, 0, sizeof rmm);
	for (int i = 0; i < 2; i++) {
		rmm[i].msg_hdr.msg_iov = &ri[i];
		rmm[i].msg_hdr.msg_iovlen = 1;
	}
	/* MSG_DONTWAIT keeps the call from blocking if fewer than two datagrams are queued; the last
	   slot is a null timeout. */
	unsigned long rmmsg[5] = {(unsigned long)u2, (unsigned long)rmm, 2, MSG_DONTWAIT, 0};
	put("recvmmsg_res", sc(SYS_RECVMMSG, rmmsg));

	/* A descriptor passed over a socket pair made through the multiplexer. */
	int sv[2] = {-1, -1};
	unsigned long sp[4] = {AF_UNIX, SOCK_STREAM, 0, (unsigned long)sv};
	put("socketpair_res", sc(SYS_SOCKETPAIR, sp));
	put("sp0", sv[0]);
	put("sp1", sv[1]);
	/* A stream socket needs at least one byte of real data to carry the control message. */
	struct iovec one = {"fd", 2};
	char ctl[CMSG_SPACE(sizeof(int))];
	memset(ctl, 0, sizeof ctl);
	struct msghdr fm;
	memset(&fm, 0, sizeof fm);
	fm.msg_iov = &one;
	fm.msg_iovlen = 1;
	fm.msg_control = ctl;
	fm.msg_controllen = sizeof ctl;
	struct cmsghdr *cm = CMSG_FIRSTHDR(&fm);
	cm->cmsg_level = SOL_SOCKET;
	cm->cmsg_type = SCM_RIGHTS;
	/* With -m32 the control header is 12 bytes, so CMSG_LEN and CMSG_SPACE of one int both give
	   16. */
	cm->cmsg_len = CMSG_LEN(sizeof(int));
	/* Only the number is copied in; the kernel installs a new descriptor in the receiver, so the
	   control bytes received differ from those sent and have to be printed. */
	memcpy(CMSG_DATA(cm), &u1, sizeof u1);
	unsigned long fsm[3] = {(unsigned long)sv[0], (unsigned long)&fm, 0};
	sc(SYS_SENDMSG, fsm);
	char got[8], rctl[64];
	struct iovec gi = {got, sizeof got};
	struct msghdr gm;
	memset(&gm, 0, sizeof gm);
	gm.msg_iov = &gi;
	gm.msg_iovlen = 1;
	gm.msg_control = rctl;
	gm.msg_controllen = sizeof rctl;
	unsigned long frm[3] = {(unsigned long)sv[1], (unsigned long)&gm, 0};
	put("rights_res", sc(SYS_RECVMSG, frm));
	printf("rights_ctl=");
	/* recvmsg has set msg_controllen to the length it delivered, so one descriptor prints 16 bytes
	   as 32 hex digits, not the whole of rctl. */
	for (size_t i = 0; i < gm.msg_controllen; i++)
		printf("%02x", (unsigned char)rctl[i]);
	printf("\n");
}

/* Calls whose argument blocks hold four to six arguments: listen,
 * accept4 with its flags, the option calls, shutdown, and sendto/recvfrom
 * with an address. */
static void blocks(void)
{
	unsigned long a[3] = {AF_INET, SOCK_STREAM, 0};
	int l = (int)sc(SYS_SOCKET, a);
	int one = 1;
	unsigned long so[5] = {(unsigned long)l, SOL_SOCKET, SO_REUSEADDR, (unsigned long)&one, sizeof one};
	put("setsockopt_res", sc(SYS_SETSOCKOPT, so));
	struct sockaddr_in sin;
	memset(&sin, 0, sizeof sin);
	sin.sin_family = AF_INET;
	sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	unsigned long b[3] = {(unsigned long)l, (unsigned long)&sin, sizeof sin};
	sc(SYS_BIND, b);
	unsigned long li[2] = {(unsigned long)l, 4};
	put("listen_res", sc(SYS_LISTEN, li));
	put("listener", l);
	unsigned long c[3] = {AF_INET, SOCK_STREAM, 0};
	int cl = (int)sc(SYS_SOCKET, c);
	put("client", cl);
	/* The kernel completes a loopback connection from the listen backlog, so this single thread
	   can connect first and accept afterwards without blocking. */
	connect_to(cl, port_of(l));
	/* Null address and length: the peer's address is not asked for. */
	unsigned long ac[4] = {(unsigned long)l, 0, 0, SOCK_CLOEXEC};
	put("accept4_res", sc(SYS_ACCEPT4, ac));
	int type = 0;
	/* Goes in as the room available and comes back as the length written, hence printed
	   afterwards. */
	socklen_t tl = sizeof type;
	unsigned long go[5] = {(unsigned long)cl, SOL_SOCKET, SO_TYPE, (unsigned long)&type, (unsigned long)&tl};
	put("getsockopt_res", sc(SYS_GETSOCKOPT, go));
	put("getsockopt_val", type);
	put("getsockopt_len", tl);
	unsigned long sh[2] = {(unsigned long)cl, SHUT_RDWR};
	put("shutdown_res", sc(SYS_SHUTDOWN, sh));

	/* These two stay unconnected, so the address in the sendto block alone picks the destination. */
	int u1 = udp_socket("t1"), u2 = udp_socket("t2");
	put("tport1", port_of(u1));
	put("tport2", port_of(u2));
	struct sockaddr_in to;
	memset(&to, 0, sizeof to);
	to.sin_family = AF_INET;
	to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	to.sin_port = htons(port_of(u2));
	unsigned long st[6] = {(unsigned long)u1, (unsigned long)"to an address", 13, 0, (unsigned long)&to, sizeof to};
	put("sendto_res", sc(SYS_SENDTO, st));
	char buf[32];
	struct sockaddr_in from;
	socklen_t fl = sizeof from;
	unsigned long rf[6] = {(unsigned long)u2, (unsigned long)buf, sizeof buf, MSG_DONTWAIT, (unsigned long)&from,
			       (unsigned long)&fl};
	put("recvfrom_res", sc(SYS_RECVFROM, rf));
}

static void files(void)
{
	int p[2];
	put("pipe_res", sys(SYS_pipe, (long)p, 0, 0, 0));
	put("pipe0", p[0]);
	put("pipe1", p[1]);
	int q[2];
	put("pipe2_res", sys(SYS_pipe2, (long)q, O_CLOEXEC, 0, 0));
	put("pipe2_0", q[0]);
	put("pipe2_1", q[1]);

	struct iovec w[2] = {{"wv-a", 4}, {"wv-bb", 5}};
	put("writev_res", sys(SYS_writev, p[1], (long)w, 2, 0));
	/* The read vectors split the 9 bytes elsewhere than the write did: 3 into x ("wv-") and 6 into
	   y ("awv-bb"). */
	char x[3], y[16];
	struct iovec rv[2] = {{x, sizeof x}, {y, sizeof y}};
	put("readv_res", sys(SYS_readv, p[0], (long)rv, 2, 0));

	/* sendfile with a 32-bit offset, then sendfile64 with one above 4 GiB
	 * (a sparse file: the bytes there read as zeros). */
	int f = open("/tmp/bv-compat.dat", O_RDWR | O_CREAT | O_TRUNC | O_LARGEFILE, 0600);
	write(f, "0123456789abcdef", 16);
	put("file", f);
	/* Must be exactly 32 bits wide, as SYS_sendfile reads and updates it in place: 4 becomes 10
	   after the 6 bytes "456789". */
	int32_t off32 = 4;
	put("sendfile_res", sys(SYS_sendfile, q[1], f, (long)&off32, 6));
	put("sendfile_off", off32);
	char drain[64];
	/* Empties the pipe of the first transfer before the second one. */
	read(q[0], drain, sizeof drain);
	/* Extends the file to 4 GiB + 16, leaving 12 bytes after offset 4 GiB + 4; sending 6 moves
	   off64 to 4 GiB + 10. */
	ftruncate64(f, 0x100000010ll);
	int64_t off64 = 0x100000004ll;
	put("sendfile64_res", sys(SYS_sendfile64, q[1], f, (long)&off64, 6));
	put("sendfile64_off", off64);
	close(f);
	unlink("/tmp/bv-compat.dat");

	/* prlimit64 uses 64-bit fields even for a 32-bit caller, so the struct is spelled out here. */
	struct lim64 {
		uint64_t cur, max;
	} old, nl;
	put("prlimit_read_res", sys(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, (long)&old));
	put("prlimit_read_oldcur", (long long)old.cur);
	/* Lowering the soft limit by one needs no privilege and makes the new value differ from the
	   old, e.g. 1024 to 1023. */
	nl.cur = old.cur - 1;
	nl.max = old.max;
	put("prlimit_res", sys(SYS_prlimit64, 0, RLIMIT_NOFILE, (long)&nl, (long)&old));
	put("prlimit_newcur", (long long)nl.cur);
	put("prlimit_oldcur", (long long)old.cur);
	put("prlimit_oldmax", (long long)old.max);
}

int main(void)
{
	/* Line buffering sends each value out as it is printed, even into a pipe. */
	setvbuf(stdout, NULL, _IOLBF, 0);
	sockets();
	blocks();
	files();
	char *argv[] = {"/nonexistent/compat32", "c-arg", NULL};
	char *envp[] = {"C32=1", NULL};
	/* The path must not exist: the call then returns -2 (ENOENT) and the program goes on to print
	   it and exit 0. */
	put("execve_res", sys(SYS_execve, (long)argv[0], (long)argv, (long)envp, 0));
	return 0;
}
