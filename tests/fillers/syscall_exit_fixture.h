// System-call exit records through the recording path, for filler tests:
// a consumer that wants every system call, the exit of a call of the
// current task as the exit probe hands it over, and readers of the
// parameters of the record it produced.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "support/spine_fixture.h"

namespace ovrel::test {

class syscall_exit_test : public spine_test {
protected:
	void SetUp() override
	{
		spine_test::SetUp();
		// Every system call is of interest.
		for (unsigned n = 0; n < SYSCALL_TABLE_SIZE; n++)
			select_syscall(consumer, n);
	}

	// Records the exit event of a call of the current task with these
	// arguments and result; 1 when a record was completed.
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

	// The record of one exit, which must be the only one in the ring; the
	// ring is emptied again so that a table of cases can call it in turn.
	record_view exit_record(uint32_t event_type, std::vector<uint64_t> a, int64_t ret)
	{
		EXPECT_EQ(exit_of(event_type, std::move(a), ret), 1);
		auto recs = records();
		info()->tail = info()->head;
		EXPECT_EQ(recs.size(), 1u);
		if (recs.empty())
			return record_view{};
		EXPECT_EQ(recs[0].hdr.type, event_type);
		return recs[0];
	}

	// Makes the current task a 32-bit one.
	void use_compat_task()
	{
		kp_task *t = sim::make_task(4321, 4321, true);
		sim::set_current(t);
	}

	sim::user_memory &mem() { return *kp_current()->mm; }
};

// A text's bytes without their NUL (which must be there); "<empty>" for an
// empty parameter, which is not a text (so a comparison with any expected
// text fails).
inline std::string text_of(const std::vector<uint8_t> &p)
{
	if (p.empty())
		return "<empty>";
	EXPECT_EQ(p.back(), 0) << "text lacks its NUL";
	return std::string(p.begin(), p.end() - 1);
}

inline std::string text(const record_view &r, size_t i)
{
	if (i >= r.params.size()) {
		ADD_FAILURE() << "no parameter " << i;
		return "";
	}
	return text_of(r.params[i]);
}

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

inline bool empty(const record_view &r, size_t i) { return i < r.params.size() && r.params[i].empty(); }

// A dynamic parameter: its index byte and the value bytes after it.
struct dynamic_value {
	uint8_t index = 0;
	std::vector<uint8_t> bytes;
	uint64_t number() const
	{
		uint64_t v = 0;
		std::memcpy(&v, bytes.data(), std::min<size_t>(bytes.size(), 8));
		return v;
	}
};

inline dynamic_value dynamic(const record_view &r, size_t i)
{
	const auto &p = r.params.at(i);
	EXPECT_FALSE(p.empty()) << "dynamic parameter " << i << " without its index byte";
	dynamic_value d;
	if (!p.empty()) {
		d.index = p[0];
		d.bytes.assign(p.begin() + 1, p.end());
	}
	return d;
}

} // namespace ovrel::test
