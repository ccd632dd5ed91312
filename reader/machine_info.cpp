#include "reader/machine_info.h"

#include <cstring>

#include "reader/fd_names.h"
#include "reader/redact.h"

namespace ovrel::reader {
namespace {

void put(std::string &out, const void *p, size_t n) { out.append(static_cast<const char *>(p), n); }

template <typename T> void put_int(std::string &out, T v) { put(out, &v, sizeof v); }

// Reads the payload front to back; a read past its end fails the whole.
struct cursor {
	const uint8_t *p;
	uint32_t n, at = 0;
	bool ok = true;
	template <typename T> T take()
	{
		T v = 0;
		if (n - at < sizeof v) {
			ok = false;
			return v;
		}
		std::memcpy(&v, p + at, sizeof v);
		at += sizeof v;
		return v;
	}
	std::string text(uint16_t len)
	{
		if (n - at < len) {
			ok = false;
			return {};
		}
		std::string s(reinterpret_cast<const char *>(p + at), len);
		at += len;
		return s;
	}
};

bool too_long(const std::string &s, uint32_t max, const char *what, std::string *error)
{
	if (s.size() <= max)
		return false;
	*error = std::string(what) + " of " + std::to_string(s.size()) + " bytes (at most " + std::to_string(max) + ")";
	return true;
}

} // namespace

bool encode_machine_info(const machine_info &m, std::string *payload, std::string *error)
{
	if (too_long(m.boot_id, MACHINE_MAX_BOOT_ID, "boot id", error) || too_long(m.host, MACHINE_MAX_HOST, "host name", error))
		return false;
	std::string &out = *payload;
	out.clear();
	put_int(out, uint16_t(m.boot_id.size()));
	out += m.boot_id;
	put_int(out, uint16_t(m.host.size()));
	out += m.host;
	put_int(out, uint32_t(m.fds.size()));
	put_int(out, m.fds_left_out);
	put_int(out, m.procs_unreadable);
	for (const start_fd &f : m.fds) {
		if (too_long(f.name, MACHINE_MAX_NAME, "descriptor name", error) ||
		    too_long(f.protocol, MACHINE_MAX_PROTOCOL, "socket protocol", error) ||
		    too_long(f.address, MACHINE_MAX_ADDRESS, "socket address", error))
			return false;
		put_int(out, f.pid);
		put_int(out, f.fd);
		put_int(out, uint8_t(f.cloexec ? MACHINE_FD_CLOEXEC : 0));
		put_int(out, uint16_t(f.name.size()));
		put_int(out, uint16_t(f.protocol.size()));
		put_int(out, uint16_t(f.address.size()));
		out += f.name;
		out += f.protocol;
		out += f.address;
		if (out.size() > MACHINE_MAX_PAYLOAD) {
			*error = "machine block of more than " + std::to_string(MACHINE_MAX_PAYLOAD) + " bytes";
			return false;
		}
	}
	return true;
}

bool decode_machine_info(const uint8_t *p, uint32_t n, machine_info *m, std::string *error)
{
	cursor c{p, n};
	*m = machine_info();
	auto bounded = [&](uint16_t len, uint32_t max, const char *what) {
		if (len <= max)
			return true;
		*error = std::string(what) + " of " + std::to_string(len) + " bytes (at most " + std::to_string(max) + ")";
		return false;
	};
	uint16_t len = c.take<uint16_t>();
	if (!bounded(len, MACHINE_MAX_BOOT_ID, "boot id"))
		return false;
	m->boot_id = c.text(len);
	len = c.take<uint16_t>();
	if (!bounded(len, MACHINE_MAX_HOST, "host name"))
		return false;
	m->host = c.text(len);
	const uint32_t count = c.take<uint32_t>();
	m->fds_left_out = c.take<uint32_t>();
	m->procs_unreadable = c.take<uint32_t>();
	if (!c.ok || uint64_t(count) * MACHINE_FD_FIXED > n - c.at) {
		*error = "machine block shorter than its " + std::to_string(count) + " descriptors";
		return false;
	}
	m->fds.reserve(count);
	for (uint32_t i = 0; i < count; i++) {
		start_fd f;
		f.pid = c.take<int64_t>();
		f.fd = c.take<int32_t>();
		const uint8_t flags = c.take<uint8_t>();
		const uint16_t nlen = c.take<uint16_t>(), plen = c.take<uint16_t>(), alen = c.take<uint16_t>();
		if (!c.ok)
			break;
		if (f.pid < 0 || f.fd < 0 || (flags & ~MACHINE_FD_CLOEXEC)) {
			*error = "machine block: descriptor " + std::to_string(i) + " has pid " + std::to_string(f.pid) +
				 ", fd " + std::to_string(f.fd) + ", flags " + std::to_string(flags);
			return false;
		}
		if (!bounded(nlen, MACHINE_MAX_NAME, "descriptor name") ||
		    !bounded(plen, MACHINE_MAX_PROTOCOL, "socket protocol") ||
		    !bounded(alen, MACHINE_MAX_ADDRESS, "socket address"))
			return false;
		f.cloexec = flags & MACHINE_FD_CLOEXEC;
		f.name = c.text(nlen);
		f.protocol = c.text(plen);
		f.address = c.text(alen);
		if (!c.ok)
			break;
		m->fds.push_back(std::move(f));
	}
	if (!c.ok) {
		*error = "machine block cut inside descriptor " + std::to_string(m->fds.size());
		return false;
	}
	if (c.at != n) {
		*error = "machine block with " + std::to_string(n - c.at) + " bytes after its last descriptor";
		return false;
	}
	return true;
}

void redact_machine_info(machine_info *m, uint8_t what)
{
	if (!(what & REDACT_PATHS))
		return;
	static const std::string unix_prefix = "unix:";
	for (start_fd &f : m->fds) {
		if (!f.name.empty() && f.name[0] == '/')
			f.name.assign(f.name.size(), char(REDACT_MARKER));
		if (f.address.compare(0, unix_prefix.size(), unix_prefix) == 0)
			f.address.replace(unix_prefix.size(), std::string::npos, f.address.size() - unix_prefix.size(),
					  char(REDACT_MARKER));
	}
}

void seed_fd_names(const machine_info &m, fd_names *names)
{
	for (const start_fd &f : m.fds)
		names->set(f.pid, f.fd, f.name, f.cloexec, f.protocol, f.address);
}

} // namespace ovrel::reader
