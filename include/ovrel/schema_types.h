// Numbering shared by the schema tables and every reader: parameter types,
// print formats, event categories and event flags.
#pragma once

#include <stdint.h>

namespace ovrel {

// Plain numeric codes for schema entries, with one predicate that sorts parameter types by whether
// they carry a vocabulary. Types and formats are single values, a category is one kind ORed with
// source bits, and event flags combine freely. The tables and their readers share these numbers,
// so renumbering one breaks their agreement.
enum param_type : uint32_t {
	PARAM_NONE = 0,
	PARAM_INT8 = 1,
	PARAM_INT16 = 2,
	PARAM_INT32 = 3,
	PARAM_INT64 = 4,
	PARAM_UINT8 = 5,
	PARAM_UINT16 = 6,
	PARAM_UINT32 = 7,
	PARAM_UINT64 = 8,
	PARAM_STRING = 9,
	PARAM_BYTES = 10,
	PARAM_ERRNO = 11,
	PARAM_SOCKADDR = 12,
	PARAM_SOCKTUPLE = 13,
	PARAM_FD = 14,
	PARAM_PID = 15,
	PARAM_FDLIST = 16,
	PARAM_PATH = 17,
	PARAM_SYSCALL_ID = 18,
	PARAM_SIGNAL = 19,
	PARAM_RELTIME = 20,
	PARAM_ABSTIME = 21,
	PARAM_PORT = 22,
	PARAM_IPV4ADDR = 26,
	PARAM_DYNAMIC = 27,
	PARAM_FLAGS8 = 28,
	PARAM_FLAGS16 = 29,
	PARAM_FLAGS32 = 30,
	PARAM_UID = 31,
	PARAM_GID = 32,
	PARAM_SIGSET = 34,
	PARAM_STRING_ARRAY = 35,
	PARAM_STRING_PAIR_ARRAY = 36,
	PARAM_IPV6ADDR = 38,
	PARAM_MODE = 42,
	PARAM_RELPATH = 43,
	PARAM_ENUM8 = 44,
	PARAM_ENUM16 = 45,
	PARAM_ENUM32 = 46,
	PARAM_TASK_FD = 47,
	PARAM_TASK_PID = 48,
};

// Highest assigned number, not a count: an array indexed by type needs 49 slots. Gaps such as 23
// to 25 also pass a bare upper-bound check.
constexpr uint32_t PARAM_TYPE_MAX = 48;

// Types whose `info` names a vocabulary table: flag sets, modes, enums.
constexpr bool param_takes_vocabulary(uint32_t type)
{
	// Takes a raw number, so gaps and values past the maximum fall to the default and give false.
	switch (type) {
	case PARAM_FLAGS8:
	case PARAM_FLAGS16:
	case PARAM_FLAGS32:
	case PARAM_MODE:
	case PARAM_ENUM8:
	case PARAM_ENUM16:
	case PARAM_ENUM32:
		return true;
	default:
		return false;
	}
}

enum print_format : uint32_t {
	FMT_NONE = 0,
	FMT_DEC = 1,
	FMT_HEX = 2,
	FMT_OCT = 6,
};

// Kinds are values, not bits: 0x21 & 0x20 is non-zero, so mask off the source bits and compare for
// equality. A file system call is 0x2 | 0x200 = 0x202.
enum event_category : uint32_t {
	CAT_NONE = 0,
	CAT_MISC = 1,
	CAT_FILE = 2,
	CAT_NETWORK = 3,
	CAT_IPC = 4,
	CAT_MEMORY = 5,
	CAT_PROCESS = 6,
	CAT_SLEEP = 7,
	CAT_SYSTEM = 8,
	CAT_SIGNAL = 9,
	CAT_USER = 10,
	CAT_TIME = 11,
	CAT_IO_READ = 0x20,
	CAT_IO_WRITE = 0x21,
	CAT_IO_OTHER = 0x22,
	CAT_WAIT = 0x40,
	CAT_SCHEDULER = 0x80,
	CAT_INTERNAL = 0x100,
	// Source bits, ORed with one kind above.
	CAT_SRC_SYSCALL = 0x200,
	CAT_SRC_KERNEL = 0x400,
	CAT_SRC_PLUGIN = 0x800,
	CAT_SRC_META = 0x1000,
	CAT_SRC_INVENTORY = 0x2000,
};

// Each non-zero flag is a single bit; 0x400 is unassigned.
enum event_flag : uint32_t {
	EVF_NONE = 0,
	EVF_FD_CREATE = 0x1,
	EVF_FD_DESTROY = 0x2,
	EVF_FD_USE = 0x4,
	EVF_FD_READ = 0x8,
	EVF_FD_WRITE = 0x10,
	EVF_STATE_CHANGE = 0x20,
	EVF_PLACEHOLDER = 0x40,
	EVF_BLOCKING = 0x80,
	EVF_BIT8 = 0x100,
	EVF_SUPERSEDED = 0x200,
	EVF_BIT11 = 0x800,
	EVF_BIT12 = 0x1000,
};

} // namespace ovrel
