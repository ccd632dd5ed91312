/*
 * Builds a temporary directory tree laid out like /proc and removes it with the object. Files go
 * through write(), which makes missing directories on the way; descriptor links are made directly.
 * In usual() the inode ties the parts together: a socket:[N] link belongs to the net table line
 * with inode N.
 */
#include "support/proc_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

namespace ovrel::test {

proc_fixture::proc_fixture()
{
	std::string tmpl = ::testing::TempDir() + "ovrel-proc-XXXXXX";
	EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
	root_ = tmpl;
}

proc_fixture::~proc_fixture() { (void)std::system(("rm -rf '" + root_ + "'").c_str()); }

void proc_fixture::write(const std::string &rel, const std::string &text)
{
	const std::string path = root_ + "/" + rel;
	(void)std::system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str());
	// Opening truncates, so a later write of the same path replaces the text. The temporary stream
	// closes at the end of the statement.
	std::ofstream(path) << text;
}

void proc_fixture::boot_id(const std::string &id) { write("sys/kernel/random/boot_id", id + "\n"); }

void proc_fixture::fd(int64_t pid, int fd, const std::string &target, const char *flags)
{
	const std::string dir = root_ + "/" + std::to_string(pid);
	(void)std::system(("mkdir -p '" + dir + "/fd'").c_str());
	// A target such as socket:[111] names no real file, which a symbolic link allows. The same pid
	// and fd given twice fails here, since the link exists.
	EXPECT_EQ(symlink(target.c_str(), (dir + "/fd/" + std::to_string(fd)).c_str()), 0) << target;
	write(std::to_string(pid) + "/fdinfo/" + std::to_string(fd), "pos:\t0\nflags:\t" + std::string(flags) + "\nmnt_id:\t1\n");
}

// Needs a pid without earlier fd() calls, as those make a directory of this name.
void proc_fixture::unreadable(int64_t pid)
{
	// A file where the directory should be: it cannot be listed, whoever asks.
	write(std::to_string(pid) + "/fd", "");
}

void proc_fixture::net(const std::string &name, const std::string &lines)
{
	const std::string header = name == "unix" ? "Num       RefCount Protocol Flags    Type St Inode Path\n"
						  : "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when "
						    "retrnsmt   uid  timeout inode\n";
	write("net/" + name, header + lines);
}

void proc_fixture::usual()
{
	boot_id(k_boot);
	fd(1234, 0, "/dev/pts/3");
	fd(1234, 3, "/etc/hosts", "02100000");
	fd(1234, 4, "socket:[111]");
	fd(1234, 5, "socket:[222]");
	fd(1234, 6, "socket:[333]");
	fd(1234, 7, "pipe:[44]");
	fd(1234, 8, "socket:[999]");
	// 127.0.0.1:5555 listening; [::1]:80 connected to [::1]:40000.
	net("tcp", "   0: 0100007F:15B3 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1 "
		   "0000000000000000 100 0 0 10 0\n");
	// The address is four little-endian 32-bit words, so ::1 ends in 01000000. Ports are plain
	// hex: 0050 is 80, 9C40 is 40000.
	net("tcp6", "   0: 00000000000000000000000001000000:0050 00000000000000000000000001000000:9C40 01 "
		    "00000000:00000000 00:00000000 00000000  1000        0 222 1 0000000000000000 20 4 30 10 -1\n");
	net("unix", "0000000000000000: 00000002 00000000 00010000 0001 01 333 /run/app.sock\n");
}

} // namespace ovrel::test
