// Files that hold captured data: readable by their owner only, and never
// half-written under their final name.
//
// A private_file is created as a temporary next to its target (same
// directory, so that the final rename stays on one file system), with
// O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600: nothing that already lies at a
// name is opened, a symlink planted there included. commit() renames the
// complete file over the target: a symlink or an older file at the target
// is replaced (the file a symlink points at stays untouched). discard()
// removes the temporary.
//
// A target that is a device or a FIFO (/dev/null, a named pipe) is opened
// for writing as it is: there is nothing to replace and nothing to keep
// private.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace ovrel::reader {

class private_file {
public:
	private_file() = default;
	~private_file() { discard(); }
	private_file(const private_file &) = delete;
	private_file &operator=(const private_file &) = delete;

	// Creates the temporary for `target`. 0 or -errno with *error set.
	int create(const std::string &target, std::string *error);
	int fd() const { return fd_; }
	bool is_open() const { return fd_ >= 0; }
	const std::string &target() const { return target_; }
	// The temporary's name (the target itself for a device or FIFO).
	const std::string &temp_path() const { return temp_; }
	// Writes all n bytes (resuming after short writes and signals). 0 or -errno.
	int write_all(const void *p, size_t n, std::string *error);
	// Flushes to disk, closes and renames the temporary over the target.
	// 0 or -errno; on failure the temporary stays (it may be the only
	// copy of what was written) and *error names it.
	int commit(std::string *error);
	// Closes and removes the temporary (nothing happens to the target).
	void discard();

private:
	int fd_ = -1;
	bool special_ = false; // a device or FIFO written in place
	std::string target_, temp_;
};

// The target name a temporary of this name stands for ("" when the name
// is not a temporary's).
std::string temp_target(const std::string &name);
// Opens (read-write) a temporary that no writer holds any more: one left
// by a program that was killed while writing. -1 when it is still being
// written, or is no regular file.
int open_abandoned_temp(const std::string &path);

// Writes `data` to `target` through a private_file. 0 or -errno.
int write_private_file(const std::string &target, const std::string &data, std::string *error);

// Creates `dir` with mode 0700 when it does not exist; an existing one
// must be a directory (a symlink to one is refused). 0 or -errno.
int make_private_dir(const std::string &dir, std::string *error);

// Whether a file of this mode can be read by users other than its owner
// (group or other read bit).
inline bool readable_by_others(mode_t mode) { return (mode & (S_IRGRP | S_IROTH)) != 0; }

// The warning to print for a capture file open at `fd` (named `path`)
// when others can read it; empty when they cannot.
std::string shared_file_warning(int fd, const std::string &path);

} // namespace ovrel::reader
