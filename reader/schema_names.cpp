/*
 * Turns schema numbers into printable words through constant tables, all searched by one helper
 * that gives nullptr for a value it does not find. A category packs a kind and a source into one
 * number, so each of its two functions masks out its own part before the search. The two find
 * functions work from a table's address back to the global entry that describes it.
 */
#include "reader/schema_names.h"

namespace ovrel {

namespace {

struct number_name {
	uint32_t value;
	const char *name;
};

constexpr number_name param_type_names[] = {
	{PARAM_NONE, "NONE"},
	{PARAM_INT8, "INT8"},
	{PARAM_INT16, "INT16"},
	{PARAM_INT32, "INT32"},
	{PARAM_INT64, "INT64"},
	{PARAM_UINT8, "UINT8"},
	{PARAM_UINT16, "UINT16"},
	{PARAM_UINT32, "UINT32"},
	{PARAM_UINT64, "UINT64"},
	{PARAM_STRING, "STRING"},
	{PARAM_BYTES, "BYTES"},
	{PARAM_ERRNO, "ERRNO"},
	{PARAM_SOCKADDR, "SOCKADDR"},
	{PARAM_SOCKTUPLE, "SOCKTUPLE"},
	{PARAM_FD, "FD"},
	{PARAM_PID, "PID"},
	{PARAM_FDLIST, "FDLIST"},
	{PARAM_PATH, "PATH"},
	{PARAM_SYSCALL_ID, "SYSCALL_ID"},
	{PARAM_SIGNAL, "SIGNAL"},
	{PARAM_RELTIME, "RELTIME"},
	{PARAM_ABSTIME, "ABSTIME"},
	{PARAM_PORT, "PORT"},
	{PARAM_IPV4ADDR, "IPV4ADDR"},
	{PARAM_DYNAMIC, "DYNAMIC"},
	{PARAM_FLAGS8, "FLAGS8"},
	{PARAM_FLAGS16, "FLAGS16"},
	{PARAM_FLAGS32, "FLAGS32"},
	{PARAM_UID, "UID"},
	{PARAM_GID, "GID"},
	{PARAM_SIGSET, "SIGSET"},
	{PARAM_STRING_ARRAY, "STRING_ARRAY"},
	{PARAM_STRING_PAIR_ARRAY, "STRING_PAIR_ARRAY"},
	{PARAM_IPV6ADDR, "IPV6ADDR"},
	{PARAM_MODE, "MODE"},
	{PARAM_RELPATH, "RELPATH"},
	{PARAM_ENUM8, "ENUM8"},
	{PARAM_ENUM16, "ENUM16"},
	{PARAM_ENUM32, "ENUM32"},
	{PARAM_TASK_FD, "TASK_FD"},
	{PARAM_TASK_PID, "TASK_PID"},
};

// FMT_NONE has an entry with an empty name, so a caller can tell "no format" (an empty string)
// from an unknown number (nullptr).
constexpr number_name print_format_names[] = {
	{FMT_NONE, ""},
	{FMT_DEC, "dec"},
	{FMT_HEX, "hex"},
	{FMT_OCT, "oct"},
};

constexpr number_name category_kind_names[] = {
	{CAT_NONE, "none"},
	{CAT_MISC, "misc"},
	{CAT_FILE, "file"},
	{CAT_NETWORK, "network"},
	{CAT_IPC, "ipc"},
	{CAT_MEMORY, "memory"},
	{CAT_PROCESS, "process"},
	{CAT_SLEEP, "sleep"},
	{CAT_SYSTEM, "system"},
	{CAT_SIGNAL, "signal"},
	{CAT_USER, "user"},
	{CAT_TIME, "time"},
	{CAT_IO_READ, "io_read"},
	{CAT_IO_WRITE, "io_write"},
	{CAT_IO_OTHER, "io_other"},
	{CAT_WAIT, "wait"},
	{CAT_SCHEDULER, "scheduler"},
	{CAT_INTERNAL, "internal"},
};

constexpr number_name category_source_names[] = {
	{CAT_SRC_SYSCALL, "syscall"},
	{CAT_SRC_KERNEL, "kernel"},
	{CAT_SRC_PLUGIN, "plugin"},
	{CAT_SRC_META, "meta"},
	{CAT_SRC_INVENTORY, "inventory"},
};

// Entries are matched as whole values, not tested as bits: a caller with several flags set must
// ask for one bit at a time, as a combination finds no name.
constexpr number_name event_flag_names[] = {
	{EVF_FD_CREATE, "fd_create"},
	{EVF_FD_DESTROY, "fd_destroy"},
	{EVF_FD_USE, "fd_use"},
	{EVF_FD_READ, "fd_read"},
	{EVF_FD_WRITE, "fd_write"},
	{EVF_STATE_CHANGE, "state_change"},
	{EVF_PLACEHOLDER, "placeholder"},
	{EVF_BLOCKING, "blocking"},
	{EVF_BIT8, "bit8"},
	{EVF_SUPERSEDED, "superseded"},
	{EVF_BIT11, "bit11"},
	{EVF_BIT12, "bit12"},
};

constexpr number_name route_flag_names[] = {
	{UF_USED, "used"},
	{UF_KEEP_IN_DROPPING_MODE, "keep_in_dropping_mode"},
	{UF_DROP_IN_DROPPING_MODE, "drop_in_dropping_mode"},
	{UF_NO_LOG, "no_log"},
};

// N comes from the array's type, so the tables need no end marker and a new row is searched
// without further change. The search is linear and the first match wins.
template <size_t N>
const char *name_of(const number_name (&table)[N], uint32_t value)
{
	for (const number_name &e : table) {
		if (e.value == value)
			return e.name;
	}
	return nullptr;
}

} // namespace

const char *param_type_name(uint32_t type)
{
	return name_of(param_type_names, type);
}

const char *print_format_name(uint32_t fmt)
{
	return name_of(print_format_names, fmt);
}

bool param_type_has_vocabulary(uint32_t type) { return param_takes_vocabulary(type); }

const char *category_kind_name(uint32_t category)
{
	// The source bits must go first, or no row would match: 0x203 is looked up as kind 0x003.
	return name_of(category_kind_names, category & CATEGORY_KIND_MASK);
}

const char *category_source_name(uint32_t category)
{
	// The mask keeps everything above the low nine bits: 0x203 gives 0x200. Two source bits
	// together stay one combined value, which matches no row.
	uint32_t source = category & CATEGORY_SOURCE_MASK;
	if (source == 0)
		return nullptr;
	return name_of(category_source_names, source);
}

const char *event_flag_name(uint32_t bit)
{
	return name_of(event_flag_names, bit);
}

const char *route_flag_name(uint32_t bit)
{
	return name_of(route_flag_names, bit);
}

const vocabulary_entry *find_vocabulary(const name_value *table)
{
	if (table == nullptr)
		return nullptr;
	// Compares addresses, not contents: a copy of a vocabulary with the same entries is not found.
	for (const vocabulary_entry &v : g_vocabularies) {
		if (v.table == table)
			return &v;
	}
	return nullptr;
}

const dynamic_table_entry *find_dynamic_table(const param_info *table)
{
	// Without this test a null reference would match an entry whose own table is null.
	if (table == nullptr)
		return nullptr;
	for (const dynamic_table_entry &d : g_dynamic_tables) {
		if (d.table == table)
			return &d;
	}
	return nullptr;
}

} // namespace ovrel
