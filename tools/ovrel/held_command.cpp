#include "tools/ovrel/held_command.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ovrel::tool {
namespace {

constexpr char k_go = 'g';
constexpr int k_exec_failed = 127, k_not_run = 126;

ssize_t read_full(int fd, void *buf, size_t n)
{
	for (;;) {
		ssize_t r = read(fd, buf, n);
		if (r < 0 && errno == EINTR)
			continue;
		return r;
	}
}

} // namespace

held_command::~held_command()
{
	if (pid_ > 0 && gate_ >= 0)
		abandon();
	if (exec_err_ >= 0)
		close(exec_err_);
}

bool held_command::start(const std::vector<std::string> &argv, std::string *error)
{
	int gate[2], report[2];
	if (pipe2(gate, O_CLOEXEC) != 0) {
		*error = std::string("cannot make a pipe: ") + strerror(errno);
		return false;
	}
	if (pipe2(report, O_CLOEXEC) != 0) {
		*error = std::string("cannot make a pipe: ") + strerror(errno);
		close(gate[0]);
		close(gate[1]);
		return false;
	}
	// Everything the child needs is made before the fork: it only reads,
	// execs and writes between fork and exec.
	std::vector<std::string> copy = argv;
	std::vector<char *> args;
	for (std::string &s : copy)
		args.push_back(s.data());
	args.push_back(nullptr);
	pid_t pid = fork();
	if (pid < 0) {
		*error = std::string("cannot start the command: fork: ") + strerror(errno);
		for (int fd : {gate[0], gate[1], report[0], report[1]})
			close(fd);
		return false;
	}
	if (pid == 0) {
		close(gate[1]);
		close(report[0]);
		// The signals the tool catches are caught only by the tool; the
		// command starts with the default actions (exec resets caught
		// ones, not ignored ones).
		signal(SIGPIPE, SIG_DFL);
		char c = 0;
		if (read_full(gate[0], &c, 1) != 1 || c != k_go)
			_exit(k_not_run);
		execvp(args[0], args.data());
		int e = errno;
		ssize_t w = write(report[1], &e, sizeof e);
		(void)w;
		_exit(k_exec_failed);
	}
	close(gate[0]);
	close(report[1]);
	pid_ = pid;
	gate_ = gate[1];
	exec_err_ = report[0];
	return true;
}

bool held_command::release(std::string *error)
{
	if (gate_ < 0)
		return false;
	ssize_t w;
	do {
		w = write(gate_, &k_go, 1);
	} while (w < 0 && errno == EINTR);
	close(gate_);
	gate_ = -1;
	// End of file: the exec closed the report pipe. Four bytes: its errno.
	int e = 0;
	ssize_t r = read_full(exec_err_, &e, sizeof e);
	close(exec_err_);
	exec_err_ = -1;
	if (r == ssize_t(sizeof e)) {
		*error = strerror(e);
		return false;
	}
	return true;
}

void held_command::abandon()
{
	// Closing the gate without the byte: the child exits without running
	// the command.
	close(gate_);
	gate_ = -1;
	wait();
}

bool held_command::exited()
{
	if (reaped_)
		return true;
	if (pid_ <= 0)
		return false;
	pid_t r = waitpid(pid_, &status_, WNOHANG);
	if (r == pid_)
		reaped_ = true;
	return reaped_;
}

int held_command::wait()
{
	while (!reaped_ && pid_ > 0) {
		pid_t r = waitpid(pid_, &status_, 0);
		if (r == pid_)
			reaped_ = true;
		else if (r < 0 && errno != EINTR)
			return 1;
	}
	if (WIFEXITED(status_))
		return WEXITSTATUS(status_);
	if (WIFSIGNALED(status_))
		return 128 + WTERMSIG(status_);
	return 1;
}

} // namespace ovrel::tool
