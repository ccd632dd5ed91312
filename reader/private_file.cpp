#include "reader/private_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace ovrel::reader {
namespace {

std::string errno_text(int e) { return std::strerror(e); }

// The directory part of a path ("." for a bare name) and its last part.
void split_path(const std::string &path, std::string *dir, std::string *base)
{
	size_t slash = path.find_last_of('/');
	if (slash == std::string::npos) {
		*dir = ".";
		*base = path;
	} else {
		*dir = slash == 0 ? "/" : path.substr(0, slash);
		*base = path.substr(slash + 1);
	}
}

// Six letters from the system's random source.
std::string random_suffix()
{
	static const char k_chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
	unsigned char r[6];
	if (getrandom(r, sizeof r, 0) != ssize_t(sizeof r)) {
		// No random source: the clock and a counter still make a name
		// that O_EXCL checks.
		static unsigned counter;
		unsigned long long v = (unsigned long long)time(nullptr) ^ (unsigned long long)getpid() << 20 ^ ++counter;
		for (unsigned char &c : r) {
			c = (unsigned char)v;
			v >>= 7;
		}
	}
	std::string s;
	for (unsigned char c : r)
		s += k_chars[c % (sizeof k_chars - 1)];
	return s;
}

void sync_dir(const std::string &dir)
{
	int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (d >= 0) {
		fsync(d);
		::close(d);
	}
}

} // namespace

int private_file::create(const std::string &target, std::string *error)
{
	discard();
	if (target.empty()) {
		*error = "no file name";
		return -EINVAL;
	}
	std::string dir, base;
	split_path(target, &dir, &base);
	if (base.empty() || base == "." || base == "..") {
		*error = "cannot write " + target + ": it names a directory, not a file";
		return -EISDIR;
	}
	struct stat st;
	if (lstat(target.c_str(), &st) == 0) {
		if (S_ISDIR(st.st_mode)) {
			*error = "cannot write " + target + ": it is a directory";
			return -EISDIR;
		}
		if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)) {
			int fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
			if (fd < 0) {
				int e = errno;
				*error = "cannot open " + target + ": " + errno_text(e);
				return -e;
			}
			fd_ = fd;
			special_ = true;
			target_ = temp_ = target;
			return 0;
		}
		if (S_ISSOCK(st.st_mode)) {
			*error = "cannot write " + target + ": it is a socket";
			return -EINVAL;
		}
	}
	// A hidden name in the same directory; long names are cut so that
	// the temporary's stays within NAME_MAX.
	std::string stem = "." + base.substr(0, 200) + ".";
	std::string prefix = dir == "/" ? "/" : dir + "/";
	for (int attempt = 0; attempt < 100; attempt++) {
		std::string temp = prefix + stem + random_suffix();
		int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
		if (fd >= 0) {
			// The umask can only take bits away; 0600 it is. The lock
			// says the file is being written: one found unlocked was
			// left by a writer that died (see is_abandoned_temp).
			flock(fd, LOCK_EX | LOCK_NB);
			fd_ = fd;
			special_ = false;
			target_ = target;
			temp_ = temp;
			return 0;
		}
		if (errno != EEXIST) {
			int e = errno;
			*error = "cannot create a file in " + dir + " for " + target + ": " + errno_text(e);
			return -e;
		}
	}
	*error = "cannot create a file in " + dir + " for " + target + ": every temporary name tried exists";
	return -EEXIST;
}

int private_file::write_all(const void *p, size_t n, std::string *error)
{
	const char *c = static_cast<const char *>(p);
	while (n) {
		ssize_t w = ::write(fd_, c, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0) {
			int e = w < 0 ? errno : EIO;
			*error = "cannot write " + target_ + ": " + errno_text(e);
			return -e;
		}
		c += w;
		n -= size_t(w);
	}
	return 0;
}

int private_file::commit(std::string *error)
{
	if (fd_ < 0) {
		*error = "no file open";
		return -EBADF;
	}
	int rc = 0;
	// The data is on disk before the name points at it: a crash leaves
	// the old file or the new one whole, never an empty new one.
	if (!special_ && fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
		rc = -errno;
		*error = "cannot write " + target_ + ": " + errno_text(-rc);
	}
	if (::close(fd_) != 0 && rc == 0 && errno != EINTR) {
		rc = -errno;
		*error = "cannot write " + target_ + ": " + errno_text(-rc);
	}
	fd_ = -1;
	if (special_) {
		special_ = false;
		return rc;
	}
	if (rc == 0 && rename(temp_.c_str(), target_.c_str()) != 0) {
		rc = -errno;
		*error = "cannot rename " + temp_ + " to " + target_ + ": " + errno_text(-rc);
	}
	if (rc != 0) {
		// The temporary may be the only copy of what was written: it
		// stays, and the message says where it is.
		*error += "; what was written is in " + temp_;
		return rc;
	}
	std::string dir, base;
	split_path(target_, &dir, &base);
	sync_dir(dir);
	return 0;
}

void private_file::discard()
{
	if (fd_ < 0)
		return;
	::close(fd_);
	fd_ = -1;
	if (!special_)
		unlink(temp_.c_str());
	special_ = false;
}

std::string temp_target(const std::string &name)
{
	// "." NAME "." and six letters.
	if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.')
		return std::string();
	return name.substr(1, name.size() - 8);
}

int open_abandoned_temp(const std::string &path)
{
	int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
		::close(fd);
		return -1;
	}
	return fd;
}

int write_private_file(const std::string &target, const std::string &data, std::string *error)
{
	private_file f;
	int rc = f.create(target, error);
	if (rc == 0)
		rc = f.write_all(data.data(), data.size(), error);
	if (rc == 0)
		rc = f.commit(error);
	return rc;
}

int make_private_dir(const std::string &dir, std::string *error)
{
	if (mkdir(dir.c_str(), 0700) == 0)
		return 0;
	int e = errno;
	struct stat st;
	if (e == EEXIST && lstat(dir.c_str(), &st) == 0) {
		if (S_ISDIR(st.st_mode))
			return 0;
		if (S_ISLNK(st.st_mode))
			*error = dir + " is a symlink, which is not followed: give the directory it points to";
		else
			*error = dir + " exists and is not a directory";
		return -ENOTDIR;
	}
	*error = "cannot create directory " + dir + ": " + errno_text(e);
	return -e;
}

std::string shared_file_warning(int fd, const std::string &path)
{
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !readable_by_others(st.st_mode))
		return std::string();
	char mode[8];
	std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
	return "warning: " + path + " is readable by other users (mode " + mode +
	       "); a capture holds command lines, environments and data: chmod 600 '" + path + "'";
}

} // namespace ovrel::reader
