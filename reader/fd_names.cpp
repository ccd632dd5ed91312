/*
 * Keeps a table of descriptor names per process and answers what a descriptor names. For each
 * record the caller runs learn(), shows the record, then runs forget(): learn() enters what the
 * call made and forget() drops what it closed, so a close can still be printed with its name. Both
 * pick their case by the event's name and skip calls that failed. Tables are held by shared
 * pointer, because processes cloned with CLONE_FILES see each other's changes while a plain fork
 * gets a copy.
 */
#include "reader/fd_names.h"

#include <cstring>
#include <string_view>

#include "reader/event_format.h"
#include "reader/format.h"

namespace ovrel::reader {
namespace {

constexpr int64_t AT_FDCWD_VALUE = -100;

// Reads r.event unchecked, so learn() and forget() must first return on records without one.
bool is(const record &r, const char *name) { return std::strcmp(r.event->name, name) == 0; }

const param_view *param(const record &r, const char *name) { return find_param(r, name); }

bool int_of(const record &r, const char *name, int64_t *v) { return param_int(param(r, name), v); }

// Does a flag or enumeration parameter spell `flag` among its names?
bool spells(const record &r, const char *name, const char *flag)
{
	const param_view *p = param(r, name);
	int64_t v = 0;
	if (!p || !param_int(p, &v) || !param_takes_vocabulary(p->info->type) || !p->info->info.vocab)
		return false;
	// Cut to 32 bits so that a sign-extended negative value does not bring in upper bits that no
	// name covers.
	const std::string text = flags_text(p->info->info.vocab, uint64_t(v) & 0xffffffffu);
	const size_t n = std::strlen(flag);
	// Matches whole names between '|' only: F_DUPFD is not found inside F_DUPFD_CLOEXEC, because
	// the character after it is '_'.
	for (size_t at = text.find(flag); at != std::string::npos; at = text.find(flag, at + 1)) {
		const bool starts = at == 0 || text[at - 1] == '|';
		const bool ends = at + n == text.size() || text[at + n] == '|';
		if (starts && ends)
			return true;
	}
	return false;
}

// The socket protocol of a domain and type, as a tracer's users read it.
std::string protocol_of(const record &r)
{
	const param_view *d = param(r, "domain");
	int64_t type = 0;
	int_of(r, "type", &type);
	std::string domain = d ? format_value(*d) : std::string();
	// "AF_INET" is also part of "AF_INET6", so `inet` holds for both families and `inet6` tells
	// them apart.
	const bool inet = domain.find("AF_INET") != std::string::npos;
	const bool inet6 = domain.find("AF_INET6") != std::string::npos;
	// The low four bits are the socket type; SOCK_CLOEXEC and SOCK_NONBLOCK lie above them, so
	// 0x80001 still counts as a stream.
	switch (type & 0xf) {
	case 1: // SOCK_STREAM
		if (inet)
			return inet6 ? "TCPv6" : "TCP";
		break;
	case 2: // SOCK_DGRAM
		if (inet)
			return inet6 ? "UDPv6" : "UDP";
		break;
	default:
		break;
	}
	if (domain.find("AF_UNIX") != std::string::npos || domain.find("AF_LOCAL") != std::string::npos)
		return "UNIX";
	if (domain.find("AF_NETLINK") != std::string::npos)
		return "NETLINK";
	return "socket";
}

// Events whose result is an anonymous-inode descriptor, and its kind.
const char *anon_kind(const record &r)
{
	static const struct {
		const char *event, *kind;
	} kinds[] = {
		{"eventfd", "eventfd"}, {"eventfd2", "eventfd"}, {"signalfd", "signalfd"}, {"signalfd4", "signalfd"},
		{"timerfd_create", "timerfd"}, {"inotify_init", "inotify"}, {"inotify_init1", "inotify"},
		{"epoll_create", "eventpoll"}, {"epoll_create1", "eventpoll"}, {"userfaultfd", "userfaultfd"},
		{"pidfd_open", "pidfd"}, {"io_uring_setup", "io_uring"},
	};
	for (const auto &k : kinds)
		if (is(r, k.event))
			return k.kind;
	return nullptr;
}

} // namespace

fd_names::table &fd_names::of(int64_t pid)
{
	// A first lookup inserts a null pointer, filled here at once. The table returned may be shared
	// with other processes.
	std::shared_ptr<table> &t = tables_[pid];
	if (!t)
		t = std::make_shared<table>();
	return *t;
}

const fd_names::entry *fd_names::find(int64_t pid, int64_t fd) const
{
	// Looks up without creating a table. The pointer holds until that entry is erased or its table
	// freed.
	auto it = tables_.find(pid);
	if (it == tables_.end() || !it->second)
		return nullptr;
	auto e = it->second->find(fd);
	return e == it->second->end() ? nullptr : &e->second;
}

void fd_names::add(int64_t pid, int64_t fd, entry e)
{
	// Overwrites any entry under the same number, since the kernel reuses descriptor numbers.
	if (fd >= 0)
		of(pid)[fd] = std::move(e);
}

void fd_names::set(int64_t pid, int64_t fd, std::string name, bool cloexec, std::string protocol,
		   std::string address)
{
	entry e;
	e.name = std::move(name);
	e.protocol = std::move(protocol);
	e.address = std::move(address);
	e.cloexec = cloexec;
	add(pid, fd, std::move(e));
}

void fd_names::learn(const record &r, int64_t pid)
{
	if (is_enter_event(r.hdr.type) || !r.event)
		return;
	int64_t fd = -1, res = -1;
	const bool has_res = record_result(r, &res);
	if (has_res && res < 0)
		return; // a failed call makes and changes nothing

	if (is(r, "open") || is(r, "creat") || is(r, "openat") || is(r, "openat2") || is(r, "open_by_handle_at")) {
		if (!int_of(r, "fd", &fd))
			return;
		std::string path(param_text(param(r, is(r, "open_by_handle_at") ? "path" : "name")));
		if (path.empty())
			return;
		// Without a dirfd, or with AT_FDCWD, a relative path is kept as the call gave it.
		// Otherwise it is joined to the directory's name: "passwd" under "/etc" gives
		// "/etc/passwd", and under "/" gives "/passwd".
		int64_t dirfd = AT_FDCWD_VALUE;
		if (path[0] != '/' && int_of(r, "dirfd", &dirfd) && dirfd != AT_FDCWD_VALUE) {
			// Relative to a directory descriptor: only when its path is known.
			const entry *dir = find(pid, dirfd);
			if (!dir || dir->name.empty() || dir->name[0] != '/' || !dir->protocol.empty())
				return;
			path = dir->name + (dir->name.back() == '/' ? "" : "/") + path;
		}
		entry e;
		e.name = path;
		e.cloexec = spells(r, "flags", "O_CLOEXEC");
		add(pid, fd, std::move(e));
		return;
	}
	if (is(r, "socket")) {
		if (int_of(r, "fd", &fd)) {
			entry e;
			e.protocol = protocol_of(r);
			e.cloexec = spells(r, "flags", "SOCK_CLOEXEC");
			add(pid, fd, std::move(e));
		}
		return;
	}
	if (is(r, "socketpair")) {
		int64_t fd2 = -1;
		if (int_of(r, "fd1", &fd) && int_of(r, "fd2", &fd2)) {
			entry e;
			e.protocol = protocol_of(r);
			add(pid, fd, e);
			add(pid, fd2, e);
		}
		return;
	}
	if (is(r, "connect") || is(r, "bind")) {
		if (!int_of(r, "fd", &fd))
			return;
		auto &t = of(pid);
		auto it = t.find(fd);
		if (it == t.end())
			return;
		// An empty parameter keeps the address already known; a later connect replaces what bind
		// left.
		const param_view *where = param(r, is(r, "connect") ? "tuple" : "addr");
		if (where && where->len)
			it->second.address = format_value(*where);
		return;
	}
	if (is(r, "accept") || is(r, "accept4")) {
		if (!int_of(r, "fd", &fd))
			return;
		entry e;
		e.protocol = "socket";
		const param_view *tuple = param(r, "tuple");
		if (tuple && tuple->len) {
			e.address = format_value(*tuple);
			// Only stream sockets accept: an inet tuple is TCP's.
			e.protocol = e.address.rfind("unix", 0) == 0 ? "UNIX" : "TCP";
		}
		add(pid, fd, std::move(e));
		return;
	}
	if (is(r, "pipe") || is(r, "pipe2")) {
		int64_t fd2 = -1, ino = 0;
		if (!int_of(r, "fd1", &fd) || !int_of(r, "fd2", &fd2))
			return;
		entry e;
		// Inode 123 gives "pipe:[123]" for both ends; a missing or zero inode gives plain "pipe".
		e.name = int_of(r, "ino", &ino) && ino ? "pipe:[" + std::to_string(uint64_t(ino)) + "]" : "pipe";
		e.cloexec = spells(r, "flags", "O_CLOEXEC");
		add(pid, fd, e);
		add(pid, fd2, e);
		return;
	}
	if (is(r, "memfd_create")) {
		if (int_of(r, "fd", &fd)) {
			entry e;
			e.name = "/memfd:" + std::string(param_text(param(r, "name")));
			add(pid, fd, std::move(e));
		}
		return;
	}
	if (const char *kind = anon_kind(r)) {
		if (!int_of(r, "res", &fd) && !int_of(r, "fd", &fd))
			return;
		entry e;
		e.name = std::string("anon_inode:[") + kind + "]";
		add(pid, fd, std::move(e));
		return;
	}
	int64_t old = -1;
	const bool dup = is(r, "dup") || is(r, "dup2") || is(r, "dup3");
	const bool fcntl_dup = is(r, "fcntl") && (spells(r, "cmd", "F_DUPFD") || spells(r, "cmd", "F_DUPFD_CLOEXEC"));
	// The source descriptor is "oldfd" in the dup family but "fd" in fcntl; the new one is the
	// call's result.
	if ((dup && int_of(r, "oldfd", &old)) || (fcntl_dup && int_of(r, "fd", &old))) {
		const entry *from = find(pid, old);
		if (!has_res || !from) {
			// The new descriptor replaced whatever it named.
			if (has_res)
				of(pid).erase(res);
			return;
		}
		entry e = *from;
		// Close-on-exec belongs to the descriptor, not to the open file, so the copied flag is
		// replaced by what this call asked for.
		e.cloexec = spells(r, "flags", "O_CLOEXEC") || spells(r, "cmd", "F_DUPFD_CLOEXEC");
		add(pid, res, std::move(e));
		return;
	}
	// A new thread needs no table of its own, as its records are looked up under the same process
	// id.
	if (is(r, "clone") || is(r, "fork") || is(r, "vfork") || is(r, "clone3")) {
		// The parent's record: its result is the child.
		if (!has_res || res <= 0 || spells(r, "flags", "CLONE_THREAD"))
			return;
		auto it = tables_.find(pid);
		if (it == tables_.end() || !it->second)
			return;
		if (spells(r, "flags", "CLONE_FILES"))
			tables_[res] = it->second;
		else
			tables_[res] = std::make_shared<table>(*it->second);
	}
}

void fd_names::forget(const record &r, int64_t pid)
{
	if (is_enter_event(r.hdr.type) || !r.event)
		return;
	int64_t res = -1, fd = -1;
	if (!record_result(r, &res) || res < 0)
		return;
	auto it = tables_.find(pid);
	if (it == tables_.end() || !it->second)
		return;
	table &t = *it->second;
	if (is(r, "close")) {
		if (int_of(r, "fd", &fd))
			t.erase(fd);
		return;
	}
	if (is(r, "close_range")) {
		int64_t first = 0, last = 0;
		if (!int_of(r, "first", &first) || !int_of(r, "last", &last))
			return;
		// Bounds are unsigned 32-bit: a `last` of ~0U read as -1 becomes 4294967295, where a
		// signed comparison would match nothing.
		const uint64_t lo = uint32_t(first), hi = uint32_t(last);
		const bool cloexec = spells(r, "flags", "CLOSE_RANGE_CLOEXEC");
		// Relies on the map's ascending order. erase() already returns the next entry, so only the
		// marking branch advances.
		for (auto e = t.lower_bound(int64_t(lo)); e != t.end() && uint64_t(e->first) <= hi;) {
			if (cloexec) {
				e->second.cloexec = true;
				++e;
			} else {
				e = t.erase(e);
			}
		}
		return;
	}
	if ((is(r, "execve") || is(r, "execveat")) && res == 0) {
		// The program keeps its table (unshared from any CLONE_FILES
		// partner) without the close-on-exec descriptors.
		auto copy = std::make_shared<table>();
		for (const auto &[n, e] : t)
			if (!e.cloexec)
				(*copy)[n] = e;
		// May free the table that `t` refers to when no other process holds it, so `t` must not be
		// used after this.
		it->second = std::move(copy);
	}
}

std::string fd_names::name(int64_t pid, int64_t fd, detail d) const
{
	const entry *e = find(pid, fd);
	if (!e)
		return {};
	// An empty protocol means not a socket. For sockets, "TCP" with a known address gives
	// "TCP:[address]", or just "TCP" under detail::paths.
	if (e->protocol.empty())
		return e->name;
	if (d == detail::paths || e->address.empty())
		return e->protocol;
	return e->protocol + ":[" + e->address + "]";
}

} // namespace ovrel::reader
