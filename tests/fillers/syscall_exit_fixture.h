// System-call exit records through the recording path: the fixture's
// consumer wants every call, and exit_of hands the recording what the
// exit probe would for the current task (registers in its mode).
#pragma once

#include <string>
#include <vector>

#include "schema/syscall_table.h"
#include "support/spine_fixture.h"

namespace ovrel::test {

class syscall_exit_test : public spine_test {
protected:
	void SetUp() override
	{
		spine_test::SetUp();
		for (unsigned n = 0; n < SYSCALL_TABLE_SIZE; n++)
			consumer->syscall_mask.set(n);
	}

	// The native number whose route records `event_type` (0 for an event
	// that no route leads to).
	static int64_t native_nr(uint32_t event_type)
	{
		for (unsigned n = 0; n < SYSCALL_TABLE_SIZE; n++)
			if (g_syscall_table[n].exit_event == event_type)
				return n;
		return 0;
	}

	// Records exit event `event_type` of a call with arguments `a` and
	// result `ret`; 1 when a record was completed.
	int exit_of(uint32_t event_type, std::vector<uint64_t> a, int64_t ret)
	{
		a.resize(6, 0);
		kp_regs regs = {};
		if (kp_current()->compat) {
			regs.bx = a[0], regs.cx = a[1], regs.dx = a[2], regs.si = a[3], regs.di = a[4], regs.bp = a[5];
		} else {
			regs.di = a[0], regs.si = a[1], regs.dx = a[2], regs.r10 = a[3], regs.r8 = a[4], regs.r9 = a[5];
		}
		regs.ax = uint64_t(ret);
		event_source_data src = {};
		src.kind = SRC_SYSCALL;
		src.regs = &regs;
		src.id = native_nr(event_type);
		src.compat = kp_current()->compat;
		return record(event_type, &src, TP_ID_SYS_EXIT);
	}

	// The one record of the ring, checked to be of `event_type` with
	// `nparams` parameters.
	record_view only_record(uint32_t event_type, size_t nparams)
	{
		auto recs = records();
		EXPECT_EQ(recs.size(), 1u);
		if (recs.size() != 1)
			return record_view{};
		EXPECT_EQ(recs[0].hdr.type, event_type);
		EXPECT_EQ(recs[0].params.size(), nparams);
		if (recs[0].params.size() != nparams)
			return record_view{};
		return recs[0];
	}

	// Empties the ring between cases of a table.
	void drain() { info()->tail = info()->head; }
};

inline int64_t s64(const record_view &r, size_t i) { return int64_t(r.u64(i)); }

// A text parameter without its NUL (which must be there); "<empty>" for
// an empty parameter.
inline std::string text(const record_view &r, size_t i)
{
	const auto &p = r.params.at(i);
	if (p.empty())
		return "<empty>";
	EXPECT_EQ(p.back(), 0) << "parameter " << i << " lacks its NUL";
	return std::string(p.begin(), p.end() - 1);
}

// Each parameter's length in bytes.
inline std::vector<size_t> widths(const record_view &r)
{
	std::vector<size_t> w;
	for (const auto &p : r.params)
		w.push_back(p.size());
	return w;
}

} // namespace ovrel::test
