// By-value checks of the file calls on the real kernel: opens (open, creat,
// openat, openat2 with its open-how record, open_by_handle_at with the
// opened file's path, O_TMPFILE), the read and write families with
// payloads cut at the snapshot length, the in-kernel transfers, and the
// path and metadata calls, each made here with known arguments and
// compared with the decoded events of this thread.
#include <fcntl.h>
#include <ftw.h>
#include <linux/mount.h>
#include <linux/openat2.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>

#include "tests/vm/byvalue.h"

namespace {

// Makes file system calls with known arguments and compares the enter and exit events recorded for
// them. A check names itself with bv::context, calls bv::mark just before the raw call, fetches
// the event pair with bv::take, then compares fields. main prepares a fresh directory, starts the
// capture with SNAPLEN as the payload cut, and runs opens, reads_writes and paths in that order.
// The order matters: files that opens creates there (a, c, n) are later removed, renamed and
// linked by paths, and dfd stays open throughout for directory-relative names.
constexpr uint32_t SNAPLEN = 16;
const char *const DIR = "/tmp/bvf";

// The raw result of a system call: -errno on failure, as the kernel
// returned it.
template <typename... A> long sc(long nr, A... a)
{
	// The library's syscall() turns a kernel error into -1 plus errno; this undoes it, so a
	// missing file gives -2 (-ENOENT), the value the records hold. Raw numbers also matter because
	// a library wrapper may issue a different call: glibc's open() goes through openat.
	long r = syscall(nr, a...);
	return r < 0 ? -errno : r;
}

// The device number as the records carry it: major << 8 | minor with the
// minor's high bits above the major (the kernel's user-space encoding).
int64_t wire_dev(dev_t d)
{
	uint32_t ma = major(d), mi = minor(d);
	// Example: major 8, minor 0x123 gives 0x23 | 0x800 | 0x100000 = 0x100823. Minors below 256
	// have no high part, so major 7, minor 200 is simply 0x7c8.
	return int64_t((mi & 0xff) | (ma << 8) | ((mi & ~0xffu) << 12));
}

struct stat stat_of(int fd)
{
	// Zeroed first because the result of fstat is not checked: for a bad descriptor the caller
	// gets device 0 and inode 0.
	struct stat st{};
	fstat(fd, &st);
	return st;
}

// dev and ino of an open's exit event match the descriptor's.
void dev_ino(const bv::event &e, long fd)
{
	// The descriptor must still be open here, so callers run this before their close.
	struct stat st = stat_of(int(fd));
	bv::num(e, "dev", wire_dev(st.st_dev));
	bv::num(e, "ino", int64_t(st.st_ino));
}

void opens(int dfd)
{
	bv::context("open");
	bv::mark();
	// The file does not exist yet in the fresh directory, so the exit event carries O_F_CREATED,
	// which the enter event cannot know.
	long fd = sc(SYS_open, "/tmp/bvf/a", O_WRONLY | O_CREAT, 0644);
	bv::call c = bv::take("open");
	bv::text(c.enter, "name", "/tmp/bvf/a");
	bv::flags(c.enter, "flags", "O_WRONLY|O_CREAT");
	bv::num(c.enter, "mode", 0644);
	bv::num(c.exit, "fd", fd);
	bv::text(c.exit, "name", "/tmp/bvf/a");
	bv::flags(c.exit, "flags", "O_WRONLY|O_CREAT|O_F_CREATED");
	bv::num(c.exit, "mode", 0644);
	dev_ino(c.exit, fd);
	close(int(fd));

	bv::context("open existing");
	bv::mark();
	// Same arguments as before, but a now exists: O_CREAT stays in the flags and O_F_CREATED is no
	// longer expected.
	fd = sc(SYS_open, "/tmp/bvf/a", O_WRONLY | O_CREAT, 0644);
	c = bv::take("open");
	bv::flags(c.exit, "flags", "O_WRONLY|O_CREAT");
	close(int(fd));

	bv::context("open missing");
	bv::mark();
	fd = sc(SYS_open, "/tmp/bvf/missing", O_RDONLY, 0777);
	c = bv::take("open");
	bv::expect(fd == -ENOENT, "open of a missing file fails with ENOENT", "got %ld", fd);
	bv::num(c.exit, "fd", -ENOENT);
	bv::shown(c.exit, "fd", "-2(ENOENT)");
	// The recorded flags have their own bit values: O_RDONLY is 1 here although it is 0 in
	// fcntl.h, which lets a plain read-only open show a name.
	bv::shown(c.enter, "flags", "0x1(O_RDONLY)");
	bv::flags(c.exit, "flags", "O_RDONLY");
	// The call passed 0777, but a mode has meaning only when a file may be created, so the record
	// holds 0. With no file opened, dev and ino are 0 too.
	bv::num(c.exit, "mode", 0);
	bv::num(c.exit, "dev", 0);
	bv::num(c.exit, "ino", 0);

	bv::context("creat");
	bv::mark();
	fd = sc(SYS_creat, "/tmp/bvf/c", 0600);
	c = bv::take("creat");
	bv::text(c.enter, "name", "/tmp/bvf/c");
	bv::num(c.enter, "mode", 0600);
	bv::num(c.exit, "fd", fd);
	bv::text(c.exit, "name", "/tmp/bvf/c");
	bv::num(c.exit, "mode", 0600);
	dev_ino(c.exit, fd);
	// Stays 0 even though this call did create the file.
	bv::num(c.exit, "creat_flags", 0);
	close(int(fd));

	bv::context("openat");
	bv::mark();
	fd = sc(SYS_openat, dfd, "a", O_RDWR | O_APPEND | O_CLOEXEC, 0);
	c = bv::take("openat");
	bv::num(c.enter, "dirfd", dfd);
	// The name is recorded as passed, relative to dirfd, and not resolved to a full path.
	bv::text(c.enter, "name", "a");
	bv::flags(c.enter, "flags", "O_RDWR|O_APPEND|O_CLOEXEC");
	bv::num(c.exit, "fd", fd);
	bv::num(c.exit, "dirfd", dfd);
	bv::text(c.exit, "name", "a");
	bv::flags(c.exit, "flags", "O_RDWR|O_APPEND|O_CLOEXEC");
	bv::num(c.exit, "mode", 0);
	dev_ino(c.exit, fd);
	close(int(fd));

	bv::context("openat AT_FDCWD");
	bv::mark();
	// O_EXCL makes the call fail if n exists, so success depends on the directory having been
	// emptied in main. paths later renames this file.
	fd = sc(SYS_openat, AT_FDCWD, "/tmp/bvf/n", O_WRONLY | O_CREAT | O_EXCL | O_TRUNC, 0640);
	c = bv::take("openat");
	bv::num(c.exit, "dirfd", -100);
	bv::flags(c.exit, "flags", "O_WRONLY|O_CREAT|O_EXCL|O_TRUNC|O_F_CREATED");
	bv::num(c.exit, "mode", 0640);
	close(int(fd));

	// The kernel reads the directory descriptor as an int: garbage above
	// its low 32 bits is not the call's, and -100 stays -100.
	bv::context("openat with garbage above the dirfd");
	bv::mark();
	// The low half 0xffffff9c is -100 as a 32-bit int. The ul suffix makes the argument 64 bits
	// wide, so the upper half 0xdead0000 really reaches the kernel.
	fd = sc(SYS_openat, 0xdead0000ffffff9cul, "/tmp/bvf/a", O_RDONLY, 0);
	c = bv::take("openat");
	bv::expect(fd >= 0, "the call reads dirfd as AT_FDCWD", "got %ld", fd);
	bv::num(c.enter, "dirfd", -100);
	bv::num(c.exit, "dirfd", -100);
	close(int(fd));

	bv::context("openat2");
	// Zeroing matters: openat2 refuses a nonzero mode when the flags do not create a file. The
	// name "a" is a regular file directly under dfd, so both resolve limits are met.
	struct open_how how{};
	how.flags = O_RDONLY | O_CLOEXEC;
	how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
	bv::mark();
	fd = sc(SYS_openat2, dfd, "a", &how, sizeof how);
	c = bv::take("openat2");
	bv::num(c.enter, "dirfd", dfd);
	bv::text(c.enter, "name", "a");
	bv::flags(c.enter, "flags", "O_RDONLY|O_CLOEXEC");
	bv::flags(c.enter, "resolve", "RESOLVE_BENEATH|RESOLVE_NO_SYMLINKS");
	bv::num(c.exit, "fd", fd);
	bv::flags(c.exit, "flags", "O_RDONLY|O_CLOEXEC");
	bv::num(c.exit, "mode", 0);
	bv::flags(c.exit, "resolve", "RESOLVE_BENEATH|RESOLVE_NO_SYMLINKS");
	dev_ino(c.exit, fd);
	close(int(fd));

	bv::context("openat2 creating");
	// Clears the resolve bits of the previous call, which would otherwise still apply and
	// contradict the empty resolve expected below.
	how = {};
	how.flags = O_RDWR | O_CREAT;
	how.mode = 0604;
	bv::mark();
	fd = sc(SYS_openat2, dfd, "h", &how, sizeof how);
	c = bv::take("openat2");
	bv::flags(c.exit, "flags", "O_RDWR|O_CREAT|O_F_CREATED");
	bv::num(c.exit, "mode", 0604);
	bv::flags(c.exit, "resolve", "");
	close(int(fd));

	bv::context("O_TMPFILE");
	bv::mark();
	// O_TMPFILE takes a directory and makes an unnamed file in it, so the recorded name is DIR
	// while dev and ino belong to the new file. The O_TMPFILE value contains the O_DIRECTORY bit,
	// hence both names in the expected flags.
	fd = sc(SYS_openat, AT_FDCWD, DIR, O_TMPFILE | O_RDWR, 0600);
	c = bv::take("openat");
	bv::expect(fd >= 0, "O_TMPFILE open succeeds", "got %ld", fd);
	bv::num(c.exit, "fd", fd);
	bv::text(c.exit, "name", DIR);
	bv::flags(c.exit, "flags", "O_TMPFILE|O_DIRECTORY|O_RDWR");
	bv::num(c.exit, "mode", 0600);
	dev_ino(c.exit, fd);
	close(int(fd));

	bv::context("open_by_handle_at");
	// struct file_handle ends in an array without a size of its own; bytes supplies the room
	// behind it that the kernel fills.
	struct {
		struct file_handle h;
		unsigned char bytes[MAX_HANDLE_SZ];
	} handle{};
	// Must hold the available room before name_to_handle_at, which replaces it with the size used
	// and fails with EOVERFLOW if the room is too small.
	handle.h.handle_bytes = MAX_HANDLE_SZ;
	int mount_id = 0;
	int r = name_to_handle_at(AT_FDCWD, "/tmp/bvf/a", &handle.h, &mount_id, 0);
	bv::expect(r == 0, "name_to_handle_at on tmpfs", "errno %d", errno);
	// A handle identifies a file only within a file system; this descriptor tells the kernel which
	// one. It stays open for both calls below.
	int mfd = open("/tmp", O_RDONLY | O_DIRECTORY);
	bv::mark();
	fd = sc(SYS_open_by_handle_at, mfd, &handle.h, O_RDONLY);
	c = bv::take("open_by_handle_at");
	bv::num(c.exit, "fd", fd);
	bv::num(c.exit, "mountfd", mfd);
	bv::flags(c.exit, "flags", "O_RDONLY");
	// The caller passed no path, so this text has to come from the file that was opened.
	bv::text(c.exit, "path", "/tmp/bvf/a");
	dev_ino(c.exit, fd);
	close(int(fd));

	bv::mark();
	// A null handle fails with EFAULT before a file is opened, so device and path have nothing to
	// report.
	fd = sc(SYS_open_by_handle_at, mfd, nullptr, O_RDONLY);
	c = bv::take("open_by_handle_at");
	bv::num(c.exit, "fd", -EFAULT);
	bv::num(c.exit, "dev", 0);
	bv::on(c.exit, bv::raw(c.exit, "path").empty(), "path empty when the call failed");
	close(mfd);
}

// All 36 characters differ, so a payload taken from a wrong offset cannot match. The array also
// holds a terminating zero, which the counts of 36 leave out.
const char k_text[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The steps share one file and its position, so inserting, removing or reordering a call changes
// what later ones read and return.
void reads_writes(int dfd)
{
	int fd = openat(dfd, "rw", O_RDWR | O_CREAT | O_TRUNC, 0600);
	bv::context("write");
	bv::mark();
	long r = sc(SYS_write, fd, k_text, 36);
	bv::call c = bv::take("write");
	bv::num(c.exit, "res", r);
	// The payload is cut to the first 16 bytes while res and size still report 36.
	bv::bytes(c.exit, "data", std::string_view(k_text, SNAPLEN));
	bv::num(c.exit, "fd", fd);
	bv::num(c.exit, "size", 36);

	bv::context("write to a closed descriptor");
	bv::mark();
	r = sc(SYS_write, 999, "abc", 3);
	c = bv::take("write");
	bv::num(c.exit, "res", -EBADF);
	// A write's payload comes from the caller's buffer, so it is recorded even though the call
	// failed.
	bv::bytes(c.exit, "data", "abc");
	bv::num(c.exit, "fd", 999);

	bv::context("pwrite");
	bv::mark();
	// Replaces "567" at offset 5 and leaves the file position at 36. The capture list calls this
	// pwrite64; its event is named pwrite.
	r = sc(SYS_pwrite64, fd, "XYZ", 3, 5);
	c = bv::take("pwrite");
	bv::num(c.exit, "res", 3);
	bv::bytes(c.exit, "data", "XYZ");
	bv::num(c.exit, "fd", fd);
	bv::num(c.exit, "size", 3);
	bv::num(c.exit, "pos", 5);

	// Mirrors the file after the pwrite, "01234XYZ89abc...", and supplies the expected data for
	// the reads below.
	std::string content(k_text, 36);
	content.replace(5, 3, "XYZ");
	char buf[128];
	bv::context("read");
	lseek(fd, 0, SEEK_SET);
	bv::mark();
	r = sc(SYS_read, fd, buf, 100);
	c = bv::take("read");
	bv::num(c.exit, "res", 36);
	bv::bytes(c.exit, "data", content.substr(0, SNAPLEN));
	bv::num(c.exit, "fd", fd);
	bv::num(c.exit, "size", 100);

	bv::context("read at the end");
	bv::mark();
	// Relies on the previous read having left the position at the end, 36; a seek in between would
	// return data.
	r = sc(SYS_read, fd, buf, 7);
	c = bv::take("read");
	bv::num(c.exit, "res", 0);
	bv::bytes(c.exit, "data", "");
	bv::num(c.exit, "size", 7);

	bv::context("pread");
	bv::mark();
	r = sc(SYS_pread64, fd, buf, 10, 30);
	c = bv::take("pread");
	// From offset 30 just 36 - 30 = 6 bytes remain, "uvwxyz", which is below the cut and recorded
	// whole.
	bv::num(c.exit, "res", 6);
	bv::bytes(c.exit, "data", content.substr(30));
	bv::num(c.exit, "size", 10);
	bv::num(c.exit, "pos", 30);

	char v1[10], v2[10], v3[10];
	struct iovec iov[3] = {{v1, 10}, {v2, 10}, {v3, 10}};
	bv::context("readv");
	lseek(fd, 36 - 15, SEEK_SET);
	bv::mark();
	r = sc(SYS_readv, fd, iov, 3);
	c = bv::take("readv");
	bv::num(c.exit, "res", 15);
	// Starting at 21, 15 bytes remain: ten fill v1 and five go to v2. The recorded size is those
	// 15 bytes, not the 30 the buffers could take, and the payload joins both buffers.
	bv::num(c.exit, "size", 15);
	bv::bytes(c.exit, "data", content.substr(21));
	bv::num(c.exit, "fd", fd);

	bv::context("preadv");
	bv::mark();
	// The raw call takes the offset as two words, low part first, so 2, 0 means 2. The file
	// position stays at 36.
	r = sc(SYS_preadv, fd, iov, 3, 2, 0);
	c = bv::take("preadv");
	bv::num(c.exit, "res", 30);
	bv::num(c.exit, "size", 30);
	bv::bytes(c.exit, "data", content.substr(2, SNAPLEN));
	bv::num(c.exit, "pos", 2);

	memcpy(v1, "AAAAAAAAAA", 10);
	memcpy(v2, "BBBBBBBBBB", 10);
	memcpy(v3, "CCCCCCCCCC", 10);
	bv::context("writev");
	bv::mark();
	// Writes at position 36, which extends the file to 66 bytes and leaves the position at its
	// end. The 16-byte cut falls inside v2: ten A, then six B.
	r = sc(SYS_writev, fd, iov, 3);
	c = bv::take("writev");
	bv::num(c.exit, "res", 30);
	bv::bytes(c.exit, "data", "AAAAAAAAAABBBBBB");
	bv::num(c.exit, "fd", fd);
	bv::num(c.exit, "size", 30);

	bv::context("pwritev");
	bv::mark();
	// iov + 1 skips v1, so 20 bytes go out from v2 and v3, and the cut keeps ten B and six C.
	r = sc(SYS_pwritev, fd, iov + 1, 2, 4, 0);
	c = bv::take("pwritev");
	bv::num(c.exit, "res", 20);
	bv::bytes(c.exit, "data", "BBBBBBBBBBCCCCCC");
	bv::num(c.exit, "size", 20);
	bv::num(c.exit, "pos", 4);

	bv::context("sendfile");
	int out = openat(dfd, "sf", O_WRONLY | O_CREAT | O_TRUNC, 0600);
	off_t off = 2;
	bv::mark();
	r = sc(SYS_sendfile, out, fd, &off, 10);
	c = bv::take("sendfile");
	bv::num(c.exit, "res", 10);
	// The kernel advances off past the bytes sent, and the record holds the value afterwards: 2 +
	// 10 = 12.
	bv::num(c.exit, "offset", 12);
	bv::num(c.exit, "out_fd", out);
	bv::num(c.exit, "in_fd", fd);
	bv::num(c.exit, "size", 10);
	bv::mark();
	// Without an offset pointer the read starts at fd's own position, which writev left at the
	// end, so nothing is sent. The recorded offset is 0 for the null pointer.
	r = sc(SYS_sendfile, out, fd, nullptr, 4);
	c = bv::take("sendfile");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "offset", 0);

	bv::context("splice");
	int p[2];
	pipe(p);
	loff_t in_off = 0;
	bv::mark();
	// A pipe end takes no offset, hence the nullptr. Eight bytes fit in the empty pipe, so the
	// call does not wait for a reader.
	r = sc(SYS_splice, fd, &in_off, p[1], nullptr, 8, SPLICE_F_MOVE | SPLICE_F_MORE);
	c = bv::take("splice");
	bv::num(c.exit, "res", 8);
	bv::num(c.exit, "fd_in", fd);
	bv::num(c.exit, "fd_out", p[1]);
	bv::num(c.exit, "size", 8);
	bv::flags(c.exit, "flags", "SPLICE_F_MOVE|SPLICE_F_MORE");
	// Bits above the four flags are refused by the kernel and not recorded.
	bv::mark();
	// 0x1f is the four flags, together 0xf, plus the extra bit 0x10.
	r = sc(SYS_splice, fd, &in_off, p[1], nullptr, 8, 0x1f);
	c = bv::take("splice");
	bv::num(c.exit, "res", -EINVAL);
	bv::num(c.exit, "flags", 0xf);
	close(p[0]);
	close(p[1]);

	bv::context("copy_file_range");
	loff_t offin = 1, offout = 0;
	bv::mark();
	r = sc(SYS_copy_file_range, fd, &offin, out, &offout, 5, 0);
	c = bv::take("copy_file_range");
	bv::num(c.exit, "res", 5);
	bv::num(c.exit, "fdout", out);
	// Unlike sendfile's offset, this is the address of the variable, not the value stored in it.
	bv::num(c.exit, "offout", int64_t(uintptr_t(&offout)));
	bv::num(c.exit, "fdin", fd);
	bv::num(c.exit, "offin", int64_t(uintptr_t(&offin)));
	bv::num(c.exit, "len", 5);
	close(out);
	close(fd);
}

// The device argument of mknod as the records carry it.
int64_t mknod_dev(uint32_t x)
{
	// Rearranges the user-space encoding into major << 20 | minor, a different layout from
	// wire_dev's. Example: makedev(1, 3) is 0x103 and becomes 0x100003; makedev(7, 200) is 0x7c8
	// and becomes 0x7000c8. The first term moves a minor's bits above the low eight down next to
	// them.
	return int64_t(((x >> 20) << 8) | ((x << 12) & 0xFFF00000u) | (x & 0xFF));
}

void paths(int dfd)
{
	bv::context("mkdir");
	bv::mark();
	long r = sc(SYS_mkdir, "/tmp/bvf/d", 0755);
	bv::call c = bv::take("mkdir");
	bv::num(c.exit, "res", r);
	bv::text(c.exit, "path", "/tmp/bvf/d");
	bv::num(c.exit, "mode", 0755);
	bv::mark();
	r = sc(SYS_mkdir, "/tmp/bvf/d", 0755);
	c = bv::take("mkdir");
	bv::num(c.exit, "res", -EEXIST);

	bv::context("mkdirat");
	bv::mark();
	r = sc(SYS_mkdirat, dfd, "d2", 0700);
	c = bv::take("mkdirat");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "dirfd", dfd);
	bv::text(c.exit, "path", "d2");
	bv::num(c.exit, "mode", 0700);

	bv::context("unlinkat");
	bv::mark();
	// Without AT_REMOVEDIR the call would refuse to remove a directory.
	r = sc(SYS_unlinkat, dfd, "d2", AT_REMOVEDIR);
	c = bv::take("unlinkat");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "dirfd", dfd);
	bv::text(c.exit, "name", "d2");
	bv::flags(c.exit, "flags", "AT_REMOVEDIR");

	bv::context("rmdir");
	bv::mark();
	r = sc(SYS_rmdir, "/tmp/bvf/d");
	c = bv::take("rmdir");
	bv::num(c.exit, "res", 0);
	bv::text(c.exit, "path", "/tmp/bvf/d");

	bv::context("unlink");
	bv::mark();
	r = sc(SYS_unlink, "/tmp/bvf/c");
	c = bv::take("unlink");
	bv::num(c.exit, "res", 0);
	bv::text(c.exit, "path", "/tmp/bvf/c");

	bv::context("rename");
	bv::mark();
	r = sc(SYS_rename, "/tmp/bvf/n", "/tmp/bvf/m");
	c = bv::take("rename");
	bv::num(c.exit, "res", 0);
	bv::text(c.exit, "oldpath", "/tmp/bvf/n");
	bv::text(c.exit, "newpath", "/tmp/bvf/m");

	bv::context("renameat");
	bv::mark();
	// Moves the file back to n, which the next check needs.
	r = sc(SYS_renameat, dfd, "m", AT_FDCWD, "/tmp/bvf/n");
	c = bv::take("renameat");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "olddirfd", dfd);
	bv::text(c.exit, "oldpath", "m");
	bv::num(c.exit, "newdirfd", -100);
	bv::text(c.exit, "newpath", "/tmp/bvf/n");

	bv::context("renameat2");
	bv::mark();
	// Both names exist, so RENAME_NOREPLACE must fail with EEXIST, and a survives for the checks
	// that follow.
	r = sc(SYS_renameat2, dfd, "n", dfd, "a", RENAME_NOREPLACE);
	c = bv::take("renameat2");
	bv::num(c.exit, "res", -EEXIST);
	bv::num(c.exit, "olddirfd", dfd);
	bv::text(c.exit, "oldpath", "n");
	bv::num(c.exit, "newdirfd", dfd);
	bv::text(c.exit, "newpath", "a");
	bv::flags(c.exit, "flags", "RENAME_NOREPLACE");

	bv::context("link");
	bv::mark();
	r = sc(SYS_link, "/tmp/bvf/a", "/tmp/bvf/l");
	c = bv::take("link");
	bv::num(c.exit, "res", 0);
	bv::text(c.exit, "oldpath", "/tmp/bvf/a");
	bv::text(c.exit, "newpath", "/tmp/bvf/l");

	bv::context("linkat");
	bv::mark();
	r = sc(SYS_linkat, dfd, "a", AT_FDCWD, "/tmp/bvf/l2", AT_SYMLINK_FOLLOW);
	c = bv::take("linkat");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "olddir", dfd);
	bv::text(c.exit, "oldpath", "a");
	bv::num(c.exit, "newdir", -100);
	bv::text(c.exit, "newpath", "/tmp/bvf/l2");
	bv::flags(c.exit, "flags", "AT_SYMLINK_FOLLOW");

	bv::context("symlink");
	bv::mark();
	// The target is stored and recorded as given. The link s is used below by the calls that act
	// on a link itself.
	r = sc(SYS_symlink, "a", "/tmp/bvf/s");
	c = bv::take("symlink");
	bv::num(c.exit, "res", 0);
	bv::text(c.exit, "target", "a");
	bv::text(c.exit, "linkpath", "/tmp/bvf/s");

	bv::context("symlinkat");
	bv::mark();
	r = sc(SYS_symlinkat, "/tmp/bvf/a", dfd, "s2");
	c = bv::take("symlinkat");
	bv::num(c.exit, "res", 0);
	bv::text(c.exit, "target", "/tmp/bvf/a");
	bv::num(c.exit, "linkdirfd", dfd);
	bv::text(c.exit, "linkpath", "s2");

	bv::context("mknod");
	bv::mark();
	r = sc(SYS_mknod, "/tmp/bvf/fifo", S_IFIFO | 0640, 0);
	c = bv::take("mknod");
	bv::num(c.exit, "res", 0);
	bv::text(c.exit, "path", "/tmp/bvf/fifo");
	bv::flags(c.exit, "mode", "S_IFIFO|S_IRUSR|S_IWUSR|S_IRGRP");
	bv::num(c.exit, "dev", 0);

	bv::context("mknodat");
	uint32_t dev = uint32_t(makedev(1, 3));
	bv::mark();
	r = sc(SYS_mknodat, dfd, "null", S_IFCHR | 0600, dev);
	c = bv::take("mknodat");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "dirfd", dfd);
	bv::text(c.exit, "path", "null");
	bv::flags(c.exit, "mode", "S_IFCHR|S_IRUSR|S_IWUSR");
	bv::num(c.exit, "dev", mknod_dev(dev));

	bv::context("mknodat of a block device");
	dev = uint32_t(makedev(7, 200));
	bv::mark();
	r = sc(SYS_mknodat, dfd, "blk", S_IFBLK | 0600, dev);
	c = bv::take("mknodat");
	bv::num(c.exit, "res", 0);
	bv::flags(c.exit, "mode", "S_IFBLK|S_IRUSR|S_IWUSR");
	// S_IFBLK (060000) has the bits of both S_IFCHR (020000) and S_IFDIR (040000), so the type
	// must be decoded as one value; testing single bits would name the wrong types.
	bv::shown(c.exit, "mode", "060600(S_IWUSR|S_IRUSR|S_IFBLK)");
	bv::num(c.exit, "dev", mknod_dev(dev));

	bv::context("chmod");
	bv::mark();
	r = sc(SYS_chmod, "/tmp/bvf/a", 04751);
	c = bv::take("chmod");
	bv::num(c.exit, "res", 0);
	bv::text(c.exit, "filename", "/tmp/bvf/a");
	bv::num(c.exit, "mode", 04751);
	bv::flags(c.exit, "mode", "S_ISUID|S_IRUSR|S_IWUSR|S_IXUSR|S_IRGRP|S_IXGRP|S_IXOTH");

	bv::context("fchmod");
	// Kept open for fchmod, fchown and fstat, and closed after the last of them.
	int fd = openat(dfd, "a", O_RDONLY);
	bv::mark();
	r = sc(SYS_fchmod, fd, 0640);
	c = bv::take("fchmod");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "fd", fd);
	bv::num(c.exit, "mode", 0640);

	bv::context("fchmodat");
	bv::mark();
	r = sc(SYS_fchmodat, dfd, "a", 0644);
	c = bv::take("fchmodat");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "dirfd", dfd);
	bv::text(c.exit, "filename", "a");
	bv::num(c.exit, "mode", 0644);

	bv::context("chown");
	bv::mark();
	r = sc(SYS_chown, "/tmp/bvf/a", 1000, 1001);
	c = bv::take("chown");
	bv::num(c.exit, "res", 0);
	bv::text(c.exit, "path", "/tmp/bvf/a");
	bv::num(c.exit, "uid", 1000);
	bv::num(c.exit, "gid", 1001);

	bv::context("lchown");
	bv::mark();
	r = sc(SYS_lchown, "/tmp/bvf/s", 7, -1);
	c = bv::take("lchown");
	bv::num(c.exit, "res", 0);
	bv::text(c.exit, "path", "/tmp/bvf/s");
	bv::num(c.exit, "uid", 7);
	// An id of -1 leaves the group unchanged; the record shows it as an unsigned 32-bit number.
	bv::num(c.exit, "gid", 4294967295);

	bv::context("fchown");
	bv::mark();
	r = sc(SYS_fchown, fd, 0, 0);
	c = bv::take("fchown");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "fd", fd);
	bv::num(c.exit, "uid", 0);
	bv::num(c.exit, "gid", 0);

	bv::context("fchownat");
	bv::mark();
	r = sc(SYS_fchownat, dfd, "s", 2, 3, AT_SYMLINK_NOFOLLOW);
	c = bv::take("fchownat");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "dirfd", dfd);
	bv::text(c.exit, "pathname", "s");
	bv::num(c.exit, "uid", 2);
	bv::num(c.exit, "gid", 3);
	bv::flags(c.exit, "flags", "AT_SYMLINK_NOFOLLOW");

	bv::context("access");
	bv::mark();
	r = sc(SYS_access, "/tmp/bvf/a", R_OK | W_OK);
	c = bv::take("access");
	bv::num(c.exit, "res", 0);
	bv::text(c.exit, "name", "/tmp/bvf/a");
	bv::flags(c.exit, "mode", "R_OK|W_OK");
	bv::mark();
	r = sc(SYS_access, "/tmp/bvf/none", F_OK);
	c = bv::take("access");
	bv::num(c.exit, "res", -ENOENT);
	// F_OK is 0 in the call, yet the record must still name it.
	bv::flags(c.exit, "mode", "F_OK");

	struct stat st;
	bv::context("newfstatat");
	bv::mark();
	r = sc(SYS_newfstatat, dfd, "s", &st, AT_SYMLINK_NOFOLLOW);
	c = bv::take("newfstatat");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "dirfd", dfd);
	bv::text(c.exit, "path", "s");
	bv::flags(c.exit, "flags", "AT_SYMLINK_NOFOLLOW");

	bv::context("stat");
	bv::mark();
	r = sc(SYS_stat, "/tmp/bvf/a", &st);
	c = bv::take("stat");
	bv::num(c.exit, "res", 0);
	bv::text(c.exit, "path", "/tmp/bvf/a");

	bv::context("lstat");
	bv::mark();
	r = sc(SYS_lstat, "/tmp/bvf/nothing", &st);
	c = bv::take("lstat");
	bv::num(c.exit, "res", -ENOENT);
	bv::text(c.exit, "path", "/tmp/bvf/nothing");

	bv::context("fstat");
	bv::mark();
	r = sc(SYS_fstat, fd, &st);
	c = bv::take("fstat");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "fd", fd);
	close(fd);

	bv::context("chdir");
	bv::mark();
	r = sc(SYS_chdir, DIR);
	c = bv::take("chdir");
	bv::num(c.exit, "res", 0);
	bv::text(c.exit, "path", DIR);

	bv::context("getcwd");
	char cwd[256];
	bv::mark();
	r = sc(SYS_getcwd, cwd, sizeof cwd);
	c = bv::take("getcwd");
	// The result counts the terminating zero: 8 characters of "/tmp/bvf" plus 1 is 9. This relies
	// on the chdir just above.
	bv::num(c.exit, "res", long(strlen(DIR) + 1));
	bv::text(c.exit, "path", DIR);
	bv::mark();
	r = sc(SYS_getcwd, cwd, 2);
	c = bv::take("getcwd");
	bv::num(c.exit, "res", -ERANGE);
	bv::on(c.exit, bv::raw(c.exit, "path").empty(), "path empty when the call failed");

	bv::context("fchdir");
	int tfd = open("/tmp", O_RDONLY | O_DIRECTORY);
	bv::mark();
	r = sc(SYS_fchdir, tfd);
	c = bv::take("fchdir");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "fd", tfd);
	close(tfd);

	char dents[4096];
	bv::context("getdents64");
	bv::mark();
	r = sc(SYS_getdents64, dfd, dents, sizeof dents);
	c = bv::take("getdents64");
	bv::expect(r > 0, "getdents64 returns entries", "got %ld", r);
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "fd", dfd);
	bv::context("getdents");
	// getdents64 moved the directory position past the entries it returned; without the rewind
	// this call would not see them again.
	lseek(dfd, 0, SEEK_SET);
	bv::mark();
	r = sc(SYS_getdents, dfd, dents, sizeof dents);
	c = bv::take("getdents");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "fd", dfd);

	bv::context("chroot");
	bv::mark();
	// The missing target makes the call fail, so the process keeps its root and the absolute paths
	// below still work.
	r = sc(SYS_chroot, "/tmp/bvf/none");
	c = bv::take("chroot");
	bv::num(c.exit, "res", -ENOENT);
	bv::text(c.exit, "path", "/tmp/bvf/none");

	bv::context("mount");
	mkdir("/tmp/bvf/mnt", 0755);
	bv::mark();
	r = sc(SYS_mount, "bvtmp", "/tmp/bvf/mnt", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=1m");
	c = bv::take("mount");
	bv::num(c.exit, "res", 0);
	bv::text(c.exit, "dev", "bvtmp");
	bv::text(c.exit, "dir", "/tmp/bvf/mnt");
	bv::text(c.exit, "type", "tmpfs");
	bv::flags(c.exit, "flags", "NOSUID|NODEV|NOEXEC");

	bv::context("umount2");
	bv::mark();
	// The mount has to go before the next run, because a directory that is a mount point cannot be
	// removed.
	r = sc(SYS_umount2, "/tmp/bvf/mnt", MNT_DETACH);
	c = bv::take("umount2");
	bv::num(c.exit, "res", 0);
	bv::text(c.exit, "name", "/tmp/bvf/mnt");
	bv::flags(c.exit, "flags", "DETACH");

	bv::context("fsconfig");
	// Called without sc, so a failure shows as -1 and errno is there for the message.
	int fsfd = int(syscall(SYS_fsopen, "tmpfs", 0));
	bv::expect(fsfd >= 0, "fsopen tmpfs", "errno %d", errno);
	bv::mark();
	r = sc(SYS_fsconfig, fsfd, FSCONFIG_SET_STRING, "size", "1m", 0);
	c = bv::take("fsconfig");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "fd", fsfd);
	bv::flags(c.exit, "cmd", "FSCONFIG_SET_STRING");
	bv::text(c.exit, "key", "size");
	bv::text(c.exit, "value_charbuf", "1m");
	bv::bytes(c.exit, "value_bytebuf", "");
	bv::num(c.exit, "aux", 0);
	bv::mark();
	// FSCONFIG_SET_STRING requires aux to be 0, so -5 alone gives EINVAL. For this failed call the
	// key is recorded, the value text is empty, and aux keeps its sign.
	r = sc(SYS_fsconfig, fsfd, FSCONFIG_SET_STRING, "nosuchkey", "x", -5);
	c = bv::take("fsconfig");
	bv::num(c.exit, "res", -EINVAL);
	bv::text(c.exit, "key", "nosuchkey");
	bv::text(c.exit, "value_charbuf", "");
	bv::num(c.exit, "aux", -5);
	bv::mark();
	// Acts on the size set above; this command takes no key or value, so both are null.
	r = sc(SYS_fsconfig, fsfd, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0);
	c = bv::take("fsconfig");
	bv::num(c.exit, "res", 0);
	bv::flags(c.exit, "cmd", "FSCONFIG_CMD_CREATE");
	close(fsfd);
}

} // namespace

// Needs root privileges: making device nodes, changing owners, opening by handle and mounting are
// refused to ordinary users.
int main()
{
	// A fresh directory: what an earlier run left (a file made with
	// O_EXCL, a directory made once) would change the calls' results.
	nftw(DIR, [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16, FTW_DEPTH | FTW_PHYS);
	// The walk above removes DIR itself last, after its contents, so it has to be made again
	// before dfd is opened on it.
	mkdir(DIR, 0755);
	int dfd = open(DIR, O_RDONLY | O_DIRECTORY);
	// The list uses the kernel's call names, such as pread64, where the events say pread. A call
	// checked above must be listed here too.
	if (!bv::start({"open", "creat", "openat", "openat2", "open_by_handle_at", "read", "write", "pread64",
			"pwrite64", "readv", "writev", "preadv", "pwritev", "sendfile", "splice", "copy_file_range",
			"mkdir", "mkdirat", "unlinkat", "rmdir", "unlink", "rename", "renameat", "renameat2", "link",
			"linkat", "symlink", "symlinkat", "mknod", "mknodat", "chmod", "fchmod", "fchmodat", "chown",
			"lchown", "fchown", "fchownat", "access", "newfstatat", "stat", "lstat", "fstat", "chdir",
			"getcwd", "fchdir", "getdents", "getdents64", "chroot", "mount", "umount2", "fsconfig"},
		       SNAPLEN))
		return bv::finish();
	opens(dfd);
	reads_writes(dfd);
	paths(dfd);
	return bv::finish();
}
