// What each descriptor of each process names, learned from the records as
// they come: the open family, sockets (and what they are connected or
// bound to), accepted connections, pipes, socket pairs, the anonymous-inode
// descriptors (eventfd, signalfd, timerfd, inotify, epoll, memfd, pidfd,
// userfaultfd), the dup family and fcntl's duplications; close and
// close_range forget, a successful exec forgets the close-on-exec ones, a
// fork copies the table and CLONE_FILES (or a thread) shares it.
//
// Descriptors open before the capture started are given with set() (a
// capture file's machine block, or /proc at a live capture's start).
//
// What it cannot know: descriptors opened in a record that was lost,
// descriptors passed over a unix socket, inherited ones of a process whose
// fork was not seen, and what a relative path is relative to when the
// directory was not seen. Those stay unknown: never
// guessed.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "reader/record.h"

namespace ovrel::reader {

class fd_names {
public:
	// How much a socket's name says.
	enum class detail { paths, sockets };

	// Call with every record in order, `pid` its process (thread-group id,
	// or the thread id when unknown): before the record is shown, so that
	// the call that made a descriptor names it...
	void learn(const record &r, int64_t pid);
	// ...and after it, so that a close still names what it closed.
	void forget(const record &r, int64_t pid);

	// The name of descriptor `fd` of process `pid`; empty when unknown.
	// With detail::paths a socket is "socket" or "TCP", "UDP", "UNIX"...;
	// with detail::sockets also its addresses, "TCP:[1.2.3.4:5->6.7.8.9:80]".
	std::string name(int64_t pid, int64_t fd, detail d) const;

	// A name known from elsewhere (the descriptors open at the start, read
	// from /proc): a socket's protocol and addresses when it is one.
	void set(int64_t pid, int64_t fd, std::string name, bool cloexec = false, std::string protocol = {},
		 std::string address = {});

private:
	struct entry {
		std::string name;     // path, or the kind ("pipe:[123]", "anon_inode:[eventfd]")
		std::string protocol; // sockets: "TCP", "UDP", "UNIX", ... ("" not a socket)
		std::string address;  // sockets: tuple or local address, when known
		bool cloexec = false;
	};
	using table = std::map<int64_t, entry>;

	table &of(int64_t pid);
	const entry *find(int64_t pid, int64_t fd) const;
	void add(int64_t pid, int64_t fd, entry e);

	std::unordered_map<int64_t, std::shared_ptr<table>> tables_;
};

} // namespace ovrel::reader
