// The 32-bit paths by value: runs /tests/bin/compat_calls32 (a -m32
// program), reads the results and values it printed, and checks the
// decoded events of its calls: the socket multiplexer's argument blocks,
// 32-bit message headers, multi-message entries and iovecs, a descriptor
// passed with SCM_RIGHTS, sendfile's 32-bit offset and sendfile64's 64-bit
// one, pipe and pipe2, prlimit64, and a failed execve's 32-bit vectors.
#include <sys/socket.h>
#include <sys/wait.h>

#include <map>

#include "tests/vm/byvalue.h"

namespace {

// Runs the 32-bit program as a child and compares what it printed about its own calls with the
// events recorded for it. main holds the child at a pipe until it is being watched, reads its
// name=value lines into g_out, then runs the check functions. They look expected numbers up
// through out and fetch events with bv::next_of. Events of one name are told apart only by their
// order, so the checks must stay in the order in which the program makes its calls.
std::map<std::string, std::string> g_out;

// A name the program never printed gives INT64_MIN rather than 0, so a missing line can't pass for
// a successful result.
int64_t out(const char *name)
{
	auto it = g_out.find(name);
	return it == g_out.end() ? INT64_MIN : strtoll(it->second.c_str(), nullptr, 10);
}

// Takes two hex digits per byte, so "0c00" becomes the bytes 0x0c and 0x00. An odd last digit is
// dropped.
std::string unhex(const std::string &h)
{
	std::string s;
	for (size_t i = 0; i + 1 < h.size(); i += 2)
		s += char(strtoul(h.substr(i, 2).c_str(), nullptr, 16));
	return s;
}

std::string lo(int64_t port) { return "127.0.0.1:" + std::to_string(port); }

void check_sockets(pid_t t)
{
	bv::context("compat socketcall");
	for (const char *fd : {"u1", "u2"}) {
		bv::event e = bv::next_of(t, "socket", false);
		bv::num(e, "fd", out(fd));
		bv::flags(e, "domain", "AF_INET");
		bv::num(e, "type", SOCK_DGRAM);
		e = bv::next_of(t, "bind", false);
		bv::num(e, "res", 0);
		bv::num(e, "fd", out(fd));
		// Port 0 lets the kernel choose, and the event shows the address as it was passed. The
		// ports really bound come from the program as port1 and port2.
		bv::shown(e, "addr", "127.0.0.1:0");
	}
	// The sender stands first in the tuple, and the receiving side's events are expected to show
	// the same direction, not the reverse.
	const std::string one_two = lo(out("port1")) + "->" + lo(out("port2"));
	bv::event e = bv::next_of(t, "connect", false);
	bv::num(e, "res", 0);
	bv::shown(e, "tuple", one_two);

	e = bv::next_of(t, "send", false);
	bv::num(e, "res", out("send_res"));
	bv::bytes(e, "data", "compat send");
	bv::num(e, "fd", out("u1"));
	bv::num(e, "size", 11);
	bv::shown(e, "tuple", one_two);
	e = bv::next_of(t, "recv", false);
	bv::num(e, "res", out("recv_res"));
	bv::bytes(e, "data", "compat send");
	bv::num(e, "fd", out("u2"));
	// On a receive the size is the room asked for, 64, while res and data cover just the 11 bytes
	// that came.
	bv::num(e, "size", 64);
	bv::shown(e, "tuple", one_two);

	e = bv::next_of(t, "sendmsg", false);
	bv::num(e, "res", out("sendmsg_res"));
	bv::bytes(e, "data", "iov-one iov-two");
	bv::num(e, "size", 15);
	bv::shown(e, "tuple", one_two);
	e = bv::next_of(t, "recvmsg", false);
	bv::num(e, "res", out("recvmsg_res"));
	bv::num(e, "size", 15);
	bv::bytes(e, "data", "iov-one iov-two");
	bv::shown(e, "tuple", one_two);
	bv::num(e, "fd", out("u2"));

	const char *mm[2] = {"mm-first", "mm-second-one"};
	// The calls return a count of messages, but each message has its own event, whose res is that
	// message's length: 8 for "mm-first" and 13 for "mm-second-one".
	bv::expect(out("sendmmsg_res") == 2 && out("recvmmsg_res") == 2, "two messages each way");
	for (int i = 0; i < 2; i++) {
		bv::context("compat sendmmsg message " + std::to_string(i));
		e = bv::next_of(t, "sendmmsg", false);
		bv::num(e, "res", int64_t(strlen(mm[i])));
		bv::num(e, "size", int64_t(strlen(mm[i])));
		bv::bytes(e, "data", mm[i]);
	}
	for (int i = 0; i < 2; i++) {
		bv::context("compat recvmmsg message " + std::to_string(i));
		e = bv::next_of(t, "recvmmsg", false);
		bv::num(e, "res", int64_t(strlen(mm[i])));
		bv::num(e, "fd", out("u2"));
		bv::bytes(e, "data", mm[i]);
	}

	bv::context("compat SCM_RIGHTS");
	e = bv::next_of(t, "socketpair", false);
	bv::num(e, "res", out("socketpair_res"));
	bv::num(e, "fd1", out("sp0"));
	bv::num(e, "fd2", out("sp1"));
	bv::flags(e, "domain", "AF_LOCAL");
	e = bv::next_of(t, "sendmsg", false);
	bv::bytes(e, "data", "fd");
	e = bv::next_of(t, "recvmsg", false);
	bv::num(e, "res", out("rights_res"));
	bv::bytes(e, "data", "fd");
	// The 32-bit control message: 12-byte header and the new descriptor.
	std::string ctl = unhex(g_out["rights_ctl"]);
	// 12 bytes of header and a 4-byte descriptor make 16; the 64-bit layout has a 16-byte header
	// and would not fit this size. If the program printed no rights_ctl, the lookup yields an
	// empty string and this check fails.
	bv::on(e, ctl.size() == 16, "control message in the 32-bit layout", "%zu bytes", ctl.size());
	bv::bytes(e, "msgcontrol", ctl);
}

void check_blocks(pid_t t)
{
	bv::context("compat argument blocks");
	bv::event e = bv::next_of(t, "setsockopt", false);
	bv::num(e, "res", out("setsockopt_res"));
	bv::flags(e, "level", "SOL_SOCKET");
	bv::flags(e, "optname", "SO_REUSEADDR");
	bv::shown(e, "val", "1");
	bv::num(e, "optlen", 4);
	e = bv::next_of(t, "listen", false);
	bv::num(e, "res", out("listen_res"));
	bv::num(e, "fd", out("listener"));
	bv::num(e, "backlog", 4);
	e = bv::next_of(t, "accept4", false);
	// Here fd is the accepted connection, the call's result, not the listening socket. queuemax
	// repeats the backlog of 4 given to listen.
	bv::num(e, "fd", out("accept4_res"));
	bv::num(e, "queuemax", 4);
	bv::num(e, "flags", 0x1000); // O_CLOEXEC of file_flags
	e = bv::next_of(t, "getsockopt", false);
	bv::num(e, "res", out("getsockopt_res"));
	bv::num(e, "fd", out("client"));
	bv::flags(e, "optname", "SO_TYPE");
	bv::shown(e, "val", std::to_string(out("getsockopt_val")));
	bv::num(e, "optlen", out("getsockopt_len"));
	e = bv::next_of(t, "shutdown", false);
	bv::num(e, "res", out("shutdown_res"));
	bv::num(e, "fd", out("client"));
	bv::flags(e, "how", "SHUT_RDWR");
	const std::string t1_t2 = lo(out("tport1")) + "->" + lo(out("tport2"));
	e = bv::next_of(t, "sendto", false);
	bv::num(e, "res", out("sendto_res"));
	bv::bytes(e, "data", "to an address");
	bv::shown(e, "tuple", t1_t2);
	e = bv::next_of(t, "recvfrom", false);
	bv::num(e, "res", out("recvfrom_res"));
	bv::bytes(e, "data", "to an address");
	bv::shown(e, "tuple", t1_t2);
	bv::num(e, "size", 32);
}

void check_files(pid_t t)
{
	bv::context("compat pipes");
	bv::event e = bv::next_of(t, "pipe", false);
	bv::num(e, "res", out("pipe_res"));
	bv::num(e, "fd1", out("pipe0"));
	bv::num(e, "fd2", out("pipe1"));
	// The pipe belongs to the child, so its inode can't be read with fstat here; the check just
	// asks for a nonzero one.
	bv::on(e, bv::value(e, "ino") != 0, "pipe inode");
	e = bv::next_of(t, "pipe2", false);
	bv::num(e, "res", out("pipe2_res"));
	bv::num(e, "fd1", out("pipe2_0"));
	bv::num(e, "fd2", out("pipe2_1"));

	bv::context("compat iovecs");
	e = bv::next_of(t, "writev", false);
	bv::num(e, "res", out("writev_res"));
	// The buffers' bytes are joined with nothing between them, 9 in all, and readv then gets the
	// same 9 back from the pipe's other end.
	bv::bytes(e, "data", "wv-awv-bb");
	bv::num(e, "fd", out("pipe1"));
	bv::num(e, "size", 9);
	e = bv::next_of(t, "readv", false);
	bv::num(e, "res", out("readv_res"));
	bv::num(e, "size", 9);
	bv::bytes(e, "data", "wv-awv-bb");
	bv::num(e, "fd", out("pipe0"));

	bv::context("compat sendfile");
	e = bv::next_of(t, "sendfile", false);
	bv::num(e, "res", out("sendfile_res"));
	bv::num(e, "offset", out("sendfile_off"));
	bv::num(e, "out_fd", out("pipe2_1"));
	bv::num(e, "in_fd", out("file"));
	bv::num(e, "size", 6);
	// The offset is the one left after the call: 6 bytes sent from offset 4 end at 10.
	bv::expect(out("sendfile_off") == 10, "the 32-bit offset moved to 10");
	e = bv::next_of(t, "sendfile", false);
	bv::num(e, "res", out("sendfile64_res"));
	bv::num(e, "offset", out("sendfile64_off"));
	// The literal is 0x10000000a with the suffix ll, 4 GiB plus 10. An offset cut to 32 bits would
	// read as 10 and be caught.
	bv::expect(out("sendfile64_off") == 0x10000000all, "the 64-bit offset moved past 4 GiB");

	bv::context("compat prlimit64");
	// Reading only: no new record.
	e = bv::next_of(t, "prlimit", false);
	bv::num(e, "res", out("prlimit_read_res"));
	bv::num(e, "newcur", 0);
	bv::num(e, "newmax", 0);
	bv::num(e, "oldcur", out("prlimit_read_oldcur"));
	e = bv::next_of(t, "prlimit", false);
	bv::num(e, "res", out("prlimit_res"));
	bv::num(e, "newcur", out("prlimit_newcur"));
	bv::num(e, "oldcur", out("prlimit_oldcur"));
	bv::num(e, "oldmax", out("prlimit_oldmax"));
	bv::flags(e, "resource", "RLIMIT_NOFILE");

	bv::context("compat failed execve");
	e = bv::next_of(t, "execve", false);
	bv::num(e, "res", out("execve_res"));
	bv::on(e, out("execve_res") == -ENOENT, "refused with ENOENT");
	bv::text(e, "exe", "/nonexistent/compat32");
	// The explicit length of 6 keeps the NUL that ends the argument; built from the literal alone,
	// the string would stop after 5 characters.
	bv::bytes(e, "args", std::string("c-arg\0", 6));
	bv::bytes(e, "env", std::string("C32=1\0", 6));
	bv::text(e, "filename", "/nonexistent/compat32");
}

} // namespace

int main()
{
	if (!bv::start({"socket", "bind", "connect", "listen", "accept4", "setsockopt", "getsockopt", "shutdown", "sendto", "recvfrom", "sendmsg", "recvmsg", "sendmmsg",
			"recvmmsg", "socketpair", "pipe", "pipe2", "writev", "readv", "sendfile", "prlimit64", "execve"},
		       80, {"sched_process_exec"}))
		return bv::finish();
	// gate holds the child back until the parent is ready, and res carries its output.
	int gate[2], res[2];
	pipe(gate);
	pipe(res);
	pid_t child = fork();
	if (child == 0) {
		char c;
		// With its own copy of the write end open, the child would wait forever if the parent died
		// before writing.
		close(gate[1]);
		read(gate[0], &c, 1);
		dup2(res[1], 1);
		execl("/tests/bin/compat_calls32", "compat_calls32", nullptr);
		// Reached only if the exec fails; 127 then trips the exit status check in the parent.
		_exit(127);
	}
	// The read loop ends at end of file, which can't come while the parent itself holds a write
	// end.
	close(res[1]);
	bv::watch(child);
	bv::mark();
	// Released only after watch and mark, so that the exec and all later calls fall within what is
	// recorded.
	write(gate[1], "g", 1);
	std::string text;
	char buf[4096];
	ssize_t n;
	// Read to the end before waitpid: a child blocked on a full pipe would never exit.
	while ((n = read(res[0], buf, sizeof buf)) > 0)
		text.append(buf, size_t(n));
	int st = 0;
	waitpid(child, &st, 0);
	bv::expect(WIFEXITED(st) && WEXITSTATUS(st) == 0, "the 32-bit program ran", "status 0x%x", st);
	size_t pos = 0;
	// Splits at the first '=', so a value may contain more of them. Lines without one are skipped,
	// a repeated name keeps its last value, and a last line without a newline still counts.
	while (pos < text.size()) {
		size_t nl = text.find('\n', pos);
		std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
		size_t eq = line.find('=');
		if (eq != std::string::npos)
			g_out[line.substr(0, eq)] = line.substr(eq + 1);
		pos = nl == std::string::npos ? text.size() : nl + 1;
	}
	bv::expect(g_out.count("execve_res"), "the 32-bit program reported all its calls");
	// The child's first execve event is the one that started the program. It has to be taken here,
	// or check_files would get it in place of the failed execve.
	bv::event exec = bv::next_of(child, "execve", false);
	bv::on(exec, bv::value(exec, "res") == 0, "the 32-bit program's exec");
	check_sockets(child);
	check_blocks(child);
	check_files(child);
	return bv::finish();
}
