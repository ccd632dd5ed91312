#include "tools/ovrel/ship_spool.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace ovrel::tool {
namespace {

constexpr char k_magic[8] = {'O', 'V', 'R', 'E', 'L', 'S', 'P', 'L'};
constexpr uint32_t k_version = 1;
constexpr size_t k_header = 48;
constexpr const char *k_suffix = ".batch";

struct __attribute__((packed)) file_header {
	char magic[8];
	uint32_t version;
	uint32_t rows;
	uint64_t capture;
	uint64_t first_seq;
	uint64_t events;
	uint64_t body_length;
};
static_assert(sizeof(file_header) == k_header);

bool ends_with(const std::string &s, const char *suffix)
{
	size_t n = std::strlen(suffix);
	return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool write_all(int fd, const void *p, size_t n)
{
	const char *c = static_cast<const char *>(p);
	while (n) {
		ssize_t w = ::write(fd, c, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return false;
		c += w;
		n -= size_t(w);
	}
	return true;
}

bool read_all(int fd, void *p, size_t n)
{
	char *c = static_cast<char *>(p);
	while (n) {
		ssize_t r = ::read(fd, c, n);
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0)
			return false;
		c += r;
		n -= size_t(r);
	}
	return true;
}

// mkdir -p, new directories 0700.
bool make_dirs(const std::string &dir)
{
	for (size_t i = 1; i <= dir.size(); i++) {
		if (i < dir.size() && dir[i] != '/')
			continue;
		std::string part = dir.substr(0, i);
		if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
			return false;
	}
	return true;
}

uint64_t wall_ns()
{
	struct timespec ts;
	clock_gettime(CLOCK_REALTIME, &ts);
	return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

} // namespace

bool ship_spool::open(const std::string &dir, uint64_t max_bytes, std::string *error)
{
	if (dir.empty() || !make_dirs(dir)) {
		*error = "cannot create the spool directory " + dir + ": " + strerror(errno);
		return false;
	}
	struct stat st;
	if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
		*error = "the spool " + dir + " is not a directory (a symbolic link is not followed)";
		return false;
	}
	if (st.st_uid != geteuid()) {
		*error = "the spool directory " + dir + " belongs to another user";
		return false;
	}
	// The batches hold captured data: no one else may list or read them.
	if ((st.st_mode & 077) && chmod(dir.c_str(), 0700) != 0) {
		*error = "cannot make the spool directory " + dir + " private: " + strerror(errno);
		return false;
	}
	dir_ = dir;
	max_ = max_bytes;
	names_.clear();
	bytes_ = events_ = 0;
	DIR *d = opendir(dir.c_str());
	if (!d) {
		*error = "cannot list the spool directory " + dir + ": " + strerror(errno);
		dir_.clear();
		return false;
	}
	while (struct dirent *e = readdir(d)) {
		std::string n = e->d_name;
		std::string path = dir + "/" + n;
		if (n.compare(0, 5, ".tmp-") == 0) {
			unlink(path.c_str()); // a batch a killed run did not finish
			continue;
		}
		if (!ends_with(n, k_suffix) || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
			continue;
		// The header's event count, for the report.
		file_header h = {};
		int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
		if (fd >= 0) {
			if (!read_all(fd, &h, sizeof h))
				h.events = 0;
			::close(fd);
		}
		names_.push_back({n, uint64_t(st.st_size), h.events});
		bytes_ += uint64_t(st.st_size);
		events_ += h.events;
	}
	closedir(d);
	std::sort(names_.begin(), names_.end(), [](const entry &a, const entry &b) { return a.name < b.name; });
	return true;
}

bool ship_spool::put(const ship_batch &b, bool force, std::string *error)
{
	uint64_t size = k_header + b.body.size();
	if (!force && bytes_ + size > max_)
		return false;
	// Named by the wall clock and a serial: later batches sort after, also
	// after those of an earlier run.
	char name[64];
	snprintf(name, sizeof name, "%020llu-%06llu%s", (unsigned long long)wall_ns(),
		 (unsigned long long)(serial_++ % 1000000), k_suffix);
	std::string final_path = dir_ + "/" + name;
	std::string tmp = dir_ + "/.tmp-" + name;
	int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd < 0) {
		*error = "cannot create a spool file in " + dir_ + ": " + strerror(errno);
		return false;
	}
	file_header h = {};
	std::memcpy(h.magic, k_magic, sizeof k_magic);
	h.version = k_version;
	h.rows = b.rows;
	h.capture = b.capture;
	h.first_seq = b.first_seq;
	h.events = b.events;
	h.body_length = b.body.size();
	bool ok = write_all(fd, &h, sizeof h) && write_all(fd, b.body.data(), b.body.size());
	int e = errno;
	if (::close(fd) != 0 && ok) {
		ok = false;
		e = errno;
	}
	if (!ok || rename(tmp.c_str(), final_path.c_str()) != 0) {
		if (ok)
			e = errno;
		unlink(tmp.c_str());
		*error = "cannot write a spool file in " + dir_ + ": " + strerror(e);
		return false;
	}
	names_.push_back({name, size, b.events});
	bytes_ += size;
	events_ += b.events;
	return true;
}

bool ship_spool::oldest(ship_batch *b, std::string *name, uint64_t *lost_events)
{

	while (!names_.empty()) {
		const entry &en = names_.front();
		std::string path = dir_ + "/" + en.name;
		int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
		file_header h = {};
		bool ok = fd >= 0 && read_all(fd, &h, sizeof h) && std::memcmp(h.magic, k_magic, 8) == 0 &&
			  h.version == k_version && h.body_length + k_header == en.size;
		if (ok) {
			b->body.resize(h.body_length);
			ok = read_all(fd, b->body.data(), h.body_length);
		}
		if (fd >= 0)
			::close(fd);
		if (ok) {
			b->capture = h.capture;
			b->first_seq = h.first_seq;
			b->rows = h.rows;
			b->events = h.events;
			*name = en.name;
			return true;
		}
		*lost_events += en.events;
		remove(en.name);
	}
	return false;
}

void ship_spool::remove(const std::string &name)
{
	for (size_t i = 0; i < names_.size(); i++) {
		if (names_[i].name != name)
			continue;
		unlink((dir_ + "/" + name).c_str());
		bytes_ -= names_[i].size;
		events_ -= names_[i].events;
		names_.erase(names_.begin() + long(i));
		return;
	}
}

} // namespace ovrel::tool
