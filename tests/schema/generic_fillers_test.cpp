#include <gtest/gtest.h>

#include <string>

#include "schema/filler_table.h"
#include "schema/generic_fillers.h"
#include "support/spine_fixture.h"

namespace ovrel::test {
namespace {

// The generic and table-driven fillers through the recording path, with
// the real filler rows.
class GenericFillersTest : public spine_test {
protected:
	void SetUp() override
	{
		spine_test::SetUp();
		for (unsigned n = 0; n < SYSCALL_TABLE_SIZE; n++)
			select_syscall(consumer, n);
	}
};

struct generic_case {
	int64_t nr;
	uint16_t id;
};

TEST_F(GenericFillersTest, GenericExitCarriesTheCallCodeAndNativeNumber)
{
	const generic_case cases[] = {{13, 107}, {182, 0}, {24, 99}};
	for (auto c : cases) {
		reset_ring_buffer(ring());
		kp_regs regs = {};
		ASSERT_EQ(record_syscall(1, c.nr, TP_ID_SYS_EXIT, &regs), 1);
		auto recs = records();
		ASSERT_EQ(recs.size(), 1u);
		ASSERT_EQ(recs[0].params[0].size(), 2u);
		ASSERT_EQ(recs[0].params[1].size(), 2u);
		EXPECT_EQ(recs[0].u32(0), c.id) << "call " << c.nr;
		EXPECT_EQ(recs[0].u32(1), uint32_t(c.nr));
	}
}

TEST_F(GenericFillersTest, EmptyAndSingleValueFillers)
{
	kp_regs regs = {};
	regs.ax = uint64_t(-13);
	ASSERT_EQ(record_syscall(39, 51, TP_ID_SYS_EXIT, &regs), 1); // getsockname: no parameters
	ASSERT_EQ(record_syscall(83, 23, TP_ID_SYS_EXIT, &regs), 1); // select exit: res
	auto recs = records();
	ASSERT_EQ(recs.size(), 2u);
	EXPECT_EQ(recs[0].hdr.length, 26u);
	EXPECT_EQ(recs[1].u64(0), uint64_t(-13));
}

// Every autofill row: argument i is the user address of the text "arg<i>",
// the return value is 77; each parameter must come from its row's source.
TEST_F(GenericFillersTest, EveryAutofillRowWritesItsParametersFromTheirSources)
{
	kp_regs regs = {};
	uint64_t *slots[6] = {&regs.di, &regs.si, &regs.dx, &regs.r10, &regs.r8, &regs.r9};
	for (int i = 0; i < 6; i++) {
		*slots[i] = 0x10000u * (i + 1);
		task->mm->write_string(*slots[i], "arg" + std::to_string(i));
	}
	regs.ax = 77;
	int rows = 0;
	for (uint32_t code = 0; code < EVENT_COUNT; code++) {
		if (g_ppm_events[code].filler != f_sys_autofill)
			continue;
		rows++;
		reset_ring_buffer(ring());
		ASSERT_EQ(record_syscall(code, 3, TP_ID_SYS_EXIT, &regs), 1) << "row " << code;
		auto r = records().at(0);
		const filler_entry &row = g_ppm_events[code];
		ASSERT_EQ(r.params.size(), row.n_autofill_args) << "row " << code;
		for (uint32_t p = 0; p < row.n_autofill_args; p++) {
			const autofill_arg a = row.autofill_args[p];
			uint32_t type = g_event_info[code].params[p].type;
			const auto &bytes = r.params[p];
			if (a.id == AUTOFILL_RETVAL) {
				EXPECT_EQ(r.u64(p), 77u) << "row " << code << " param " << p;
			} else if (type == PARAM_PATH || type == PARAM_STRING) {
				std::string text(bytes.begin(), bytes.end());
				EXPECT_EQ(text, "arg" + std::to_string(a.id) + std::string(1, '\0')) << "row " << code;
			} else {
				EXPECT_EQ(r.u32(p), uint32_t(0x10000u * (a.id + 1))) << "row " << code << " param " << p;
			}
		}
	}
	EXPECT_EQ(rows, 19);
}

TEST_F(GenericFillersTest, UnreadablePathIsAnEmptyParameter)
{
	kp_regs regs = {};
	regs.di = 0xdead0000; // not mapped
	ASSERT_EQ(record_syscall(67, 4, TP_ID_SYS_EXIT, &regs), 1); // stat exit: res, path
	auto r = records().at(0);
	EXPECT_EQ(r.params[0].size(), 8u);
	EXPECT_EQ(r.params[1].size(), 0u);
}

TEST_F(GenericFillersTest, AutofillRowHittingAFullRingIsDroppedWhole)
{
	kp_regs regs = {};
	regs.di = 0x10000;
	task->mm->write_string(0x10000, std::string(400, 'x'));
	// Room for the header, the two slots and res only (one byte always
	// stays free): the path finds no room at all.
	set_positions(0, 26 + 4 + 8 + 1);
	EXPECT_EQ(record_syscall(67, 4, TP_ID_SYS_EXIT, &regs), 0);
	EXPECT_EQ(info()->dr_buf, 1u);
	EXPECT_EQ(info()->head, 0u);
}

} // namespace
} // namespace ovrel::test
