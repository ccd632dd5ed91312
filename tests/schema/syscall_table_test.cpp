#include <gtest/gtest.h>

#include "schema/ia32_map.h"
#include "schema/syscall_table.h"

namespace ovrel {
namespace {

struct route_case {
	uint32_t native;
	const char *call;
	uint32_t flags;
	uint32_t enter_event;
	uint32_t exit_event;
	uint32_t syscall_code;
};

TEST(SyscallTableTest, RoutesOfNativeNumbers)
{
	const route_case cases[] = {
		{0, "read", 1, 6, 7, 3},
		{2, "open", 3, 2, 3, 5},
		{4, "stat", 5, 66, 67, 14},
		{42, "connect", 1, 22, 23, 243},
		{59, "execve", 3, 292, 293, 324},
		{257, "openat", 3, 306, 307, 197},
		{322, "execveat", 3, 330, 331, 325},
		{437, "openat2", 1, 326, 327, 322},
		// Exit-only pair: the enter code is a placeholder.
		{436, "close_range", 3, 450, 451, 392},
		{250, "keyctl", 1, 452, 453, 191},
		// No pair of their own: recorded as the generic event with this code.
		{13, "rt_sigaction", 0, 0, 0, 107},
		{219, "restart_syscall", 0, 0, 0, 1},
		{447, "memfd_secret", 0, 0, 0, 343},
		// Not assigned: generic event with code 0.
		{182, "putpmsg", 0, 0, 0, 0},
		{236, "unassigned 236", 0, 0, 0, 0},
		{335, "unassigned", 0, 0, 0, 0},
		{511, "last", 0, 0, 0, 0},
	};
	for (const route_case &c : cases) {
		SCOPED_TRACE(c.call);
		const syscall_route &r = g_syscall_table[c.native];
		EXPECT_EQ(r.flags, c.flags);
		EXPECT_EQ(r.enter_event, c.enter_event);
		EXPECT_EQ(r.exit_event, c.exit_event);
		EXPECT_EQ(r.syscall_code, c.syscall_code);
	}
}

TEST(SyscallTableTest, Ia32NumbersMapToNativeCalls)
{
	const struct {
		uint32_t ia32;
		int32_t native;
	} cases[] = {
		{0, 219},   // restart_syscall
		{5, 2},     // open
		{11, 59},   // execve
		{102, -1},  // socketcall: routed per operation instead
		{7, -1},    // waitpid
		{17, -1},   // no counterpart
		{59, -1},   // the exit probe takes 59 as native execve without the map
		{322, 283}, // likewise 322 as execveat on the exit side
		{359, 41},  // socket
		{364, 288}, // accept4
		{402, 71},  // last mapped entry below the shared range
		{403, -1},
		{424, 424}, // shared numbers map to themselves
		{435, 435},
		{471, 471},
		{472, -1},
		{511, -1},
	};
	for (const auto &c : cases)
		EXPECT_EQ(g_ia32_64_map[c.ia32], c.native) << "i386 " << c.ia32;
	EXPECT_EQ(g_ia32_64_map[IA32_NR_SOCKETCALL], -1);

	// i386 open lands on the native open route and its events.
	const syscall_route &open = g_syscall_table[g_ia32_64_map[5]];
	EXPECT_EQ(open.enter_event, 2u);
	EXPECT_EQ(open.exit_event, 3u);
}

TEST(SyscallTableTest, SocketcallArgumentBlocks)
{
	const struct {
		uint32_t op;
		uint8_t native_bytes;
		uint8_t compat_bytes;
	} cases[] = {
		{0, 0, 0}, {1, 24, 12}, {3, 24, 12}, {4, 16, 8}, {9, 32, 16},
		{11, 48, 24}, {13, 16, 8}, {14, 40, 20}, {19, 40, 20}, {20, 32, 16},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(nas[c.op], c.native_bytes) << "op " << c.op;
		EXPECT_EQ(compat_nas[c.op], c.compat_bytes) << "op " << c.op;
	}
}

TEST(SyscallTableTest, SocketcallOperations)
{
	const struct {
		uint32_t op;
		int32_t native;
		int32_t event;
		uint32_t routed_exit; // exit event of the native route, 0 for none
	} cases[] = {
		{1, 41, -1, 19},   // socket
		{3, 42, -1, 23},   // connect
		{9, -1, 29, 0},    // send: no native call
		{10, -1, 33, 0},   // recv: no native call
		{11, 44, -1, 31},  // sendto
		{18, 288, -1, 389}, // accept4
		{20, 307, -1, 51}, // sendmmsg
		{0, -1, -1, 0},    // not an operation
		{21, -1, -1, 0},   // past the table
		{0xffffffffu, -1, -1, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.op);
		socketcall_target t = socketcall_lookup(c.op);
		EXPECT_EQ(t.native, c.native);
		EXPECT_EQ(t.event, c.event);
		if (t.native >= 0) {
			const syscall_route &r = g_syscall_table[t.native];
			EXPECT_TRUE(r.flags & UF_USED);
			EXPECT_EQ(r.exit_event, c.routed_exit);
		}
	}
}

} // namespace
} // namespace ovrel
