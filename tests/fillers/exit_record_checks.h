// Exit records of system calls for the tests of the process-exit, signal,
// identity, memory and path fillers: the exit-record fixture, with a record
// reader that also checks the parameter count, and a 32-bit task of the
// same process.
#pragma once

#include "fillers/syscall_exit_fixture.h"

namespace ovrel::test {
namespace {

class exit_filler_test : public syscall_exit_test {
protected:
	using syscall_exit_test::exit_record;

	// The record of one exit, which must be the only one in the ring, of
	// `event_type` with `nparams` parameters. The ring is emptied again,
	// so that a table of cases can call this in turn.
	record_view exit_record(uint32_t event_type, size_t nparams, std::vector<uint64_t> a, int64_t ret)
	{
		record_view r = exit_record(event_type, std::move(a), ret);
		EXPECT_EQ(r.params.size(), nparams);
		if (r.params.size() != nparams)
			return record_view{};
		return r;
	}

	// Makes a 32-bit task of the same process current.
	void use_compat_task()
	{
		kp_task *t = sim::make_task(1240, task->tgid, true);
		t->mm = task->mm;
		sim::set_current(t);
	}
};

} // namespace
} // namespace ovrel::test
