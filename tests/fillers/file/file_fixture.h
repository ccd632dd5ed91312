// Calls of the file, I/O and descriptor families made by a simulated task
// through the real probes and routes, recorded with the real fillers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/sim/process.h"
#include "platform/sim/tracepoints.h"
#include "support/probe_fixture.h"

namespace ovrel::test {

class file_call_test : public probe_test {
protected:
	void SetUp() override
	{
		probe_test::SetUp();
		sim::reset_process_model();
		for (unsigned n = 0; n < SYSCALL_TABLE_SIZE; n++)
			select_syscall(consumer, n);
		attach(1u << TP_ID_SYS_ENTER | 1u << TP_ID_SYS_EXIT);
	}
	void TearDown() override
	{
		sim::reset_process_model();
		probe_test::TearDown();
	}

	// Makes the call (number in the task's own numbering) and returns the
	// records it left, which are then consumed.
	std::vector<record_view> call(long nr, std::initializer_list<uint64_t> args, int64_t ret,
				      const std::function<void()> &effect = {})
	{
		sim::syscall(nr, args, ret, effect);
		auto recs = records();
		info()->tail = info()->head;
		return recs;
	}

	// The exit record of a call (the last record it left, after its
	// entry record where the entry is recorded), checked against its event
	// code and parameter count.
	record_view exit_record(uint32_t event_type, long nr, std::initializer_list<uint64_t> args, int64_t ret,
				const std::function<void()> &effect = {})
	{
		auto recs = call(nr, args, ret, effect);
		EXPECT_TRUE(recs.size() == 1 || recs.size() == 2) << recs.size() << " records";
		if (recs.empty()) {
			// Every parameter empty: the checks that follow fail, not crash.
			record_view none = {};
			none.params.resize(g_event_info[event_type].nparams);
			return none;
		}
		const record_view &x = recs.back();
		EXPECT_EQ(x.hdr.type, event_type);
		EXPECT_EQ(x.params.size(), g_event_info[event_type].nparams);
		return x;
	}

	void write_user(uint64_t addr, const void *bytes, size_t len) { task->mm->write(addr, bytes, len); }
	template <typename T> void write_user(uint64_t addr, const T &v) { write_user(addr, &v, sizeof(T)); }
};

inline std::string as_string(const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); }
// A text parameter: its bytes with the NUL the encoder writes.
inline std::string with_nul(const std::string &s) { return std::string(s.c_str(), s.size() + 1); }
inline int64_t s64(const record_view &r, size_t i) { return int64_t(r.u64(i)); }

} // namespace ovrel::test
