// read_machine_info: the boot id, the host name and the open descriptors,
// from /proc (or a directory laid out as it is).
#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "reader/format.h"
#include "reader/machine_info.h"

namespace ovrel::reader {
namespace {

// O_CLOEXEC as /proc/PID/fdinfo's octal "flags:" line shows it.
constexpr unsigned long FDINFO_CLOEXEC = 02000000;

struct socket_info {
	std::string protocol, address;
};
using socket_table = std::unordered_map<uint64_t, socket_info>;

std::string first_line(const std::string &path)
{
	std::ifstream f(path);
	std::string line;
	std::getline(f, line);
	return line;
}

// The entries of a directory that are numbers (pids, descriptors), in
// order; false when it cannot be opened.
bool numbers_in(const std::string &dir, std::vector<uint64_t> *out)
{
	DIR *d = opendir(dir.c_str());
	if (!d)
		return false;
	while (struct dirent *de = readdir(d)) {
		const char *n = de->d_name;
		if (!*n || std::strspn(n, "0123456789") != std::strlen(n) || std::strlen(n) > 10)
			continue;
		out->push_back(std::strtoull(n, nullptr, 10));
	}
	closedir(d);
	std::sort(out->begin(), out->end());
	return true;
}

// "0100007F:0CEA" (tcp, udp) or 32 hex digits and a port (tcp6, udp6):
// each 32-bit word of the address is in the machine's (little-endian)
// order. False when it is not such an endpoint.
bool parse_endpoint(const std::string &text, bool v6, std::string *out, bool *zero)
{
	const size_t colon = text.find(':');
	const size_t digits = v6 ? 32 : 8;
	if (colon != digits || text.size() != colon + 5)
		return false;
	uint8_t a[16] = {};
	for (size_t word = 0; word < digits / 8; word++) {
		char *end = nullptr;
		const std::string hex = text.substr(word * 8, 8);
		unsigned long v = std::strtoul(hex.c_str(), &end, 16);
		if (*end)
			return false;
		for (int i = 0; i < 4; i++)
			a[word * 4 + i] = uint8_t(v >> (8 * i));
	}
	char *end = nullptr;
	const std::string hex_port = text.substr(colon + 1);
	unsigned long port = std::strtoul(hex_port.c_str(), &end, 16);
	if (*end)
		return false;
	*zero = port == 0 && std::all_of(a, a + digits / 2, [](uint8_t b) { return b == 0; });
	*out = (v6 ? "[" + address_text(a, true) + "]" : address_text(a, false)) + ":" + std::to_string(port);
	return true;
}

// /proc/net/tcp and its kin: the local and remote endpoints and the inode
// of each socket. A socket with no remote end shows its local address (as
// a bound one does), a connected one "LOCAL->REMOTE".
void load_inet(const std::string &path, const char *protocol, bool v6, socket_table *out)
{
	std::ifstream f(path);
	std::string line;
	std::getline(f, line); // the column names
	while (std::getline(f, line)) {
		std::istringstream in(line);
		std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
		uint64_t inode = 0;
		if (!(in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode) ||
		    inode == 0)
			continue;
		std::string l, r;
		bool lzero = false, rzero = false;
		if (!parse_endpoint(local, v6, &l, &lzero) || !parse_endpoint(remote, v6, &r, &rzero))
			continue;
		(*out)[inode] = {protocol, rzero ? l : l + "->" + r};
	}
}

// /proc/net/unix: the inode and, for a bound socket, its path ("unix:PATH",
// as a bind prints it; an abstract name starts with '@').
void load_unix(const std::string &path, socket_table *out)
{
	std::ifstream f(path);
	std::string line;
	std::getline(f, line);
	while (std::getline(f, line)) {
		std::istringstream in(line);
		std::string num, refs, proto, flags, type, state;
		uint64_t inode = 0;
		if (!(in >> num >> refs >> proto >> flags >> type >> state >> inode) || inode == 0)
			continue;
		std::string name;
		std::getline(in >> std::ws, name);
		(*out)[inode] = {"UNIX", name.empty() ? "" : "unix:" + name};
	}
}

socket_table load_sockets(const std::string &proc)
{
	socket_table t;
	load_inet(proc + "/net/tcp", "TCP", false, &t);
	load_inet(proc + "/net/tcp6", "TCPv6", true, &t);
	load_inet(proc + "/net/udp", "UDP", false, &t);
	load_inet(proc + "/net/udp6", "UDPv6", true, &t);
	load_unix(proc + "/net/unix", &t);
	return t;
}

// "socket:[123]" -> 123; 0 when the name is not a socket's.
uint64_t socket_inode(const std::string &name)
{
	if (name.compare(0, 8, "socket:[") != 0 || name.back() != ']')
		return 0;
	return std::strtoull(name.c_str() + 8, nullptr, 10);
}

bool closed_at_exec(const std::string &fdinfo)
{
	std::ifstream f(fdinfo);
	std::string line;
	while (std::getline(f, line))
		if (line.compare(0, 6, "flags:") == 0)
			return std::strtoul(line.c_str() + 6, nullptr, 8) & FDINFO_CLOEXEC;
	return false;
}

} // namespace

machine_info read_machine_info(const machine_source &src)
{
	machine_info m;
	m.host = src.host;
	if (m.host.empty()) {
		struct utsname u;
		if (uname(&u) == 0)
			m.host = u.nodename;
	}
	if (m.host.size() > MACHINE_MAX_HOST)
		m.host.resize(MACHINE_MAX_HOST);
	if (src.proc.empty())
		return m;
	m.boot_id = first_line(src.proc + "/sys/kernel/random/boot_id");
	if (m.boot_id.size() > MACHINE_MAX_BOOT_ID)
		m.boot_id.clear(); // not a boot id: unknown rather than cut

	// The block never passes its format's bound, whatever the caller asks.
	const uint64_t max_bytes = std::min<uint64_t>(src.max_bytes, MACHINE_MAX_PAYLOAD);
	std::vector<uint64_t> pids;
	numbers_in(src.proc, &pids);
	uint64_t bytes = MACHINE_FIXED + m.boot_id.size() + m.host.size();
	bool sockets_loaded = false;
	socket_table sockets;
	for (uint64_t pid : pids) {
		if (int64_t(pid) == src.self)
			continue;
		const std::string base = src.proc + "/" + std::to_string(pid);
		std::vector<uint64_t> fds;
		if (!numbers_in(base + "/fd", &fds)) {
			if (errno != ENOENT) // one that exited meanwhile is no loss
				m.procs_unreadable++;
			continue;
		}
		for (uint64_t fd : fds) {
			// Past the bounds a descriptor is only counted: nothing of it is read.
			if (m.fds.size() >= src.max_fds || bytes + MACHINE_FD_FIXED > max_bytes || fd > INT32_MAX) {
				m.fds_left_out++;
				continue;
			}
			char target[MACHINE_MAX_NAME + 1];
			const std::string link = base + "/fd/" + std::to_string(fd);
			ssize_t n = readlink(link.c_str(), target, sizeof target);
			if (n <= 0)
				continue; // closed meanwhile
			if (size_t(n) > MACHINE_MAX_NAME) {
				m.fds_left_out++;
				continue;
			}
			start_fd f;
			f.pid = int64_t(pid);
			f.fd = int32_t(fd);
			f.name.assign(target, size_t(n));
			if (uint64_t ino = socket_inode(f.name)) {
				if (!sockets_loaded) {
					sockets = load_sockets(src.proc);
					sockets_loaded = true;
				}
				if (auto it = sockets.find(ino); it != sockets.end()) {
					f.protocol = it->second.protocol;
					if (it->second.address.size() <= MACHINE_MAX_ADDRESS)
						f.address = it->second.address;
				}
			}
			const uint64_t size = MACHINE_FD_FIXED + f.name.size() + f.protocol.size() + f.address.size();
			if (bytes + size > max_bytes) {
				m.fds_left_out++;
				continue;
			}
			f.cloexec = closed_at_exec(base + "/fdinfo/" + std::to_string(fd));
			bytes += size;
			m.fds.push_back(std::move(f));
		}
	}
	return m;
}

} // namespace ovrel::reader
