// The event catalogue: one description per event code, 0 to 453. A record
// of code c carries exactly the parameters of g_event_info[c], in this
// order; the recording path sizes each record's length array by nparams,
// the encoder picks each value's encoding by the parameter type, and readers
// decode records with the same table.
//
// Even codes are enter events, the next odd code the matching exit event.
// Codes that no event occupies are placeholders named "NA".
//
// The table is checked at compile time at the end of this file.

#include "schema/filler_runs.h"
#include "schema/fixed_layout.h"
#include "schema/schema.h"
#include "schema/vocabularies.h"

namespace ovrel {

namespace {

// Holds the description of every event as constant data and has the compiler prove the table
// consistent before anything can use it. The flow is one way: rows feed small constexpr
// predicates, first_code_failing walks a predicate over a range of codes, and a static_assert
// compares its answer with the end of that range. Further assertions compare the precomputed fixed
// layouts with the same rows, because the encoder's fast paths trust those layouts without looking
// at parameter types. placeholder_event is the shared row for unoccupied codes; row 269 alone is a
// placeholder written out by hand.
constexpr event_info placeholder_event = {"NA", CAT_NONE, EVF_PLACEHOLDER, 0, {}};

} // namespace

// A row's position is its event code: the numbers at the left are just comments, so inserting or
// removing a row in the middle shifts the later codes, while a new event goes at the end and
// raises EVENT_COUNT. The count before a parameter list must equal the entries in it: for code 3
// it is 6, and writing 5 or 7 stops the build in params_are_sound. param_ref::dirfd_at takes a
// zero-based index into the same row: code 306 has its directory descriptor at 0, code 307 at 1
// because the returned fd comes first.
constexpr event_info g_event_info[EVENT_COUNT] = {
	/*   0 */ {"syscall", CAT_SRC_SYSCALL | CAT_MISC, EVF_BIT12 | EVF_SUPERSEDED, 2, {{"ID", PARAM_SYSCALL_ID, FMT_DEC}, {"nativeID", PARAM_UINT16, FMT_DEC}}},
	/*   1 */ {"syscall", CAT_SRC_SYSCALL | CAT_MISC, EVF_BIT12, 2, {{"ID", PARAM_SYSCALL_ID, FMT_DEC}, {"nativeID", PARAM_UINT16, FMT_DEC}}},
	/*   2 */ {"open", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 3, {{"name", PARAM_PATH, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, file_flags}, {"mode", PARAM_UINT32, FMT_OCT}}},
	/*   3 */ {"open", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 6, {{"fd", PARAM_FD, FMT_DEC}, {"name", PARAM_PATH, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, file_flags}, {"mode", PARAM_UINT32, FMT_OCT}, {"dev", PARAM_UINT32, FMT_HEX}, {"ino", PARAM_UINT64, FMT_DEC}}},
	/*   4 */ {"close", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_USE | EVF_FD_DESTROY, 1, {{"fd", PARAM_FD, FMT_DEC}}},
	/*   5 */ {"close", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_USE | EVF_FD_DESTROY, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}}},
	/*   6 */ {"read", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_READ | EVF_FD_USE, 2, {{"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}}},
	/*   7 */ {"read", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_BIT12 | EVF_FD_READ | EVF_FD_USE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}}},
	/*   8 */ {"write", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_WRITE | EVF_FD_USE, 2, {{"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}}},
	/*   9 */ {"write", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_FD_WRITE | EVF_FD_USE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}}},
	/*  10 */ {"brk", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"size", PARAM_UINT32, FMT_DEC}}},
	/*  11 */ {"brk", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"res", PARAM_UINT64, FMT_HEX}}},
	/*  12 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/*  13 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 8, {{"res", PARAM_ERRNO, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_UINT64, FMT_DEC}}},
	/*  14 */ {"clone", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/*  15 */ {"clone", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 11, {{"res", PARAM_PID, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_INT64, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, clone_flags}, {"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}}},
	/*  16 */ {"procexit", CAT_SRC_KERNEL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/*  17 */ placeholder_event,
	/*  18 */ {"socket", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 3, {{"domain", PARAM_ENUM32, FMT_DEC, socket_families}, {"type", PARAM_UINT32, FMT_DEC}, {"proto", PARAM_UINT32, FMT_DEC}}},
	/*  19 */ {"socket", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 5, {{"fd", PARAM_FD, FMT_DEC}, {"domain", PARAM_ENUM32, FMT_DEC, socket_families}, {"type", PARAM_UINT32, FMT_DEC}, {"proto", PARAM_UINT32, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, file_flags}}},
	/*  20 */ {"bind", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_USE, 1, {{"fd", PARAM_FD, FMT_DEC}}},
	/*  21 */ {"bind", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_USE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"addr", PARAM_SOCKADDR, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}}},
	/*  22 */ {"connect", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_USE, 2, {{"fd", PARAM_FD, FMT_DEC}, {"addr", PARAM_SOCKADDR, FMT_NONE}}},
	/*  23 */ {"connect", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_USE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}, {"addr", PARAM_SOCKADDR, FMT_NONE}}},
	/*  24 */ {"listen", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_USE, 2, {{"fd", PARAM_FD, FMT_DEC}, {"backlog", PARAM_INT32, FMT_DEC}}},
	/*  25 */ {"listen", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_FD_USE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"backlog", PARAM_INT32, FMT_DEC}}},
	/*  26 */ {"accept", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 0, {}},
	/*  27 */ {"accept", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 3, {{"fd", PARAM_FD, FMT_DEC}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}, {"queuepct", PARAM_UINT8, FMT_DEC}}},
	/*  28 */ {"send", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_WRITE | EVF_FD_USE, 2, {{"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}}},
	/*  29 */ {"send", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_FD_WRITE | EVF_FD_USE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}}},
	/*  30 */ {"sendto", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_WRITE | EVF_FD_USE, 3, {{"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}}},
	/*  31 */ {"sendto", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_WRITE | EVF_FD_USE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}}},
	/*  32 */ {"recv", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_READ | EVF_FD_USE, 2, {{"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}}},
	/*  33 */ {"recv", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_BIT12 | EVF_FD_READ | EVF_FD_USE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}}},
	/*  34 */ {"recvfrom", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_READ | EVF_FD_USE, 2, {{"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}}},
	/*  35 */ {"recvfrom", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_READ | EVF_FD_USE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}}},
	/*  36 */ {"shutdown", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_USE, 2, {{"fd", PARAM_FD, FMT_DEC}, {"how", PARAM_ENUM8, FMT_HEX, shutdown_how}}},
	/*  37 */ {"shutdown", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_USE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"how", PARAM_ENUM8, FMT_HEX, shutdown_how}}},
	/*  38 */ {"getsockname", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_SUPERSEDED, 0, {}},
	/*  39 */ {"getsockname", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_NONE, 0, {}},
	/*  40 */ {"getpeername", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_SUPERSEDED, 0, {}},
	/*  41 */ {"getpeername", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_NONE, 0, {}},
	/*  42 */ {"socketpair", CAT_SRC_SYSCALL | CAT_IPC, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 3, {{"domain", PARAM_ENUM32, FMT_DEC, socket_families}, {"type", PARAM_UINT32, FMT_DEC}, {"proto", PARAM_UINT32, FMT_DEC}}},
	/*  43 */ {"socketpair", CAT_SRC_SYSCALL | CAT_IPC, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 8, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd1", PARAM_FD, FMT_DEC}, {"fd2", PARAM_FD, FMT_DEC}, {"source", PARAM_UINT64, FMT_HEX}, {"peer", PARAM_UINT64, FMT_HEX}, {"domain", PARAM_ENUM32, FMT_DEC, socket_families}, {"type", PARAM_UINT32, FMT_DEC}, {"proto", PARAM_UINT32, FMT_DEC}}},
	/*  44 */ {"setsockopt", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_SUPERSEDED, 0, {}},
	/*  45 */ {"setsockopt", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_FD_USE, 6, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"level", PARAM_ENUM8, FMT_DEC, sockopt_levels}, {"optname", PARAM_ENUM8, FMT_DEC, sockopt_options}, {"val", PARAM_DYNAMIC, FMT_DEC, sockopt_dynamic_param, 5}, {"optlen", PARAM_UINT32, FMT_DEC}}},
	/*  46 */ {"getsockopt", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/*  47 */ {"getsockopt", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_STATE_CHANGE | EVF_FD_USE, 6, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"level", PARAM_ENUM8, FMT_DEC, sockopt_levels}, {"optname", PARAM_ENUM8, FMT_DEC, sockopt_options}, {"val", PARAM_DYNAMIC, FMT_DEC, sockopt_dynamic_param, 5}, {"optlen", PARAM_UINT32, FMT_DEC}}},
	/*  48 */ {"sendmsg", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_WRITE | EVF_FD_USE, 3, {{"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}}},
	/*  49 */ {"sendmsg", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_WRITE | EVF_FD_USE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}}},
	/*  50 */ {"sendmmsg", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_SUPERSEDED, 0, {}},
	/*  51 */ {"sendmmsg", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_WRITE | EVF_FD_USE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}}},
	/*  52 */ {"recvmsg", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_READ | EVF_FD_USE, 1, {{"fd", PARAM_FD, FMT_DEC}}},
	/*  53 */ {"recvmsg", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_READ | EVF_FD_USE, 6, {{"res", PARAM_ERRNO, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}, {"msgcontrol", PARAM_BYTES, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}}},
	/*  54 */ {"recvmmsg", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_SUPERSEDED, 0, {}},
	/*  55 */ {"recvmmsg", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_READ | EVF_FD_USE, 6, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}, {"msgcontrol", PARAM_BYTES, FMT_NONE}}},
	/*  56 */ {"accept", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 1, {{"flags", PARAM_INT32, FMT_HEX}}},
	/*  57 */ {"accept", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 3, {{"fd", PARAM_FD, FMT_DEC}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}, {"queuepct", PARAM_UINT8, FMT_DEC}}},
	/*  58 */ {"creat", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 2, {{"name", PARAM_PATH, FMT_NONE}, {"mode", PARAM_UINT32, FMT_OCT}}},
	/*  59 */ {"creat", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 6, {{"fd", PARAM_FD, FMT_DEC}, {"name", PARAM_PATH, FMT_NONE}, {"mode", PARAM_UINT32, FMT_OCT}, {"dev", PARAM_UINT32, FMT_HEX}, {"ino", PARAM_UINT64, FMT_DEC}, {"creat_flags", PARAM_FLAGS16, FMT_HEX, creat_flags}}},
	/*  60 */ {"pipe", CAT_SRC_SYSCALL | CAT_IPC, EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 0, {}},
	/*  61 */ {"pipe", CAT_SRC_SYSCALL | CAT_IPC, EVF_STATE_CHANGE | EVF_FD_CREATE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd1", PARAM_FD, FMT_DEC}, {"fd2", PARAM_FD, FMT_DEC}, {"ino", PARAM_UINT64, FMT_DEC}}},
	/*  62 */ {"eventfd", CAT_SRC_SYSCALL | CAT_IPC, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 2, {{"initval", PARAM_UINT64, FMT_DEC}, {"flags", PARAM_UINT32, FMT_HEX}}},
	/*  63 */ {"eventfd", CAT_SRC_SYSCALL | CAT_IPC, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 3, {{"res", PARAM_FD, FMT_DEC}, {"initval", PARAM_UINT64, FMT_DEC}, {"flags", PARAM_UINT32, FMT_HEX}}},
	/*  64 */ {"futex", CAT_SRC_SYSCALL | CAT_IPC, EVF_BIT12 | EVF_SUPERSEDED, 3, {{"addr", PARAM_UINT64, FMT_HEX}, {"op", PARAM_FLAGS16, FMT_HEX, futex_operations}, {"val", PARAM_UINT64, FMT_DEC}}},
	/*  65 */ {"futex", CAT_SRC_SYSCALL | CAT_IPC, EVF_BIT12, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"addr", PARAM_UINT64, FMT_HEX}, {"op", PARAM_FLAGS16, FMT_HEX, futex_operations}, {"val", PARAM_UINT64, FMT_DEC}}},
	/*  66 */ {"stat", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/*  67 */ {"stat", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"path", PARAM_PATH, FMT_NONE}}},
	/*  68 */ {"lstat", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/*  69 */ {"lstat", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"path", PARAM_PATH, FMT_NONE}}},
	/*  70 */ {"fstat", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_USE, 1, {{"fd", PARAM_FD, FMT_NONE}}},
	/*  71 */ {"fstat", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_FD_USE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_NONE}}},
	/*  72 */ {"stat64", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/*  73 */ {"stat64", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"path", PARAM_PATH, FMT_NONE}}},
	/*  74 */ {"lstat64", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/*  75 */ {"lstat64", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"path", PARAM_PATH, FMT_NONE}}},
	/*  76 */ {"fstat64", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED | EVF_FD_USE, 1, {{"fd", PARAM_FD, FMT_NONE}}},
	/*  77 */ {"fstat64", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 1, {{"res", PARAM_ERRNO, FMT_DEC}}},
	/*  78 */ {"epoll_wait", CAT_SRC_SYSCALL | CAT_WAIT, EVF_BIT12 | EVF_SUPERSEDED | EVF_BLOCKING, 1, {{"maxevents", PARAM_ERRNO, FMT_DEC}}},
	/*  79 */ {"epoll_wait", CAT_SRC_SYSCALL | CAT_WAIT, EVF_BIT12 | EVF_BLOCKING, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"maxevents", PARAM_ERRNO, FMT_DEC}}},
	/*  80 */ {"poll", CAT_SRC_SYSCALL | CAT_WAIT, EVF_BIT12 | EVF_SUPERSEDED | EVF_BLOCKING, 2, {{"fds", PARAM_FDLIST, FMT_DEC}, {"timeout", PARAM_INT64, FMT_DEC}}},
	/*  81 */ {"poll", CAT_SRC_SYSCALL | CAT_WAIT, EVF_BIT12 | EVF_BLOCKING, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"fds", PARAM_FDLIST, FMT_DEC}, {"timeout", PARAM_INT64, FMT_DEC}}},
	/*  82 */ {"select", CAT_SRC_SYSCALL | CAT_WAIT, EVF_SUPERSEDED | EVF_BLOCKING, 0, {}},
	/*  83 */ {"select", CAT_SRC_SYSCALL | CAT_WAIT, EVF_BLOCKING, 1, {{"res", PARAM_ERRNO, FMT_DEC}}},
	/*  84 */ {"select", CAT_SRC_SYSCALL | CAT_WAIT, EVF_SUPERSEDED | EVF_BLOCKING, 0, {}},
	/*  85 */ {"select", CAT_SRC_SYSCALL | CAT_WAIT, EVF_BIT12 | EVF_SUPERSEDED | EVF_BLOCKING, 1, {{"res", PARAM_ERRNO, FMT_DEC}}},
	/*  86 */ {"lseek", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_USE, 3, {{"fd", PARAM_FD, FMT_DEC}, {"offset", PARAM_UINT64, FMT_DEC}, {"whence", PARAM_ENUM8, FMT_DEC, lseek_whence}}},
	/*  87 */ {"lseek", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_FD_USE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"offset", PARAM_UINT64, FMT_DEC}, {"whence", PARAM_ENUM8, FMT_DEC, lseek_whence}}},
	/*  88 */ {"llseek", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_USE, 3, {{"fd", PARAM_FD, FMT_DEC}, {"offset", PARAM_UINT64, FMT_DEC}, {"whence", PARAM_ENUM8, FMT_DEC, lseek_whence}}},
	/*  89 */ {"llseek", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_FD_USE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"offset", PARAM_UINT64, FMT_DEC}, {"whence", PARAM_ENUM8, FMT_DEC, lseek_whence}}},
	/*  90 */ {"ioctl", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_USE, 2, {{"fd", PARAM_FD, FMT_DEC}, {"request", PARAM_UINT64, FMT_HEX}}},
	/*  91 */ {"ioctl", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_USE, 1, {{"res", PARAM_ERRNO, FMT_DEC}}},
	/*  92 */ {"getcwd", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/*  93 */ {"getcwd", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"path", PARAM_STRING, FMT_NONE}}},
	/*  94 */ {"chdir", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/*  95 */ {"chdir", CAT_SRC_SYSCALL | CAT_FILE, EVF_STATE_CHANGE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"path", PARAM_STRING, FMT_NONE}}},
	/*  96 */ {"fchdir", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_USE, 1, {{"fd", PARAM_FD, FMT_NONE}}},
	/*  97 */ {"fchdir", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_USE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_NONE}}},
	/*  98 */ {"mkdir", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED, 2, {{"path", PARAM_PATH, FMT_NONE}, {"mode", PARAM_UINT32, FMT_HEX}}},
	/*  99 */ {"mkdir", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"res", PARAM_ERRNO, FMT_DEC}}},
	/* 100 */ {"rmdir", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"path", PARAM_PATH, FMT_NONE}}},
	/* 101 */ {"rmdir", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"res", PARAM_ERRNO, FMT_DEC}}},
	/* 102 */ {"openat", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 4, {{"dirfd", PARAM_FD, FMT_DEC}, {"name", PARAM_STRING, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, file_flags}, {"mode", PARAM_UINT32, FMT_OCT}}},
	/* 103 */ {"openat", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 1, {{"fd", PARAM_FD, FMT_DEC}}},
	/* 104 */ {"link", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED, 2, {{"oldpath", PARAM_PATH, FMT_NONE}, {"newpath", PARAM_PATH, FMT_NONE}}},
	/* 105 */ {"link", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"res", PARAM_ERRNO, FMT_DEC}}},
	/* 106 */ {"linkat", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED, 4, {{"olddir", PARAM_FD, FMT_DEC}, {"oldpath", PARAM_STRING, FMT_NONE}, {"newdir", PARAM_FD, FMT_DEC}, {"newpath", PARAM_STRING, FMT_NONE}}},
	/* 107 */ {"linkat", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"res", PARAM_ERRNO, FMT_DEC}}},
	/* 108 */ {"unlink", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"path", PARAM_PATH, FMT_NONE}}},
	/* 109 */ {"unlink", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"res", PARAM_ERRNO, FMT_DEC}}},
	/* 110 */ {"unlinkat", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED, 2, {{"dirfd", PARAM_FD, FMT_DEC}, {"name", PARAM_STRING, FMT_NONE}}},
	/* 111 */ {"unlinkat", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"res", PARAM_ERRNO, FMT_DEC}}},
	/* 112 */ {"pread", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_READ | EVF_FD_USE, 3, {{"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"pos", PARAM_UINT64, FMT_DEC}}},
	/* 113 */ {"pread", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_BIT12 | EVF_FD_READ | EVF_FD_USE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"pos", PARAM_UINT64, FMT_DEC}}},
	/* 114 */ {"pwrite", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_WRITE | EVF_FD_USE, 3, {{"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"pos", PARAM_UINT64, FMT_DEC}}},
	/* 115 */ {"pwrite", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_FD_WRITE | EVF_FD_USE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"pos", PARAM_UINT64, FMT_DEC}}},
	/* 116 */ {"readv", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_READ | EVF_FD_USE, 1, {{"fd", PARAM_FD, FMT_DEC}}},
	/* 117 */ {"readv", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_BIT12 | EVF_FD_READ | EVF_FD_USE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}}},
	/* 118 */ {"writev", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_WRITE | EVF_FD_USE, 2, {{"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}}},
	/* 119 */ {"writev", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_FD_WRITE | EVF_FD_USE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}}},
	/* 120 */ {"preadv", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_READ | EVF_FD_USE, 2, {{"fd", PARAM_FD, FMT_DEC}, {"pos", PARAM_UINT64, FMT_DEC}}},
	/* 121 */ {"preadv", CAT_SRC_SYSCALL | CAT_IO_READ, EVF_BIT12 | EVF_FD_READ | EVF_FD_USE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}, {"pos", PARAM_UINT64, FMT_DEC}}},
	/* 122 */ {"pwritev", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_WRITE | EVF_FD_USE, 3, {{"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"pos", PARAM_UINT64, FMT_DEC}}},
	/* 123 */ {"pwritev", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_FD_WRITE | EVF_FD_USE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}, {"fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT32, FMT_DEC}, {"pos", PARAM_UINT64, FMT_DEC}}},
	/* 124 */ {"dup", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_USE | EVF_FD_CREATE, 1, {{"fd", PARAM_FD, FMT_DEC}}},
	/* 125 */ {"dup", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_USE | EVF_FD_CREATE, 1, {{"res", PARAM_FD, FMT_DEC}}},
	/* 126 */ {"signalfd", CAT_SRC_SYSCALL | CAT_SIGNAL, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 3, {{"fd", PARAM_FD, FMT_DEC}, {"mask", PARAM_UINT32, FMT_HEX}, {"flags", PARAM_UINT8, FMT_HEX}}},
	/* 127 */ {"signalfd", CAT_SRC_SYSCALL | CAT_SIGNAL, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 4, {{"res", PARAM_FD, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"mask", PARAM_UINT32, FMT_HEX}, {"flags", PARAM_UINT8, FMT_HEX}}},
	/* 128 */ {"kill", CAT_SRC_SYSCALL | CAT_SIGNAL, EVF_BIT12 | EVF_SUPERSEDED, 2, {{"pid", PARAM_PID, FMT_DEC}, {"sig", PARAM_SIGNAL, FMT_DEC}}},
	/* 129 */ {"kill", CAT_SRC_SYSCALL | CAT_SIGNAL, EVF_BIT12, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"sig", PARAM_SIGNAL, FMT_DEC}}},
	/* 130 */ {"tkill", CAT_SRC_SYSCALL | CAT_SIGNAL, EVF_BIT12 | EVF_SUPERSEDED, 2, {{"tid", PARAM_PID, FMT_DEC}, {"sig", PARAM_SIGNAL, FMT_DEC}}},
	/* 131 */ {"tkill", CAT_SRC_SYSCALL | CAT_SIGNAL, EVF_BIT12, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"tid", PARAM_PID, FMT_DEC}, {"sig", PARAM_SIGNAL, FMT_DEC}}},
	/* 132 */ {"tgkill", CAT_SRC_SYSCALL | CAT_SIGNAL, EVF_BIT12 | EVF_SUPERSEDED, 3, {{"pid", PARAM_PID, FMT_DEC}, {"tid", PARAM_PID, FMT_DEC}, {"sig", PARAM_SIGNAL, FMT_DEC}}},
	/* 133 */ {"tgkill", CAT_SRC_SYSCALL | CAT_SIGNAL, EVF_BIT12, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"tid", PARAM_PID, FMT_DEC}, {"sig", PARAM_SIGNAL, FMT_DEC}}},
	/* 134 */ {"nanosleep", CAT_SRC_SYSCALL | CAT_SLEEP, EVF_BIT12 | EVF_SUPERSEDED | EVF_BLOCKING, 1, {{"interval", PARAM_RELTIME, FMT_DEC}}},
	/* 135 */ {"nanosleep", CAT_SRC_SYSCALL | CAT_SLEEP, EVF_BIT12 | EVF_BLOCKING, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"interval", PARAM_RELTIME, FMT_DEC}}},
	/* 136 */ {"timerfd_create", CAT_SRC_SYSCALL | CAT_TIME, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 2, {{"clockid", PARAM_UINT8, FMT_DEC}, {"flags", PARAM_UINT8, FMT_HEX}}},
	/* 137 */ {"timerfd_create", CAT_SRC_SYSCALL | CAT_TIME, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 3, {{"res", PARAM_FD, FMT_DEC}, {"clockid", PARAM_UINT8, FMT_DEC}, {"flags", PARAM_UINT8, FMT_HEX}}},
	/* 138 */ {"inotify_init", CAT_SRC_SYSCALL | CAT_IPC, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 1, {{"flags", PARAM_UINT8, FMT_HEX}}},
	/* 139 */ {"inotify_init", CAT_SRC_SYSCALL | CAT_IPC, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 2, {{"res", PARAM_FD, FMT_DEC}, {"flags", PARAM_UINT8, FMT_HEX}}},
	/* 140 */ {"getrlimit", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"resource", PARAM_ENUM8, FMT_DEC, rlimit_resources}}},
	/* 141 */ {"getrlimit", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"cur", PARAM_INT64, FMT_DEC}, {"max", PARAM_INT64, FMT_DEC}, {"resource", PARAM_ENUM8, FMT_DEC, rlimit_resources}}},
	/* 142 */ {"setrlimit", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"resource", PARAM_ENUM8, FMT_DEC, rlimit_resources}}},
	/* 143 */ {"setrlimit", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"cur", PARAM_INT64, FMT_DEC}, {"max", PARAM_INT64, FMT_DEC}, {"resource", PARAM_ENUM8, FMT_DEC, rlimit_resources}}},
	/* 144 */ {"prlimit", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED, 2, {{"pid", PARAM_PID, FMT_DEC}, {"resource", PARAM_ENUM8, FMT_DEC, rlimit_resources}}},
	/* 145 */ {"prlimit", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12, 7, {{"res", PARAM_ERRNO, FMT_DEC}, {"newcur", PARAM_INT64, FMT_DEC}, {"newmax", PARAM_INT64, FMT_DEC}, {"oldcur", PARAM_INT64, FMT_DEC}, {"oldmax", PARAM_INT64, FMT_DEC}, {"pid", PARAM_INT64, FMT_DEC}, {"resource", PARAM_ENUM8, FMT_DEC, rlimit_resources}}},
	/* 146 */ {"switch", CAT_SRC_KERNEL | CAT_SCHEDULER, EVF_BIT12 | EVF_SUPERSEDED | EVF_BIT8, 1, {{"next", PARAM_PID, FMT_DEC}}},
	/* 147 */ placeholder_event,
	/* 148 */ {"drop", CAT_SRC_META | CAT_INTERNAL, EVF_BIT8, 1, {{"ratio", PARAM_UINT32, FMT_DEC}}},
	/* 149 */ {"drop", CAT_SRC_META | CAT_INTERNAL, EVF_BIT8, 1, {{"ratio", PARAM_UINT32, FMT_DEC}}},
	/* 150 */ {"fcntl", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_USE, 2, {{"fd", PARAM_FD, FMT_DEC}, {"cmd", PARAM_ENUM8, FMT_DEC, fcntl_commands}}},
	/* 151 */ {"fcntl", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_USE, 4, {{"res", PARAM_FD, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"cmd", PARAM_ENUM8, FMT_DEC, fcntl_commands}, {"arg", PARAM_UINT64, FMT_HEX}}},
	/* 152 */ {"switch", CAT_SRC_KERNEL | CAT_SCHEDULER, EVF_NONE, 6, {{"next", PARAM_PID, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}}},
	/* 153 */ placeholder_event,
	/* 154 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 155 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 13, {{"res", PARAM_ERRNO, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_UINT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}}},
	/* 156 */ {"clone", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 157 */ {"clone", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 16, {{"res", PARAM_PID, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_INT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, clone_flags}, {"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}}},
	/* 158 */ {"brk", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"addr", PARAM_UINT64, FMT_HEX}}},
	/* 159 */ {"brk", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_BIT12, 5, {{"res", PARAM_UINT64, FMT_HEX}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"addr", PARAM_UINT64, FMT_HEX}}},
	/* 160 */ {"mmap", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_USE, 6, {{"addr", PARAM_UINT64, FMT_HEX}, {"length", PARAM_UINT64, FMT_DEC}, {"prot", PARAM_FLAGS32, FMT_HEX, prot_flags}, {"flags", PARAM_FLAGS32, FMT_HEX, mmap_flags}, {"fd", PARAM_FD, FMT_DEC}, {"offset", PARAM_UINT64, FMT_DEC}}},
	/* 161 */ {"mmap", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_BIT12 | EVF_FD_USE, 10, {{"res", PARAM_ERRNO, FMT_HEX}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"addr", PARAM_UINT64, FMT_HEX}, {"length", PARAM_UINT64, FMT_DEC}, {"prot", PARAM_FLAGS32, FMT_HEX, prot_flags}, {"flags", PARAM_FLAGS32, FMT_HEX, mmap_flags}, {"fd", PARAM_FD, FMT_DEC}, {"offset", PARAM_UINT64, FMT_DEC}}},
	/* 162 */ {"mmap2", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_USE, 6, {{"addr", PARAM_UINT64, FMT_HEX}, {"length", PARAM_UINT64, FMT_DEC}, {"prot", PARAM_FLAGS32, FMT_HEX, prot_flags}, {"flags", PARAM_FLAGS32, FMT_HEX, mmap_flags}, {"fd", PARAM_FD, FMT_DEC}, {"pgoffset", PARAM_UINT64, FMT_DEC}}},
	/* 163 */ {"mmap2", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_BIT12 | EVF_FD_USE, 10, {{"res", PARAM_ERRNO, FMT_HEX}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"addr", PARAM_UINT64, FMT_HEX}, {"length", PARAM_UINT64, FMT_DEC}, {"prot", PARAM_FLAGS32, FMT_HEX, prot_flags}, {"flags", PARAM_FLAGS32, FMT_HEX, mmap_flags}, {"fd", PARAM_FD, FMT_DEC}, {"pgoffset", PARAM_UINT64, FMT_DEC}}},
	/* 164 */ {"munmap", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_BIT12 | EVF_SUPERSEDED, 2, {{"addr", PARAM_UINT64, FMT_HEX}, {"length", PARAM_UINT64, FMT_DEC}}},
	/* 165 */ {"munmap", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_BIT12, 6, {{"res", PARAM_ERRNO, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"addr", PARAM_UINT64, FMT_HEX}, {"length", PARAM_UINT64, FMT_DEC}}},
	/* 166 */ {"splice", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_USE, 4, {{"fd_in", PARAM_FD, FMT_DEC}, {"fd_out", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT64, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, splice_flags}}},
	/* 167 */ {"splice", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_BIT12 | EVF_FD_USE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd_in", PARAM_FD, FMT_DEC}, {"fd_out", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT64, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, splice_flags}}},
	/* 168 */ {"ptrace", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED, 2, {{"request", PARAM_ENUM16, FMT_DEC, ptrace_requests}, {"pid", PARAM_PID, FMT_DEC}}},
	/* 169 */ {"ptrace", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"addr", PARAM_DYNAMIC, FMT_HEX, ptrace_dynamic_param, 2}, {"data", PARAM_DYNAMIC, FMT_HEX, ptrace_dynamic_param, 2}, {"request", PARAM_ENUM16, FMT_DEC, ptrace_requests}, {"pid", PARAM_PID, FMT_DEC}}},
	/* 170 */ {"ioctl", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_USE, 3, {{"fd", PARAM_FD, FMT_DEC}, {"request", PARAM_UINT64, FMT_HEX}, {"argument", PARAM_UINT64, FMT_HEX}}},
	/* 171 */ {"ioctl", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_BIT12 | EVF_FD_USE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"request", PARAM_UINT64, FMT_HEX}, {"argument", PARAM_UINT64, FMT_HEX}}},
	/* 172 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 173 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 14, {{"res", PARAM_ERRNO, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_UINT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"env", PARAM_BYTES, FMT_NONE}}},
	/* 174 */ {"rename", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 175 */ {"rename", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"oldpath", PARAM_PATH, FMT_NONE}, {"newpath", PARAM_PATH, FMT_NONE}}},
	/* 176 */ {"renameat", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 177 */ {"renameat", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"olddirfd", PARAM_FD, FMT_DEC}, {"oldpath", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(1)}, {"newdirfd", PARAM_FD, FMT_DEC}, {"newpath", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(3)}}},
	/* 178 */ {"symlink", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 179 */ {"symlink", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"target", PARAM_STRING, FMT_NONE}, {"linkpath", PARAM_PATH, FMT_NONE}}},
	/* 180 */ {"symlinkat", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 181 */ {"symlinkat", CAT_SRC_SYSCALL | CAT_FILE, EVF_FD_USE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"target", PARAM_STRING, FMT_NONE}, {"linkdirfd", PARAM_FD, FMT_DEC}, {"linkpath", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(2)}}},
	/* 182 */ {"fork", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 183 */ {"fork", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 16, {{"res", PARAM_PID, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_INT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, clone_flags}, {"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}}},
	/* 184 */ {"vfork", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 185 */ {"vfork", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 16, {{"res", PARAM_PID, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_INT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, clone_flags}, {"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}}},
	/* 186 */ {"procexit", CAT_SRC_KERNEL | CAT_PROCESS, EVF_STATE_CHANGE, 5, {{"status", PARAM_ERRNO, FMT_DEC}, {"ret", PARAM_ERRNO, FMT_DEC}, {"sig", PARAM_SIGNAL, FMT_DEC}, {"core", PARAM_UINT8, FMT_DEC}, {"reaper_tid", PARAM_PID, FMT_DEC}}},
	/* 187 */ placeholder_event,
	/* 188 */ {"sendfile", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_USE, 4, {{"out_fd", PARAM_FD, FMT_DEC}, {"in_fd", PARAM_FD, FMT_DEC}, {"offset", PARAM_UINT64, FMT_DEC}, {"size", PARAM_UINT64, FMT_DEC}}},
	/* 189 */ {"sendfile", CAT_SRC_SYSCALL | CAT_IO_WRITE, EVF_BIT12 | EVF_FD_USE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"offset", PARAM_UINT64, FMT_DEC}, {"out_fd", PARAM_FD, FMT_DEC}, {"in_fd", PARAM_FD, FMT_DEC}, {"size", PARAM_UINT64, FMT_DEC}}},
	/* 190 */ {"quotactl", CAT_SRC_SYSCALL | CAT_USER, EVF_BIT12 | EVF_SUPERSEDED, 4, {{"cmd", PARAM_FLAGS16, FMT_DEC, quotactl_cmds}, {"type", PARAM_FLAGS8, FMT_DEC, quotactl_types}, {"id", PARAM_UINT32, FMT_DEC}, {"quota_fmt", PARAM_FLAGS8, FMT_DEC, quotactl_quota_fmts}}},
	/* 191 */ {"quotactl", CAT_SRC_SYSCALL | CAT_USER, EVF_BIT12, 18, {{"res", PARAM_ERRNO, FMT_DEC}, {"special", PARAM_STRING, FMT_NONE}, {"quotafilepath", PARAM_STRING, FMT_NONE}, {"dqb_bhardlimit", PARAM_UINT64, FMT_DEC}, {"dqb_bsoftlimit", PARAM_UINT64, FMT_DEC}, {"dqb_curspace", PARAM_UINT64, FMT_DEC}, {"dqb_ihardlimit", PARAM_UINT64, FMT_DEC}, {"dqb_isoftlimit", PARAM_UINT64, FMT_DEC}, {"dqb_btime", PARAM_RELTIME, FMT_DEC}, {"dqb_itime", PARAM_RELTIME, FMT_DEC}, {"dqi_bgrace", PARAM_RELTIME, FMT_DEC}, {"dqi_igrace", PARAM_RELTIME, FMT_DEC}, {"dqi_flags", PARAM_FLAGS8, FMT_DEC, quotactl_dqi_flags}, {"quota_fmt_out", PARAM_FLAGS8, FMT_DEC, quotactl_quota_fmts}, {"cmd", PARAM_FLAGS16, FMT_DEC, quotactl_cmds}, {"type", PARAM_FLAGS8, FMT_DEC, quotactl_types}, {"id", PARAM_UINT32, FMT_DEC}, {"quota_fmt", PARAM_FLAGS8, FMT_DEC, quotactl_quota_fmts}}},
	/* 192 */ {"setresuid", CAT_SRC_SYSCALL | CAT_USER, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 3, {{"ruid", PARAM_UID, FMT_DEC}, {"euid", PARAM_UID, FMT_DEC}, {"suid", PARAM_UID, FMT_DEC}}},
	/* 193 */ {"setresuid", CAT_SRC_SYSCALL | CAT_USER, EVF_BIT12 | EVF_STATE_CHANGE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"ruid", PARAM_UID, FMT_DEC}, {"euid", PARAM_UID, FMT_DEC}, {"suid", PARAM_UID, FMT_DEC}}},
	/* 194 */ {"setresgid", CAT_SRC_SYSCALL | CAT_USER, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 3, {{"rgid", PARAM_GID, FMT_DEC}, {"egid", PARAM_GID, FMT_DEC}, {"sgid", PARAM_GID, FMT_DEC}}},
	/* 195 */ {"setresgid", CAT_SRC_SYSCALL | CAT_USER, EVF_BIT12 | EVF_STATE_CHANGE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"rgid", PARAM_GID, FMT_DEC}, {"egid", PARAM_GID, FMT_DEC}, {"sgid", PARAM_GID, FMT_DEC}}},
	/* 196 */ {"velkevent", CAT_SRC_META | CAT_INTERNAL, EVF_BIT8, 2, {{"event_type", PARAM_UINT32, FMT_DEC}, {"event_data", PARAM_UINT64, FMT_DEC}}},
	/* 197 */ placeholder_event,
	/* 198 */ {"setuid", CAT_SRC_SYSCALL | CAT_USER, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 1, {{"uid", PARAM_UID, FMT_DEC}}},
	/* 199 */ {"setuid", CAT_SRC_SYSCALL | CAT_USER, EVF_BIT12 | EVF_STATE_CHANGE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"uid", PARAM_UID, FMT_DEC}}},
	/* 200 */ {"setgid", CAT_SRC_SYSCALL | CAT_USER, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 1, {{"gid", PARAM_GID, FMT_DEC}}},
	/* 201 */ {"setgid", CAT_SRC_SYSCALL | CAT_USER, EVF_BIT12 | EVF_STATE_CHANGE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"gid", PARAM_GID, FMT_DEC}}},
	/* 202 */ {"getuid", CAT_SRC_SYSCALL | CAT_USER, EVF_SUPERSEDED, 0, {}},
	/* 203 */ {"getuid", CAT_SRC_SYSCALL | CAT_USER, EVF_NONE, 1, {{"uid", PARAM_UID, FMT_DEC}}},
	/* 204 */ {"geteuid", CAT_SRC_SYSCALL | CAT_USER, EVF_SUPERSEDED, 0, {}},
	/* 205 */ {"geteuid", CAT_SRC_SYSCALL | CAT_USER, EVF_NONE, 1, {{"euid", PARAM_UID, FMT_DEC}}},
	/* 206 */ {"getgid", CAT_SRC_SYSCALL | CAT_USER, EVF_SUPERSEDED, 0, {}},
	/* 207 */ {"getgid", CAT_SRC_SYSCALL | CAT_USER, EVF_NONE, 1, {{"gid", PARAM_GID, FMT_DEC}}},
	/* 208 */ {"getegid", CAT_SRC_SYSCALL | CAT_USER, EVF_SUPERSEDED, 0, {}},
	/* 209 */ {"getegid", CAT_SRC_SYSCALL | CAT_USER, EVF_NONE, 1, {{"egid", PARAM_GID, FMT_DEC}}},
	/* 210 */ {"getresuid", CAT_SRC_SYSCALL | CAT_USER, EVF_SUPERSEDED, 0, {}},
	/* 211 */ {"getresuid", CAT_SRC_SYSCALL | CAT_USER, EVF_NONE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"ruid", PARAM_UID, FMT_DEC}, {"euid", PARAM_UID, FMT_DEC}, {"suid", PARAM_UID, FMT_DEC}}},
	/* 212 */ {"getresgid", CAT_SRC_SYSCALL | CAT_USER, EVF_SUPERSEDED, 0, {}},
	/* 213 */ {"getresgid", CAT_SRC_SYSCALL | CAT_USER, EVF_NONE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"rgid", PARAM_GID, FMT_DEC}, {"egid", PARAM_GID, FMT_DEC}, {"sgid", PARAM_GID, FMT_DEC}}},
	/* 214 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 215 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 15, {{"res", PARAM_ERRNO, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_UINT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"comm", PARAM_STRING, FMT_NONE}, {"env", PARAM_BYTES, FMT_NONE}}},
	/* 216 */ {"clone", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 217 */ {"clone", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 17, {{"res", PARAM_PID, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_INT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"comm", PARAM_STRING, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, clone_flags}, {"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}}},
	/* 218 */ {"fork", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 219 */ {"fork", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 17, {{"res", PARAM_PID, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_INT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"comm", PARAM_STRING, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, clone_flags}, {"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}}},
	/* 220 */ {"vfork", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 221 */ {"vfork", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 17, {{"res", PARAM_PID, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_INT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"comm", PARAM_STRING, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, clone_flags}, {"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}}},
	/* 222 */ {"clone", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 223 */ {"clone", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_STATE_CHANGE, 21, {{"res", PARAM_PID, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_INT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"comm", PARAM_STRING, FMT_NONE}, {"cgroups", PARAM_BYTES, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, clone_flags}, {"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}, {"vtid", PARAM_PID, FMT_DEC}, {"vpid", PARAM_PID, FMT_DEC}, {"pidns_init_start_ts", PARAM_UINT64, FMT_DEC}}},
	/* 224 */ {"fork", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 225 */ {"fork", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_STATE_CHANGE, 21, {{"res", PARAM_PID, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_INT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"comm", PARAM_STRING, FMT_NONE}, {"cgroups", PARAM_BYTES, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, clone_flags}, {"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}, {"vtid", PARAM_PID, FMT_DEC}, {"vpid", PARAM_PID, FMT_DEC}, {"pidns_init_start_ts", PARAM_UINT64, FMT_DEC}}},
	/* 226 */ {"vfork", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 227 */ {"vfork", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_STATE_CHANGE, 21, {{"res", PARAM_PID, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_INT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"comm", PARAM_STRING, FMT_NONE}, {"cgroups", PARAM_BYTES, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, clone_flags}, {"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}, {"vtid", PARAM_PID, FMT_DEC}, {"vpid", PARAM_PID, FMT_DEC}, {"pidns_init_start_ts", PARAM_UINT64, FMT_DEC}}},
	/* 228 */ {"container", CAT_SRC_META | CAT_INTERNAL, EVF_BIT12 | EVF_SUPERSEDED | EVF_BIT8 | EVF_STATE_CHANGE, 4, {{"id", PARAM_STRING, FMT_NONE}, {"type", PARAM_UINT32, FMT_DEC}, {"name", PARAM_STRING, FMT_NONE}, {"image", PARAM_STRING, FMT_NONE}}},
	/* 229 */ placeholder_event,
	/* 230 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 231 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 16, {{"res", PARAM_ERRNO, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_UINT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"comm", PARAM_STRING, FMT_NONE}, {"cgroups", PARAM_BYTES, FMT_NONE}, {"env", PARAM_BYTES, FMT_NONE}}},
	/* 232 */ {"signaldeliver", CAT_SRC_KERNEL | CAT_SIGNAL, EVF_NONE, 3, {{"spid", PARAM_PID, FMT_DEC}, {"dpid", PARAM_PID, FMT_DEC}, {"sig", PARAM_SIGNAL, FMT_DEC}}},
	/* 233 */ placeholder_event,
	/* 234 */ {"procinfo", CAT_SRC_META | CAT_INTERNAL, EVF_BIT8, 2, {{"cpu_usr", PARAM_UINT64, FMT_DEC}, {"cpu_sys", PARAM_UINT64, FMT_DEC}}},
	/* 235 */ placeholder_event,
	/* 236 */ {"getdents", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_USE, 1, {{"fd", PARAM_FD, FMT_NONE}}},
	/* 237 */ {"getdents", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_FD_USE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_NONE}}},
	/* 238 */ {"getdents64", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_USE, 1, {{"fd", PARAM_FD, FMT_NONE}}},
	/* 239 */ {"getdents64", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_FD_USE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_NONE}}},
	/* 240 */ {"setns", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_USE, 2, {{"fd", PARAM_FD, FMT_NONE}, {"nstype", PARAM_FLAGS32, FMT_HEX, clone_flags}}},
	/* 241 */ {"setns", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_FD_USE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_NONE}, {"nstype", PARAM_FLAGS32, FMT_HEX, clone_flags}}},
	/* 242 */ {"flock", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_USE, 2, {{"fd", PARAM_FD, FMT_NONE}, {"operation", PARAM_FLAGS32, FMT_HEX, flock_flags}}},
	/* 243 */ {"flock", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_FD_USE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_NONE}, {"operation", PARAM_FLAGS32, FMT_HEX, flock_flags}}},
	/* 244 */ {"cpu_hotplug", CAT_SRC_META | CAT_SYSTEM, EVF_BIT8 | EVF_STATE_CHANGE, 2, {{"cpu", PARAM_UINT32, FMT_DEC}, {"action", PARAM_UINT32, FMT_DEC}}},
	/* 245 */ placeholder_event,
	/* 246 */ {"accept", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 0, {}},
	/* 247 */ {"accept", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_STATE_CHANGE | EVF_FD_CREATE, 5, {{"fd", PARAM_FD, FMT_DEC}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}, {"queuepct", PARAM_UINT8, FMT_DEC}, {"queuelen", PARAM_UINT32, FMT_DEC}, {"queuemax", PARAM_UINT32, FMT_DEC}}},
	/* 248 */ {"accept", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 1, {{"flags", PARAM_INT32, FMT_HEX}}},
	/* 249 */ {"accept", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 5, {{"fd", PARAM_FD, FMT_DEC}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}, {"queuepct", PARAM_UINT8, FMT_DEC}, {"queuelen", PARAM_UINT32, FMT_DEC}, {"queuemax", PARAM_UINT32, FMT_DEC}}},
	/* 250 */ {"semop", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"semid", PARAM_INT32, FMT_DEC}}},
	/* 251 */ {"semop", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12, 9, {{"res", PARAM_ERRNO, FMT_DEC}, {"nsops", PARAM_UINT32, FMT_DEC}, {"sem_num_0", PARAM_UINT16, FMT_DEC}, {"sem_op_0", PARAM_INT16, FMT_DEC}, {"sem_flg_0", PARAM_FLAGS16, FMT_HEX, semop_flags}, {"sem_num_1", PARAM_UINT16, FMT_DEC}, {"sem_op_1", PARAM_INT16, FMT_DEC}, {"sem_flg_1", PARAM_FLAGS16, FMT_HEX, semop_flags}, {"semid", PARAM_INT32, FMT_DEC}}},
	/* 252 */ {"semctl", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED, 4, {{"semid", PARAM_INT32, FMT_DEC}, {"semnum", PARAM_INT32, FMT_DEC}, {"cmd", PARAM_FLAGS16, FMT_HEX, semctl_commands}, {"val", PARAM_INT32, FMT_DEC}}},
	/* 253 */ {"semctl", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"semid", PARAM_INT32, FMT_DEC}, {"semnum", PARAM_INT32, FMT_DEC}, {"cmd", PARAM_FLAGS16, FMT_HEX, semctl_commands}, {"val", PARAM_INT32, FMT_DEC}}},
	/* 254 */ {"ppoll", CAT_SRC_SYSCALL | CAT_WAIT, EVF_BIT12 | EVF_SUPERSEDED | EVF_BLOCKING, 3, {{"fds", PARAM_FDLIST, FMT_DEC}, {"timeout", PARAM_RELTIME, FMT_DEC}, {"sigmask", PARAM_SIGSET, FMT_DEC}}},
	/* 255 */ {"ppoll", CAT_SRC_SYSCALL | CAT_WAIT, EVF_BIT12 | EVF_BLOCKING, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"fds", PARAM_FDLIST, FMT_DEC}, {"timeout", PARAM_RELTIME, FMT_DEC}, {"sigmask", PARAM_SIGSET, FMT_DEC}}},
	/* 256 */ {"mount", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 1, {{"flags", PARAM_FLAGS32, FMT_HEX, mount_flags}}},
	/* 257 */ {"mount", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_STATE_CHANGE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"dev", PARAM_STRING, FMT_NONE}, {"dir", PARAM_PATH, FMT_NONE}, {"type", PARAM_STRING, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, mount_flags}}},
	/* 258 */ {"umount", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED | EVF_STATE_CHANGE, 1, {{"flags", PARAM_FLAGS32, FMT_HEX, umount_flags}}},
	/* 259 */ {"umount", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"name", PARAM_PATH, FMT_NONE}}},
	/* 260 */ {"k8s", CAT_SRC_META | CAT_INTERNAL, EVF_SUPERSEDED | EVF_BIT8 | EVF_STATE_CHANGE, 1, {{"json", PARAM_STRING, FMT_NONE}}},
	/* 261 */ placeholder_event,
	/* 262 */ {"semget", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED, 3, {{"key", PARAM_INT32, FMT_HEX}, {"nsems", PARAM_INT32, FMT_DEC}, {"semflg", PARAM_FLAGS32, FMT_HEX, semget_flags}}},
	/* 263 */ {"semget", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"key", PARAM_INT32, FMT_HEX}, {"nsems", PARAM_INT32, FMT_DEC}, {"semflg", PARAM_FLAGS32, FMT_HEX, semget_flags}}},
	/* 264 */ {"access", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"mode", PARAM_FLAGS32, FMT_HEX, access_flags}}},
	/* 265 */ {"access", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"name", PARAM_PATH, FMT_NONE}, {"mode", PARAM_FLAGS32, FMT_HEX, access_flags}}},
	/* 266 */ {"chroot", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 267 */ {"chroot", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_STATE_CHANGE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"path", PARAM_PATH, FMT_NONE}}},
	/* 268 */ {"tracer", CAT_SRC_META | CAT_MISC, EVF_SUPERSEDED, 3, {{"id", PARAM_INT64, FMT_DEC}, {"tags", PARAM_STRING_ARRAY, FMT_NONE}, {"args", PARAM_STRING_PAIR_ARRAY, FMT_NONE}}},
	/* 269 */ {"NA", CAT_NONE, EVF_PLACEHOLDER, 3, {{"id", PARAM_INT64, FMT_DEC}, {"tags", PARAM_STRING_ARRAY, FMT_NONE}, {"args", PARAM_STRING_PAIR_ARRAY, FMT_NONE}}},
	/* 270 */ {"mesos", CAT_SRC_META | CAT_INTERNAL, EVF_SUPERSEDED | EVF_BIT8 | EVF_STATE_CHANGE, 1, {{"json", PARAM_STRING, FMT_NONE}}},
	/* 271 */ placeholder_event,
	/* 272 */ {"container", CAT_SRC_META | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 1, {{"json", PARAM_STRING, FMT_NONE}}},
	/* 273 */ placeholder_event,
	/* 274 */ {"setsid", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 275 */ {"setsid", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_STATE_CHANGE, 1, {{"res", PARAM_PID, FMT_DEC}}},
	/* 276 */ {"mkdir", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"mode", PARAM_UINT32, FMT_HEX}}},
	/* 277 */ {"mkdir", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"path", PARAM_PATH, FMT_NONE}, {"mode", PARAM_UINT32, FMT_HEX}}},
	/* 278 */ {"rmdir", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 279 */ {"rmdir", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"path", PARAM_PATH, FMT_NONE}}},
	/* 280 */ {"notification", CAT_SRC_META | CAT_MISC, EVF_BIT8, 2, {{"id", PARAM_STRING, FMT_DEC}, {"desc", PARAM_STRING, FMT_NONE}}},
	/* 281 */ placeholder_event,
	/* 282 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 283 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 17, {{"res", PARAM_ERRNO, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_UINT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"comm", PARAM_STRING, FMT_NONE}, {"cgroups", PARAM_BYTES, FMT_NONE}, {"env", PARAM_BYTES, FMT_NONE}, {"tty", PARAM_INT32, FMT_DEC}}},
	/* 284 */ {"unshare", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED, 1, {{"flags", PARAM_FLAGS32, FMT_HEX, clone_flags}}},
	/* 285 */ {"unshare", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, clone_flags}}},
	/* 286 */ {"infra", CAT_SRC_META | CAT_INTERNAL, EVF_BIT8, 4, {{"source", PARAM_STRING, FMT_DEC}, {"name", PARAM_STRING, FMT_NONE}, {"description", PARAM_STRING, FMT_NONE}, {"scope", PARAM_STRING, FMT_NONE}}},
	/* 287 */ placeholder_event,
	/* 288 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 1, {{"filename", PARAM_PATH, FMT_NONE}}},
	/* 289 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 17, {{"res", PARAM_ERRNO, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_UINT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"comm", PARAM_STRING, FMT_NONE}, {"cgroups", PARAM_BYTES, FMT_NONE}, {"env", PARAM_BYTES, FMT_NONE}, {"tty", PARAM_INT32, FMT_DEC}}},
	/* 290 */ {"page_fault", CAT_SRC_KERNEL | CAT_MISC, EVF_BIT8, 3, {{"addr", PARAM_UINT64, FMT_HEX}, {"ip", PARAM_UINT64, FMT_HEX}, {"error", PARAM_FLAGS32, FMT_HEX, pf_flags}}},
	/* 291 */ placeholder_event,
	/* 292 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 1, {{"filename", PARAM_PATH, FMT_NONE}}},
	/* 293 */ {"execve", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_STATE_CHANGE, 31, {{"res", PARAM_ERRNO, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_UINT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"comm", PARAM_STRING, FMT_NONE}, {"cgroups", PARAM_BYTES, FMT_NONE}, {"env", PARAM_BYTES, FMT_NONE}, {"tty", PARAM_UINT32, FMT_DEC}, {"vpgid", PARAM_PID, FMT_DEC}, {"loginuid", PARAM_UID, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, execve_flags}, {"cap_inheritable", PARAM_UINT64, FMT_HEX}, {"cap_permitted", PARAM_UINT64, FMT_HEX}, {"cap_effective", PARAM_UINT64, FMT_HEX}, {"exe_ino", PARAM_UINT64, FMT_DEC}, {"exe_ino_ctime", PARAM_ABSTIME, FMT_DEC}, {"exe_ino_mtime", PARAM_ABSTIME, FMT_DEC}, {"uid", PARAM_UID, FMT_DEC}, {"trusted_exepath", PARAM_PATH, FMT_NONE}, {"pgid", PARAM_PID, FMT_NONE}, {"gid", PARAM_GID, FMT_DEC}, {"filename", PARAM_PATH, FMT_NONE}}},
	/* 294 */ {"setpgid", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED, 2, {{"pid", PARAM_PID, FMT_DEC}, {"pgid", PARAM_PID, FMT_DEC}}},
	/* 295 */ {"setpgid", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"pgid", PARAM_PID, FMT_DEC}}},
	/* 296 */ {"bpf", CAT_SRC_SYSCALL | CAT_MISC, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_CREATE, 1, {{"cmd", PARAM_INT64, FMT_DEC}}},
	/* 297 */ {"bpf", CAT_SRC_SYSCALL | CAT_MISC, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_CREATE, 1, {{"res_or_fd", PARAM_DYNAMIC, FMT_DEC, bpf_dynamic_param, 2}}},
	/* 298 */ {"seccomp", CAT_SRC_SYSCALL | CAT_MISC, EVF_BIT12 | EVF_SUPERSEDED, 2, {{"op", PARAM_UINT64, FMT_DEC}, {"flags", PARAM_UINT64, FMT_HEX}}},
	/* 299 */ {"seccomp", CAT_SRC_SYSCALL | CAT_MISC, EVF_BIT12, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"op", PARAM_UINT64, FMT_DEC}, {"flags", PARAM_UINT64, FMT_HEX}}},
	/* 300 */ {"unlink", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 301 */ {"unlink", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"path", PARAM_PATH, FMT_NONE}}},
	/* 302 */ {"unlinkat", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 303 */ {"unlinkat", CAT_SRC_SYSCALL | CAT_FILE, EVF_FD_USE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"dirfd", PARAM_FD, FMT_DEC}, {"name", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(1)}, {"flags", PARAM_FLAGS32, FMT_HEX, unlinkat_flags}}},
	/* 304 */ {"mkdirat", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 305 */ {"mkdirat", CAT_SRC_SYSCALL | CAT_FILE, EVF_FD_USE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"dirfd", PARAM_FD, FMT_DEC}, {"path", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(1)}, {"mode", PARAM_UINT32, FMT_HEX}}},
	/* 306 */ {"openat", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 4, {{"dirfd", PARAM_FD, FMT_DEC}, {"name", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(0)}, {"flags", PARAM_FLAGS32, FMT_HEX, file_flags}, {"mode", PARAM_UINT32, FMT_OCT}}},
	/* 307 */ {"openat", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 7, {{"fd", PARAM_FD, FMT_DEC}, {"dirfd", PARAM_FD, FMT_DEC}, {"name", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(1)}, {"flags", PARAM_FLAGS32, FMT_HEX, file_flags}, {"mode", PARAM_UINT32, FMT_OCT}, {"dev", PARAM_UINT32, FMT_HEX}, {"ino", PARAM_UINT64, FMT_DEC}}},
	/* 308 */ {"link", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 309 */ {"link", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"oldpath", PARAM_PATH, FMT_NONE}, {"newpath", PARAM_PATH, FMT_NONE}}},
	/* 310 */ {"linkat", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 311 */ {"linkat", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 6, {{"res", PARAM_ERRNO, FMT_DEC}, {"olddir", PARAM_FD, FMT_DEC}, {"oldpath", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(1)}, {"newdir", PARAM_FD, FMT_DEC}, {"newpath", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(3)}, {"flags", PARAM_FLAGS32, FMT_HEX, linkat_flags}}},
	/* 312 */ {"fchmodat", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 313 */ {"fchmodat", CAT_SRC_SYSCALL | CAT_FILE, EVF_FD_USE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"dirfd", PARAM_FD, FMT_DEC}, {"filename", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(1)}, {"mode", PARAM_MODE, FMT_OCT, chmod_mode}}},
	/* 314 */ {"chmod", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 315 */ {"chmod", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"filename", PARAM_PATH, FMT_NONE}, {"mode", PARAM_MODE, FMT_OCT, chmod_mode}}},
	/* 316 */ {"fchmod", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 317 */ {"fchmod", CAT_SRC_SYSCALL | CAT_FILE, EVF_FD_USE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"mode", PARAM_MODE, FMT_OCT, chmod_mode}}},
	/* 318 */ {"renameat2", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 319 */ {"renameat2", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 6, {{"res", PARAM_ERRNO, FMT_DEC}, {"olddirfd", PARAM_FD, FMT_DEC}, {"oldpath", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(1)}, {"newdirfd", PARAM_FD, FMT_DEC}, {"newpath", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(3)}, {"flags", PARAM_FLAGS32, FMT_HEX, renameat2_flags}}},
	/* 320 */ {"userfaultfd", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 0, {}},
	/* 321 */ {"userfaultfd", CAT_SRC_SYSCALL | CAT_FILE, EVF_STATE_CHANGE | EVF_FD_CREATE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, file_flags}}},
	/* 322 */ {"pluginevent", CAT_SRC_PLUGIN | CAT_MISC, EVF_BIT11, 2, {{"plugin_id", PARAM_UINT32, FMT_DEC}, {"event_data", PARAM_BYTES, FMT_NONE}}},
	/* 323 */ placeholder_event,
	/* 324 */ {"container", CAT_SRC_META | CAT_PROCESS, EVF_BIT11 | EVF_STATE_CHANGE, 1, {{"json", PARAM_STRING, FMT_NONE}}},
	/* 325 */ placeholder_event,
	/* 326 */ {"openat2", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 5, {{"dirfd", PARAM_FD, FMT_DEC}, {"name", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(0)}, {"flags", PARAM_FLAGS32, FMT_HEX, file_flags}, {"mode", PARAM_UINT32, FMT_OCT}, {"resolve", PARAM_FLAGS32, FMT_HEX, openat2_flags}}},
	/* 327 */ {"openat2", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 8, {{"fd", PARAM_FD, FMT_DEC}, {"dirfd", PARAM_FD, FMT_DEC}, {"name", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(1)}, {"flags", PARAM_FLAGS32, FMT_HEX, file_flags}, {"mode", PARAM_UINT32, FMT_OCT}, {"resolve", PARAM_FLAGS32, FMT_HEX, openat2_flags}, {"dev", PARAM_UINT32, FMT_HEX}, {"ino", PARAM_UINT64, FMT_DEC}}},
	/* 328 */ {"mprotect", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_BIT12 | EVF_SUPERSEDED, 3, {{"addr", PARAM_UINT64, FMT_HEX}, {"length", PARAM_UINT64, FMT_DEC}, {"prot", PARAM_FLAGS32, FMT_HEX, prot_flags}}},
	/* 329 */ {"mprotect", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_BIT12, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"addr", PARAM_UINT64, FMT_HEX}, {"length", PARAM_UINT64, FMT_DEC}, {"prot", PARAM_FLAGS32, FMT_HEX, prot_flags}}},
	/* 330 */ {"execveat", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 3, {{"dirfd", PARAM_FD, FMT_DEC}, {"pathname", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(0)}, {"flags", PARAM_FLAGS32, FMT_HEX, execveat_flags}}},
	/* 331 */ {"execveat", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_STATE_CHANGE, 30, {{"res", PARAM_ERRNO, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_UINT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"comm", PARAM_STRING, FMT_NONE}, {"cgroups", PARAM_BYTES, FMT_NONE}, {"env", PARAM_BYTES, FMT_NONE}, {"tty", PARAM_UINT32, FMT_DEC}, {"vpgid", PARAM_PID, FMT_DEC}, {"loginuid", PARAM_UID, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, execve_flags}, {"cap_inheritable", PARAM_UINT64, FMT_HEX}, {"cap_permitted", PARAM_UINT64, FMT_HEX}, {"cap_effective", PARAM_UINT64, FMT_HEX}, {"exe_ino", PARAM_UINT64, FMT_DEC}, {"exe_ino_ctime", PARAM_ABSTIME, FMT_DEC}, {"exe_ino_mtime", PARAM_ABSTIME, FMT_DEC}, {"uid", PARAM_UID, FMT_DEC}, {"trusted_exepath", PARAM_PATH, FMT_NONE}, {"pgid", PARAM_PID, FMT_NONE}, {"gid", PARAM_GID, FMT_DEC}}},
	/* 332 */ {"copy_file_range", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED | EVF_FD_WRITE | EVF_FD_READ | EVF_FD_USE, 3, {{"fdin", PARAM_FD, FMT_DEC}, {"offin", PARAM_UINT64, FMT_DEC}, {"len", PARAM_UINT64, FMT_DEC}}},
	/* 333 */ {"copy_file_range", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_FD_WRITE | EVF_FD_READ | EVF_FD_USE, 6, {{"res", PARAM_ERRNO, FMT_DEC}, {"fdout", PARAM_FD, FMT_DEC}, {"offout", PARAM_UINT64, FMT_DEC}, {"fdin", PARAM_FD, FMT_DEC}, {"offin", PARAM_UINT64, FMT_DEC}, {"len", PARAM_UINT64, FMT_DEC}}},
	/* 334 */ {"clone3", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 335 */ {"clone3", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_BIT12 | EVF_STATE_CHANGE, 21, {{"res", PARAM_PID, FMT_DEC}, {"exe", PARAM_STRING, FMT_NONE}, {"args", PARAM_BYTES, FMT_NONE}, {"tid", PARAM_PID, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"ptid", PARAM_PID, FMT_DEC}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_INT64, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"comm", PARAM_STRING, FMT_NONE}, {"cgroups", PARAM_BYTES, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, clone_flags}, {"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}, {"vtid", PARAM_PID, FMT_DEC}, {"vpid", PARAM_PID, FMT_DEC}, {"pidns_init_start_ts", PARAM_UINT64, FMT_DEC}}},
	/* 336 */ {"open_by_handle_at", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 0, {}},
	/* 337 */ {"open_by_handle_at", CAT_SRC_SYSCALL | CAT_FILE, EVF_STATE_CHANGE | EVF_FD_CREATE, 6, {{"fd", PARAM_FD, FMT_DEC}, {"mountfd", PARAM_FD, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, file_flags}, {"path", PARAM_PATH, FMT_NONE}, {"dev", PARAM_UINT32, FMT_HEX}, {"ino", PARAM_UINT64, FMT_DEC}}},
	/* 338 */ {"io_uring_setup", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 0, {}},
	/* 339 */ {"io_uring_setup", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_STATE_CHANGE | EVF_FD_CREATE, 8, {{"res", PARAM_ERRNO, FMT_DEC}, {"entries", PARAM_UINT32, FMT_DEC}, {"sq_entries", PARAM_UINT32, FMT_DEC}, {"cq_entries", PARAM_UINT32, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, io_uring_setup_flags}, {"sq_thread_cpu", PARAM_UINT32, FMT_DEC}, {"sq_thread_idle", PARAM_UINT32, FMT_DEC}, {"features", PARAM_FLAGS32, FMT_HEX, io_uring_setup_feats}}},
	/* 340 */ {"io_uring_enter", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_SUPERSEDED, 0, {}},
	/* 341 */ {"io_uring_enter", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_FD_USE, 6, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"to_submit", PARAM_UINT32, FMT_DEC}, {"min_complete", PARAM_UINT32, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, io_uring_enter_flags}, {"sig", PARAM_SIGSET, FMT_DEC}}},
	/* 342 */ {"io_uring_register", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_SUPERSEDED, 0, {}},
	/* 343 */ {"io_uring_register", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_FD_USE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"opcode", PARAM_ENUM16, FMT_DEC, io_uring_register_opcodes}, {"arg", PARAM_UINT64, FMT_HEX}, {"nr_args", PARAM_UINT32, FMT_DEC}}},
	/* 344 */ {"mlock", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_SUPERSEDED, 0, {}},
	/* 345 */ {"mlock", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_NONE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"addr", PARAM_UINT64, FMT_HEX}, {"len", PARAM_UINT64, FMT_DEC}}},
	/* 346 */ {"munlock", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_SUPERSEDED, 0, {}},
	/* 347 */ {"munlock", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_NONE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"addr", PARAM_UINT64, FMT_HEX}, {"len", PARAM_UINT64, FMT_DEC}}},
	/* 348 */ {"mlockall", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_SUPERSEDED, 0, {}},
	/* 349 */ {"mlockall", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_NONE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, mlockall_flags}}},
	/* 350 */ {"munlockall", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_SUPERSEDED, 0, {}},
	/* 351 */ {"munlockall", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_NONE, 1, {{"res", PARAM_ERRNO, FMT_DEC}}},
	/* 352 */ {"capset", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 353 */ {"capset", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_STATE_CHANGE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"cap_inheritable", PARAM_UINT64, FMT_HEX}, {"cap_permitted", PARAM_UINT64, FMT_HEX}, {"cap_effective", PARAM_UINT64, FMT_HEX}}},
	/* 354 */ {"useradded", CAT_SRC_META | CAT_PROCESS, EVF_STATE_CHANGE, 6, {{"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}, {"name", PARAM_STRING, FMT_NONE}, {"home", PARAM_STRING, FMT_NONE}, {"shell", PARAM_STRING, FMT_NONE}, {"container_id", PARAM_STRING, FMT_NONE}}},
	/* 355 */ placeholder_event,
	/* 356 */ {"userdeleted", CAT_SRC_META | CAT_PROCESS, EVF_STATE_CHANGE, 6, {{"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}, {"name", PARAM_STRING, FMT_NONE}, {"home", PARAM_STRING, FMT_NONE}, {"shell", PARAM_STRING, FMT_NONE}, {"container_id", PARAM_STRING, FMT_NONE}}},
	/* 357 */ placeholder_event,
	/* 358 */ {"groupadded", CAT_SRC_META | CAT_PROCESS, EVF_STATE_CHANGE, 3, {{"gid", PARAM_UINT32, FMT_DEC}, {"name", PARAM_STRING, FMT_NONE}, {"container_id", PARAM_STRING, FMT_NONE}}},
	/* 359 */ placeholder_event,
	/* 360 */ {"groupdeleted", CAT_SRC_META | CAT_PROCESS, EVF_STATE_CHANGE, 3, {{"gid", PARAM_UINT32, FMT_DEC}, {"name", PARAM_STRING, FMT_NONE}, {"container_id", PARAM_STRING, FMT_NONE}}},
	/* 361 */ placeholder_event,
	/* 362 */ {"dup2", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_USE | EVF_FD_CREATE, 1, {{"fd", PARAM_FD, FMT_DEC}}},
	/* 363 */ {"dup2", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_STATE_CHANGE | EVF_FD_USE | EVF_FD_CREATE, 3, {{"res", PARAM_FD, FMT_DEC}, {"oldfd", PARAM_FD, FMT_DEC}, {"newfd", PARAM_FD, FMT_DEC}}},
	/* 364 */ {"dup3", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_USE | EVF_FD_CREATE, 1, {{"fd", PARAM_FD, FMT_DEC}}},
	/* 365 */ {"dup3", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_STATE_CHANGE | EVF_FD_USE | EVF_FD_CREATE, 4, {{"res", PARAM_FD, FMT_DEC}, {"oldfd", PARAM_FD, FMT_DEC}, {"newfd", PARAM_FD, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, file_flags}}},
	/* 366 */ {"dup", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_USE | EVF_FD_CREATE, 1, {{"fd", PARAM_FD, FMT_DEC}}},
	/* 367 */ {"dup", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_STATE_CHANGE | EVF_FD_USE | EVF_FD_CREATE, 2, {{"res", PARAM_FD, FMT_DEC}, {"oldfd", PARAM_FD, FMT_DEC}}},
	/* 368 */ {"bpf", CAT_SRC_SYSCALL | CAT_MISC, EVF_SUPERSEDED | EVF_FD_CREATE, 1, {{"cmd", PARAM_INT64, FMT_DEC}}},
	/* 369 */ {"bpf", CAT_SRC_SYSCALL | CAT_MISC, EVF_FD_CREATE, 2, {{"fd", PARAM_FD, FMT_DEC}, {"cmd", PARAM_ENUM32, FMT_DEC, bpf_commands}}},
	/* 370 */ {"mlock2", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_SUPERSEDED, 0, {}},
	/* 371 */ {"mlock2", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_NONE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"addr", PARAM_UINT64, FMT_HEX}, {"len", PARAM_UINT64, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, mlock2_flags}}},
	/* 372 */ {"fsconfig", CAT_SRC_SYSCALL | CAT_SYSTEM, EVF_SUPERSEDED, 0, {}},
	/* 373 */ {"fsconfig", CAT_SRC_SYSCALL | CAT_SYSTEM, EVF_FD_USE, 7, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"cmd", PARAM_ENUM32, FMT_DEC, fsconfig_cmds}, {"key", PARAM_STRING, FMT_NONE}, {"value_bytebuf", PARAM_BYTES, FMT_NONE}, {"value_charbuf", PARAM_STRING, FMT_NONE}, {"aux", PARAM_INT32, FMT_DEC}}},
	/* 374 */ {"epoll_create", CAT_SRC_SYSCALL | CAT_WAIT, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 1, {{"size", PARAM_INT32, FMT_DEC}}},
	/* 375 */ {"epoll_create", CAT_SRC_SYSCALL | CAT_WAIT, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"size", PARAM_INT32, FMT_DEC}}},
	/* 376 */ {"epoll_create1", CAT_SRC_SYSCALL | CAT_WAIT, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 1, {{"flags", PARAM_FLAGS32, FMT_HEX, epoll_create1_flags}}},
	/* 377 */ {"epoll_create1", CAT_SRC_SYSCALL | CAT_WAIT, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, epoll_create1_flags}}},
	/* 378 */ {"chown", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 379 */ {"chown", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"path", PARAM_PATH, FMT_NONE}, {"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}}},
	/* 380 */ {"lchown", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 381 */ {"lchown", CAT_SRC_SYSCALL | CAT_FILE, EVF_NONE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"path", PARAM_PATH, FMT_NONE}, {"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}}},
	/* 382 */ {"fchown", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 383 */ {"fchown", CAT_SRC_SYSCALL | CAT_FILE, EVF_FD_USE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}}},
	/* 384 */ {"fchownat", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 385 */ {"fchownat", CAT_SRC_SYSCALL | CAT_FILE, EVF_FD_USE, 6, {{"res", PARAM_ERRNO, FMT_DEC}, {"dirfd", PARAM_FD, FMT_DEC}, {"pathname", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(1)}, {"uid", PARAM_UINT32, FMT_DEC}, {"gid", PARAM_UINT32, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, fchownat_flags}}},
	/* 386 */ {"umount", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 387 */ {"umount", CAT_SRC_SYSCALL | CAT_FILE, EVF_STATE_CHANGE, 2, {{"res", PARAM_ERRNO, FMT_DEC}, {"name", PARAM_PATH, FMT_NONE}}},
	/* 388 */ {"accept4", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 1, {{"flags", PARAM_INT32, FMT_HEX}}},
	/* 389 */ {"accept4", CAT_SRC_SYSCALL | CAT_NETWORK, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 6, {{"fd", PARAM_FD, FMT_DEC}, {"tuple", PARAM_SOCKTUPLE, FMT_NONE}, {"queuepct", PARAM_UINT8, FMT_DEC}, {"queuelen", PARAM_UINT32, FMT_DEC}, {"queuemax", PARAM_UINT32, FMT_DEC}, {"flags", PARAM_INT32, FMT_HEX}}},
	/* 390 */ {"umount2", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE, 1, {{"flags", PARAM_FLAGS32, FMT_HEX, umount_flags}}},
	/* 391 */ {"umount2", CAT_SRC_SYSCALL | CAT_FILE, EVF_BIT12 | EVF_STATE_CHANGE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"name", PARAM_PATH, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, umount_flags}}},
	/* 392 */ {"pipe2", CAT_SRC_SYSCALL | CAT_IPC, EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 0, {}},
	/* 393 */ {"pipe2", CAT_SRC_SYSCALL | CAT_IPC, EVF_STATE_CHANGE | EVF_FD_CREATE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd1", PARAM_FD, FMT_DEC}, {"fd2", PARAM_FD, FMT_DEC}, {"ino", PARAM_UINT64, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, file_flags}}},
	/* 394 */ {"inotify_init1", CAT_SRC_SYSCALL | CAT_IPC, EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 0, {}},
	/* 395 */ {"inotify_init1", CAT_SRC_SYSCALL | CAT_IPC, EVF_STATE_CHANGE | EVF_FD_CREATE, 2, {{"res", PARAM_FD, FMT_DEC}, {"flags", PARAM_FLAGS16, FMT_HEX, file_flags}}},
	/* 396 */ {"eventfd2", CAT_SRC_SYSCALL | CAT_IPC, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 1, {{"initval", PARAM_UINT64, FMT_DEC}}},
	/* 397 */ {"eventfd2", CAT_SRC_SYSCALL | CAT_IPC, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 3, {{"res", PARAM_FD, FMT_DEC}, {"flags", PARAM_FLAGS16, FMT_HEX, file_flags}, {"initval", PARAM_UINT64, FMT_DEC}}},
	/* 398 */ {"signalfd4", CAT_SRC_SYSCALL | CAT_SIGNAL, EVF_BIT12 | EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 2, {{"fd", PARAM_FD, FMT_DEC}, {"mask", PARAM_UINT32, FMT_HEX}}},
	/* 399 */ {"signalfd4", CAT_SRC_SYSCALL | CAT_SIGNAL, EVF_BIT12 | EVF_STATE_CHANGE | EVF_FD_CREATE, 4, {{"res", PARAM_FD, FMT_DEC}, {"flags", PARAM_FLAGS16, FMT_HEX, file_flags}, {"fd", PARAM_FD, FMT_DEC}, {"mask", PARAM_UINT32, FMT_HEX}}},
	/* 400 */ {"prctl", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 401 */ {"prctl", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_STATE_CHANGE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"option", PARAM_ENUM32, FMT_DEC, prctl_options}, {"arg2_str", PARAM_STRING, FMT_NONE}, {"arg2_int", PARAM_INT64, FMT_DEC}}},
	/* 402 */ {"asyncevent", CAT_SRC_META | CAT_MISC, EVF_BIT11, 3, {{"plugin_id", PARAM_UINT32, FMT_DEC}, {"name", PARAM_STRING, FMT_NONE}, {"data", PARAM_BYTES, FMT_NONE}}},
	/* 403 */ placeholder_event,
	/* 404 */ {"memfd_create", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 0, {}},
	/* 405 */ {"memfd_create", CAT_SRC_SYSCALL | CAT_MEMORY, EVF_STATE_CHANGE | EVF_FD_CREATE, 3, {{"fd", PARAM_FD, FMT_DEC}, {"name", PARAM_STRING, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, memfd_create_flags}}},
	/* 406 */ {"pidfd_getfd", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 0, {}},
	/* 407 */ {"pidfd_getfd", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_STATE_CHANGE | EVF_FD_CREATE, 4, {{"fd", PARAM_FD, FMT_DEC}, {"pid_fd", PARAM_FD, FMT_DEC}, {"target_fd", PARAM_FD, FMT_DEC}, {"flags", PARAM_UINT32, FMT_HEX}}},
	/* 408 */ {"pidfd_open", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_SUPERSEDED | EVF_STATE_CHANGE | EVF_FD_CREATE, 0, {}},
	/* 409 */ {"pidfd_open", CAT_SRC_SYSCALL | CAT_PROCESS, EVF_STATE_CHANGE | EVF_FD_CREATE, 3, {{"fd", PARAM_FD, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, pidfd_open_flags}}},
	/* 410 */ {"init_module", CAT_SRC_SYSCALL | CAT_MISC, EVF_SUPERSEDED, 0, {}},
	/* 411 */ {"init_module", CAT_SRC_SYSCALL | CAT_MISC, EVF_NONE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"img", PARAM_BYTES, FMT_NONE}, {"length", PARAM_UINT64, FMT_DEC}, {"uargs", PARAM_STRING, FMT_NONE}}},
	/* 412 */ {"finit_module", CAT_SRC_SYSCALL | CAT_MISC, EVF_SUPERSEDED, 0, {}},
	/* 413 */ {"finit_module", CAT_SRC_SYSCALL | CAT_MISC, EVF_FD_READ | EVF_FD_USE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"fd", PARAM_FD, FMT_DEC}, {"uargs", PARAM_STRING, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, finit_module_flags}}},
	/* 414 */ {"mknod", CAT_SRC_SYSCALL | CAT_MISC, EVF_SUPERSEDED, 0, {}},
	/* 415 */ {"mknod", CAT_SRC_SYSCALL | CAT_MISC, EVF_NONE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"path", PARAM_PATH, FMT_NONE}, {"mode", PARAM_MODE, FMT_OCT, mknod_mode}, {"dev", PARAM_UINT32, FMT_DEC}}},
	/* 416 */ {"mknodat", CAT_SRC_SYSCALL | CAT_MISC, EVF_SUPERSEDED, 0, {}},
	/* 417 */ {"mknodat", CAT_SRC_SYSCALL | CAT_MISC, EVF_FD_USE, 5, {{"res", PARAM_ERRNO, FMT_DEC}, {"dirfd", PARAM_FD, FMT_DEC}, {"path", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(1)}, {"mode", PARAM_MODE, FMT_OCT, mknod_mode}, {"dev", PARAM_UINT32, FMT_DEC}}},
	/* 418 */ {"newfstatat", CAT_SRC_SYSCALL | CAT_FILE, EVF_SUPERSEDED, 0, {}},
	/* 419 */ {"newfstatat", CAT_SRC_SYSCALL | CAT_FILE, EVF_FD_USE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"dirfd", PARAM_FD, FMT_DEC}, {"path", PARAM_RELPATH, FMT_NONE, param_ref::dirfd_at(1)}, {"flags", PARAM_FLAGS32, FMT_HEX, newfstatat_flags}}},
	/* 420 */ {"process_vm_readv", CAT_SRC_SYSCALL | CAT_IPC, EVF_SUPERSEDED, 0, {}},
	/* 421 */ {"process_vm_readv", CAT_SRC_SYSCALL | CAT_IPC, EVF_NONE, 3, {{"res", PARAM_INT64, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}}},
	/* 422 */ {"process_vm_writev", CAT_SRC_SYSCALL | CAT_IPC, EVF_SUPERSEDED, 0, {}},
	/* 423 */ {"process_vm_writev", CAT_SRC_SYSCALL | CAT_IPC, EVF_NONE, 3, {{"res", PARAM_INT64, FMT_DEC}, {"pid", PARAM_PID, FMT_DEC}, {"data", PARAM_BYTES, FMT_NONE}}},
	/* 424 */ {"delete_module", CAT_SRC_SYSCALL | CAT_MISC, EVF_SUPERSEDED, 0, {}},
	/* 425 */ {"delete_module", CAT_SRC_SYSCALL | CAT_MISC, EVF_NONE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"name", PARAM_STRING, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, delete_module_flags}}},
	/* 426 */ {"setreuid", CAT_SRC_SYSCALL | CAT_USER, EVF_SUPERSEDED | EVF_STATE_CHANGE, 0, {}},
	/* 427 */ {"setreuid", CAT_SRC_SYSCALL | CAT_USER, EVF_STATE_CHANGE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"ruid", PARAM_UID, FMT_DEC}, {"euid", PARAM_UID, FMT_DEC}}},
	/* 428 */ {"setregid", CAT_SRC_SYSCALL | CAT_USER, EVF_SUPERSEDED, 0, {}},
	/* 429 */ {"setregid", CAT_SRC_SYSCALL | CAT_USER, EVF_STATE_CHANGE, 3, {{"res", PARAM_ERRNO, FMT_DEC}, {"rgid", PARAM_UID, FMT_DEC}, {"egid", PARAM_UID, FMT_DEC}}},
	/* 430 */ {"task", CAT_SRC_INVENTORY | CAT_PROCESS, EVF_STATE_CHANGE, 32, {{"ppid", PARAM_TASK_PID, FMT_DEC}, {"pgid", PARAM_TASK_PID, FMT_DEC}, {"vpgid", PARAM_TASK_PID, FMT_DEC}, {"sid", PARAM_TASK_PID, FMT_DEC}, {"comm", PARAM_STRING, FMT_NONE}, {"argv", PARAM_STRING_ARRAY, FMT_NONE}, {"exepath", PARAM_PATH, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, execve_flags}, {"env", PARAM_STRING_ARRAY, FMT_NONE}, {"cwd", PARAM_STRING, FMT_NONE}, {"fdlimit", PARAM_UINT64, FMT_DEC}, {"euid", PARAM_UID, FMT_DEC}, {"egid", PARAM_GID, FMT_DEC}, {"cap_permitted", PARAM_UINT64, FMT_HEX}, {"cap_effective", PARAM_UINT64, FMT_HEX}, {"cap_inheritable", PARAM_UINT64, FMT_HEX}, {"exe_ino_num", PARAM_UINT64, FMT_DEC}, {"exe_ino_ctime", PARAM_ABSTIME, FMT_DEC}, {"exe_ino_mtime", PARAM_ABSTIME, FMT_DEC}, {"vm_size", PARAM_UINT32, FMT_DEC}, {"vm_rss", PARAM_UINT32, FMT_DEC}, {"vm_swap", PARAM_UINT32, FMT_DEC}, {"pgft_maj", PARAM_UINT64, FMT_DEC}, {"pgft_min", PARAM_UINT64, FMT_DEC}, {"vtgid", PARAM_TASK_PID, FMT_DEC}, {"vpid", PARAM_TASK_PID, FMT_DEC}, {"pidns_init_start_ts", PARAM_UINT64, FMT_DEC}, {"cgroups", PARAM_STRING_ARRAY, FMT_NONE}, {"root", PARAM_PATH, FMT_NONE}, {"start_time", PARAM_ABSTIME, FMT_DEC}, {"tty", PARAM_UINT32, FMT_DEC}, {"loginuid", PARAM_UID, FMT_DEC}}},
	/* 431 */ placeholder_event,
	/* 432 */ {"task_file_pipe", CAT_SRC_INVENTORY | CAT_FILE, EVF_STATE_CHANGE, 3, {{"fd", PARAM_TASK_FD, FMT_DEC}, {"path", PARAM_PATH, FMT_NONE}, {"ino_num", PARAM_UINT64, FMT_DEC}}},
	/* 433 */ placeholder_event,
	/* 434 */ {"task_file_memfd", CAT_SRC_INVENTORY | CAT_FILE, EVF_STATE_CHANGE, 3, {{"fd", PARAM_TASK_FD, FMT_DEC}, {"path", PARAM_PATH, FMT_NONE}, {"ino_num", PARAM_UINT64, FMT_DEC}}},
	/* 435 */ placeholder_event,
	/* 436 */ {"task_file_regular", CAT_SRC_INVENTORY | CAT_FILE, EVF_STATE_CHANGE, 5, {{"fd", PARAM_TASK_FD, FMT_DEC}, {"path", PARAM_PATH, FMT_NONE}, {"flags", PARAM_FLAGS32, FMT_HEX, file_flags}, {"mnt_id", PARAM_UINT32, FMT_DEC}, {"ino_num", PARAM_UINT64, FMT_DEC}}},
	/* 437 */ placeholder_event,
	/* 438 */ {"task_file_directory", CAT_SRC_INVENTORY | CAT_FILE, EVF_STATE_CHANGE, 3, {{"fd", PARAM_TASK_FD, FMT_DEC}, {"path", PARAM_PATH, FMT_NONE}, {"ino_num", PARAM_UINT64, FMT_DEC}}},
	/* 439 */ placeholder_event,
	/* 440 */ {"task_file_socket_inet", CAT_SRC_INVENTORY | CAT_FILE, EVF_STATE_CHANGE, 8, {{"fd", PARAM_TASK_FD, FMT_DEC}, {"sk_type", PARAM_UINT16, FMT_DEC}, {"sk_proto", PARAM_UINT16, FMT_DEC}, {"local_ip", PARAM_IPV4ADDR, FMT_HEX}, {"local_port", PARAM_PORT, FMT_HEX}, {"remote_ip", PARAM_IPV4ADDR, FMT_HEX}, {"remote_port", PARAM_PORT, FMT_HEX}, {"ino_num", PARAM_UINT64, FMT_DEC}}},
	/* 441 */ placeholder_event,
	/* 442 */ {"task_file_socket_inet6", CAT_SRC_INVENTORY | CAT_FILE, EVF_STATE_CHANGE, 8, {{"fd", PARAM_TASK_FD, FMT_DEC}, {"sk_type", PARAM_UINT16, FMT_DEC}, {"sk_proto", PARAM_UINT16, FMT_DEC}, {"local_ip", PARAM_IPV6ADDR, FMT_HEX}, {"local_port", PARAM_PORT, FMT_HEX}, {"remote_ip", PARAM_IPV6ADDR, FMT_HEX}, {"remote_port", PARAM_PORT, FMT_HEX}, {"ino_num", PARAM_UINT64, FMT_DEC}}},
	/* 443 */ placeholder_event,
	/* 444 */ {"task_file_socket_unix", CAT_SRC_INVENTORY | CAT_FILE, EVF_STATE_CHANGE, 6, {{"fd", PARAM_TASK_FD, FMT_DEC}, {"sk_type", PARAM_UINT16, FMT_DEC}, {"sk_proto", PARAM_UINT16, FMT_DEC}, {"sk_pointer", PARAM_UINT64, FMT_NONE}, {"sun_path", PARAM_PATH, FMT_NONE}, {"ino_num", PARAM_UINT64, FMT_DEC}}},
	/* 445 */ placeholder_event,
	/* 446 */ {"task_file_socket_netlink", CAT_SRC_INVENTORY | CAT_FILE, EVF_STATE_CHANGE, 4, {{"fd", PARAM_TASK_FD, FMT_DEC}, {"sk_type", PARAM_UINT16, FMT_DEC}, {"sk_proto", PARAM_UINT16, FMT_DEC}, {"ino_num", PARAM_UINT64, FMT_DEC}}},
	/* 447 */ placeholder_event,
	/* 448 */ {"task_file_anon_inode", CAT_SRC_INVENTORY | CAT_FILE, EVF_STATE_CHANGE, 4, {{"fd", PARAM_TASK_FD, FMT_DEC}, {"fd_type", PARAM_FLAGS8, FMT_DEC, anon_inode_fd_types}, {"path", PARAM_PATH, FMT_NONE}, {"ino_num", PARAM_UINT64, FMT_DEC}}},
	/* 449 */ placeholder_event,
	/* 450 */ placeholder_event,
	/* 451 */ {"close_range", CAT_SRC_SYSCALL | CAT_IO_OTHER, EVF_STATE_CHANGE, 4, {{"res", PARAM_ERRNO, FMT_DEC}, {"first", PARAM_UINT32, FMT_DEC}, {"last", PARAM_UINT32, FMT_DEC}, {"flags", PARAM_FLAGS32, FMT_HEX, close_range_flags}}},
	/* 452 */ placeholder_event,
	/* 453 */ {"keyctl", CAT_SRC_SYSCALL | CAT_MISC, EVF_NONE, 6, {{"res", PARAM_ERRNO, FMT_DEC}, {"operation", PARAM_ENUM32, FMT_DEC, keyctl_operations}, {"arg2", PARAM_DYNAMIC, FMT_DEC, keyctl_dynamic_param, 2}, {"arg3", PARAM_DYNAMIC, FMT_DEC, keyctl_dynamic_param, 2}, {"arg4", PARAM_DYNAMIC, FMT_DEC, keyctl_dynamic_param, 2}, {"arg5", PARAM_DYNAMIC, FMT_DEC, keyctl_dynamic_param, 2}}},
};

// ---------------------------------------------------------------------------
// Compile-time checks of the catalogue. Each check yields the first event
// code that breaks it (EVENT_COUNT when none does), so a failing assertion
// shows the offending code in the compiler's message.

namespace {

// Compares two NUL-terminated texts during compilation, where the library's strcmp is not declared
// constexpr. Both pointers must be non-null and lead to a terminated text; otherwise the
// evaluation is not a constant expression and the assertion that called it does not compile. The
// comparison is exact, with case and length both counting.
constexpr bool str_eq(const char *a, const char *b)
{
	// Testing the terminator of `a` is enough to keep both reads in bounds. If `b` is the shorter
	// text, its NUL differs from the character in `a` and ends the loop. With "tracer" and "trace"
	// the walk stops at index 5, where 'r' meets NUL, and neither pointer moves past its end.
	while (*a != '\0' && *a == *b) {
		++a;
		++b;
	}
	// The loop stops either at a difference or at the end of `a`, and this one comparison settles
	// both cases. At a difference it is false. At the end of `a` it is true just when `b` ends
	// there too, so "NA" against "NAME" gives false because NUL is compared with 'M'.
	return *a == *b;
}

// Tells a placeholder by its name alone, without looking at the flag or the parameters. That
// independence is what lets placeholder_is_exact compare name and flag as two separate statements
// about the row. The pair checks use it to excuse a code whose partner does not exist.
constexpr bool is_na(const event_info &e)
{
	// The whole name has to match, so an event whose name merely begins with these two letters
	// would still count as a real event. Row 269 counts as a placeholder here although it lists
	// three parameters.
	return str_eq(e.name, "NA");
}


// Lists the types that a used parameter of a row may have. A type newly added to the schema has to
// be added here as well before a row can use it, or the params_ok assertions fail with the code of
// the first row that does. The argument is a plain number, so a value outside the declared types
// can be tested too and simply gives false.
constexpr bool is_known_type(uint32_t type)
{
	// The labels are spelled out one by one instead of being tested as a numeric range, so gaps in
	// the numbering and values past the last type are refused. Two type names with the same number
	// would not compile here, since a switch cannot repeat a case value.
	switch (type) {
	case PARAM_INT8: case PARAM_INT16: case PARAM_INT32: case PARAM_INT64:
	case PARAM_UINT8: case PARAM_UINT16: case PARAM_UINT32: case PARAM_UINT64:
	// PARAM_STRING and PARAM_BYTES differ in how the encoder finds their length: val_to_ring
	// measures a text itself, while for a byte buffer the filler passes the length in `value_len`.
	// Changing a row from one to the other therefore means changing the filler's call as well as
	// the table.
	case PARAM_STRING: case PARAM_BYTES: case PARAM_ERRNO: case PARAM_SOCKADDR:
	// PARAM_FD has a second role besides describing a value: a PARAM_RELPATH parameter has to
	// point at a slot of exactly this type. Changing a directory descriptor to a plain integer
	// type would make param_is_sound refuse the path that refers to it.
	case PARAM_SOCKTUPLE: case PARAM_FD: case PARAM_PID: case PARAM_FDLIST:
	case PARAM_PATH: case PARAM_SYSCALL_ID: case PARAM_SIGNAL: case PARAM_RELTIME:
	// PARAM_DYNAMIC has no encoding of its own. The row names a table of possible descriptions,
	// and the filler chooses one of its entries through the `dyn_index` argument of val_to_ring
	// when it writes the value.
	case PARAM_ABSTIME: case PARAM_PORT: case PARAM_IPV4ADDR: case PARAM_DYNAMIC:
	// The flag types come in three widths, and a row picks the one that its value needs: code 190
	// holds "cmd" in PARAM_FLAGS16 and "type" in PARAM_FLAGS8. Such a parameter must also name a
	// vocabulary, which param_is_sound demands further down.
	case PARAM_FLAGS8: case PARAM_FLAGS16: case PARAM_FLAGS32: case PARAM_UID:
	case PARAM_GID: case PARAM_SIGSET: case PARAM_STRING_ARRAY:
	case PARAM_STRING_PAIR_ARRAY: case PARAM_IPV6ADDR: case PARAM_MODE:
	// PARAM_RELPATH is distinct from PARAM_PATH because it carries a position: the path is tied to
	// a directory descriptor recorded in the same event. A PARAM_PATH parameter carries no such
	// reference, and param_is_sound refuses one that has a non-zero position.
	case PARAM_RELPATH: case PARAM_ENUM8: case PARAM_ENUM16: case PARAM_ENUM32:
	// These two types occur in the inventory rows, 430 to 448. PARAM_TASK_FD is a different type
	// from PARAM_FD, so a PARAM_RELPATH that pointed at a task descriptor would not pass the
	// position test in param_is_sound.
	case PARAM_TASK_FD: case PARAM_TASK_PID:
		return true;
	// PARAM_NONE is missing from the list on purpose of the check: it marks an unused slot, so a
	// parameter counted by nparams but left without a type ends here and makes its row unsound.
	default:
		return false;
	}
}

// Accepts the four display formats and refuses other numbers. It looks at the format by itself and
// does not relate it to the type: code 280 gives its text parameter "id" the format FMT_DEC and
// passes.
constexpr bool is_known_format(uint32_t fmt)
{
	// FMT_NONE is valid for a used parameter and does not mean that the slot is empty. Texts and
	// byte buffers normally have it, and so do some numbers, such as "fd" of code 70. Emptiness of
	// a slot is judged by param_is_zero instead.
	return fmt == FMT_NONE || fmt == FMT_DEC || fmt == FMT_HEX || fmt == FMT_OCT;
}

// Entry count of a dynamic table, from its declaration; 0 if the pointer is
// not one of the dynamic tables.
constexpr uint32_t dynamic_table_size(const param_info *table)
{
	// A row stores just a pointer to its dynamic table, and the pointer no longer knows how many
	// entries follow. Comparing it with the declared arrays recovers the array, whose sizeof then
	// gives the true count. Codes 45 and 47 take this branch with an `ninfo` of 5. These address
	// comparisons are what the conditional block near the end of the file leaves out for some
	// compilers.
	if (table == sockopt_dynamic_param)
		return sizeof(sockopt_dynamic_param) / sizeof(param_info);
	// Code 453 points here from four parameters, "arg2" to "arg5", with an `ninfo` of 2 each time.
	// Adding an entry to this table therefore means raising the number in all four places, or the
	// size comparison in param_is_sound fails for code 453.
	if (table == keyctl_dynamic_param)
		return sizeof(keyctl_dynamic_param) / sizeof(param_info);
	// Both "addr" and "data" of code 169 share this table, so the two counts of 2 in that row have
	// to change together with the array.
	if (table == ptrace_dynamic_param)
		return sizeof(ptrace_dynamic_param) / sizeof(param_info);
	// Code 297 is the one row that uses this table. The later bpf exit, code 369, has an ordinary
	// descriptor parameter instead, so a change to the table touches the superseded event and not
	// its successor.
	if (table == bpf_dynamic_param)
		return sizeof(bpf_dynamic_param) / sizeof(param_info);
	// Reached for a null pointer and for a table that has no branch above. Zero cannot be mistaken
	// for a real size, because param_is_sound also asks for `ninfo` above zero. A new dynamic
	// table thus needs its own branch here before a row that uses it will pass.
	return 0;
}

// Checks a slot that lies past the row's nparams, which must still be in its default state. This
// is how a count that is too small comes to light: with nparams 5 on code 3, slot 5 would still
// hold "ino", and the row would be refused.
constexpr bool param_is_zero(const param_info &p)
{
	// Looks at the whole name array and not just its first character. A slot whose name began with
	// NUL but had other bytes behind it would pass a first-character test, yet it would not be an
	// untouched slot.
	for (char c : p.name) {
		if (c != '\0')
			return false;
	}
	// The order matters because `info` is a union. The type and format are compared first, so a
	// leftover entry that has a type gives false before the union is read. For an untouched slot
	// `position` is the member that is active by default, which makes reading it valid during
	// constant evaluation.
	return p.type == PARAM_NONE && p.fmt == FMT_NONE && p.info.position == 0 && p.ninfo == 0;
}

// The `info` and `ninfo` of a used parameter agree with its type: a
// vocabulary for flag, mode and enum types; a dynamic table of exactly
// `ninfo` entries for PARAM_DYNAMIC; for PARAM_RELPATH a position inside the
// event that holds a descriptor; nothing for any other type. Reading the
// union member that the type implies is itself checked by the compiler: an
// entry initialised with another member does not evaluate.
constexpr bool param_is_sound(const event_info &e, uint32_t i)
{
	// The index is used without a test of its own. params_are_sound calls this for indices below
	// nparams and has already refused a row whose nparams exceeds the array, so a new caller has
	// to give the same guarantee.
	const param_info &p = e.params[i];
	// This gate catches a count that is too large. If code 3 said 7 parameters, slot 6 would be a
	// default slot with an empty name and would stop here. It also comes first so that the
	// branches below can choose by type, knowing that the type is one of the listed ones.
	if (p.name[0] == '\0' || !is_known_type(p.type) || !is_known_format(p.fmt))
		return false;
	// A vocabulary has no entry count in the row, hence the demand that `ninfo` is 0; that field
	// belongs to dynamic tables. A row that leaves the vocabulary out does not reach a false
	// result: `position` is then the active union member, and reading `vocab` stops the constant
	// evaluation with a compile error. The "flags" parameter of code 2, which names file_flags,
	// passes.
	if (param_takes_vocabulary(p.type))
		return p.info.vocab != nullptr && p.ninfo == 0;
	// The test for a count above zero looks redundant beside the comparison but is not.
	// dynamic_table_size answers 0 for a table it does not know, and without this test an unknown
	// table with `ninfo` 0 would compare equal and pass. For "val" of code 45 the values are 5 and
	// 5. An exact count matters because a reader uses it to bound the index that selects an entry.
	if (p.type == PARAM_DYNAMIC)
		return p.info.dynamic != nullptr && p.ninfo > 0 &&
		       p.ninfo == dynamic_table_size(p.info.dynamic);
	// The bound is tested before the position is used as an index, so a position outside the event
	// gives false instead of a read past the used slots. In code 311, "newpath" refers to position
	// 3, which is "newdir", a PARAM_FD. The test establishes that a descriptor sits there, not
	// which one: in code 307 both positions 0 and 1 hold descriptors, and 1 is the directory.
	// Inserting a parameter ahead of a directory descriptor means adjusting these positions by
	// hand.
	if (p.type == PARAM_RELPATH)
		return p.ninfo == 0 && p.info.position < e.nparams &&
		       e.params[p.info.position].type == PARAM_FD;
	// The remaining types take no extra information, so `position` and `ninfo` must keep their
	// defaults. A vocabulary or dynamic table given to such a type, say to a PARAM_UINT32, makes
	// another union member active, and reading `position` then fails to compile. A parameter that
	// gains a vocabulary therefore needs a flag, mode or enum type at the same time.
	return p.info.position == 0 && p.ninfo == 0;
}

// Judges the complete parameter array of one row, the used slots and the unused ones behind them,
// because either kind can reveal a wrong nparams. Together the two tests leave one acceptable
// count for a given list of parameters.
constexpr bool params_are_sound(const event_info &e)
{
	// This has to come before the loop. The loop stops at MAX_EVENT_PARAMS whatever nparams says,
	// so a larger count would go unnoticed there, while code that trusts nparams as a bound, such
	// as the position test above, could index past the array. Code 430 with its 32 parameters
	// shows that the limit is at least 32.
	if (e.nparams > MAX_EVENT_PARAMS)
		return false;
	// Runs to the capacity of the array and not to nparams, so that forgotten entries beyond the
	// count are seen. This makes the work the same for a row without parameters as for a full one,
	// and it is the reason why the assertions below split the codes into ranges.
	for (uint32_t i = 0; i < MAX_EVENT_PARAMS; ++i) {
		// Each slot gets one of two opposite tests, chosen by its index. For code 5 with nparams
		// 2, slots 0 and 1 have to be sound and the slots from 2 upward have to be untouched.
		// Because the used slots come first, a gap in the middle of a list is refused as well.
		if (i < e.nparams ? !param_is_sound(e, i) : !param_is_zero(e.params[i]))
			return false;
	}
	// Also the result for a row with no parameters: nparams 0 is valid as long as the whole array
	// is untouched, as in code 12.
	return true;
}

// Code 269, the exit partner of "tracer", is a placeholder that still lists
// the tracer's three parameters.
constexpr uint32_t TRACER_PARTNER_CODE = 269;

// Takes a code and not a row because one placeholder, TRACER_PARTNER_CODE, is an exception known
// by its number. For a real event it checks no more than that the placeholder flag is absent.
constexpr bool placeholder_is_exact(uint32_t code)
{
	const event_info &e = g_event_info[code];
	// The flag is masked out by itself, so the comparison that follows is about this one bit.
	// Other flags on a placeholder are dealt with separately, by the exact comparison further
	// down.
	bool placeholder_flag = (e.flags & EVF_PLACEHOLDER) != 0;
	// Works in both directions: a row named "NA" without the flag fails, and so does a named event
	// that carries it. After this line name and flag are known to agree, and the rest of the
	// function can rely on either of them.
	if (placeholder_flag != is_na(e))
		return false;
	// Real events leave here as acceptable, since the conditions below apply to placeholders.
	// Their category, flag bits and parameters are covered by the other predicates.
	if (!is_na(e))
		return true;
	// Compares the flags for equality and not by mask, so a placeholder with an additional flag is
	// refused. That matters for counts and filters by flag: an unoccupied code must not show up in
	// them as though it were an event.
	if (e.category != CAT_NONE || e.flags != EVF_PLACEHOLDER)
		return false;
	// Names the three expected parameters in order, so the exception cannot quietly widen to some
	// other leftover list. Their types are not repeated here, since params_ok applies to this row
	// as to the others. Replacing row 269 with placeholder_event would fail at this point, because
	// the count would be 0 and not 3.
	if (code == TRACER_PARTNER_CODE)
		return e.nparams == 3 && str_eq(e.params[0].name, "id") &&
		       str_eq(e.params[1].name, "tags") && str_eq(e.params[2].name, "args");
	// With a count of 0, params_are_sound goes on to demand that the row's slots are untouched.
	// The two checks together leave no room for parameters hidden behind a zero count.
	return e.nparams == 0;
}

// Compares names within one enter and exit pair. It does not ask for names to be unique across the
// table, and they are not: "execve" occurs at 12 and 13 and again at 292 and 293, so a name by
// itself does not identify an event code.
constexpr bool pair_names_agree(uint32_t code)
{
	// An odd code was already judged together with the even code before it. Leaving here also
	// protects the access to `code + 1` below: with 454 codes the last one to go on is 452, whose
	// partner 453 is the last row. The pairing depends on the table having an even number of rows.
	if (code % 2 != 0)
		return true;
	// The even code is the enter event of the pair, so a failure is reported under the enter code
	// even when it is the exit row that has the wrong name.
	const event_info &enter = g_event_info[code];
	const event_info &exit = g_event_info[code + 1];
	// A missing half excuses the pair, whichever side it is on. Code 16, "procexit", has a
	// placeholder as exit partner, and code 451, "close_range", has one as enter partner. Where
	// both rows are events, as with 306 and 307, the names must be identical.
	return is_na(enter) || is_na(exit) || str_eq(enter.name, exit.name);
}

// Accepts complete category values, a source combined with a kind, and not the two parts
// separately. A row that joins a valid source with a valid kind in a new way, for example
// CAT_SRC_KERNEL with CAT_FILE, is refused until that pair is added here. This catches a slip that
// a test of single bits would let through.
constexpr bool category_is_known(uint32_t category)
{
	// Switching on the combined value also makes the compiler refuse two combinations that come to
	// the same number, because case labels must differ.
	switch (category) {
	// Needed for the placeholders, whose category placeholder_is_exact requires to be CAT_NONE.
	// Without this label the category check would stop at code 17, the first placeholder in the
	// table.
	case CAT_NONE:
	case CAT_SRC_SYSCALL | CAT_MISC:
	case CAT_SRC_SYSCALL | CAT_FILE:
	case CAT_SRC_SYSCALL | CAT_NETWORK:
	// Covers socketpair, the pipe calls, eventfd, futex, inotify and the process_vm calls. The
	// semaphore calls semop, semctl and semget are filed under CAT_PROCESS in this table, so a
	// filter on this kind does not see them.
	case CAT_SRC_SYSCALL | CAT_IPC:
	// Besides the mapping and locking calls this holds memfd_create, codes 404 and 405. That call
	// also yields a descriptor and carries EVF_FD_CREATE for it, so category and flags have to be
	// read as independent properties.
	case CAT_SRC_SYSCALL | CAT_MEMORY:
	case CAT_SRC_SYSCALL | CAT_PROCESS:
	// Used by the nanosleep pair, 134 and 135. If those rows were ever moved to another kind, this
	// label would keep accepting a combination that no row has; the switch does not complain about
	// unused entries.
	case CAT_SRC_SYSCALL | CAT_SLEEP:
	// Here for the fsconfig pair, 372 and 373. The same kind appears once more with the meta
	// source, for cpu_hotplug, and needs its own label there because whole combinations are
	// listed.
	case CAT_SRC_SYSCALL | CAT_SYSTEM:
	case CAT_SRC_SYSCALL | CAT_SIGNAL:
	// Holds the calls that read or set user and group ids, and quotactl at 190 and 191. The capset
	// pair is filed under CAT_PROCESS instead.
	case CAT_SRC_SYSCALL | CAT_USER:
	// Belongs to the timerfd_create pair, 136 and 137, and is separate from CAT_SLEEP, which has
	// the sleeping call itself.
	case CAT_SRC_SYSCALL | CAT_TIME:
	// Data transfers are split by direction into this and the next two kinds. The placement
	// follows the rows and not the descriptor flags: sendfile counts as writing, splice as other,
	// and copy_file_range sits under CAT_FILE although it carries both EVF_FD_READ and
	// EVF_FD_WRITE.
	case CAT_SRC_SYSCALL | CAT_IO_READ:
	case CAT_SRC_SYSCALL | CAT_IO_WRITE:
	case CAT_SRC_SYSCALL | CAT_IO_OTHER:
	// Contains the calls that wait on descriptors, and also epoll_create and epoll_create1, which
	// do not carry EVF_BLOCKING. Membership of this kind is therefore no substitute for testing
	// that flag.
	case CAT_SRC_SYSCALL | CAT_WAIT:
	// Page faults, code 290, are the event behind this entry. The kernel source marks events that
	// do not come from a system call, so their odd partner is a placeholder.
	case CAT_SRC_KERNEL | CAT_MISC:
	case CAT_SRC_KERNEL | CAT_PROCESS:
	case CAT_SRC_KERNEL | CAT_SIGNAL:
	// Both forms of "switch", codes 146 and 152, have this value. The older row lists one
	// parameter and the newer six, and sharing the category keeps a filter by category independent
	// of which form was recorded.
	case CAT_SRC_KERNEL | CAT_SCHEDULER:
	// The plugin source appears on code 322 alone. The related "asyncevent", code 402, has the
	// meta source, although it also starts with a "plugin_id" parameter.
	case CAT_SRC_PLUGIN | CAT_MISC:
	case CAT_SRC_META | CAT_MISC:
	// Used by the JSON forms of "container", codes 272 and 324, and by the user and group events
	// from 354 to 360. The oldest "container" row, 228, has CAT_INTERNAL instead, so the rows of
	// that name do not share one category.
	case CAT_SRC_META | CAT_PROCESS:
	case CAT_SRC_META | CAT_SYSTEM:
	// Holds the bookkeeping rows such as "drop", "procinfo" and "infra". It is also the category
	// of "drop" on the odd code 149, one of the few meta events whose exit half is a real row and
	// not a placeholder.
	case CAT_SRC_META | CAT_INTERNAL:
	// The inventory source is for rows that describe existing state, one row per kind of open file
	// from 432 to 448. They stand on even codes, and their odd partners are placeholders.
	case CAT_SRC_INVENTORY | CAT_FILE:
	// Code 430, "task", is the row that needs this entry. Its category separates it from the
	// "task_file" rows, although they share the inventory source.
	case CAT_SRC_INVENTORY | CAT_PROCESS:
		return true;
	// A combination that is not listed gives false, and the assertion on category_ok then shows
	// the first code that has it. If the combination is intended, the entry to add belongs above.
	default:
		return false;
	}
}

// Event flags use bits 0x1 to 0x1000, except 0x400.
constexpr uint32_t EVF_UNUSED_BITS = ~((EVF_BIT12 << 1) - 1) | 0x400;

// Descriptor creation is a property of the call, so both codes of a pair
// carry it alike.
constexpr bool pair_fd_create_agrees(uint32_t code)
{
	// As in pair_names_agree, the pair is judged once, at its even code, and `code + 1` stays
	// inside the table because the last code is odd.
	if (code % 2 != 0)
		return true;
	// The two rows are read by reference. A row contains its whole parameter array, and copying it
	// would add to the work that the compiler has to do for a look at one field.
	const event_info &enter = g_event_info[code];
	const event_info &exit = g_event_info[code + 1];
	// Both sides are masked, so the comparison concerns this flag and nothing else; a pair may
	// differ in others. Codes 18 and 19 differ in EVF_SUPERSEDED and agree here, since both create
	// a descriptor. A placeholder on either side excuses the pair, because it may carry no flag
	// except its own. When an event gains EVF_FD_CREATE, the flag has to be set on both rows in
	// the same change.
	return is_na(enter) || is_na(exit) ||
	       (enter.flags & EVF_FD_CREATE) == (exit.flags & EVF_FD_CREATE);
}

// Searches the half-open range from `begin` up to but not including `end` and returns the first
// code the predicate refuses, or `end` if there is none. The caller compares the result with the
// same `end`, which cannot be confused with a failing code because that code is not examined. A
// predicate may be a constexpr function or one of the lambdas below, as long as it accepts a code
// and returns a bool.
template <typename Pred>
constexpr uint32_t first_code_failing(Pred pred, uint32_t begin = 0, uint32_t end = EVENT_COUNT)
{
	// The predicates index g_event_info with the code, so `end` must not exceed EVENT_COUNT. A
	// larger bound would read past the table, which is not allowed in a constant expression and so
	// would stop the build instead of giving a result.
	for (uint32_t code = begin; code < end; ++code) {
		// Stopping at the first failure means that one build names one bad row per assertion.
		// After a larger edit several builds may be needed, each of them showing the next code. If
		// code 131 broke params_ok, the range from 120 to 240 would give 131, and the failed
		// comparison would read 131 == 240.
		if (!pred(code))
			return code;
	}
	// Also the answer for an empty range, where `begin` equals `end`, so such a range counts as
	// passing.
	return end;
}

// Counts rows and not pairs: an event that has the flag on its enter and its exit code adds 2. It
// is used with a single bit; given several bits it would count the rows that have at least one of
// them.
constexpr uint32_t count_codes_with_flag(uint32_t flag)
{
	// A local variable that changes in a constexpr function is allowed from C++14 on. Nothing of
	// this count remains as state; it exists while the assertion is evaluated.
	uint32_t n = 0;
	// Walks the entire table, placeholders included. These cannot distort the count, because
	// placeholder_is_exact allows them EVF_PLACEHOLDER and no other flag.
	for (const event_info &e : g_event_info)
		n += (e.flags & flag) != 0 ? 1 : 0;
	// The result depends on the table alone, so it changes exactly when a row gains or loses the
	// flag or such a row is added or removed.
	return n;
}

// Adapts params_are_sound, which takes a row, to the searcher, which passes codes. The lambda
// captures nothing and its call operator is implicitly constexpr under C++17, so it can be
// evaluated inside a static_assert.
constexpr auto params_ok = [](uint32_t c) { return params_are_sound(g_event_info[c]); };
// Hands just the category value to the check, which keeps category_is_known free of any dependence
// on the table. The failing code is still reported, because the search runs over codes.
constexpr auto category_ok = [](uint32_t c) { return category_is_known(g_event_info[c].category); };
// The mask can be worked out from the constant above: with EVF_BIT12 at 0x1000, doubling gives
// 0x2000, subtracting one gives 0x1fff, inverting gives 0xffffe000, and adding the unused bit
// gives 0xffffe400. A row passes when it has none of those bits. Introducing a flag above
// EVF_BIT12, or giving a meaning to 0x400, means changing that constant first.
constexpr auto flag_bits_ok = [](uint32_t c) { return (g_event_info[c].flags & EVF_UNUSED_BITS) == 0; };
// The two close codes are written as numbers, so this predicate is tied to the numbering of the
// table. If another event were to release its descriptor in the same sense, its codes would have
// to be added to the condition.
constexpr auto fd_destroy_only_close = [](uint32_t c) {
	// Compares two truth values for equality, so it fails in both directions: when close lacks the
	// flag and when another event has it. For code 5 both sides are true, for code 7 both are
	// false. The newer close_range event, code 451, is meant to be without the flag under this
	// rule, and its row has EVF_STATE_CHANGE alone.
	return ((g_event_info[c].flags & EVF_FD_DESTROY) != 0) == (c == 4 || c == 5);
};

} // namespace

// The array is declared with EVENT_COUNT elements, so this pins that constant to 454 and does not
// count the rows actually written. Too many rows are a compile error by themselves. Too few would
// leave default rows at the end without changing this size, and it is the assertion on the last
// row's name that notices them. Adding an event pair changes the number here to 456.
static_assert(sizeof(g_event_info) / sizeof(g_event_info[0]) == 454);

// A filler's fixed layout names parameters of its event with the widths of
// their catalogue types.
constexpr bool layout_matches(const fixed_layout &l)
{
	// The event code is tested first, and the later conditions read g_event_info only after it has
	// passed. The sum of first and count must lie inside the event, which keeps the index in the
	// loop below nparams. For an event with 5 parameters, a layout that starts at 2 may cover at
	// most 3.
	if (l.event >= EVENT_COUNT || l.count > MAX_EVENT_PARAMS || l.first + l.count > g_event_info[l.event].nparams)
		return false;
	// The layout counts its own parameters from zero while the row counts from the start of the
	// event, so the two indices differ by `first`. For a run that begins at parameter 1, width 0
	// of the layout belongs to parameter 1 of the row.
	for (uint32_t i = 0; i < l.count; i++) {
		// Takes the width from the catalogue type instead of trusting the number in the layout.
		// The general encoder chooses the encoding by the same type, so agreement here is what
		// makes the fast path and the general path produce the same bytes.
		uint32_t width = fixed_width_of(g_event_info[l.event].params[l.first + i].type);
		// A width of 0 stands for a type without a fixed size, such as a text, and is refused even
		// if the layout says 0 as well. Any other difference would spoil more than one value:
		// store_fixed_params places each value by the widths before it and writes the width as its
		// length. If a layout said 4 where the type has 8 bytes, the next value would start 4
		// bytes too early.
		if (width == 0 || width != l.width[i])
			return false;
	}
	// Also reached by a layout with a count of 0, since there is nothing in it to disagree with.
	return true;
}
// Takes the list by reference to an array, which lets the compiler deduce the number of entries. A
// layout added to a list is therefore checked without a change here. Passing a plain pointer would
// lose the length and does not compile.
template <size_t N> constexpr bool all_match(const fixed_layout *const (&layouts)[N])
{
	// The lists hold pointers to layouts defined elsewhere, and each one is followed during
	// constant evaluation, so the layouts must be constants themselves. A null entry would stop
	// the build at this point instead of being skipped.
	for (const fixed_layout *l : layouts)
		if (!layout_matches(*l))
			return false;
	// The answer is a plain yes or no. Unlike first_code_failing it does not say which entry was
	// wrong, so after a failure the layouts whose events were edited are the ones to compare with
	// their rows.
	return true;
}
// At run time fixed_layout_to_ring checks the event, the current parameter, the parameter count
// and the room, but not the types. This assertion stands in for that missing look at the types.
// The fast path also demands that g_encoder_events is g_event_info, because the proof holds for
// this table and not for descriptions swapped in by a test.
static_assert(all_match(k_fixed_layouts), "a fixed layout disagrees with the catalogue");
// These runs may begin in the middle of an event, after a text or a byte buffer, so they are
// checked for type and range but not for covering the whole row. Changing the type of a numeric
// parameter, or inserting one within a run, makes this fail until the run is updated too.
static_assert(all_match(k_filler_runs), "a filler's run of fixed-width parameters disagrees with the catalogue");
// The recording path writes these whole from their layouts too.
static_assert(k_close_x.count == g_event_info[k_close_x.event].nparams &&
		      k_fstat_x.count == g_event_info[k_fstat_x.event].nparams &&
		      k_fchdir_x.count == g_event_info[k_fchdir_x.event].nparams &&
		      k_getdents_x.count == g_event_info[k_getdents_x.event].nparams &&
		      k_getdents64_x.count == g_event_info[k_getdents64_x.event].nparams,
	      "a descriptor exit's layout leaves parameters of its event out");
// The recording path writes these records whole from their layouts.
constexpr bool all_layouts_whole()
{
	// A record body starts with one 16-bit length slot per parameter, followed directly by the
	// values. store_fixed_layout_body puts the values at twice the layout's own count. If an event
	// had 4 parameters and its layout 3, the values would begin at byte 6, while a reader going by
	// the catalogue would look for them at byte 8. Starting at parameter 0 and covering nparams
	// rules that out.
	for (const fixed_layout *l : k_fixed_layouts)
		if (l->first != 0 || l->count != g_event_info[l->event].nparams)
			return false;
	// Concerns coverage alone; whether the widths are right is settled by the earlier assertion
	// over the same list. Both have to hold before a record may be written from a layout in one
	// go.
	return true;
}
// Appending a parameter to one of these events makes the build stop here until its layout has the
// new entry as well. If the new parameter is a text or another type without a fixed width, the
// event can no longer be in k_fixed_layouts and has to be written by the general path.
static_assert(all_layouts_whole(), "a fixed layout leaves parameters of its event out");
// In four ranges, each well inside the compilers' constexpr step budgets.
// AddressSanitizer builds skip them, and so do builds by GCC before 11
// (the module of Debian's 5.10, compiled by its gcc-10): there the compiler
// will not compare the addresses of external tables at compile time. The
// ordinary build, which every change passes through, checks them.
#if !defined(__SANITIZE_ADDRESS__) && !(defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 11)
static_assert(first_code_failing(params_ok, 0, 120) == 120,
	      "parameter count, types, formats, info or unused slots");
// The ranges join without a gap because `end` is excluded: the previous one stops at 119, and this
// one begins with 120. When a boundary is moved, the end of one range and the start of the next
// have to change together, and so does the number each result is compared with.
static_assert(first_code_failing(params_ok, 120, 240) == 240,
	      "parameter count, types, formats, info or unused slots");
// The number after the comparison has to repeat the range's own end and not EVENT_COUNT, since
// that end is what the search returns when the whole range passes.
static_assert(first_code_failing(params_ok, 240, 360) == 360,
	      "parameter count, types, formats, info or unused slots");
// Ends at EVENT_COUNT and not at a fixed number, so rows appended to the table fall into this
// range without an edit. It grows with them, and it is the one to split again if a compiler
// reports that its limit for constant evaluation is reached.
static_assert(first_code_failing(params_ok, 360, EVENT_COUNT) == EVENT_COUNT,
	      "parameter count, types, formats, info or unused slots");
#endif
// Runs over the whole table in one go, as do the checks below. They look at a few fields of each
// row and not at its complete parameter array, so they need far fewer evaluation steps than
// params_ok. They also compare no table addresses and therefore stay outside the conditional
// block.
static_assert(first_code_failing(placeholder_is_exact) == EVENT_COUNT,
	      "placeholders are \"NA\", category 0, EVF_PLACEHOLDER alone, no parameters");
// Guards against the mistake that the table's form invites: a row inserted or dropped in the
// middle moves the later ones by one place, so enter and exit events no longer line up and their
// names stop matching. A failure at a code far from the edit is often the first one after it where
// both halves are real events.
static_assert(first_code_failing(pair_names_agree) == EVENT_COUNT,
	      "enter and exit codes of a pair share the name");
// A failure means either a mistyped combination in a row or a new one that category_is_known does
// not list yet. The code in the compiler's message leads to the row and so tells the two apart.
static_assert(first_code_failing(category_ok) == EVENT_COUNT, "unknown category value");
// Catches a row that uses a number or a shifted constant where a named flag was intended. It says
// nothing about which flags fit together; the pair check and the close check treat the two flags
// that have such a rule.
static_assert(first_code_failing(flag_bits_ok) == EVENT_COUNT, "unused event flag bit set");
// When this fails, the code shown is the enter half, while the flag may be missing on either row.
// Superseded enter events are not exempt: code 404 has no parameters, yet it carries the flag
// because its exit, 405, does.
static_assert(first_code_failing(pair_fd_create_agrees) == EVENT_COUNT,
	      "EVF_FD_CREATE differs between enter and exit");
// Code that drops a descriptor from its state can thus rely on this flag meaning codes 4 and 5.
// The result is the first code that differs from that rule, so removing the flag from the enter
// row would show 4.
static_assert(first_code_failing(fd_destroy_only_close) == EVENT_COUNT,
	      "EVF_FD_DESTROY is set exactly on close");
// A checksum of sorts over one flag: a row that gains or loses EVF_BIT12 by accident changes the
// total and stops the build. Adding an event with the flag on both of its codes raises the number
// to 226. Two opposite slips would cancel out, so a change to this flag still deserves a look at
// the rows themselves.
static_assert(count_codes_with_flag(EVF_BIT12) == 224);
// Completes the size check. Because the array has a fixed length, leaving one row out would
// compile, move the later rows up by one and fill the last place with a default row. Its name
// would then no longer be "keyctl", and this line fails. When events are added at the end, the
// name here becomes that of the new last row.
static_assert(str_eq(g_event_info[EVENT_COUNT - 1].name, "keyctl"));

} // namespace ovrel
