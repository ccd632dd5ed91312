// The vocabulary tables as readers see them: the lookup, the order of
// entries that decoding depends on, and the deliberate oddities (repeated
// names and values, value-0 entries that are not the end of a table).
#include "schema/vocabularies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace ovrel {
namespace {

// Searches by content, since `strcmp` compares the text and not the pointers. It returns a pointer
// into `g_vocabularies` itself, not a copy, and `nullptr` when no table has that name, so callers
// must check before dereferencing.
const vocabulary_entry *find_vocabulary(const char *name)
{
	for (const vocabulary_entry &v : g_vocabularies) {
		if (std::strcmp(v.table_name, name) == 0)
			return &v;
	}
	return nullptr;
}

// The walk ends at the null name and never looks at the value, because several tables hold named
// entries of value 0. The terminator is left out and positions are kept: element 10 of the result
// for `file_flags` is the name of `file_flags[10]`.
std::vector<std::string> names_of(const name_value *table)
{
	std::vector<std::string> names;
	for (size_t i = 0; table[i].name != nullptr; i++)
		names.emplace_back(table[i].name);
	return names;
}

TEST(VocabulariesTest, LookupListsEveryTableOnceInOrderWithItsCount)
{
	// Table order, kind and entry count of every vocabulary.
	struct expected {
		const char *name;
		// Compared by address below, so an equal copy of the array would not pass.
		const name_value *table;
		// Follows the wire encoding, not the table's name: `semctl_commands` is true because its
		// commands are single bits, SETVAL being 0x1000.
		bool is_bits;
		// Named entries only, without the terminator, which makes it the index of the terminator
		// as well.
		size_t count;
	};
	const expected rows[] = {
		{"file_flags", file_flags, true, 19},
		{"creat_flags", creat_flags, true, 2},
		{"chmod_mode", chmod_mode, true, 12},
		{"mknod_mode", mknod_mode, true, 17},
		{"access_flags", access_flags, true, 4},
		{"openat2_flags", openat2_flags, true, 6},
		{"linkat_flags", linkat_flags, true, 2},
		{"unlinkat_flags", unlinkat_flags, true, 1},
		{"fchownat_flags", fchownat_flags, true, 2},
		{"newfstatat_flags", newfstatat_flags, true, 3},
		{"execveat_flags", execveat_flags, true, 2},
		{"renameat2_flags", renameat2_flags, true, 3},
		{"mount_flags", mount_flags, true, 28},
		{"umount_flags", umount_flags, true, 4},
		{"prot_flags", prot_flags, true, 8},
		{"mmap_flags", mmap_flags, true, 15},
		{"mlock2_flags", mlock2_flags, true, 1},
		{"mlockall_flags", mlockall_flags, true, 3},
		{"clone_flags", clone_flags, true, 27},
		{"execve_flags", execve_flags, true, 4},
		{"pf_flags", pf_flags, true, 8},
		{"poll_flags", poll_flags, true, 11},
		{"rlimit_resources", rlimit_resources, false, 17},
		{"prctl_options", prctl_options, false, 23},
		{"pidfd_open_flags", pidfd_open_flags, true, 1},
		{"ptrace_requests", ptrace_requests, false, 39},
		{"semop_flags", semop_flags, true, 2},
		{"semget_flags", semget_flags, true, 2},
		{"semctl_commands", semctl_commands, true, 13},
		{"futex_operations", futex_operations, true, 15},
		{"quotactl_cmds", quotactl_cmds, true, 15},
		{"quotactl_types", quotactl_types, true, 2},
		{"quotactl_quota_fmts", quotactl_quota_fmts, true, 4},
		{"quotactl_dqi_flags", quotactl_dqi_flags, true, 2},
		{"socket_families", socket_families, false, 40},
		{"sockopt_levels", sockopt_levels, false, 3},
		{"sockopt_options", sockopt_options, false, 54},
		{"shutdown_how", shutdown_how, false, 4},
		{"io_uring_setup_flags", io_uring_setup_flags, true, 8},
		{"io_uring_setup_feats", io_uring_setup_feats, true, 11},
		{"io_uring_enter_flags", io_uring_enter_flags, true, 4},
		{"io_uring_register_opcodes", io_uring_register_opcodes, false, 22},
		{"flock_flags", flock_flags, true, 5},
		{"lseek_whence", lseek_whence, false, 3},
		{"fcntl_commands", fcntl_commands, false, 25},
		{"splice_flags", splice_flags, true, 4},
		{"memfd_create_flags", memfd_create_flags, true, 3},
		{"epoll_create1_flags", epoll_create1_flags, true, 1},
		{"close_range_flags", close_range_flags, true, 2},
		{"fsconfig_cmds", fsconfig_cmds, false, 8},
		{"bpf_commands", bpf_commands, false, 37},
		{"keyctl_operations", keyctl_operations, false, 33},
		{"finit_module_flags", finit_module_flags, true, 3},
		{"delete_module_flags", delete_module_flags, true, 2},
		{"anon_inode_fd_types", anon_inode_fd_types, false, 14},
	};
	// Must stop the test on a mismatch, because the loop uses one index for both arrays. A new
	// vocabulary needs a row here at the same position as in `g_vocabularies`.
	ASSERT_EQ(std::size(rows), VOCABULARY_COUNT);
	for (size_t i = 0; i < VOCABULARY_COUNT; i++) {
		SCOPED_TRACE(rows[i].name);
		EXPECT_STREQ(g_vocabularies[i].table_name, rows[i].name);
		EXPECT_EQ(g_vocabularies[i].table, rows[i].table);
		EXPECT_EQ(g_vocabularies[i].is_bits, rows[i].is_bits);
		EXPECT_EQ(vocabulary_size(g_vocabularies[i].table), rows[i].count);
		// The entry just past the named ones must have value 0 as well: for `creat_flags`, with a
		// count of 2, that is entry 2.
		EXPECT_EQ(g_vocabularies[i].table[rows[i].count].value, 0u);
	}
}

TEST(VocabulariesTest, OrderOfEntriesThatDecodingReliesOn)
{
	// The access modes share two bits: the two-bit value comes first.
	const auto ff = names_of(file_flags);
	// Guards the fixed indexes below, the highest of which is 18.
	ASSERT_EQ(ff.size(), 19u);
	EXPECT_EQ(ff[0], "O_LARGEFILE");
	// The wire values are O_RDWR 3, O_WRONLY 2 and O_RDONLY 1. A reader taking the first entry
	// whose bits are all set finds O_RDWR for 3; with O_WRONLY ahead it would stop there, since 3
	// & 2 is 2.
	EXPECT_EQ(ff[10], "O_RDWR");
	EXPECT_EQ(ff[11], "O_WRONLY");
	EXPECT_EQ(ff[12], "O_RDONLY");
	EXPECT_EQ(ff[18], "FD_LOWER_LAYER");

	// Enumerations listed from the largest value down.
	EXPECT_STREQ(rlimit_resources[0].name, "RLIMIT_UNKNOWN");
	EXPECT_EQ(rlimit_resources[0].value, 255u);
	EXPECT_STREQ(rlimit_resources[16].name, "RLIMIT_CPU");
	EXPECT_STREQ(ptrace_requests[0].name, "PTRACE_SINGLEBLOCK");
	// With 39 entries, index 0 holds 38 and index 38 holds PTRACE_UNKNOWN, whose value is 0.
	EXPECT_EQ(ptrace_requests[0].value, 38u);
	EXPECT_STREQ(ptrace_requests[38].name, "PTRACE_UNKNOWN");
	EXPECT_STREQ(shutdown_how[0].name, "SHUT_UNKNOWN");
	// The table keeps the full 65535; cut to a single byte it becomes 0xFF.
	EXPECT_EQ(shutdown_how[0].value, 65535u);

	// Out-of-sequence entries stay where they are.
	const auto so = names_of(sockopt_options);
	EXPECT_EQ(so[42], "SO_KEEPALIVE");
	EXPECT_EQ(so[43], "SO_RCVBUFFORCE");
	EXPECT_EQ(so[44], "SO_SNDBUFFORCE");
	const auto fc = names_of(fcntl_commands);
	EXPECT_EQ(fc[20], "F_DUPFD");
	EXPECT_EQ(fc[21], "F_OFD_GETLK");
	EXPECT_EQ(fc[24], "UNKNOWN");
	EXPECT_STREQ(futex_operations[0].name, "FUTEX_CLOCK_REALTIME");
	EXPECT_STREQ(newfstatat_flags[2].name, "AT_SYMLINK_NOFOLLOW");
	// The same kernel flag, 0x100, has different wire values in the two tables: it stays 0x100 for
	// newfstatat but becomes 0x400 for fchownat. The tables therefore can't be merged.
	EXPECT_EQ(newfstatat_flags[2].value, 0x100u);
	EXPECT_EQ(fchownat_flags[0].value, 0x400u);
}

TEST(VocabulariesTest, RepeatedNamesAndValuesAreKept)
{
	// Both copies count towards the table's 23 entries, so removing one would shift every later
	// index.
	EXPECT_STREQ(prctl_options[12].name, "PR_MCE_KILL");
	EXPECT_STREQ(prctl_options[13].name, "PR_MCE_KILL");
	EXPECT_EQ(prctl_options[12].value, 33u);
	EXPECT_EQ(prctl_options[13].value, 33u);

	// Two neighbouring names for one value. `index` is the position of `first`, and `second` must
	// follow directly, so a reader that stops at the first match shows `first`: AF_ROUTE at 21
	// wins over AF_NETLINK at 22 for value 16.
	struct pair {
		const name_value *table;
		size_t index;
		const char *first;
		const char *second;
		uint32_t value;
	};
	const pair pairs[] = {
		{bpf_commands, 10, "BPF_PROG_TEST_RUN", "BPF_PROG_RUN", 10},
		{socket_families, 21, "AF_ROUTE", "AF_NETLINK", 16},
		{socket_families, 37, "AF_LOCAL", "AF_UNIX", 1},
	};
	for (const pair &p : pairs) {
		SCOPED_TRACE(p.first);
		EXPECT_STREQ(p.table[p.index].name, p.first);
		EXPECT_STREQ(p.table[p.index + 1].name, p.second);
		EXPECT_EQ(p.table[p.index].value, p.value);
		EXPECT_EQ(p.table[p.index + 1].value, p.value);
	}

	// Apart from PR_MCE_KILL, no table repeats a name.
	for (const vocabulary_entry &v : g_vocabularies) {
		// Created anew for each table, so a name such as UNKNOWN may occur in several tables. A
		// plain set would hide repeats within one.
		std::multiset<std::string> seen;
		for (const std::string &n : names_of(v.table))
			seen.insert(n);
		// Iterating a multiset visits equal names separately, so PR_MCE_KILL is checked twice,
		// each time with a count of 2.
		for (const std::string &n : seen) {
			const size_t times = seen.count(n);
			if (n == "PR_MCE_KILL")
				EXPECT_EQ(times, 2u);
			else
				EXPECT_EQ(times, 1u) << v.table_name << " " << n;
		}
	}
}

// A loop that stopped at value 0 would cut `file_flags` after 14 of its 19 entries, and would find
// nothing at all in `access_flags` or `bpf_commands`.
TEST(VocabulariesTest, ValueZeroEntriesAreNamedAndDoNotEndTheTable)
{
	struct zero {
		const char *table;
		size_t index;
		const char *name;
	};
	const zero zeros[] = {
		{"file_flags", 14, "O_NONE"},        // followed by four more entries
		{"access_flags", 0, "F_OK"},         // first entry
		{"prot_flags", 7, "PROT_NONE"},
		{"futex_operations", 14, "FUTEX_WAIT"},
		{"rlimit_resources", 16, "RLIMIT_CPU"},
		{"ptrace_requests", 38, "PTRACE_UNKNOWN"},
		{"socket_families", 39, "AF_UNSPEC"},
		{"sockopt_levels", 2, "UNKNOWN"},
		{"sockopt_options", 53, "UNKNOWN"},
		{"shutdown_how", 3, "SHUT_RD"},
		{"io_uring_register_opcodes", 0, "IORING_REGISTER_BUFFERS"},
		{"flock_flags", 4, "LOCK_NONE"},
		{"lseek_whence", 2, "SEEK_SET"},
		{"fcntl_commands", 24, "UNKNOWN"},
		{"fsconfig_cmds", 0, "FSCONFIG_SET_FLAG"},
		{"bpf_commands", 0, "BPF_MAP_CREATE"},
		{"keyctl_operations", 0, "KEYCTL_GET_KEYRING_ID"},
		{"anon_inode_fd_types", 0, "ANON_INODE_FD_TYPE_UNKNOWN"},
	};
	for (const zero &z : zeros) {
		SCOPED_TRACE(z.table);
		const vocabulary_entry *v = find_vocabulary(z.table);
		// Ends the test before the null pointer is used, leaving later rows unchecked.
		ASSERT_NE(v, nullptr);
		EXPECT_STREQ(v->table[z.index].name, z.name);
		EXPECT_EQ(v->table[z.index].value, 0u);
	}
	EXPECT_STREQ(file_flags[15].name, "O_TMPFILE");
	// The true end is the null name at index 19, matching the count of 19 expected for this table.
	EXPECT_EQ(file_flags[19].name, nullptr);
}

TEST(VocabulariesTest, DynamicTablesDescribeTheirEntries)
{
	struct entry {
		uint32_t type;
		uint32_t fmt;
	};
	struct expected {
		const char *name;
		const param_info *table;
		// In table order: entry j is compared with table entry j, so swapping two entries fails
		// even if the set of types is unchanged.
		std::vector<entry> entries;
	};
	const expected rows[] = {
		{"sockopt_dynamic_param", sockopt_dynamic_param,
		 {{PARAM_BYTES, FMT_HEX}, {PARAM_ERRNO, FMT_DEC}, {PARAM_UINT32, FMT_DEC},
		  {PARAM_UINT64, FMT_DEC}, {PARAM_RELTIME, FMT_DEC}}},
		{"keyctl_dynamic_param", keyctl_dynamic_param, {{PARAM_INT64, FMT_DEC}, {PARAM_STRING, FMT_NONE}}},
		{"ptrace_dynamic_param", ptrace_dynamic_param, {{PARAM_UINT64, FMT_HEX}, {PARAM_SIGNAL, FMT_DEC}}},
		{"bpf_dynamic_param", bpf_dynamic_param, {{PARAM_FD, FMT_DEC}, {PARAM_ERRNO, FMT_DEC}}},
	};
	ASSERT_EQ(std::size(rows), DYNAMIC_TABLE_COUNT);
	for (size_t i = 0; i < DYNAMIC_TABLE_COUNT; i++) {
		const dynamic_table_entry &d = g_dynamic_tables[i];
		SCOPED_TRACE(rows[i].name);
		EXPECT_STREQ(d.table_name, rows[i].name);
		EXPECT_EQ(d.table, rows[i].table);
		// These tables carry an explicit count instead of being walked to a terminator. Equal
		// sizes must hold before the inner loop, which indexes `entries` up to `d.count`.
		ASSERT_EQ(d.count, rows[i].entries.size());
		for (size_t j = 0; j < d.count; j++) {
			EXPECT_STREQ(d.table[j].name, "");
			EXPECT_EQ(d.table[j].type, rows[i].entries[j].type) << j;
			EXPECT_EQ(d.table[j].fmt, rows[i].entries[j].fmt) << j;
		}
	}
}

} // namespace
} // namespace ovrel
