/*
 * Checks the exit records of calls that change or read a task's ids, process group, capabilities,
 * namespaces, prctl settings, resource limits and seccomp mode. A test places its input in
 * simulated user memory with the put_ helpers, then exit_record runs one call exit with chosen
 * arguments and result and returns the record. Parameter 0 is the result; the others are compared
 * by index and width. Where no record is expected, exit_of is used instead and the drop counters
 * are read. The process model is shared state, so the fixture resets it before and after each
 * test.
 */
#include "fillers/process/identity.h"

#include "fillers/exit_record_checks.h"
#include "platform/sim/process.h"

namespace ovrel::test {
namespace {

constexpr uint32_t GETRLIMIT_X = 141, SETRLIMIT_X = 143, PRLIMIT_X = 145, SETRESUID_X = 193, SETRESGID_X = 195,
		   SETUID_X = 199, SETGID_X = 201, GETRESUID_X = 211, GETRESGID_X = 213, SETNS_X = 241, UNSHARE_X = 285,
		   SETPGID_X = 295, SECCOMP_X = 299, CAPSET_X = 353, PRCTL_X = 401;

constexpr uint64_t NO_CHANGE = 0xffffffffull; // -1 as a 32-bit id: leave unchanged
// Results are negated errno values, the form in which a kernel call reports failure.
constexpr int64_t ERR_PERM = -1, ERR_FAULT = -14, ERR_INVAL = -22;

// Kernel clone flags of the namespace calls and their wire bits.
constexpr uint64_t K_CLONE_NEWNS = 0x20000, K_CLONE_NEWUSER = 0x10000000, K_CLONE_NEWNET = 0x40000000;
// The two sets of bits differ, so flags copied through unconverted would fail: a new mount
// namespace is 0x20000 in the kernel and 0x20 on the wire.
constexpr uint32_t W_CLONE_NEWNS = 0x20, W_CLONE_NEWUSER = 0x100000, W_CLONE_NEWNET = 0x10;

// User addresses of the scenarios.
constexpr uint64_t A = 0x10000, B = 0x10100, C = 0x10200, UNMAPPED = 0x7000000;

class IdentityTest : public exit_filler_test {
protected:
	void SetUp() override
	{
		exit_filler_test::SetUp();
		sim::reset_process_model();
	}
	void TearDown() override
	{
		sim::reset_process_model();
		exit_filler_test::TearDown();
	}

	void put_u32(uint64_t addr, uint32_t v) { mem().write(addr, &v, sizeof(v)); }
	// Two adjacent 64-bit values, the layout of a 64-bit rlimit: the current limit at addr, the
	// maximum 8 bytes on.
	void put_u64_pair(uint64_t addr, uint64_t a, uint64_t b)
	{
		const uint64_t v[2] = {a, b};
		mem().write(addr, v, sizeof(v));
	}
	// The same pair as a 32-bit task lays it out, 8 bytes in total.
	void put_u32_pair(uint64_t addr, uint32_t a, uint32_t b)
	{
		const uint32_t v[2] = {a, b};
		mem().write(addr, v, sizeof(v));
	}
};

TEST_F(IdentityTest, IdCallsWriteTheirArgumentsAsThirtyTwoBitIds)
{
	const struct {
		const char *what;
		uint32_t event_type;
		std::vector<uint64_t> args;
		int64_t res;
		// Expected ids in argument order. The size also sets the parameter count, so a row needs
		// one entry for each id argument.
		std::vector<uint64_t> ids;
	} cases[] = {
		{"setuid", SETUID_X, {1000}, 0, {1000}},
		{"setuid refused", SETUID_X, {0}, ERR_PERM, {0}},
		{"setuid: only the low 32 bits", SETUID_X, {(7ull << 32) | 1000}, 0, {1000}},
		{"setgid", SETGID_X, {50}, 0, {50}},
		{"setresuid(-1, 1000, -1)", SETRESUID_X, {NO_CHANGE, 1000, NO_CHANGE}, 0, {NO_CHANGE, 1000, NO_CHANGE}},
		{"setresuid with sign-extended -1", SETRESUID_X, {~0ull, 0, 5}, 0, {NO_CHANGE, 0, 5}},
		{"setresgid refused", SETRESGID_X, {1, 2, 3}, ERR_PERM, {1, 2, 3}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// One more than the ids, for the result: setresuid has three ids and so four parameters. A
		// refused call must still show the ids asked for.
		auto r = exit_record(c.event_type, 1 + c.ids.size(), c.args, c.res);
		EXPECT_EQ(signed_value(r, 0), c.res);
		for (size_t i = 0; i < c.ids.size(); i++)
			EXPECT_EQ(value(r, 1 + i, 4), c.ids[i]) << "id " << i;
	}
}

// Both arguments are cut to signed 32 bits and then widened to 8 bytes: 0x1ffffffff leaves
// 0xffffffff, which is -1, and 0x100000007 leaves 7.
TEST_F(IdentityTest, SetpgidWritesSignedPids)
{
	auto r = exit_record(SETPGID_X, 3, {0, 0}, 0);
	EXPECT_EQ(value(r, 1, 8), 0u);
	EXPECT_EQ(value(r, 2, 8), 0u);
	r = exit_record(SETPGID_X, 3, {0x1ffffffffull, 0x100000007ull}, ERR_INVAL);
	EXPECT_EQ(signed_value(r, 0), ERR_INVAL);
	EXPECT_EQ(signed_value(r, 1), -1);
	EXPECT_EQ(signed_value(r, 2), 7);
}

TEST_F(IdentityTest, GetresidReadsTheStoredIdsBack)
{
	put_u32(A, 1000);
	put_u32(B, 0);
	// 0xfffffffe, the largest id below the "leave unchanged" value.
	put_u32(C, 4294967294u);
	for (uint32_t event_type : {GETRESUID_X, GETRESGID_X}) {
		SCOPED_TRACE(event_type);
		auto r = exit_record(event_type, 4, {A, B, C}, 0);
		EXPECT_EQ(value(r, 0, 8), 0u);
		EXPECT_EQ(value(r, 1, 4), 1000u);
		EXPECT_EQ(value(r, 2, 4), 0u);
		EXPECT_EQ(value(r, 3, 4), 4294967294u);
	}
}

// One unreadable address of the three is enough: no record is written, and the loss is counted in
// dr_pf, not in dr_buf.
TEST_F(IdentityTest, GetresidWithAnUnreadableAddressLosesTheEvent)
{
	put_u32(A, 1000);
	put_u32(C, 7);
	const struct {
		const char *what;
		std::vector<uint64_t> args;
		int64_t res;
	} cases[] = {
		{"first", {UNMAPPED, A, C}, ERR_FAULT},
		{"last", {A, C, UNMAPPED}, ERR_FAULT},
		{"a null pointer", {A, 0, C}, ERR_FAULT},
	};
	// The counters are not reset between cases, so dr_pf has to read 1, 2 and 3 in turn.
	uint64_t lost = 0;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(exit_of(GETRESUID_X, c.args, c.res), 0);
		EXPECT_TRUE(records().empty());
		EXPECT_EQ(info()->dr_pf, ++lost);
	}
	EXPECT_EQ(info()->dr_buf, 0u);
}

TEST_F(IdentityTest, CapsetWritesTheSetsHeldAfterTheCall)
{
	auto &cred = *sim::describe(task).cred;
	// Bits 63 and 41 of the first set must vanish while 40 and 0 stay. The all-ones set shrinks to
	// its low 41 bits, 0x1ffffffffff.
	cred.caps = {1ull << 63 | 1ull << 41 | 1ull << 40 | 1, ~0ull, 1ull << 21};
	// Success and failure give the same sets, because they come from the task's credentials.
	for (int64_t res : {int64_t(0), ERR_PERM}) {
		SCOPED_TRACE(res);
		// The arguments point nowhere: they are not read.
		auto r = exit_record(CAPSET_X, 4, {UNMAPPED, UNMAPPED}, res);
		EXPECT_EQ(signed_value(r, 0), res);
		EXPECT_EQ(value(r, 1, 8), 1ull << 40 | 1) << "capabilities above 40 are cleared";
		EXPECT_EQ(value(r, 2, 8), 0x1ffffffffffull);
		EXPECT_EQ(value(r, 3, 8), 1ull << 21);
	}
	EXPECT_EQ(cred.usage, 1) << "the reference taken is dropped";
}

TEST_F(IdentityTest, CapsetDropsItsReferenceWhenTheRecordDoesNotFit)
{
	// Room for res and one set only.
	set_positions(0, EVENT_HEADER_SIZE + 8 + 16 + 1);
	// The 8 covers four 2-byte parameter lengths and the 16 the result and one 8-byte set, so
	// writing fails at the second set, while the credentials are still referenced.
	EXPECT_EQ(exit_of(CAPSET_X, {0, 0}, 0), 0);
	EXPECT_EQ(info()->dr_buf, 1u);
	EXPECT_EQ(sim::describe(task).cred->usage, 1);
}

TEST_F(IdentityTest, NamespaceCallsConvertTheirFlags)
{
	auto r = exit_record(UNSHARE_X, 2, {K_CLONE_NEWNS | K_CLONE_NEWUSER}, 0);
	EXPECT_EQ(value(r, 1, 4), W_CLONE_NEWNS | W_CLONE_NEWUSER);
	r = exit_record(UNSHARE_X, 2, {(1ull << 32) | K_CLONE_NEWNET}, ERR_PERM);
	EXPECT_EQ(signed_value(r, 0), ERR_PERM);
	EXPECT_EQ(value(r, 1, 4), W_CLONE_NEWNET) << "only the low 32 bits are examined";

	r = exit_record(SETNS_X, 3, {5, 0}, 0);
	EXPECT_EQ(value(r, 1, 8), 5u);
	EXPECT_EQ(value(r, 2, 4), 0u) << "nstype 0: any kind of namespace";
	// The descriptor is signed 32-bit, so 0xffffffff is written as -1.
	r = exit_record(SETNS_X, 3, {0xffffffffull, K_CLONE_NEWNET}, -9);
	EXPECT_EQ(signed_value(r, 1), -1);
	EXPECT_EQ(value(r, 2, 4), W_CLONE_NEWNET);
}

// The second argument lands in one of two parameters: as text for options 15 and 16, otherwise as
// a number. The unused one holds "<empty>" or 0. Option 37 passes an address, so the number is
// read from there; the other numeric options give the argument itself. An unreadable address does
// not lose the event.
TEST_F(IdentityTest, PrctlDescribesItsSecondArgumentByOption)
{
	mem().write_string(A, "worker");
	put_u32(B, 1);
	put_u32(C, 0xfffffffe);
	const struct {
		const char *what;
		uint64_t option, arg2;
		// ret is what the call returns and res what the record must hold. They differ only in the
		// last row, where 0x1fffffffe is cut to 0xfffffffe, which is -2.
		int64_t ret;
		int64_t res;
		uint32_t option_out;
		std::string arg2_str;
		int64_t arg2_int;
	} cases[] = {
		{"PR_SET_NAME", 15, A, 0, 0, 15, "worker", 0},
		{"PR_GET_NAME", 16, A, 0, 0, 16, "worker", 0},
		{"PR_SET_NAME with an unreadable name", 15, UNMAPPED, ERR_FAULT, ERR_FAULT, 15, "<empty>", 0},
		{"PR_GET_CHILD_SUBREAPER", 37, B, 0, 0, 37, "<empty>", 1},
		{"PR_GET_CHILD_SUBREAPER, a negative value", 37, C, 0, 0, 37, "<empty>", -2},
		{"PR_GET_CHILD_SUBREAPER, unreadable", 37, UNMAPPED, ERR_FAULT, ERR_FAULT, 37, "<empty>", 0},
		{"PR_SET_DUMPABLE", 4, 1, 0, 0, 4, "<empty>", 1},
		{"an unknown option, unconverted", 0x59616d61, ~0ull, ERR_INVAL, ERR_INVAL, 0x59616d61, "<empty>", -1},
		{"the option is the low 32 bits", (1ull << 32) | 15, A, 0, 0, 15, "worker", 0},
		{"res as a signed 32-bit value", 4, 0, 0x1fffffffeull, -2, 4, "<empty>", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		auto r = exit_record(PRCTL_X, 4, {c.option, c.arg2}, c.ret);
		EXPECT_EQ(signed_value(r, 0), c.res);
		EXPECT_EQ(value(r, 1, 4), c.option_out);
		EXPECT_EQ(text(r, 2), c.arg2_str);
		EXPECT_EQ(signed_value(r, 3), c.arg2_int);
	}
}

TEST_F(IdentityTest, GetrlimitWritesTheFilledRecordOnlyOnSuccess)
{
	put_u64_pair(A, 1024, ~0ull);
	auto r = exit_record(GETRLIMIT_X, 4, {7, A}, 0);
	EXPECT_EQ(value(r, 1, 8), 1024u);
	EXPECT_EQ(signed_value(r, 2), -1) << "unlimited";
	EXPECT_EQ(value(r, 3, 1), 7u);

	// A failed call filled nothing in, so both limits are -1 even though A is readable.
	r = exit_record(GETRLIMIT_X, 4, {16, A}, ERR_INVAL);
	EXPECT_EQ(signed_value(r, 1), -1);
	EXPECT_EQ(signed_value(r, 2), -1);
	EXPECT_EQ(value(r, 3, 1), 255u) << "resources from 16 on are unknown";

	// A successful call with an unreadable record gives 0 for both limits, which keeps it apart
	// from the -1 of a failed call.
	r = exit_record(GETRLIMIT_X, 4, {(1ull << 32) | 3, UNMAPPED}, 0);
	EXPECT_EQ(value(r, 1, 8), 0u);
	EXPECT_EQ(value(r, 2, 8), 0u);
	EXPECT_EQ(value(r, 3, 1), 3u) << "only the low 32 bits are the resource";
}

// The record is input here, so it is read whether or not the call succeeded.
TEST_F(IdentityTest, SetrlimitWritesTheRecordAsPassed)
{
	put_u64_pair(A, 100, 200);
	for (int64_t res : {int64_t(0), ERR_PERM}) {
		auto r = exit_record(SETRLIMIT_X, 4, {4, A}, res);
		EXPECT_EQ(value(r, 1, 8), 100u);
		EXPECT_EQ(value(r, 2, 8), 200u);
		EXPECT_EQ(value(r, 3, 1), 4u);
	}
	auto r = exit_record(SETRLIMIT_X, 4, {4, UNMAPPED}, ERR_FAULT);
	EXPECT_EQ(value(r, 1, 8), 0u);
	EXPECT_EQ(value(r, 2, 8), 0u);
}

TEST_F(IdentityTest, LimitRecordsOfA32BitTask)
{
	use_compat_task();
	// Read as one little-endian 64-bit value, this pair would be 0x40ffffffff, so the test fails
	// if the task's word size is ignored.
	put_u32_pair(A, 0xffffffffu, 64);
	auto r = exit_record(GETRLIMIT_X, 4, {7, A}, 0);
	EXPECT_EQ(value(r, 1, 8), 0xffffffffull) << "two 32-bit values, widened without sign";
	EXPECT_EQ(value(r, 2, 8), 64u);
	r = exit_record(SETRLIMIT_X, 4, {7, A}, 0);
	EXPECT_EQ(value(r, 1, 8), 0xffffffffull);
	EXPECT_EQ(value(r, 2, 8), 64u);

	// prlimit64 takes the 64-bit record from every task.
	put_u64_pair(B, 5, 6);
	// 1 << 33 does not fit in 32 bits, so a narrowed read would show.
	put_u64_pair(C, 1ull << 33, ~0ull);
	r = exit_record(PRLIMIT_X, 7, {0, 7, B, C}, 0);
	EXPECT_EQ(value(r, 1, 8), 5u);
	EXPECT_EQ(value(r, 2, 8), 6u);
	EXPECT_EQ(value(r, 3, 8), 1ull << 33);
	EXPECT_EQ(signed_value(r, 4), -1);
}

TEST_F(IdentityTest, PrlimitWritesTheNewAndTheOldLimits)
{
	// Parameter indices of the prlimit record. For the limits, 0 stands for a null or unreadable
	// record and -1 for the old limits of a failed call.
	enum { RES, NEWCUR, NEWMAX, OLDCUR, OLDMAX, PID, RESOURCE };
	put_u64_pair(A, 10, 20);
	put_u64_pair(B, 30, 40);
	const struct {
		const char *what;
		std::vector<uint64_t> args;
		int64_t res;
		int64_t newcur, newmax, oldcur, oldmax, pid;
		uint64_t resource;
	} cases[] = {
		{"both records", {1234, 7, A, B}, 0, 10, 20, 30, 40, 1234, 7},
		{"no new limits", {0, 7, 0, B}, 0, 0, 0, 30, 40, 0, 7},
		{"no old limits", {0, 7, A, 0}, 0, 10, 20, 0, 0, 0, 7},
		{"a failed call: the old record is not read", {99999, 7, A, B}, -3, 10, 20, -1, -1, 99999, 7},
		{"unreadable records", {0, 7, UNMAPPED, UNMAPPED}, 0, 0, 0, 0, 0, 0, 7},
		{"a signed 32-bit pid and an unknown resource", {0x1fffffffeull, 40, A, B}, 0, 10, 20, 30, 40, -2, 255},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		auto r = exit_record(PRLIMIT_X, 7, c.args, c.res);
		EXPECT_EQ(signed_value(r, RES), c.res);
		EXPECT_EQ(signed_value(r, NEWCUR), c.newcur);
		EXPECT_EQ(signed_value(r, NEWMAX), c.newmax);
		EXPECT_EQ(signed_value(r, OLDCUR), c.oldcur);
		EXPECT_EQ(signed_value(r, OLDMAX), c.oldmax);
		EXPECT_EQ(signed_value(r, PID), c.pid);
		EXPECT_EQ(value(r, RESOURCE, 1), c.resource);
	}
}

// The third argument is a pointer and has no parameter: the record holds result, operation and
// flags.
TEST_F(IdentityTest, SeccompWritesOperationAndFlags)
{
	auto r = exit_record(SECCOMP_X, 3, {(1ull << 32) | 1, (1ull << 40) | 8, A}, 0);
	EXPECT_EQ(value(r, 1, 8), 1u) << "the operation is the low 32 bits";
	EXPECT_EQ(value(r, 2, 8), (1ull << 40) | 8) << "the flags are taken whole";
}

} // namespace
} // namespace ovrel::test
