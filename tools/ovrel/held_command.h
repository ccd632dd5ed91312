// The command of `ovrel capture -- COMMAND`: forked at once and held at a
// gate (a pipe it reads one byte from) until the capture is ready, so that
// none of its work happens before the capture sees it; then let through to
// exec, waited for, and its exit status handed back.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ovrel::tool {

class held_command {
public:
	held_command() = default;
	~held_command();
	held_command(const held_command &) = delete;
	held_command &operator=(const held_command &) = delete;

	// Forks the child, which waits at the gate. False with *error.
	bool start(const std::vector<std::string> &argv, std::string *error);
	pid_t pid() const { return pid_; }
	// Opens the gate; the child execs the command. False with *error when
	// the exec failed (the child then exits with 127).
	bool release(std::string *error);
	// Has the child exited? (Reaps it; never blocks.)
	bool exited();
	// Waits for the child; its exit code, or 128 + the signal that killed
	// it.
	int wait();

private:
	void abandon();
	pid_t pid_ = -1;
	int gate_ = -1;     // write end of the gate
	int exec_err_ = -1; // read end: the exec's errno, or end of file when it worked
	bool reaped_ = false;
	int status_ = 0;
};

} // namespace ovrel::tool
