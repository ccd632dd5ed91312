#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "schema/filler_table.h"
#include "schema/syscall_table.h"

namespace ovrel {
namespace {

TEST(FillerTableTest, NamedRows)
{
	const struct {
		uint32_t code;
		const char *filler; // nullptr: the module never produces the code
		uint32_t filler_id;
	} cases[] = {
		{0, nullptr, 0},
		{1, "f_sys_generic", 1},
		{4, nullptr, 0},
		{39, "f_sys_empty", 2},
		{41, "f_sys_empty", 2},
		{83, "f_sys_single_x", 7},
		{67, "f_sys_autofill", 0},
		{223, "f_proc_startupdate", 13},
		{335, "f_proc_startupdate", 13},
		{306, "f_sys_openat_e", 92},
		{307, "f_sys_openat_x", 93},
		{149, "f_sched_drop", 54},
		{450, nullptr, 0},
		{451, "f_sys_close_range_x", 161},
		{453, "f_sys_keyctl_x", 166},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.code);
		if (c.filler == nullptr)
			EXPECT_EQ(g_filler_names[c.code], nullptr);
		else
			EXPECT_STREQ(g_filler_names[c.code], c.filler);
		EXPECT_EQ(g_ppm_events[c.code].filler_id, c.filler_id);
	}
}

TEST(FillerTableTest, AutofillArguments)
{
	const struct {
		uint32_t code;
		std::vector<int16_t> ids;
	} cases[] = {
		{67, {AUTOFILL_RETVAL, 0}},     // stat: res, path
		{95, {AUTOFILL_RETVAL, 0}},     // chdir: res, path
		{175, {AUTOFILL_RETVAL, 0, 1}}, // rename: res, oldpath, newpath
		{203, {AUTOFILL_RETVAL}},       // getuid: uid
		{275, {AUTOFILL_RETVAL}},       // setsid: res
		{321, {AUTOFILL_RETVAL, 0}},    // userfaultfd: res, flags
		{429, {AUTOFILL_RETVAL, 0, 1}}, // setregid: res, rgid, egid
		// mount exit carries a list although its own routine ignores it.
		{257, {AUTOFILL_RETVAL, 0, 1, 2}},
		{307, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.code);
		const filler_entry &e = g_ppm_events[c.code];
		ASSERT_EQ(e.n_autofill_args, c.ids.size());
		for (size_t i = 0; i < c.ids.size(); i++) {
			autofill_arg a = e.autofill_args[i];
			EXPECT_EQ(a.id, c.ids[i]) << "arg " << i;
			EXPECT_EQ(a.default_value, 0) << "arg " << i;
		}
	}
	EXPECT_STREQ(g_filler_names[257], "f_sys_mount_x");
}

// Codes the module can produce: route exits, the five captured entries,
// the generic exit, the two socketcall-only events and the probe and
// recording codes. Each of them must have a filler row; the named rows
// outside this set are exactly the eight that no route leads to.
TEST(FillerTableTest, EveryProducedCodeHasAFiller)
{
	std::set<uint32_t> produced = {
		PPME_GENERIC_X, PPME_DROP_E, PPME_DROP_X, PPME_CPU_HOTPLUG_E,
		152, // switch
		186, // procexit
		232, // signaldeliver
		290, // page_fault
		293, // execve, exec probe
	};
	for (uint32_t n = 0; n < SYSCALL_TABLE_SIZE; n++) {
		const syscall_route &r = g_syscall_table[n];
		if (r.flags & UF_USED)
			produced.insert(r.exit_event);
	}
	for (uint32_t n : {2u, 42u, 85u, 257u, 437u})
		produced.insert(g_syscall_table[n].enter_event);
	for (uint32_t op = 0; op < SOCKETCALL_OP_COUNT; op++)
		if (g_socketcall_map[op].event >= 0)
			produced.insert(static_cast<uint32_t>(g_socketcall_map[op].event));

	for (uint32_t code : produced)
		EXPECT_NE(g_filler_names[code], nullptr) << "code " << code;

	std::set<uint32_t> unreached;
	for (uint32_t code = 0; code < EVENT_COUNT; code++)
		if (g_filler_names[code] != nullptr && !produced.count(code))
			unreached.insert(code);
	EXPECT_EQ(unreached, (std::set<uint32_t>{73, 75, 77, 89, 109, 111, 163, 387}));
}

TEST(FillerTableTest, PendingRows)
{
	EXPECT_FALSE(filler_pending(0));   // no filler at all
	EXPECT_FALSE(filler_pending(450)); // placeholder
	EXPECT_FALSE(filler_pending(EVENT_COUNT));
	EXPECT_FALSE(filler_pending(0xffffffffu));
	for (uint32_t code = 0; code < EVENT_COUNT; code++) {
		if (g_filler_names[code] == nullptr)
			continue;
		filler_fn fn = g_ppm_events[code].filler;
		EXPECT_EQ(filler_pending(code), fn == nullptr) << g_filler_names[code];
	}
}

} // namespace
} // namespace ovrel

namespace ovrel::test {
namespace {

// The filler routines that rows name but that are not linked in yet. The
// list only ever shrinks: whoever links a filler in removes its name here,
// and the test fails if a name is missing or a row loses its routine.
TEST(FillerTablePending, RoutinesStillToBeLinkedIn)
{
	const std::set<std::string> expected = {};
	std::set<std::string> pending;
	for (uint32_t code = 0; code < EVENT_COUNT; code++)
		if (filler_pending(code))
			pending.insert(g_filler_names[code]);
	EXPECT_EQ(pending, expected);
}

} // namespace
} // namespace ovrel::test
