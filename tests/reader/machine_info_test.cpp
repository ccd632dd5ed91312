// The machine block: what read_machine_info takes from a /proc tree (and
// what it leaves out past its bounds), the block written and read back,
// and a damaged block refused at its offset.
#include "reader/machine_info.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "reader/capture_file.h"
#include "reader/fd_names.h"
#include "support/proc_fixture.h"

namespace ovrel::test {
namespace {

using reader::capture_reader;
using reader::machine_info;

// Builds small /proc trees, reads them into a machine_info, and takes that through a capture file
// and back. read_tree does the reading with a fixed host name, with process 77 as the capture
// itself, and with bounds a test may lower. The first two tests check what is taken from the tree
// and what is only counted. The MachineBlockTest cases write the block between a thread block and
// a stats block, then read the file whole, cut short or damaged.
machine_info read_tree(const proc_fixture &p, uint32_t max_fds = 16384, uint32_t max_bytes = reader::MACHINE_MAX_PAYLOAD)
{
	reader::machine_source src;
	src.proc = p.root();
	src.host = "made-here";
	src.self = 77;
	src.max_fds = max_fds;
	src.max_bytes = max_bytes;
	return reader::read_machine_info(src);
}

TEST(MachineInfo, TakesTheBootIdHostAndEveryProcessDescriptorsFromProc)
{
	proc_fixture p;
	p.usual();
	p.fd(77, 0, "/the/capture/itself");
	p.unreadable(1300);
	p.fd(2000, 1, "anon_inode:[eventfd]");
	machine_info m = read_tree(p);
	EXPECT_EQ(m.boot_id, proc_fixture::k_boot);
	EXPECT_EQ(m.host, "made-here");
	// A process that can't be read counts once in procs_unreadable. Its descriptors are unknown in
	// number, so they add nothing to fds_left_out.
	EXPECT_EQ(m.fds_left_out, 0u);
	EXPECT_EQ(m.procs_unreadable, 1u) << "1300";

	// By process and descriptor, as fd_names names them.
	reader::fd_names names;
	// Seeding puts the block's descriptors into the same table that records feed, so both kinds of
	// detail can be checked through name().
	reader::seed_fd_names(m, &names);
	using d = reader::fd_names::detail;
	const struct {
		int64_t pid, fd;
		const char *paths, *sockets;
	} cases[] = {
		{1234, 0, "/dev/pts/3", "/dev/pts/3"},
		{1234, 3, "/etc/hosts", "/etc/hosts"},
		{1234, 4, "TCP", "TCP:[127.0.0.1:5555]"},
		{1234, 5, "TCPv6", "TCPv6:[[::1]:80->[::1]:40000]"},
		{1234, 6, "UNIX", "UNIX:[unix:/run/app.sock]"},
		{1234, 7, "pipe:[44]", "pipe:[44]"},
		{1234, 8, "socket:[999]", "socket:[999]"}, // in no table of /proc/net: as the link says
		{2000, 1, "anon_inode:[eventfd]", "anon_inode:[eventfd]"},
		{77, 0, "", ""}, // the capture's own
		{1234, 1, "", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.pid) + "/" + std::to_string(c.fd));
		EXPECT_EQ(names.name(c.pid, c.fd, d::paths), c.paths);
		EXPECT_EQ(names.name(c.pid, c.fd, d::sockets), c.sockets);
	}
	// Seven descriptors of 1234 and one of 2000. Process 77 is skipped as the capture's own, and
	// 1300 could not be read.
	ASSERT_EQ(m.fds.size(), 8u);
	for (const reader::start_fd &f : m.fds)
		EXPECT_EQ(f.cloexec, f.pid == 1234 && f.fd == 3) << f.pid << "/" << f.fd << " (fdinfo flags)";
}

TEST(MachineInfo, DescriptorsPastTheBoundsAreCountedNotListed)
{
	proc_fixture p;
	p.boot_id("b");
	// Spreads 50 files over processes 100 to 104 with descriptors 0 to 9 each. File 7, for one, is
	// descriptor 1 of process 102, so the order of creation is not the order of listing.
	for (int fd = 0; fd < 50; fd++)
		p.fd(100 + fd % 5, fd / 5, "/data/file-" + std::to_string(fd));
	// In the last case process 100 comes first, with file-0, file-5 and file-10. They take 31 + 31
	// + 32 = 94 of the 96 bytes, and the 2 left can't hold a fourth.
	const struct {
		uint32_t max_fds, max_bytes;
		size_t listed;
	} cases[] = {
		{16384, reader::MACHINE_MAX_PAYLOAD, 50},
		{7, reader::MACHINE_MAX_PAYLOAD, 7},
		{0, reader::MACHINE_MAX_PAYLOAD, 0},
		// The fixed part, host "made-here", boot "b", then 3 of 31 or 32 bytes each.
		{16384, reader::MACHINE_FIXED + 10 + 3 * 32, 3},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.max_fds) + " fds, " + std::to_string(c.max_bytes) + " bytes");
		machine_info m = read_tree(p, c.max_fds, c.max_bytes);
		EXPECT_EQ(m.fds.size(), c.listed);
		EXPECT_EQ(m.fds.size() + m.fds_left_out, 50u) << "every descriptor listed or counted";
		std::string payload, e;
		ASSERT_TRUE(reader::encode_machine_info(m, &payload, &e)) << e;
		EXPECT_LE(payload.size(), c.max_bytes);
		if (!m.fds.empty()) {
			EXPECT_EQ(m.fds.front().name, "/data/file-0") << "in order of process and descriptor";
		}
	}
}

std::vector<uint8_t> slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), {}};
}

// Opening for output empties the file first, so a shorter version leaves no tail of a longer one.
// The stream is a temporary, closed by the end of the statement, and the bytes are there for the
// next open.
void spit(const std::string &path, const std::vector<uint8_t> &bytes)
{
	std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

class MachineBlockTest : public ::testing::Test {
protected:
	void TearDown() override { unlink(path.c_str()); }
	// A file of format 3: a thread block, the machine block, the stats of its one CPU.
	void write_file(const machine_info &m)
	{
		// A failed ASSERT leaves only this function, not the test that called it, which then goes
		// on with whatever was written.
		reader::capture_writer w;
		std::string e;
		// The final true asks for format 3. Without it the header says format 2, which takes no
		// machine block.
		ASSERT_EQ(w.open(path, reader::make_capture_header(1, 5, 0, "t", true), &e), 0) << e;
		ASSERT_EQ(w.write_thread(1234, reader::thread_entry{1234, "worker"}, &e), 0) << e;
		ASSERT_EQ(w.write_machine(m, &e), 0) << e;
		ASSERT_EQ(w.write_stats(0, reader::ring_stats(), &e), 0) << e;
		ASSERT_EQ(w.close(&e), 0) << e;
	}
	// Reads to the end: the machine block, or the fault.
	bool read_back(machine_info *m, std::string *err)
	{
		capture_reader r;
		if (r.open(path, err) != 0)
			return false;
		reader::file_item item;
		capture_reader::status st;
		bool found = false;
		// Reads on after the machine block is found, so a fault in a later block still makes the
		// result false, even though *m is filled by then.
		while ((st = r.next(&item, err)) == capture_reader::status::item)
			if (item.kind == reader::block_kind::machine) {
				*m = item.machine;
				found = true;
			}
		return st == capture_reader::status::end && found;
	}
	// The process id in the name keeps test runs going on at the same time out of each other's
	// file.
	std::string path = ::testing::TempDir() + "ovrel-machine-" + std::to_string(getpid()) + ".cap";
};

TEST_F(MachineBlockTest, RoundTripsInAFileOfFormat3)
{
	proc_fixture p;
	p.usual();
	machine_info m = read_tree(p);
	write_file(m);
	// The format version starts at byte 8 of the header.
	EXPECT_EQ(slurp(path)[8], reader::CAPTURE_FORMAT_MACHINE);
	// A file cut while written keeps its machine block among its whole
	// blocks (what `ovrel vm -w` saves of a guest's file): a block cut
	// short after it is left out, nothing before it.
	{
		const std::vector<uint8_t> whole = slurp(path);
		std::vector<uint8_t> cut = whole;
		// An 8-byte block header that promises 100 bytes of payload, followed by just 2 of them.
		cut.insert(cut.end(), {1, 0, 0, 0, 100, 0, 0, 0, 9, 9});
		spit(path, cut);
		int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
		ASSERT_GE(fd, 0);
		EXPECT_EQ(reader::capture_whole_length(fd), int64_t(whole.size()));
		// The second argument limits how much of the file counts. One byte less than the whole
		// cuts into the closing stats block, so that block drops out entirely, its 8-byte header
		// and its payload.
		EXPECT_EQ(reader::capture_whole_length(fd, whole.size() - 1), int64_t(whole.size() - 8 - reader::CAPTURE_STATS_PAYLOAD));
		::close(fd);
		// Puts the uncut file back, since read_back below needs one that reads to its end.
		spit(path, whole);
	}
	machine_info back;
	std::string e;
	ASSERT_TRUE(read_back(&back, &e)) << e;
	EXPECT_EQ(back.boot_id, m.boot_id);
	EXPECT_EQ(back.host, "made-here");
	ASSERT_EQ(back.fds.size(), m.fds.size());
	for (size_t i = 0; i < m.fds.size(); i++) {
		EXPECT_EQ(back.fds[i].pid, m.fds[i].pid);
		EXPECT_EQ(back.fds[i].fd, m.fds[i].fd);
		EXPECT_EQ(back.fds[i].cloexec, m.fds[i].cloexec);
		EXPECT_EQ(back.fds[i].name, m.fds[i].name);
		EXPECT_EQ(back.fds[i].protocol, m.fds[i].protocol);
		EXPECT_EQ(back.fds[i].address, m.fds[i].address);
	}
	// With no descriptors listed, the two counts must still come through on their own.
	m.fds_left_out = 12, m.procs_unreadable = 3, m.fds.clear();
	write_file(m);
	ASSERT_TRUE(read_back(&back, &e)) << e;
	EXPECT_EQ(back.fds_left_out, 12u);
	EXPECT_EQ(back.procs_unreadable, 3u);

	// A file of format 2 takes none: its readers would refuse the file.
	reader::capture_writer w;
	ASSERT_EQ(w.open(path, reader::make_capture_header(1, 5, 0, "t"), &e), 0) << e;
	EXPECT_EQ(w.write_machine(m, &e), -EINVAL);
	EXPECT_NE(e.find("format 2"), std::string::npos) << e;
	ASSERT_EQ(w.close(&e), 0) << e;
	// The refusal must come before any byte of the block is written, or the file would end in a
	// broken block.
	EXPECT_EQ(slurp(path).size(), reader::CAPTURE_HEADER_SIZE) << "nothing but the header";
}

TEST_F(MachineBlockTest, DamagedBlocksAreRefusedAtTheirOffset)
{
	machine_info m;
	m.boot_id = "b00t";
	m.host = "h";
	m.fds.push_back({1234, 3, true, "/etc/hosts", "", ""});
	write_file(m);
	const std::vector<uint8_t> good = slurp(path);
	// Header 64, thread block 8 + 22, then the machine block.
	const size_t at = 64 + 8 + 22, payload = at + 8;
	// The payload by parts: 16 fixed bytes, boot id 4, host 1, the descriptor's 19 fixed bytes and
	// its name of 10, which makes 50.
	const uint32_t len = reader::MACHINE_FIXED + 4 + 1 + reader::MACHINE_FD_FIXED + 10;
	// memcpy is used because the fields lie at odd offsets, where a direct store through a wider
	// pointer would not be valid.
	auto put16 = [](std::vector<uint8_t> &b, size_t o, uint16_t v) { std::memcpy(&b[o], &v, 2); };
	auto put32 = [](std::vector<uint8_t> &b, size_t o, uint32_t v) { std::memcpy(&b[o], &v, 4); };
	// The boot id and the host each have a 2-byte length before their text, which puts the
	// descriptor count 9 bytes into the payload. The first entry starts 12 bytes after that, with
	// its flags at byte 12 and the length of its name at byte 13.
	const size_t count = payload + 2 + 4 + 2 + 1, entry = count + 12;
	const struct {
		const char *what;
		std::function<void(std::vector<uint8_t> &)> damage;
		const char *says;
	} cases[] = {
		{"cut inside", [&](auto &b) { b.resize(payload + 20); }, "truncated machine block (20 of "},
		{"a length past the bound", [&](auto &b) { put32(b, at + 4, reader::MACHINE_MAX_PAYLOAD + 1); },
		 "machine block of 1048577 bytes (allowed 16 to 1048576)"},
		{"more descriptors than bytes", [&](auto &b) { put32(b, count, 2000); }, "shorter than its 2000 descriptors"},
		{"a name past the payload", [&](auto &b) { put16(b, entry + 13, 200); }, "cut inside descriptor 0"},
		{"bytes after the last", [&](auto &b) {
			 // The length and the inserted byte go together. The block then still ends where the
			 // stats block begins, and only the surplus inside it is at fault.
			 put32(b, at + 4, len + 1);
			 b.insert(b.begin() + long(payload + len), 0);
		 }, "1 bytes after its last descriptor"},
		{"an unknown flag", [&](auto &b) { b[entry + 12] = 2; }, "flags 2"},
		{"a boot id past its bound", [&](auto &b) { put16(b, payload, 65); }, "boot id of 65 bytes"},
		{"a CPU", [&](auto &b) { put16(b, at + 2, 0); }, "machine block of cpu 0"},
		{"in a file of format 2", [&](auto &b) { put16(b, 8, 2); }, "machine block in a file of format version 2"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::vector<uint8_t> bytes = good;
		c.damage(bytes);
		spit(path, bytes);
		machine_info back;
		std::string e;
		EXPECT_FALSE(read_back(&back, &e));
		EXPECT_NE(e.find(c.says), std::string::npos) << e;
		// Whichever field is damaged, the error gives the start of the machine block, 64 + 8 + 22
		// = 94, and not the place of the damaged byte.
		EXPECT_NE(e.find(" at offset " + std::to_string(at)), std::string::npos) << e;
	}
}

} // namespace
} // namespace ovrel::test
