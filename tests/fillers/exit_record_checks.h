// Exit records of system calls through the recording path, for the tests
// of the process-exit, signal, identity, memory and path fillers: a
// consumer that wants every call, the exit of a call of the current task
// as the exit probe hands it over, and checked readers of its parameters.
// Everything here has internal linkage: each test file gets its own copy.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "support/spine_fixture.h"

namespace ovrel::test {
namespace {

class exit_filler_test : public spine_test {
protected:
	void SetUp() override
	{
		spine_test::SetUp();
		for (unsigned n = 0; n < SYSCALL_TABLE_SIZE; n++)
			consumer->syscall_mask.set(n);
	}

	// Records exit event `event_type` of a call of the current task with
	// arguments `a` (in the task's register convention) and result `ret`;
	// 1 when a record was completed.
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
		src.compat = kp_current()->compat;
		return record(event_type, &src, TP_ID_SYS_EXIT);
	}

	// The record of one exit, which must be the only one in the ring, of
	// `event_type` with `nparams` parameters. The ring is emptied again,
	// so that a table of cases can call this in turn.
	record_view exit_record(uint32_t event_type, size_t nparams, std::vector<uint64_t> a, int64_t ret)
	{
		EXPECT_EQ(exit_of(event_type, std::move(a), ret), 1);
		auto recs = records();
		info()->tail = info()->head;
		EXPECT_EQ(recs.size(), 1u);
		if (recs.size() != 1)
			return record_view{};
		EXPECT_EQ(recs[0].hdr.type, event_type);
		EXPECT_EQ(recs[0].params.size(), nparams);
		if (recs[0].params.size() != nparams)
			return record_view{};
		return recs[0];
	}

	// Makes a 32-bit task of the same process current.
	void use_compat_task()
	{
		kp_task *t = sim::make_task(1240, task->tgid, true);
		t->mm = task->mm;
		sim::set_current(t);
	}

	sim::user_memory &mem() { return *kp_current()->mm; }
};

// A fixed-width parameter, which must be `width` bytes long (0 when the
// record has no such parameter).
inline uint64_t value(const record_view &r, size_t i, size_t width)
{
	if (i >= r.params.size()) {
		ADD_FAILURE() << "no parameter " << i;
		return 0;
	}
	const auto &p = r.params[i];
	EXPECT_EQ(p.size(), width) << "parameter " << i;
	uint64_t v = 0;
	std::memcpy(&v, p.data(), std::min<size_t>(p.size(), 8));
	return v;
}

inline int64_t signed_value(const record_view &r, size_t i) { return int64_t(value(r, i, 8)); }

// A text parameter without its NUL, which must be there; "<empty>" for
// an empty parameter, which is not a text.
inline std::string text(const record_view &r, size_t i)
{
	if (i >= r.params.size()) {
		ADD_FAILURE() << "no parameter " << i;
		return "";
	}
	const auto &p = r.params[i];
	if (p.empty())
		return "<empty>";
	EXPECT_EQ(p.back(), 0) << "parameter " << i << " lacks its NUL";
	return std::string(p.begin(), p.end() - 1);
}

inline bool empty(const record_view &r, size_t i) { return i < r.params.size() && r.params[i].empty(); }

} // namespace
} // namespace ovrel::test
