// Checks of the event catalogue that the compile-time assertions in
// schema/event_table.cpp cannot make: the exact contents of representative
// rows (written here independently, with the category and flag words as
// plain numbers), and the agreement of the catalogue with the vocabulary and
// dynamic tables, which are defined in another translation unit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/schema.h"
#include "schema/vocabularies.h"

namespace ovrel {
namespace {

// Expected form of one catalogue parameter. A param_info reaches its type-specific data through
// info; here vocab, dynamic and dirfd are separate fields, and expect_row chooses which one to
// compare from the parameter's type. The defaults let P, V, D and R fill in only the leading
// fields they need.
struct want_param {
	std::string name;
	uint32_t type;
	uint32_t fmt;
	const name_value *vocab = nullptr;
	const param_info *dynamic = nullptr;
	uint8_t ninfo = 0;
	// Index of the directory parameter within the same row. It needs a default other than 0
	// because 0 is a valid index; the -1 is compared only for a PARAM_RELPATH entry.
	int dirfd = -1;
};

// For types without extra data. expect_row then requires info.position to be 0, so a vocabulary,
// dynamic or relative-path type must go through V, D or R instead.
want_param P(const char *name, uint32_t type, uint32_t fmt)
{
	return {name, type, fmt};
}

// The vocabulary is later compared by address, so this must be the very table the catalogue points
// to, not one with equal contents.
want_param V(const char *name, uint32_t type, uint32_t fmt, const name_value *vocab)
{
	return {name, type, fmt, vocab};
}

// ninfo is the number of entries in table. It has to be passed along because a bare pointer
// carries no length.
want_param D(const char *name, uint32_t fmt, const param_info *table, uint8_t ninfo)
{
	return {name, PARAM_DYNAMIC, fmt, nullptr, table, ninfo};
}

// dirfd counts parameters of the row from zero. In the linkat row, olddir is parameter 1 and
// newdir is parameter 3, so oldpath uses 1 and newpath uses 3. Inserting a parameter ahead of a
// directory shifts these numbers.
want_param R(const char *name, int dirfd)
{
	return {name, PARAM_RELPATH, FMT_NONE, nullptr, nullptr, 0, dirfd};
}

// One expected row. The code is used directly as the index into g_event_info, and the length of
// params is the expected nparams, so an empty list states that the event has no parameters.
struct want_event {
	uint32_t code;
	std::string name;
	uint32_t category;
	uint32_t flags;
	std::vector<want_param> params;
};

// Decides whether info.vocab is the member to read. A vocabulary type left out of this list would
// make expect_row demand position 0 for it, and the termination test would skip its tables.
bool takes_vocabulary(uint32_t type)
{
	return type == PARAM_FLAGS8 || type == PARAM_FLAGS16 || type == PARAM_FLAGS32 ||
	       type == PARAM_MODE || type == PARAM_ENUM8 || type == PARAM_ENUM16 ||
	       type == PARAM_ENUM32;
}

// Compares one row with the catalogue, parameter by parameter in order. The code is not
// range-checked, so callers must pass one below EVENT_COUNT.
void expect_row(const want_event &w)
{
	SCOPED_TRACE("event code " + std::to_string(w.code));
	const event_info &e = g_event_info[w.code];
	EXPECT_EQ(std::string(e.name), w.name);
	EXPECT_EQ(e.category, w.category);
	EXPECT_EQ(e.flags, w.flags);
	// Must hold before the loop, which indexes both lists by the same i. A mismatch returns from
	// this function only, so the caller still goes on to its remaining rows.
	ASSERT_EQ(e.nparams, w.params.size());
	for (size_t i = 0; i < w.params.size(); ++i) {
		SCOPED_TRACE("parameter " + std::to_string(i) + " " + w.params[i].name);
		const param_info &p = e.params[i];
		const want_param &q = w.params[i];
		// Building a std::string makes this a comparison of text; two char pointers would be
		// compared by address.
		EXPECT_EQ(std::string(p.name), q.name);
		EXPECT_EQ(p.type, q.type);
		EXPECT_EQ(p.fmt, q.fmt);
		EXPECT_EQ(p.ninfo, q.ninfo);
		// The branch follows the catalogue's type rather than the expected one. If the two differ,
		// the type check above has already failed and the comparison here may add a second
		// failure.
		if (takes_vocabulary(p.type))
			EXPECT_EQ(p.info.vocab, q.vocab);
		else if (p.type == PARAM_DYNAMIC)
			EXPECT_EQ(p.info.dynamic, q.dynamic);
		else if (p.type == PARAM_RELPATH)
			EXPECT_EQ(p.info.position, static_cast<uintptr_t>(q.dirfd));
		else
			EXPECT_EQ(p.info.position, 0u);
	}
}

// The process-execution exit layout that the module writes (31 parameters).
std::vector<want_param> execve_exit_params()
{
	// Order matters, since expect_row pairs entries by index: res is parameter 0 and filename is
	// parameter 30. Formats are matched exactly too; pgid carries FMT_NONE although the other
	// PARAM_PID entries carry FMT_DEC.
	return {
		P("res", PARAM_ERRNO, FMT_DEC),
		P("exe", PARAM_STRING, FMT_NONE),
		P("args", PARAM_BYTES, FMT_NONE),
		P("tid", PARAM_PID, FMT_DEC),
		P("pid", PARAM_PID, FMT_DEC),
		P("ptid", PARAM_PID, FMT_DEC),
		P("cwd", PARAM_STRING, FMT_NONE),
		P("fdlimit", PARAM_UINT64, FMT_DEC),
		P("pgft_maj", PARAM_UINT64, FMT_DEC),
		P("pgft_min", PARAM_UINT64, FMT_DEC),
		P("vm_size", PARAM_UINT32, FMT_DEC),
		P("vm_rss", PARAM_UINT32, FMT_DEC),
		P("vm_swap", PARAM_UINT32, FMT_DEC),
		P("comm", PARAM_STRING, FMT_NONE),
		P("cgroups", PARAM_BYTES, FMT_NONE),
		P("env", PARAM_BYTES, FMT_NONE),
		P("tty", PARAM_UINT32, FMT_DEC),
		P("vpgid", PARAM_PID, FMT_DEC),
		P("loginuid", PARAM_UID, FMT_DEC),
		V("flags", PARAM_FLAGS32, FMT_HEX, execve_flags),
		P("cap_inheritable", PARAM_UINT64, FMT_HEX),
		P("cap_permitted", PARAM_UINT64, FMT_HEX),
		P("cap_effective", PARAM_UINT64, FMT_HEX),
		P("exe_ino", PARAM_UINT64, FMT_DEC),
		P("exe_ino_ctime", PARAM_ABSTIME, FMT_DEC),
		P("exe_ino_mtime", PARAM_ABSTIME, FMT_DEC),
		P("uid", PARAM_UID, FMT_DEC),
		P("trusted_exepath", PARAM_PATH, FMT_NONE),
		P("pgid", PARAM_PID, FMT_NONE),
		P("gid", PARAM_GID, FMT_DEC),
		P("filename", PARAM_PATH, FMT_NONE),
	};
}

TEST(EventTable, RepresentativeRowsMatchCatalogue)
{
	// Rows may be listed in any order and with gaps, because each carries its own code. Category
	// and flags stay literal numbers so that a changed constant shows up as a failure instead of
	// altering both sides alike.
	const std::vector<want_event> rows = {
		{0, "syscall", 0x201, 0x1200,
		 {P("ID", PARAM_SYSCALL_ID, FMT_DEC), P("nativeID", PARAM_UINT16, FMT_DEC)}},
		{1, "syscall", 0x201, 0x1000,
		 {P("ID", PARAM_SYSCALL_ID, FMT_DEC), P("nativeID", PARAM_UINT16, FMT_DEC)}},
		{2, "open", 0x202, 0x1021,
		 {P("name", PARAM_PATH, FMT_NONE), V("flags", PARAM_FLAGS32, FMT_HEX, file_flags),
		  P("mode", PARAM_UINT32, FMT_OCT)}},
		{3, "open", 0x202, 0x1021,
		 {P("fd", PARAM_FD, FMT_DEC), P("name", PARAM_PATH, FMT_NONE),
		  V("flags", PARAM_FLAGS32, FMT_HEX, file_flags), P("mode", PARAM_UINT32, FMT_OCT),
		  P("dev", PARAM_UINT32, FMT_HEX), P("ino", PARAM_UINT64, FMT_DEC)}},
		{5, "close", 0x222, 0x1026, {P("res", PARAM_ERRNO, FMT_DEC), P("fd", PARAM_FD, FMT_DEC)}},
		{17, "NA", 0, 0x40, {}},
		{45, "setsockopt", 0x203, 0x4,
		 {P("res", PARAM_ERRNO, FMT_DEC), P("fd", PARAM_FD, FMT_DEC),
		  V("level", PARAM_ENUM8, FMT_DEC, sockopt_levels),
		  V("optname", PARAM_ENUM8, FMT_DEC, sockopt_options),
		  D("val", FMT_DEC, sockopt_dynamic_param, 5), P("optlen", PARAM_UINT32, FMT_DEC)}},
		{146, "switch", 0x480, 0x1300, {P("next", PARAM_PID, FMT_DEC)}},
		{147, "NA", 0, 0x40, {}},
		{148, "drop", 0x1100, 0x100, {P("ratio", PARAM_UINT32, FMT_DEC)}},
		{149, "drop", 0x1100, 0x100, {P("ratio", PARAM_UINT32, FMT_DEC)}},
		{152, "switch", 0x480, 0x0,
		 {P("next", PARAM_PID, FMT_DEC), P("pgft_maj", PARAM_UINT64, FMT_DEC),
		  P("pgft_min", PARAM_UINT64, FMT_DEC), P("vm_size", PARAM_UINT32, FMT_DEC),
		  P("vm_rss", PARAM_UINT32, FMT_DEC), P("vm_swap", PARAM_UINT32, FMT_DEC)}},
		{169, "ptrace", 0x206, 0x1000,
		 {P("res", PARAM_ERRNO, FMT_DEC), D("addr", FMT_HEX, ptrace_dynamic_param, 2),
		  D("data", FMT_HEX, ptrace_dynamic_param, 2),
		  V("request", PARAM_ENUM16, FMT_DEC, ptrace_requests), P("pid", PARAM_PID, FMT_DEC)}},
		{186, "procexit", 0x406, 0x20,
		 {P("status", PARAM_ERRNO, FMT_DEC), P("ret", PARAM_ERRNO, FMT_DEC),
		  P("sig", PARAM_SIGNAL, FMT_DEC), P("core", PARAM_UINT8, FMT_DEC),
		  P("reaper_tid", PARAM_PID, FMT_DEC)}},
		{232, "signaldeliver", 0x409, 0x0,
		 {P("spid", PARAM_PID, FMT_DEC), P("dpid", PARAM_PID, FMT_DEC),
		  P("sig", PARAM_SIGNAL, FMT_DEC)}},
		{244, "cpu_hotplug", 0x1008, 0x120,
		 {P("cpu", PARAM_UINT32, FMT_DEC), P("action", PARAM_UINT32, FMT_DEC)}},
		{245, "NA", 0, 0x40, {}},
		{268, "tracer", 0x1001, 0x200,
		 {P("id", PARAM_INT64, FMT_DEC), P("tags", PARAM_STRING_ARRAY, FMT_NONE),
		  P("args", PARAM_STRING_PAIR_ARRAY, FMT_NONE)}},
		// The tracer's partner code: a placeholder that keeps the three
		// parameters of the tracer.
		{269, "NA", 0, 0x40,
		 {P("id", PARAM_INT64, FMT_DEC), P("tags", PARAM_STRING_ARRAY, FMT_NONE),
		  P("args", PARAM_STRING_PAIR_ARRAY, FMT_NONE)}},
		{290, "page_fault", 0x401, 0x100,
		 {P("addr", PARAM_UINT64, FMT_HEX), P("ip", PARAM_UINT64, FMT_HEX),
		  V("error", PARAM_FLAGS32, FMT_HEX, pf_flags)}},
		{292, "execve", 0x206, 0x1220, {P("filename", PARAM_PATH, FMT_NONE)}},
		{293, "execve", 0x206, 0x1020, execve_exit_params()},
		// Position 0 is a real directory position, not "no directory".
		{306, "openat", 0x202, 0x1021,
		 {P("dirfd", PARAM_FD, FMT_DEC), R("name", 0),
		  V("flags", PARAM_FLAGS32, FMT_HEX, file_flags), P("mode", PARAM_UINT32, FMT_OCT)}},
		{307, "openat", 0x202, 0x1021,
		 {P("fd", PARAM_FD, FMT_DEC), P("dirfd", PARAM_FD, FMT_DEC), R("name", 1),
		  V("flags", PARAM_FLAGS32, FMT_HEX, file_flags), P("mode", PARAM_UINT32, FMT_OCT),
		  P("dev", PARAM_UINT32, FMT_HEX), P("ino", PARAM_UINT64, FMT_DEC)}},
		{311, "linkat", 0x202, 0x0,
		 {P("res", PARAM_ERRNO, FMT_DEC), P("olddir", PARAM_FD, FMT_DEC), R("oldpath", 1),
		  P("newdir", PARAM_FD, FMT_DEC), R("newpath", 3),
		  V("flags", PARAM_FLAGS32, FMT_HEX, linkat_flags)}},
		{313, "fchmodat", 0x202, 0x4,
		 {P("res", PARAM_ERRNO, FMT_DEC), P("dirfd", PARAM_FD, FMT_DEC), R("filename", 1),
		  V("mode", PARAM_MODE, FMT_OCT, chmod_mode)}},
		{448, "task_file_anon_inode", 0x2002, 0x20,
		 {P("fd", PARAM_TASK_FD, FMT_DEC),
		  V("fd_type", PARAM_FLAGS8, FMT_DEC, anon_inode_fd_types),
		  P("path", PARAM_PATH, FMT_NONE), P("ino_num", PARAM_UINT64, FMT_DEC)}},
		{450, "NA", 0, 0x40, {}},
		{451, "close_range", 0x222, 0x20,
		 {P("res", PARAM_ERRNO, FMT_DEC), P("first", PARAM_UINT32, FMT_DEC),
		  P("last", PARAM_UINT32, FMT_DEC),
		  V("flags", PARAM_FLAGS32, FMT_HEX, close_range_flags)}},
		{452, "NA", 0, 0x40, {}},
		{453, "keyctl", 0x201, 0x0,
		 {P("res", PARAM_ERRNO, FMT_DEC),
		  V("operation", PARAM_ENUM32, FMT_DEC, keyctl_operations),
		  D("arg2", FMT_DEC, keyctl_dynamic_param, 2), D("arg3", FMT_DEC, keyctl_dynamic_param, 2),
		  D("arg4", FMT_DEC, keyctl_dynamic_param, 2),
		  D("arg5", FMT_DEC, keyctl_dynamic_param, 2)}},
	};
	for (const want_event &w : rows)
		expect_row(w);
}

// Pins the end of the table, so adding or removing codes there requires updating the numbers here
// deliberately.
TEST(EventTable, CodesEndAtKeyctlExit)
{
	// Codes are indexes 0..453; 454 and above are outside the table and
	// still fit the 16-bit code of the record header.
	static_assert(EVENT_COUNT == 454);
	// Ties the constant to the real array length, which keeps the loops below that run up to
	// EVENT_COUNT within the array.
	static_assert(sizeof(g_event_info) / sizeof(g_event_info[0]) == EVENT_COUNT);
	static_assert(EVENT_COUNT - 1 <= UINT16_MAX);
	EXPECT_STREQ(g_event_info[EVENT_COUNT - 1].name, "keyctl");
	EXPECT_STREQ(g_event_info[EVENT_COUNT - 2].name, "NA");
	// The last code is produced: it has parameters, unlike its placeholder
	// partner.
	EXPECT_EQ(g_event_info[EVENT_COUNT - 1].nparams, 6u);
	// A placeholder name does not by itself imply an empty parameter list: code 269 is also "NA"
	// yet keeps three parameters.
	EXPECT_EQ(g_event_info[EVENT_COUNT - 2].nparams, 0u);
}

// Every vocabulary the catalogue references is a real table: at least one
// named entry, then the terminator (no name, value 0) within a sane bound.
TEST(EventTable, ReferencedVocabulariesAreTerminatedTables)
{
	// The count must stay below this limit, so a table may hold at most 511 named entries ahead of
	// its terminator.
	constexpr size_t max_entries = 512;
	for (uint32_t code = 0; code < EVENT_COUNT; ++code) {
		const event_info &e = g_event_info[code];
		for (uint32_t i = 0; i < e.nparams; ++i) {
			if (!takes_vocabulary(e.params[i].type))
				continue;
			SCOPED_TRACE("event " + std::to_string(code) + " parameter " + e.params[i].name);
			const name_value *table = e.params[i].info.vocab;
			// Has to precede the read of table[0]. Unlike in expect_row, a fatal failure here ends
			// the whole test, leaving later events unchecked.
			ASSERT_NE(table, nullptr);
			ASSERT_NE(table[0].name, nullptr) << "empty vocabulary";
			size_t n = 0;
			// Stops at the first null name. With three named entries, n ends at 3 and table[3] is
			// the terminator; the bound is tested before each read.
			while (n < max_entries && table[n].name != nullptr)
				++n;
			// Separates the two ways the loop can end: below the limit it found a terminator, at
			// the limit it did not, and table[n] must not be read.
			ASSERT_LT(n, max_entries) << "no terminating entry";
			EXPECT_EQ(table[n].value, 0u);
		}
	}
}

// The entries of every referenced dynamic table are unnamed and of a type
// the encoder writes directly (never a further dynamic parameter).
TEST(EventTable, DynamicTablesHoldEncodableEntries)
{
	// PARAM_DYNAMIC is absent, so a nested dynamic entry fails, as do vocabulary and relative-path
	// types. A dynamic table that gains an entry of another type needs that type listed here.
	const uint32_t encodable[] = {
		PARAM_INT8, PARAM_INT16, PARAM_INT32, PARAM_INT64, PARAM_UINT8, PARAM_UINT16,
		PARAM_UINT32, PARAM_UINT64, PARAM_STRING, PARAM_BYTES, PARAM_ERRNO, PARAM_FD,
		PARAM_PID, PARAM_PATH, PARAM_SIGNAL, PARAM_RELTIME, PARAM_ABSTIME, PARAM_UID,
		PARAM_GID, PARAM_SIGSET,
	};
	// Counts parameters, not distinct tables: the four keyctl arguments share one table and add 4.
	// The final check on this number also keeps the test from passing when the loops find nothing
	// to examine.
	int dynamic_params = 0;
	for (uint32_t code = 0; code < EVENT_COUNT; ++code) {
		const event_info &e = g_event_info[code];
		for (uint32_t i = 0; i < e.nparams; ++i) {
			const param_info &p = e.params[i];
			if (p.type != PARAM_DYNAMIC)
				continue;
			++dynamic_params;
			SCOPED_TRACE("event " + std::to_string(code) + " parameter " + p.name);
			// Dynamic tables are walked by length, not to a terminator as vocabularies are, so
			// ninfo must match the table.
			for (uint8_t k = 0; k < p.ninfo; ++k) {
				const param_info &entry = p.info.dynamic[k];
				// Unnamed means an empty string here, whereas a vocabulary's terminator has a null
				// name. The cast to int makes the index print as a number, since a uint8_t would
				// be streamed as a character.
				EXPECT_EQ(entry.name[0], '\0') << "entry " << int(k);
				EXPECT_EQ(entry.ninfo, 0) << "entry " << int(k);
				bool ok = false;
				for (uint32_t t : encodable)
					ok = ok || entry.type == t;
				EXPECT_TRUE(ok) << "entry " << int(k) << " has type " << entry.type;
			}
		}
	}
	// setsockopt, getsockopt, ptrace (2), bpf exit, keyctl (4).
	EXPECT_EQ(dynamic_params, 9);
}

} // namespace
} // namespace ovrel
