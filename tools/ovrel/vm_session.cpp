#include "tools/ovrel/vm_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "reader/capture_file.h"
#include "reader/private_file.h"

namespace ovrel::tool {
namespace {

volatile sig_atomic_t g_vm_signals = 0;
void on_vm_signal(int) { g_vm_signals = g_vm_signals + 1; }

void close_fd(int &fd)
{
	if (fd >= 0)
		close(fd);
	fd = -1;
}

bool make_fifo(const std::string &path, std::string *error)
{
	if (mkfifo(path.c_str(), 0600) != 0) {
		*error = "cannot create " + path + ": " + strerror(errno);
		return false;
	}
	return true;
}

// A FIFO's read end, and a write end held beside it: the VM's own write
// end comes and goes (a second boot after a failed KVM probe), and a FIFO
// with no writer left would poll as hung up for good.
bool open_fifo_pair(const std::string &path, int *rd, int *keep, std::string *error)
{
	*rd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (*rd >= 0)
		*keep = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
	if (*rd < 0 || *keep < 0) {
		*error = "cannot open " + path + ": " + strerror(errno);
		return false;
	}
	return true;
}

// Reads what FD holds now, up to a bound, into BUF. False at its end.
bool read_some(int fd, std::vector<char> &buf)
{
	buf.resize(64 * 1024);
	ssize_t n = read(fd, buf.data(), buf.size());
	if (n > 0) {
		buf.resize(size_t(n));
		return true;
	}
	buf.clear();
	return n < 0 && (errno == EAGAIN || errno == EINTR);
}

} // namespace

vm_channels::~vm_channels()
{
	for (int *fd : {&events, &cmdout, &events_keep, &cmdout_keep, &ctl_keep, &stdin_listen})
		close_fd(*fd);
}

bool vm_open_channels(const std::string &dir, bool with_stdin, vm_channels *ch, std::string *error)
{
	ch->dir = dir;
	for (const char *name : {"/events", "/cmdout", "/ctl.in", "/ctl.out"})
		if (!make_fifo(dir + name, error))
			return false;
	if (!open_fifo_pair(dir + "/events", &ch->events, &ch->events_keep, error) ||
	    !open_fifo_pair(dir + "/cmdout", &ch->cmdout, &ch->cmdout_keep, error))
		return false;
	// Held open for reading (and never read): a stop written before the
	// VM opened its end waits in the FIFO instead of failing.
	ch->ctl_keep = open((dir + "/ctl.in").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (ch->ctl_keep < 0) {
		*error = "cannot open " + dir + "/ctl.in: " + strerror(errno);
		return false;
	}
	if (with_stdin) {
		std::string path = dir + "/stdin.sock";
		struct sockaddr_un sa = {};
		sa.sun_family = AF_UNIX;
		if (path.size() >= sizeof sa.sun_path) {
			*error = "the run directory's path is too long for a socket: " + dir;
			return false;
		}
		std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
		ch->stdin_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
		if (ch->stdin_listen < 0 || bind(ch->stdin_listen, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
		    listen(ch->stdin_listen, 2) != 0) {
			*error = "cannot listen on " + path + ": " + strerror(errno);
			return false;
		}
	}
	return true;
}

bool vm_ask_stop(const std::string &dir)
{
	int fd = open((dir + "/ctl.in").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return false;
	bool ok = write(fd, "stop\n", 5) == 5;
	close(fd);
	return ok;
}

vm_forward_result vm_forward(vm_channels &ch, pid_t child, std::ostream &out, std::ostream &err, int stdin_fd,
			     unsigned grace_secs, const std::string &hold_until)
{
	using clock = std::chrono::steady_clock;
	vm_forward_result r;
	// Signals are counted here for the duration: the first asks the guest
	// to stop, the second stops the VM. A closed stdout is an error of a
	// write, not a signal that ends this program.
	struct sigaction sa = {}, old_int, old_term, old_hup, old_pipe;
	sa.sa_handler = on_vm_signal;
	sigemptyset(&sa.sa_mask);
	g_vm_signals = 0;
	sigaction(SIGINT, &sa, &old_int);
	sigaction(SIGTERM, &sa, &old_term);
	sigaction(SIGHUP, &sa, &old_hup);
	struct sigaction ign = {};
	ign.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &ign, &old_pipe);

	int conn = -1;                // the VM's connection to the stdin socket
	bool stdin_eof = stdin_fd < 0;
	std::vector<char> pending;    // stdin bytes not yet taken by the VM
	size_t pending_at = 0;
	int handled = 0;
	bool stop_asked = false;
	clock::time_point stop_at{};
	std::vector<char> buf;

	auto booted = [&] { return access((ch.dir + "/booted").c_str(), F_OK) == 0; };
	auto stop_now = [&] {
		if (!r.forced)
			kill(child, SIGTERM);
		r.forced = true;
	};
	auto ask_stop = [&] {
		if (stop_asked)
			return;
		stop_asked = true;
		stop_at = clock::now();
		// Before the VM starts there is nothing to save: stop at once.
		if (!booted() || !vm_ask_stop(ch.dir))
			stop_now();
	};
	auto copy_events = [&] {
		while (read_some(ch.events, buf) && !buf.empty()) {
			if (r.output_closed)
				continue;
			out.write(buf.data(), std::streamsize(buf.size()));
			out.flush();
			if (!out) {
				r.output_closed = true;
				ask_stop();
			}
		}
	};
	auto copy_output = [&] {
		while (read_some(ch.cmdout, buf) && !buf.empty()) {
			err.write(buf.data(), std::streamsize(buf.size()));
			err.flush();
			err.clear();
		}
	};

	for (;;) {
		// Nothing is copied while the boot's progress line is drawn.
		const bool hold = !hold_until.empty() && access(hold_until.c_str(), F_OK) != 0;
		std::vector<pollfd> fds;
		fds.push_back({hold ? -1 : ch.events, POLLIN, 0});
		fds.push_back({hold ? -1 : ch.cmdout, POLLIN, 0});
		int i_listen = -1, i_conn = -1, i_stdin = -1;
		if (ch.stdin_listen >= 0) {
			i_listen = int(fds.size());
			fds.push_back({ch.stdin_listen, POLLIN, 0});
		}
		if (conn >= 0 && pending_at < pending.size()) {
			i_conn = int(fds.size());
			fds.push_back({conn, POLLOUT, 0});
		} else if (conn >= 0 && !stdin_eof) {
			i_stdin = int(fds.size());
			fds.push_back({stdin_fd, POLLIN, 0});
		}
		poll(fds.data(), nfds_t(fds.size()), 200);

		while (handled < g_vm_signals) {
			handled++;
			r.interrupted = true;
			if (handled == 1)
				ask_stop();
			else
				stop_now();
		}
		if (!hold) {
			copy_events();
			copy_output();
		}
		if (i_listen >= 0 && (fds[size_t(i_listen)].revents & POLLIN)) {
			int c = accept4(ch.stdin_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
			if (c >= 0) {
				// A second boot (after a KVM probe) reconnects: it gets
				// what is left of stdin.
				close_fd(conn);
				conn = c;
				if (stdin_eof && pending_at >= pending.size())
					shutdown(conn, SHUT_WR);
			}
		}
		if (i_stdin >= 0 && (fds[size_t(i_stdin)].revents & (POLLIN | POLLHUP | POLLERR))) {
			pending.resize(64 * 1024);
			ssize_t n = read(stdin_fd, pending.data(), pending.size());
			if (n > 0) {
				pending.resize(size_t(n));
			} else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
				pending.clear();
				stdin_eof = true;
				shutdown(conn, SHUT_WR); // the command reads its end of input
			} else {
				pending.clear();
			}
			pending_at = 0;
		}
		if (i_conn >= 0 && (fds[size_t(i_conn)].revents & (POLLOUT | POLLERR | POLLHUP))) {
			ssize_t n = send(conn, pending.data() + pending_at, pending.size() - pending_at, MSG_NOSIGNAL);
			if (n > 0) {
				pending_at += size_t(n);
				if (pending_at >= pending.size() && stdin_eof)
					shutdown(conn, SHUT_WR);
			} else if (n < 0 && errno != EAGAIN && errno != EINTR) {
				// The VM is gone: what it did not take is dropped.
				close_fd(conn);
				pending.clear();
				pending_at = 0;
			}
		}
		if (stop_asked && !r.forced && clock::now() - stop_at >= std::chrono::seconds(grace_secs))
			stop_now();

		int status = 0;
		pid_t w = waitpid(child, &status, WNOHANG);
		if (w == child || (w < 0 && errno == ECHILD)) {
			r.status = w == child ? status : 0;
			break;
		}
	}
	// The VM has stopped: what the FIFOs still hold is its last output.
	copy_events();
	copy_output();
	close_fd(conn);

	sigaction(SIGINT, &old_int, nullptr);
	sigaction(SIGTERM, &old_term, nullptr);
	sigaction(SIGHUP, &old_hup, nullptr);
	sigaction(SIGPIPE, &old_pipe, nullptr);
	return r;
}

uint64_t capture_whole_prefix(int fd, uint64_t size)
{
	// The reader's own rules for whole blocks: every kind the format has.
	int64_t whole = reader::capture_whole_length(fd, size);
	return whole < 0 ? 0 : uint64_t(whole);
}

namespace {

// Writes the first LENGTH bytes of FROM to TO through a private_file: mode
// 0600, a temporary in TO's directory created with O_EXCL|O_NOFOLLOW,
// renamed over TO once complete (a symlink at TO is replaced, not
// followed).
bool write_private_copy(const std::string &from, uint64_t length, const std::string &to, std::string *error)
{
	int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
	if (in < 0) {
		*error = "cannot read " + from + ": " + strerror(errno);
		return false;
	}
	reader::private_file out;
	bool ok = out.create(to, error) == 0;
	std::vector<char> buf(1 << 20);
	uint64_t left = length;
	while (ok && left) {
		ssize_t n = read(in, buf.data(), size_t(left < buf.size() ? left : buf.size()));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			*error = "cannot read " + from + ": " + (n == 0 ? std::string("it ended early") : strerror(errno));
			ok = false;
			break;
		}
		ok = out.write_all(buf.data(), size_t(n), error) == 0;
		left -= uint64_t(n);
	}
	close(in);
	if (!ok)
		return false; // out's destructor removes the temporary
	// A rename that fails leaves the temporary, named in *error: the run
	// directory holding the guest's file may be removed after the run.
	return out.commit(error) == 0;
}

} // namespace

bool vm_save_capture(const std::string &from, const std::string &to, std::string *note, std::string *error)
{
	int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
	struct stat st;
	if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
		if (fd >= 0)
			close(fd);
		*error = "no capture file came from the guest; nothing saved to " + to;
		return false;
	}
	const uint64_t got = uint64_t(st.st_size);
	uint64_t whole = capture_whole_prefix(fd, got);
	close(fd);
	if (whole == 0) {
		*error = "the capture file from the guest has no valid header; nothing saved to " + to;
		return false;
	}
	if (!write_private_copy(from, whole, to, error))
		return false;
	*note = "capture saved to " + to + " (" + std::to_string(whole) + " bytes; ovrel read " + to + ")";
	if (whole < got)
		*note += "; the VM stopped while it was written: its last " + std::to_string(got - whole) +
			 " bytes, a block cut short, are left out";
	return true;
}

} // namespace ovrel::tool
