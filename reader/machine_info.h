// Where a capture was made and what was open when it started: the
// machine's boot id and host name, and the descriptors of every process the
// capture could see at its start, read from /proc (paths, pipes, anonymous
// inodes, and sockets with the addresses /proc/net gives). A capture file
// keeps them in its machine block (docs/capture-format.md), so that a later
// `ovrel read -y` names descriptors opened before the capture and `ovrel
// ship` attributes the rows to the machine and boot that made them.
//
// Reading /proc is bounded: at most `max_fds` descriptors and `max_bytes`
// of block are taken, and those past the bounds are counted, not listed.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace ovrel::reader {

class fd_names;

// The longest machine block payload, and the longest of its texts.
constexpr uint32_t MACHINE_MAX_PAYLOAD = 1u << 20;
constexpr uint32_t MACHINE_MAX_BOOT_ID = 64;
constexpr uint32_t MACHINE_MAX_HOST = 255;
constexpr uint32_t MACHINE_MAX_NAME = 4096;
constexpr uint32_t MACHINE_MAX_PROTOCOL = 16;
constexpr uint32_t MACHINE_MAX_ADDRESS = 512;
// The fixed part of the payload (two text lengths, three counts) and of
// each descriptor (pid, fd, flags, three text lengths).
constexpr uint32_t MACHINE_FIXED = 2 + 2 + 3 * 4;
constexpr uint32_t MACHINE_FD_FIXED = 8 + 4 + 1 + 3 * 2;
// The one flag a descriptor has: closed at exec.
constexpr uint8_t MACHINE_FD_CLOEXEC = 1;

struct start_fd {
	int64_t pid = -1; // the process (thread-group id): its table holds the descriptor
	int32_t fd = -1;
	bool cloexec = false;
	std::string name;     // path, "pipe:[INODE]", "anon_inode:[eventfd]", "socket:[INODE]"...
	std::string protocol; // sockets found in /proc/net: "TCP", "UDPv6", "UNIX"; else ""
	std::string address;  // their addresses, as fd_names shows those learnt from records
};

struct machine_info {
	std::string boot_id; // "" when unknown
	std::string host;    // the node name
	std::vector<start_fd> fds;
	uint32_t fds_left_out = 0;     // past the bounds: counted, not listed
	uint32_t procs_unreadable = 0; // processes whose descriptors could not be read
};

// Where the facts are read from: the tests give a directory laid out as
// /proc is, and a host name.
struct machine_source {
	std::string proc = "/proc"; // "" reads nothing: no boot id, no descriptors
	std::string host;           // "" asks uname
	int64_t self = -1;          // a process left out (the capture's own)
	uint32_t max_fds = 16384;
	uint32_t max_bytes = MACHINE_MAX_PAYLOAD;
};

// Reads the boot id, the host name and the descriptors open now.
machine_info read_machine_info(const machine_source &src);

// The block's payload (docs/capture-format.md). The info must be within
// the bounds (read_machine_info keeps to them): false with *error set
// when it is not.
bool encode_machine_info(const machine_info &m, std::string *payload, std::string *error);
// Checks and decodes a payload; false with *error saying what is wrong.
bool decode_machine_info(const uint8_t *p, uint32_t n, machine_info *m, std::string *error);

// With REDACT_PATHS in `what` (reader/redact.h): the paths among the
// descriptors' names and the paths of unix sockets masked, byte for byte,
// as the records' are; the kinds (pipe:[..], socket:[..], anon_inode:[..])
// and IP addresses stay.
void redact_machine_info(machine_info *m, uint8_t what);

// Gives the descriptors open at the start to `names`.
void seed_fd_names(const machine_info &m, fd_names *names);

} // namespace ovrel::reader
