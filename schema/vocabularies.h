// Vocabulary tables: names of the wire values of flag, mode and enum
// parameters, and the dynamic-parameter tables. Each table ends with
// {nullptr, 0}. Definitions in schema/vocabularies.cpp.
#pragma once

#include "schema/schema.h"

namespace ovrel {

// Gives readers of recorded wire values the means to turn them back into names. The rules of
// schema/vocabulary_rules.h produce the numbers; a reader finds the g_vocabularies entry by name
// and walks the table it points to, by bits or by whole value as the entry says. Vocabularies are
// declared without bounds, so their length comes from the terminating entry through
// vocabulary_size. The dynamic-parameter tables have declared bounds instead, and g_dynamic_tables
// carries their counts.
extern const name_value file_flags[];
extern const name_value creat_flags[];
extern const name_value chmod_mode[];
extern const name_value mknod_mode[];
extern const name_value access_flags[];
extern const name_value openat2_flags[];
extern const name_value linkat_flags[];
extern const name_value unlinkat_flags[];
// Not interchangeable with newfstatat_flags: the fchownat rule moves the kernel's
// AT_SYMLINK_NOFOLLOW from 0x100 to 0x400, while the newfstatat rule keeps 0x100.
extern const name_value fchownat_flags[];
extern const name_value newfstatat_flags[];
extern const name_value execveat_flags[];
extern const name_value renameat2_flags[];
extern const name_value mount_flags[];
extern const name_value umount_flags[];
extern const name_value prot_flags[];
extern const name_value mmap_flags[];
extern const name_value mlock2_flags[];
extern const name_value mlockall_flags[];
extern const name_value clone_flags[];
extern const name_value execve_flags[];
extern const name_value pf_flags[];
extern const name_value poll_flags[];
extern const name_value rlimit_resources[];
extern const name_value prctl_options[];
extern const name_value pidfd_open_flags[];
// Wire numbers differ from the kernel's because 0 is kept for unknown requests: kernel request 0,
// PTRACE_TRACEME, arrives as 1.
extern const name_value ptrace_requests[];
extern const name_value semop_flags[];
extern const name_value semget_flags[];
extern const name_value semctl_commands[];
extern const name_value futex_operations[];
// One kernel command word feeds this table and quotactl_types. For 0x80000201, the bits above the
// low byte give 0x800002, wire 0x1 (Q_QUOTAON), and the low byte 1 gives wire type 0x2 (GRPQUOTA).
extern const name_value quotactl_cmds[];
extern const name_value quotactl_types[];
extern const name_value quotactl_quota_fmts[];
extern const name_value quotactl_dqi_flags[];
extern const name_value socket_families[];
extern const name_value sockopt_levels[];
extern const name_value sockopt_options[];
extern const name_value shutdown_how[];
extern const name_value io_uring_setup_flags[];
extern const name_value io_uring_setup_feats[];
extern const name_value io_uring_enter_flags[];
extern const name_value io_uring_register_opcodes[];
extern const name_value flock_flags[];
extern const name_value lseek_whence[];
extern const name_value fcntl_commands[];
extern const name_value splice_flags[];
extern const name_value memfd_create_flags[];
extern const name_value epoll_create1_flags[];
extern const name_value close_range_flags[];
extern const name_value fsconfig_cmds[];
extern const name_value bpf_commands[];
extern const name_value keyctl_operations[];
extern const name_value finit_module_flags[];
extern const name_value delete_module_flags[];
extern const name_value anon_inode_fd_types[];

// The bounds must stay in these four declarations: sizeof in g_dynamic_tables needs a complete
// array type.
extern const param_info sockopt_dynamic_param[5];
extern const param_info keyctl_dynamic_param[2];
extern const param_info ptrace_dynamic_param[2];
extern const param_info bpf_dynamic_param[2];

// Lookup for readers and the tool: every vocabulary under its name, in the
// order of the catalogue of tables. `is_bits`: decoded by testing the bits
// of each entry (flags, modes, single-bit commands); otherwise by matching
// the whole value against the entries.
struct vocabulary_entry {
	const char *table_name;
	const name_value *table;
	// Wire value 3 shows the difference: in prot_flags it is PROT_READ 0x1 together with
	// PROT_WRITE 0x2, in ptrace_requests it is the single request PTRACE_PEEKDATA.
	bool is_bits;
};

// Must equal the number of initialisers below. Too small a count fails to compile, but too large a
// one compiles and leaves trailing entries with null pointers, which vocabulary_size would
// dereference.
constexpr size_t VOCABULARY_COUNT = 55;

// Holds only the addresses of the tables, so it can be constexpr although their contents are
// defined in another source file.
inline constexpr vocabulary_entry g_vocabularies[VOCABULARY_COUNT] = {
	{"file_flags", file_flags, true},
	{"creat_flags", creat_flags, true},
	{"chmod_mode", chmod_mode, true},
	{"mknod_mode", mknod_mode, true},
	{"access_flags", access_flags, true},
	{"openat2_flags", openat2_flags, true},
	{"linkat_flags", linkat_flags, true},
	{"unlinkat_flags", unlinkat_flags, true},
	{"fchownat_flags", fchownat_flags, true},
	{"newfstatat_flags", newfstatat_flags, true},
	{"execveat_flags", execveat_flags, true},
	{"renameat2_flags", renameat2_flags, true},
	{"mount_flags", mount_flags, true},
	{"umount_flags", umount_flags, true},
	{"prot_flags", prot_flags, true},
	{"mmap_flags", mmap_flags, true},
	{"mlock2_flags", mlock2_flags, true},
	{"mlockall_flags", mlockall_flags, true},
	{"clone_flags", clone_flags, true},
	{"execve_flags", execve_flags, true},
	{"pf_flags", pf_flags, true},
	{"poll_flags", poll_flags, true},
	{"rlimit_resources", rlimit_resources, false},
	{"prctl_options", prctl_options, false},
	{"pidfd_open_flags", pidfd_open_flags, true},
	{"ptrace_requests", ptrace_requests, false},
	{"semop_flags", semop_flags, true},
	{"semget_flags", semget_flags, true},
	{"semctl_commands", semctl_commands, true},
	{"futex_operations", futex_operations, true},
	{"quotactl_cmds", quotactl_cmds, true},
	{"quotactl_types", quotactl_types, true},
	{"quotactl_quota_fmts", quotactl_quota_fmts, true},
	{"quotactl_dqi_flags", quotactl_dqi_flags, true},
	{"socket_families", socket_families, false},
	{"sockopt_levels", sockopt_levels, false},
	{"sockopt_options", sockopt_options, false},
	{"shutdown_how", shutdown_how, false},
	{"io_uring_setup_flags", io_uring_setup_flags, true},
	{"io_uring_setup_feats", io_uring_setup_feats, true},
	{"io_uring_enter_flags", io_uring_enter_flags, true},
	{"io_uring_register_opcodes", io_uring_register_opcodes, false},
	{"flock_flags", flock_flags, true},
	{"lseek_whence", lseek_whence, false},
	{"fcntl_commands", fcntl_commands, false},
	{"splice_flags", splice_flags, true},
	{"memfd_create_flags", memfd_create_flags, true},
	{"epoll_create1_flags", epoll_create1_flags, true},
	{"close_range_flags", close_range_flags, true},
	{"fsconfig_cmds", fsconfig_cmds, false},
	{"bpf_commands", bpf_commands, false},
	{"keyctl_operations", keyctl_operations, false},
	{"finit_module_flags", finit_module_flags, true},
	{"delete_module_flags", delete_module_flags, true},
	{"anon_inode_fd_types", anon_inode_fd_types, false},
};

struct dynamic_table_entry {
	const char *table_name;
	const param_info *table;
	// Number of array elements, taken from the declared bound and not from a search for a
	// terminator.
	uint32_t count;
};

constexpr size_t DYNAMIC_TABLE_COUNT = 4;

// Takes the name and the count from the same identifier, so they cannot drift apart;
// sockopt_dynamic_param gives its own name as text and a count of 5.
#define OVREL_DYNAMIC_TABLE(t) {#t, t, sizeof(t) / sizeof(t[0])}
inline constexpr dynamic_table_entry g_dynamic_tables[DYNAMIC_TABLE_COUNT] = {
	OVREL_DYNAMIC_TABLE(sockopt_dynamic_param),
	OVREL_DYNAMIC_TABLE(keyctl_dynamic_param),
	OVREL_DYNAMIC_TABLE(ptrace_dynamic_param),
	OVREL_DYNAMIC_TABLE(bpf_dynamic_param),
};
#undef OVREL_DYNAMIC_TABLE

// Entries of a vocabulary, not counting the terminating entry.
constexpr size_t vocabulary_size(const name_value *table)
{
	size_t n = 0;
	// Tests the name and not the value, since 0 can be a real wire value, such as AF_UNSPEC. Two
	// named entries before the terminator give 2, and a table holding only the terminator gives 0.
	// The table must be non-null and terminated, or the walk reads outside it.
	while (table[n].name != nullptr)
		n++;
	return n;
}

} // namespace ovrel
