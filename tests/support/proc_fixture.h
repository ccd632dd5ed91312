// A directory laid out as /proc is, for what a capture reads at its start
// (reader/machine_info.h): a boot id, processes with descriptors (symbolic
// links, as /proc/PID/fd holds them, and their fdinfo), and the socket
// tables of /proc/net.
#pragma once

#include <stdint.h>

#include <string>

namespace ovrel::test {

class proc_fixture {
public:
	proc_fixture();
	~proc_fixture();
	proc_fixture(const proc_fixture &) = delete;
	proc_fixture &operator=(const proc_fixture &) = delete;

	const std::string &root() const { return root_; }
	void boot_id(const std::string &id);
	// /proc/PID/fd/FD -> target, and its fdinfo flags (octal, as the kernel shows them).
	void fd(int64_t pid, int fd, const std::string &target, const char *flags = "02");
	// A process whose descriptors cannot be listed.
	void unreadable(int64_t pid);
	// A file of /proc/net (tcp, tcp6, udp, udp6, unix): its lines after the header.
	void net(const std::string &name, const std::string &lines);

	// The usual machine: boot id, process 1234 with fd 0 a terminal, 3
	// /etc/hosts (close-on-exec), 4 a listening TCP socket, 5 a connected
	// TCPv6 one, 6 a bound unix socket, 7 a pipe, 8 a socket of no table.
	static constexpr const char *k_boot = "5e1f2d3c-4b5a-6978-8a9b-0c1d2e3f4a5b";
	void usual();

private:
	void write(const std::string &rel, const std::string &text);
	std::string root_;
};

} // namespace ovrel::test
