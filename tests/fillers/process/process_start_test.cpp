/*
 * Checks the records written when a task is created and when it starts a new program.
 * describe_worker gives a task a fixed, full description, from which many of the expected values
 * derive. ProcessStartTest feeds the recorder directly: exit_of imitates a system call's exit and
 * exec_event the exec tracepoint, which relies on g_exec_filler. ExecRouteTest goes through the
 * simulated kernel's tracepoints instead. The process model, g_exec_filler and the ring are shared
 * state, so the fixtures set up the first two for each test, and loops reset the ring before each
 * case.
 */
#include "fillers/process/process_start.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/process.h"
#include "support/probe_fixture.h"
#include "support/spine_fixture.h"

namespace ovrel::test {
namespace {

// Kernel clone flags and their wire bits.
constexpr uint64_t K_CLONE_VM = 0x100, K_CLONE_FS = 0x200, K_CLONE_NEWNS = 0x20000, K_CLONE_NEWPID = 0x20000000;
// The exit signal sits in the low byte of the clone flags. It has no wire bit and must not reach
// the record.
constexpr uint64_t K_SIGCHLD = 17;
constexpr uint32_t W_CLONE_VM = 0x8000, W_CLONE_FS = 0x2, W_CLONE_NEWNS = 0x20, W_CLONE_NEWPID = 0x40;
// Added to the converted flags when the new task lives in a child pid namespace. It has the same
// value as K_CLONE_NEWPID, so that flag passed through unconverted would look like this bit.
constexpr uint32_t W_CHILD_IN_PIDNS = 0x20000000;
// execve_flags wire bits.
constexpr uint32_t W_EXE_WRITABLE = 0x1, W_EXE_UPPER_LAYER = 0x2, W_EXE_FROM_MEMFD = 0x4, W_EXE_LOWER_LAYER = 0x8;

// Event types, not system call numbers; exit_of takes the number separately.
constexpr uint32_t CLONE_X = 223, FORK_X = 225, VFORK_X = 227, EXECVE_X = 293, EXECVEAT_X = 331, CLONE3_X = 335;

// Parameters of the clone family and of the exec family.
enum clone_param { C_RES, C_EXE, C_ARGS, C_TID, C_PID, C_PTID, C_CWD, C_FDLIMIT, C_MAJ, C_MIN, C_VM_SIZE, C_VM_RSS,
		   C_VM_SWAP, C_COMM, C_CGROUPS, C_FLAGS, C_UID, C_GID, C_VTID, C_VPID, C_PIDNS_INIT_TS };
// The two lists part at index 15, which is C_FLAGS in one and E_ENV in the other. A parameter
// inserted before that point in one enum only would break expect_worker_task_fields.
enum exec_param { E_RES, E_EXE, E_ARGS, E_TID, E_PID, E_PTID, E_CWD, E_FDLIMIT, E_MAJ, E_MIN, E_VM_SIZE, E_VM_RSS,
		  E_VM_SWAP, E_COMM, E_CGROUPS, E_ENV, E_TTY, E_VPGID, E_LOGINUID, E_FLAGS, E_CAP_INH, E_CAP_PERM,
		  E_CAP_EFF, E_EXE_INO, E_CTIME, E_MTIME, E_UID, E_TRUSTED_EXEPATH, E_PGID, E_GID, E_FILENAME };

// The raw bytes with every NUL kept. An index past the last parameter throws instead of reading
// out of bounds.
std::string bytes(const record_view &r, size_t i) { return std::string(r.params.at(i).begin(), r.params.at(i).end()); }

// A text parameter without its NUL (which must be there).
std::string text(const record_view &r, size_t i)
{
	const auto &p = r.params.at(i);
	EXPECT_FALSE(p.empty()) << "parameter " << i << " is empty, not a text";
	// EXPECT_FALSE does not leave the function, so this return keeps back() off an empty vector.
	if (p.empty())
		return "";
	EXPECT_EQ(p.back(), 0) << "parameter " << i << " lacks its NUL";
	return std::string(p.begin(), p.end() - 1);
}

// Each text keeps its own NUL, the last one included: {"--fast", "x"} gives 7 + 2 = 9 bytes. The
// NUL is added as a char, because a "\0" literal would append nothing.
std::string nul_joined(const std::vector<std::string> &texts)
{
	std::string s;
	for (const auto &t : texts)
		s += t + '\0';
	return s;
}

const std::string k_worker_cgroups = nul_joined(
	{"cpuset=/", "cpu=/user.slice/a", "cpuacct=/user.slice/a", "io=/io", "memory=/mem"});

// The process the scenarios run: a 64-bit task 1234 of parent 1000, in a
// child pid namespace (ids 7 there, process group 6; 1200 in the initial
// one) whose init task 900 started at 5555 ns; a user namespace mapping
// ids 0..65535 to 100000.. (uid) and 200000.. (gid); a command line and
// environment in its memory; cgroups up to "memory" ("devices" missing,
// "freezer" present); a terminal; an executable copied up on an overlay.
void describe_worker(kp_task *t, int32_t vtid = 7)
{
	t->maj_flt = 3;
	t->min_flt = 44;
	// Page counts: total size, three resident counters, swap. Records hold them times 4, so 1000
	// becomes 4000 and 7 becomes 28.
	t->mm_figures = {1000, 10, 20, -5, 7};
	auto &p = sim::describe(t);
	p.real_parent = 1000;
	std::strcpy(p.comm, "worker");
	p.nofile_limit = 4096;
	// The clone test describes a second worker, which then shares task 900 instead of making it
	// again.
	kp_task *reaper = sim::find_task(900) ? sim::find_task(900) : sim::make_task(900);
	sim::describe(reaper).start_time_ns = 5555;
	// Thread and process id inside the namespace are both vtid, and the process group there is 6.
	// The group's id in the initial namespace, 1200, is set separately, and exec records carry
	// both.
	sim::enter_pid_ns(t, sim::make_pid_ns(900), vtid, vtid, 6);
	p.pgid = 1200;
	sim::set_arguments(t, 0x10000, {"/usr/bin/worker", "--fast", "x"});
	sim::set_environment(t, 0x20000, {"HOME=/root", "TERM=xterm"});
	p.cgroups = {{"cpuset", "/"}, {"cpu", "/user.slice/a"}, {"cpuacct", "/user.slice/a"},
		     {"io", "/io"}, {"memory", "/mem"}, {"freezer", "/frozen"}};
	// Each entry is first id inside, first kernel id, count. Kernel uid 101000 is therefore 1000
	// inside, gid 200050 is 50, and login uid 101001 is 1001.
	p.cred->user_ns = sim::make_user_ns({{0, 100000, 65536}}, {{0, 200000, 65536}});
	p.cred->euid = 101000;
	p.cred->egid = 200050;
	// Bit 41 of the first set and the top 23 bits of the second lie above capability 40 and are
	// expected to be cleared.
	p.cred->caps = {1ull << 41 | 1, ~0ull, 1ull << 40 | 1ull << 21};
	p.loginuid = 101001;
	p.tty = {3, 136, 0};
	p.mm.exe_file = sim::make_file({.path = "/usr/bin/worker",
					.ino = 4242,
					.times = {1700000000, 5, 1600000000, 7},
					.overlay = sim::layer::upper,
					.upper_ino = 9999,
					.write_permitted = true});
}

// Checks the fields every record of the worker carries (indices are the
// same in both families up to cgroups).
void expect_worker_task_fields(const record_view &r)
{
	// Only for the task numbered 1234 with parent 1000: the child in the clone test has other ids
	// and is checked field by field.
	EXPECT_EQ(r.u64(C_TID), 1234u);
	EXPECT_EQ(r.u64(C_PID), 1234u);
	EXPECT_EQ(r.u64(C_PTID), 1000u);
	EXPECT_TRUE(r.params[C_CWD].empty()) << "cwd is an empty parameter";
	// A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
	ASSERT_EQ(r.params[C_FDLIMIT].size(), 8u);
	EXPECT_EQ(r.u64(C_FDLIMIT), 4096u);
	EXPECT_EQ(r.u64(C_MAJ), 3u);
	EXPECT_EQ(r.u64(C_MIN), 44u);
	ASSERT_EQ(r.params[C_VM_SIZE].size(), 4u);
	EXPECT_EQ(r.u32(C_VM_SIZE), 4000u);
	EXPECT_EQ(r.u32(C_VM_RSS), 120u) << "(10 + 20 + 0) pages x 4, the negative counter read as 0";
	EXPECT_EQ(r.u32(C_VM_SWAP), 28u);
	EXPECT_EQ(text(r, C_COMM), "worker");
	EXPECT_EQ(bytes(r, C_CGROUPS), k_worker_cgroups) << "the list stops at the first missing controller";
}

class ProcessStartTest : public spine_test {
protected:
	void SetUp() override
	{
		spine_test::SetUp();
		sim::reset_process_model();
		// Saved so that TearDown can put back whatever filler was installed before the test.
		saved_exec_filler = g_exec_filler;
		g_exec_filler = f_sched_prog_exec;
		// Selects every system call for the consumer, so a test may use any number in the table.
		for (unsigned n = 0; n < SYSCALL_TABLE_SIZE; n++)
			select_syscall(consumer, n);
		// Has to come after the reset, since the description lives in the process model.
		describe_worker(task);
	}
	void TearDown() override
	{
		g_exec_filler = saved_exec_filler;
		sim::reset_process_model();
		spine_test::TearDown();
	}

	// The exit of system call `nr` of the current task with these
	// arguments and result, as the exit probe hands it over.
	int exit_of(uint32_t event_type, int64_t nr, std::vector<uint64_t> a, int64_t ret)
	{
		// Arguments the caller left out become 0, so a[0] to a[5] exist below.
		a.resize(6, 0);
		kp_regs regs = {};
		// The two ABIs pass arguments in different registers, and the current task decides which
		// set is filled. A test must therefore choose the current task and its compat flag before
		// calling exit_of.
		if (kp_current()->compat) {
			regs.bx = a[0], regs.cx = a[1], regs.dx = a[2], regs.si = a[3], regs.di = a[4], regs.bp = a[5];
		} else {
			regs.di = a[0], regs.si = a[1], regs.dx = a[2], regs.r10 = a[3], regs.r8 = a[4], regs.r9 = a[5];
		}
		// A negative result is stored as its two's complement pattern, as the kernel leaves it in
		// the register.
		regs.ax = uint64_t(ret);
		event_source_data src = {};
		src.kind = SRC_SYSCALL;
		src.regs = &regs;
		src.id = nr;
		src.compat = kp_current()->compat;
		return record(event_type, &src, TP_ID_SYS_EXIT);
	}

	// A successful exec as the exec tracepoint's probe hands it over.
	int exec_event(const kp_binprm *bprm)
	{
		// There are no registers in this source, only the binprm. The result is 1 when a record
		// was written and 0 when it was not.
		event_source_data src = {};
		src.kind = SRC_EXEC;
		src.bprm = bprm;
		return record(EXECVE_X, &src, TP_ID_SCHED_PROCESS_EXEC, UF_KEEP_IN_DROPPING_MODE);
	}

	// With no record this reports a failure and returns an empty view instead of indexing an empty
	// vector.
	record_view only_record()
	{
		auto recs = records();
		EXPECT_EQ(recs.size(), 1u);
		return recs.empty() ? record_view{} : recs[0];
	}

	// Nothing is left pinned: the executable's and the credentials'
	// counts are back to the task's own reference.
	void expect_nothing_held(kp_task *t)
	{
		auto &p = sim::describe(t);
		EXPECT_EQ(p.cred->usage, 1);
		if (p.mm.exe_file) {
			EXPECT_EQ(p.mm.exe_file->count, 1);
		}
	}

	filler_fn saved_exec_filler = nullptr;
	// The program as named to exec. It is expected back as E_FILENAME, independently of the
	// executable file in the task's memory description.
	kp_binprm bprm{"/usr/bin/worker"};
};

// clone returns twice, so two exits are recorded: the caller's with the new id 5000 and the new
// task's with 0.
TEST_F(ProcessStartTest, CloneInAChildPidNamespaceDescribesTheCallerAndTheNewTask)
{
	const uint64_t raw = K_CLONE_NEWPID | K_CLONE_VM | K_CLONE_FS | K_SIGCHLD;
	ASSERT_EQ(exit_of(CLONE_X, 56, {raw, 0, 0, 0, 0}, 5000), 1);

	// The new task: the init task of a namespace of its own (id 1 there),
	// started at 8888 ns.
	kp_task *child = sim::make_task(5000);
	// Fills in everything a worker has; the next lines then override the parent, start time and
	// namespace. In the other order this call would set the parent back to 1000.
	describe_worker(child, 1);
	sim::describe(child).real_parent = 1234;
	sim::describe(child).start_time_ns = 8888;
	sim::enter_pid_ns(child, sim::make_pid_ns(5000, sim::describe(task).pid_ns), 1);
	// exit_of records the current task, so the child is current only while its own exit is made.
	sim::set_current(child);
	ASSERT_EQ(exit_of(CLONE_X, 56, {raw, 0, 0, 0, 0}, 0), 1);
	sim::set_current(task);

	auto recs = records();
	ASSERT_EQ(recs.size(), 2u);
	const record_view &caller = recs[0];
	ASSERT_EQ(caller.hdr.type, CLONE_X);
	ASSERT_EQ(caller.params.size(), 21u);
	EXPECT_EQ(caller.u64(C_RES), 5000u) << "the caller gets the new task's id";
	EXPECT_EQ(text(caller, C_EXE), "/usr/bin/worker");
	EXPECT_EQ(bytes(caller, C_ARGS), nul_joined({"--fast", "x"}));
	expect_worker_task_fields(caller);
	// Traced: new pid namespace 0x20000000 becomes 0x40, VM 0x100 becomes 0x8000, FS 0x200 becomes
	// 0x2, and signal 17 disappears. With the namespace bit the result is 0x20008042.
	EXPECT_EQ(caller.u32(C_FLAGS), W_CLONE_NEWPID | W_CLONE_VM | W_CLONE_FS | W_CHILD_IN_PIDNS)
		<< "converted flags, the exit signal dropped, the namespace bit added";
	EXPECT_EQ(caller.params[C_UID].size(), 4u);
	EXPECT_EQ(caller.u32(C_UID), 1000u) << "kernel uid 101000 seen from the user namespace";
	EXPECT_EQ(caller.u32(C_GID), 50u);
	EXPECT_EQ(caller.u64(C_VTID), 7u);
	EXPECT_EQ(caller.u64(C_VPID), 7u);
	EXPECT_EQ(caller.u64(C_PIDNS_INIT_TS), 0u) << "only the new task reports its namespace's init";

	const record_view &created = recs[1];
	ASSERT_EQ(created.params.size(), 21u);
	EXPECT_EQ(created.hdr.tid, 5000u);
	EXPECT_EQ(created.u64(C_RES), 0u);
	EXPECT_EQ(created.u64(C_TID), 5000u);
	EXPECT_EQ(created.u64(C_PTID), 1234u);
	EXPECT_EQ(created.u64(C_VTID), 1u);
	EXPECT_EQ(created.u64(C_VPID), 1u);
	// The new task is the init of its own namespace, so this is its own start time and not the
	// 5555 of task 900.
	EXPECT_EQ(created.u64(C_PIDNS_INIT_TS), 8888u);
	EXPECT_EQ(text(created, C_EXE), "/usr/bin/worker");
	expect_nothing_held(task);
	expect_nothing_held(child);
}

// The bit describes where the new task will live, not only where the caller is: unsharing the
// children's namespace sets it even for a caller in the initial one. A caller without a namespace
// set gets no bit.
TEST_F(ProcessStartTest, CreationFlagsCarryTheChildPidNamespaceBit)
{
	auto child_ns = sim::make_pid_ns(0);
	struct flags_case {
		const char *what;
		uint32_t event_type;
		int64_t nr;
		bool in_child_ns;         // the caller's own pid namespace is a child one
		bool children_elsewhere;  // the caller has unshared its children's namespace
		bool nsproxy = true;
		uint64_t arg0 = 0;
		uint32_t expected = 0;
	};
	// clone3's argument record: flags first. The second one is a 64-byte
	// record ending right before an unmapped page.
	const uint64_t full_record = 0x40000, short_record = 0x41000 - 64;
	// The short record starts at 0x40fc0 and ends at 0x41000, so reading a full 88 bytes from
	// there runs into the unmapped page. Its flags must still be found.
	const flags_case cases[] = {
		{"fork in the initial namespace", FORK_X, 57, false, false},
		{"fork after unsharing the children's namespace", FORK_X, 57, false, true, true, 0, W_CHILD_IN_PIDNS},
		{"vfork in a child namespace", VFORK_X, 58, true, false, true, 0, W_CHILD_IN_PIDNS},
		{"fork without a namespace set", FORK_X, 57, false, false, false},
		{"clone in the initial namespace", CLONE_X, 56, false, false, true, K_CLONE_NEWNS | K_CLONE_VM,
		 W_CLONE_NEWNS | W_CLONE_VM},
		{"clone3", CLONE3_X, 435, false, false, true, full_record, W_CLONE_NEWNS | W_CLONE_FS},
		{"clone3 with the short record", CLONE3_X, 435, false, false, true, short_record, W_CLONE_VM},
		{"clone3 with an unreadable record", CLONE3_X, 435, true, false, true, 0x7000000, W_CHILD_IN_PIDNS},
	};
	const uint64_t full_flags = K_CLONE_NEWNS | K_CLONE_FS, short_flags = K_CLONE_VM | K_SIGCHLD;
	// 0xee fills everything after the flags, so flags taken from a wrong offset would not match.
	std::vector<uint8_t> record88(88, 0xee), record64(64, 0xee);
	std::memcpy(record88.data(), &full_flags, 8);
	std::memcpy(record64.data(), &short_flags, 8);
	task->mm->write(full_record, record88.data(), 88);
	task->mm->write(short_record, record64.data(), 64);
	// Guards the scenario itself: if this page were mapped, the short record case would prove
	// nothing.
	ASSERT_FALSE(task->mm->mapped(0x41000));

	for (const auto &c : cases) {
		reset_ring_buffer(ring());
		auto &p = sim::describe(task);
		if (c.in_child_ns)
			sim::enter_pid_ns(task, child_ns, 3);
		else
			sim::enter_pid_ns(task, sim::init_pid_ns(), 1234);
		// With null the children follow the task's own namespace, which is why vfork in a child
		// namespace still expects the bit.
		p.pid_ns_for_children = c.children_elsewhere ? child_ns : nullptr;
		p.has_nsproxy = c.nsproxy;
		// The size argument is 88 in every case, even where only 64 bytes are readable. fork and
		// vfork take no arguments and leave it without effect.
		ASSERT_EQ(exit_of(c.event_type, c.nr, {c.arg0, 88}, 77), 1) << c.what;
		auto r = only_record();
		ASSERT_EQ(r.params.size(), 21u) << c.what;
		EXPECT_EQ(r.u32(C_FLAGS), c.expected) << c.what;
	}
}

// A failed creation is recorded even without a memory descriptor, whereas a successful one is then
// dropped with a message. The other task fields are still filled in; the memory sizes become 0
// when there are no figures.
TEST_F(ProcessStartTest, FailedCreationHasNoCommandLine)
{
	// Without a memory descriptor too: nothing is read from task memory.
	for (bool has_mm : {true, false}) {
		reset_ring_buffer(ring());
		task->has_mm_figures = has_mm;
		ASSERT_EQ(exit_of(FORK_X, 57, {}, -11), 1);
		auto r = only_record();
		ASSERT_EQ(r.params.size(), 21u);
		EXPECT_EQ(r.u64(C_RES), uint64_t(-11));
		// One NUL byte, not a zero-length parameter; the argument list below has no bytes at all.
		EXPECT_EQ(r.params[C_EXE], std::vector<uint8_t>{0}) << "exe is the empty text";
		EXPECT_TRUE(r.params[C_ARGS].empty());
		EXPECT_EQ(r.u64(C_TID), 1234u);
		EXPECT_EQ(text(r, C_COMM), "worker");
		EXPECT_EQ(bytes(r, C_CGROUPS), k_worker_cgroups);
		EXPECT_EQ(r.u32(C_UID), 1000u);
		EXPECT_EQ(r.u64(C_PIDNS_INIT_TS), 0u);
		EXPECT_EQ(r.u32(C_VM_SIZE), has_mm ? 4000u : 0u);
		EXPECT_EQ(r.u32(C_VM_RSS), has_mm ? 120u : 0u);
	}
	EXPECT_EQ(sim::log_count("drop"), 0u);
}

TEST_F(ProcessStartTest, SuccessfulExecDescribesTheNewImage)
{
	ASSERT_EQ(exec_event(&bprm), 1);
	auto r = only_record();
	ASSERT_EQ(r.hdr.type, EXECVE_X);
	ASSERT_EQ(r.params.size(), 31u);
	ASSERT_EQ(r.params[E_RES].size(), 8u);
	EXPECT_EQ(r.u64(E_RES), 0u);
	EXPECT_EQ(text(r, E_EXE), "/usr/bin/worker");
	EXPECT_EQ(bytes(r, E_ARGS), nul_joined({"--fast", "x"}));
	expect_worker_task_fields(r);
	EXPECT_EQ(bytes(r, E_ENV), nul_joined({"HOME=/root", "TERM=xterm"}));
	// Major 136 is 0x88; shifted left by 8 and joined with minor 3 it gives 0x8803.
	EXPECT_EQ(r.u32(E_TTY), 0x8803u) << "pseudo-terminal 136:3";
	EXPECT_EQ(r.u64(E_VPGID), 6u);
	EXPECT_EQ(r.u32(E_LOGINUID), 1001u);
	EXPECT_EQ(r.u32(E_FLAGS), W_EXE_WRITABLE | W_EXE_UPPER_LAYER);
	EXPECT_EQ(r.u64(E_CAP_INH), 1u) << "capability bits above 40 are cleared";
	EXPECT_EQ(r.u64(E_CAP_PERM), 0x1ffffffffffull);
	EXPECT_EQ(r.u64(E_CAP_EFF), 1ull << 40 | 1ull << 21);
	EXPECT_EQ(r.u64(E_EXE_INO), 4242u) << "the overlay inode's number, not the upper one's";
	// Seconds and nanoseconds are joined into one nanosecond count. The first pair of the file's
	// times is the change time, the second the modification time.
	EXPECT_EQ(r.u64(E_CTIME), 1700000000ull * 1000000000ull + 5);
	EXPECT_EQ(r.u64(E_MTIME), 1600000000ull * 1000000000ull + 7);
	EXPECT_EQ(r.params[E_UID].size(), 4u);
	EXPECT_EQ(r.u32(E_UID), 1000u);
	EXPECT_EQ(text(r, E_TRUSTED_EXEPATH), "/usr/bin/worker");
	EXPECT_EQ(r.u64(E_PGID), 1200u);
	EXPECT_EQ(r.u32(E_GID), 50u);
	EXPECT_EQ(text(r, E_FILENAME), "/usr/bin/worker");
	expect_nothing_held(task);
}

TEST_F(ProcessStartTest, IdsWithoutAMappingInTheUserNamespace)
{
	// Two different values, neither of them the usual 65534, so swapped or hard-coded overflow ids
	// would show.
	sim::set_overflow_ids(65533, 65532);
	auto &cred = *sim::describe(task).cred;
	struct id_case {
		uint32_t euid, egid, loginuid;
		uint32_t want_uid, want_gid, want_loginuid;
	};
	const id_case cases[] = {
		{101000, 200050, 101001, 1000, 50, 1001},
		{5, 6, 7, 65533, 65532, 4294967295u},                 // below the mapped ranges
		{101000, 200050, 0xffffffffu, 1000, 50, 4294967295u}, // never logged in
	};
	for (const auto &c : cases) {
		reset_ring_buffer(ring());
		cred.euid = c.euid;
		cred.egid = c.egid;
		sim::describe(task).loginuid = c.loginuid;
		// Both kinds of record go into the same ring, the exec first, so recs[0] takes the exec
		// indices and recs[1] the clone ones.
		ASSERT_EQ(exec_event(&bprm), 1);
		ASSERT_EQ(exit_of(CLONE_X, 56, {}, 5), 1);
		auto recs = records();
		ASSERT_EQ(recs.size(), 2u);
		EXPECT_EQ(recs[0].u32(E_UID), c.want_uid);
		EXPECT_EQ(recs[0].u32(E_GID), c.want_gid);
		EXPECT_EQ(recs[0].u32(E_LOGINUID), c.want_loginuid) << "no overflow id for the login uid";
		EXPECT_EQ(recs[1].u32(C_UID), c.want_uid);
		EXPECT_EQ(recs[1].u32(C_GID), c.want_gid);
	}
}

TEST_F(ProcessStartTest, ExecutableProperties)
{
	struct exe_case {
		const char *what;
		bool has_exe;
		sim::file_description file;
		// Applied to the finished file, to put it in a state that the cases set by hand, such as a
		// missing inode or a count of 0. Null leaves the file as made.
		void (*change)(kp_file *);
		uint32_t flags;
		uint64_t ino;
		const char *path; // null: written empty
	};
	const exe_case cases[] = {
		{"from a memfd", true, {.path = "/memfd:payload (deleted)", .ino = 11, .memfd = true}, nullptr,
		 W_EXE_FROM_MEMFD, 11, "/memfd:payload (deleted)"},
		{"a memfd-like name below a directory", true, {.path = "/tmp/memfd:x", .ino = 12}, nullptr, 0, 12,
		 "/tmp/memfd:x"},
		{"lower overlay layer", true, {.path = "/bin/ls", .ino = 13, .overlay = sim::layer::lower}, nullptr,
		 W_EXE_LOWER_LAYER, 13, "/bin/ls"},
		{"owned by the task", true, {.path = "/home/u/a.out", .ino = 14, .owner_or_capable = true}, nullptr,
		 W_EXE_WRITABLE, 14, "/home/u/a.out"},
		{"path cannot be built", true, {.path = "/bin/x", .ino = 15, .write_permitted = true},
		 [](kp_file *f) { f->path_error = true; }, W_EXE_WRITABLE, 15, nullptr},
		{"file without an inode", true, {.path = "/anon", .write_permitted = true},
		 [](kp_file *f) { f->dentry->inode = nullptr; }, 0, 0, "/anon"},
		{"file being released", true, {.path = "/bin/y", .ino = 16}, [](kp_file *f) { f->count = 0; }, 0, 0,
		 nullptr},
		{"no executable", false, {}, nullptr, 0, 0, nullptr},
	};
	for (const auto &c : cases) {
		reset_ring_buffer(ring());
		auto &p = sim::describe(task);
		p.mm.exe_file = c.has_exe ? sim::make_file(c.file) : nullptr;
		// A new file has a count of 1. The file being released has 0 and must still have 0
		// afterwards: taking a reference on it would revive a file on its way out.
		long count_before = 1;
		if (c.change) {
			c.change(p.mm.exe_file.get());
			count_before = p.mm.exe_file->count;
		}
		ASSERT_EQ(exec_event(&bprm), 1) << c.what;
		auto r = only_record();
		EXPECT_EQ(r.u32(E_FLAGS), c.flags) << c.what;
		EXPECT_EQ(r.u64(E_EXE_INO), c.ino) << c.what;
		// Covers a file without an inode, one being released and no executable at all: the times
		// must be 0 together with the inode number.
		if (c.ino == 0) {
			EXPECT_EQ(r.u64(E_CTIME), 0u) << c.what;
			EXPECT_EQ(r.u64(E_MTIME), 0u) << c.what;
		}
		// A path that cannot be had is a zero-length parameter, not an empty text with a NUL.
		if (c.path)
			EXPECT_EQ(text(r, E_TRUSTED_EXEPATH), c.path) << c.what;
		else
			EXPECT_TRUE(r.params[E_TRUSTED_EXEPATH].empty()) << c.what;
		EXPECT_EQ(text(r, E_FILENAME), "/usr/bin/worker") << c.what;
		if (p.mm.exe_file) {
			EXPECT_EQ(p.mm.exe_file->count, count_before) << c.what << ": reference dropped";
		}
		EXPECT_EQ(p.cred->usage, 1) << c.what;
	}
}

TEST_F(ProcessStartTest, CommandLineAndEnvironmentAreCutToThePage)
{
	struct area_case {
		const char *what;
		std::vector<std::string> argv, env;
		std::string exe;
		size_t args_len;
		size_t env_len;
	};
	const std::string a2000(2000, 'a'), b2000(2000, 'b'), c996(996, 'c'), long_arg(5000, 'L');
	// Arguments and environment get 4096 bytes each. In the first case the exe text takes 2001 of
	// them, leaving 2095: all of b2000 with its NUL, then 93 letters c and a NUL. In the second
	// the exe text is 4095 letters plus the NUL, so no arguments remain, while "A=1" still gets
	// its 4 bytes.
	const area_case cases[] = {
		{"texts totalling 5000 bytes", {a2000, b2000, c996}, {std::string(5000, 'E')}, a2000, 4096 - 2001, 4096},
		{"the first argument alone fills the page", {long_arg, "more"}, {"A=1"}, std::string(4095, 'L'), 0, 4},
	};
	for (const auto &c : cases) {
		reset_ring_buffer(ring());
		// Fresh memory for each case, so that no text of the previous one is left at the same
		// addresses.
		task->mm = std::make_shared<sim::user_memory>();
		sim::set_arguments(task, 0x100000, c.argv);
		sim::set_environment(task, 0x200000, c.env);
		ASSERT_EQ(exec_event(&bprm), 1) << c.what;
		auto r = only_record();
		EXPECT_EQ(text(r, E_EXE), c.exe) << c.what;
		ASSERT_EQ(r.params[E_ARGS].size(), c.args_len) << c.what;
		if (c.args_len) {
			EXPECT_EQ(r.params[E_ARGS].back(), 0) << c.what << ": the area ends in NUL";
			EXPECT_EQ(bytes(r, E_ARGS).substr(0, 2001), b2000 + '\0') << c.what;
		}
		ASSERT_EQ(r.params[E_ENV].size(), c.env_len) << c.what;
		EXPECT_EQ(r.params[E_ENV].back(), 0) << c.what;
	}
}

TEST_F(ProcessStartTest, UnreadableAreasGiveAnEmptyCommandLine)
{
	struct unreadable_case {
		const char *what;
		void (*change)(kp_task *);
		// True where the environment is the broken area. Each case breaks one area, and the other
		// must still be recorded in full.
		bool env_empty;
	};
	const unreadable_case cases[] = {
		{"argument area unmapped", [](kp_task *t) { t->mm->unmap(0x10000, 4096); }, false},
		{"empty argument area", [](kp_task *t) { sim::describe(t).mm.arg_end = sim::describe(t).mm.arg_start; },
		 false},
		{"argument area outside user memory",
		 [](kp_task *t) {
			 // An address in the kernel half of the x86-64 address space, which a user read has to
			 // refuse.
			 sim::describe(t).mm.arg_start = 0xffff800000000000ull;
			 sim::describe(t).mm.arg_end = 0xffff800000000100ull;
		 },
		 false},
		{"environment unmapped", [](kp_task *t) { t->mm->unmap(0x20000, 4096); }, true},
	};
	for (const auto &c : cases) {
		reset_ring_buffer(ring());
		task->mm = std::make_shared<sim::user_memory>();
		// Writes the command line and environment again, since the memory was just replaced, and
		// restores the area bounds that an earlier case changed.
		describe_worker(task);
		c.change(task);
		ASSERT_EQ(exec_event(&bprm), 1) << c.what << ": the event is still written";
		auto r = only_record();
		if (c.env_empty) {
			EXPECT_EQ(text(r, E_EXE), "/usr/bin/worker") << c.what;
			EXPECT_TRUE(r.params[E_ENV].empty()) << c.what;
		} else {
			EXPECT_EQ(r.params[E_EXE], std::vector<uint8_t>{0}) << c.what;
			EXPECT_TRUE(r.params[E_ARGS].empty()) << c.what;
			EXPECT_EQ(bytes(r, E_ENV), nul_joined({"HOME=/root", "TERM=xterm"})) << c.what;
		}
		// An unreadable area does not count as a lost event.
		EXPECT_EQ(info()->dr_pf, 0u) << c.what;
	}
}

// Here the whole record is given up, unlike with unreadable areas: there is no memory descriptor,
// or the argument area's end is 0. Each route logs its own text, with one line for each drop.
TEST_F(ProcessStartTest, RecordsWithoutTaskMemoryAreDroppedWithAMessage)
{
	struct drop_case {
		const char *what;
		bool exec_tracepoint;
		bool no_mm; // else: argument area end 0
		const char *message;
	};
	const drop_case cases[] = {
		{"exec, no memory descriptor", true, true, "ovrel: 'f_sched_prog_exec' drop, mm=NULL\n"},
		{"exec, no argument area", true, false, "ovrel: 'f_sched_prog_exec' drop, mm->arg_end=NULL\n"},
		{"clone, no memory descriptor", false, true, "ovrel: f_proc_startupdate drop, mm=NULL\n"},
		{"clone, no argument area", false, false, "ovrel: f_proc_startupdate drop, mm->arg_end=NULL\n"},
	};
	for (const auto &c : cases) {
		reset_ring_buffer(ring());
		sim::clear_log();
		// Also restores the argument area's end, which the cases without an argument area set to
		// 0.
		describe_worker(task);
		task->has_mm_figures = !c.no_mm;
		if (!c.no_mm)
			sim::describe(task).mm.arg_end = 0;
		int written = c.exec_tracepoint ? exec_event(&bprm) : exit_of(CLONE_X, 56, {}, 99);
		EXPECT_EQ(written, 0) << c.what;
		EXPECT_TRUE(records().empty()) << c.what;
		auto lines = sim::log_lines();
		ASSERT_EQ(lines.size(), 1u) << c.what;
		EXPECT_EQ(lines[0].level, KP_LOG_INFO) << c.what;
		EXPECT_EQ(lines[0].text, c.message) << c.what;
		// The general counter rises, but the counters for exec and clone records lost to a full
		// ring stay at 0.
		EXPECT_EQ(info()->dr_buf, 1u) << c.what;
		EXPECT_EQ(info()->dr_buf_execve_x + info()->dr_buf_clone_fork_x, 0u) << c.what << ": not a full ring";
		EXPECT_EQ(reinterpret_cast<char *>(ring()->str_storage)[0], '\0') << c.what;
	}
	task->has_mm_figures = true;
}

// The exec tracepoint already reports a successful exec, so a second record from the system call's
// exit would be a duplicate. The event is counted in ev but neither written nor counted as
// dropped.
TEST_F(ProcessStartTest, SuccessfulExecReachingTheSystemCallExitIsSkipped)
{
	for (auto [code, nr] : {std::pair<uint32_t, int64_t>{EXECVE_X, 59}, {EXECVEAT_X, 322}}) {
		reset_ring_buffer(ring());
		EXPECT_EQ(exit_of(code, nr, {0x30000, 0x31000, 0x32000}, 0), 0);
		EXPECT_TRUE(records().empty());
		EXPECT_EQ(info()->ev, 1u);
		EXPECT_EQ(info()->dr_buf + info()->dr_pf + info()->dr_buf_execve_x, 0u) << "nothing counted as lost";
	}
}

// A filler of a known size that takes up ring space before the record
// under test.
uint32_t g_fill_size = 0;
// Writes one blob of g_fill_size bytes and then empty parameters until nargs is reached, so that
// the record is complete and its size can be worked out in advance.
int fill_filler(filler_args *a)
{
	std::vector<uint8_t> blob(g_fill_size, 0x55);
	if (int r = put_param(a, blob.data(), uint16_t(g_fill_size)))
		return r;
	while (a->curarg < a->nargs)
		if (int r = put_param(a, nullptr, 0))
			return r;
	return FILLER_OK;
}

TEST_F(ProcessStartTest, ARingFullAtAnyParameterDropsTheRecordAndHoldsNothing)
{
	// Records of a few hundred bytes each, preceded by filler records that
	// leave less and less room: the ring fills at every parameter in turn.
	set_filler(152, fill_filler);
	int written[2] = {}, full[2] = {};
	// 380 fill sizes, 4 bytes apart, leave from 1600 down to 84 bytes of room. Small steps move
	// the point of failure through the whole record.
	for (uint32_t fill = dim - 1600; fill < dim - 80; fill += 4) {
		for (int exec = 0; exec < 2; exec++) {
			reset_ring_buffer(ring());
			// Takes off the header and six 2-byte parameter lengths, so the blob brings the whole
			// record to exactly `fill` bytes.
			g_fill_size = fill - EVENT_HEADER_SIZE - 2 * 6; // a record of `fill` bytes
			ASSERT_EQ(record_at(timestamp, 152), 1);
			int ok = exec ? exec_event(&bprm) : exit_of(CLONE_X, 56, {}, 5);
			written[exec] += ok;
			// The counters start again from 0 with each ring reset, so this adds 1 for a record
			// that did not fit and 0 otherwise.
			full[exec] += exec ? int(info()->dr_buf_execve_x) : int(info()->dr_buf_clone_fork_x);
			if (!ok) {
				EXPECT_EQ(info()->dr_buf, 1u);
			}
			// Checked after written and dropped records alike: a drop part-way must release the
			// executable and the credentials as well.
			expect_nothing_held(task);
		}
	}
	for (int exec = 0; exec < 2; exec++) {
		// These totals keep the test from passing without testing anything, as it would if all
		// records fitted or none did.
		EXPECT_GT(written[exec], 0) << "some records fit";
		EXPECT_GT(full[exec], 30) << "many fill the ring part-way";
	}
}

TEST_F(ProcessStartTest, CgroupControllersAreFoundByName)
{
	// Another kernel build: the controllers in another index order, and no
	// "misc" controller at all.
	std::vector<std::string> build(sim::supported_cgroup_subsystems().rbegin(),
				       sim::supported_cgroup_subsystems().rend());
	// The list was reversed, so its first entry is the last supported controller. Being last, its
	// absence cuts off no other entry.
	build.erase(build.begin()); // "misc"
	build.push_back("rdma");
	sim::set_cgroup_subsystems(build);
	// Has to follow the change of the build's list, because the controllers are looked up in that
	// list.
	resolve_cgroup_controllers(); // the module is loaded on that kernel
	auto &p = sim::describe(task);
	p.cgroups.clear();
	std::vector<std::string> expected;
	// The expected order is that of the supported list, although the simulated kernel numbers its
	// controllers the other way round.
	for (const auto &name : sim::supported_cgroup_subsystems()) {
		p.cgroups[name] = "/" + name + ".slice";
		if (name != "misc")
			expected.push_back(name + "=/" + name + ".slice");
	}
	ASSERT_EQ(exec_event(&bprm), 1);
	ASSERT_EQ(exit_of(VFORK_X, 58, {}, 5), 1);
	auto recs = records();
	ASSERT_EQ(recs.size(), 2u);
	EXPECT_EQ(bytes(recs[0], E_CGROUPS), nul_joined(expected));
	EXPECT_EQ(bytes(recs[1], C_CGROUPS), nul_joined(expected));
}

// Controllers that share one cgroup (the unified hierarchy) get entries as
// if each had its path made: up to the one that no longer fits the page,
// and "NA" only for the controller whose path cannot be made.
TEST_F(ProcessStartTest, ControllersSharingACgroupListAsTheyWouldEachAlone)
{
	const std::vector<std::string> &names = sim::supported_cgroup_subsystems();
	struct cgroup_case {
		const char *what;
		size_t path_len;
		std::set<std::string> errors;
		size_t entries;
	};
	// In the third row nine entries take 9 * (447 + 2) = 4041 bytes for path, "=" and NUL, and the
	// nine names fill the remaining 55 of the 4096. The rows with errors check that a failed path
	// is not carried over to the next controller, although all share one cgroup.
	const cgroup_case cases[] = {
		{"short path, every controller", 12, {}, 13},
		{"the page ends after some", 400, {}, 10},
		{"the ninth entry ends exactly at the page's end", 447, {}, 9},
		{"one path cannot be made", 30, {"io"}, 13},
		{"two in a row cannot be made", 30, {"io", "memory"}, 13},
	};
	for (const auto &c : cases) {
		reset_ring_buffer(ring());
		auto &p = sim::describe(task);
		p.cgroups.clear();
		p.cgroup_path_errors = c.errors;
		const std::string path = "/" + std::string(c.path_len - 1, 'u');
		std::vector<std::string> expected;
		size_t room = 4096;
		for (const auto &name : names) {
			p.cgroups[name] = path;
			std::string entry = name + "=" + (c.errors.count(name) ? "NA" : path);
			// The NUL counts too, and an entry that exactly fills the room still fits. The
			// controller that does not fit is already in the model at this point, so the filler
			// meets it and must leave it out itself.
			if (entry.size() + 1 > room)
				break;
			room -= entry.size() + 1;
			expected.push_back(entry);
		}
		ASSERT_EQ(exit_of(VFORK_X, 58, {}, 5), 1) << c.what;
		auto recs = records();
		ASSERT_EQ(recs.size(), 1u) << c.what;
		EXPECT_EQ(bytes(recs[0], C_CGROUPS), nul_joined(expected)) << c.what;
		// Checks the expectation, not the record: a change in the controller list shows here
		// instead of quietly weakening the case.
		EXPECT_EQ(expected.size(), c.entries) << c.what;
	}
}

// The same records through the probes of the simulated kernel's
// tracepoints, system-call numbers and all.
class ExecRouteTest : public probe_test {
protected:
	void SetUp() override
	{
		probe_test::SetUp();
		sim::reset_process_model();
		g_exec_filler = f_sched_prog_exec;
		// Only these two tracepoints are attached: failed execs arrive through the first and
		// successful ones through the second.
		attach(1u << TP_ID_SYS_EXIT | 1u << TP_ID_SCHED_PROCESS_EXEC);
		for (unsigned n = 0; n < SYSCALL_TABLE_SIZE; n++)
			select_syscall(consumer, n);
		describe_worker(task);
	}
	void TearDown() override
	{
		probe_test::TearDown();
		g_exec_filler = f_sched_prog_exec;
		sim::reset_process_model();
	}
};

TEST_F(ExecRouteTest, SuccessfulExecIsReportedOnceByTheExecTracepoint)
{
	kp_binprm by_path{"/usr/bin/worker"}, by_fd{"/dev/fd/3/worker"};
	// execve, then execveat: both leave one execve exit with 31 parameters.
	sim::syscall(59, {0x30000, 0x31000, 0x32000}, 0,
		     [&] { sim::fire_sched_process_exec(task, task->pid, &by_path); });
	// The callback fires the exec tracepoint inside the call, before its exit with result 0. That
	// exit must add nothing, so two calls leave two records.
	sim::syscall(322, {3, 0x30000, 0x31000, 0x32000, 0x1000}, 0,
		     [&] { sim::fire_sched_process_exec(task, task->pid, &by_fd); });
	auto recs = records();
	ASSERT_EQ(recs.size(), 2u);
	for (const auto &r : recs) {
		EXPECT_EQ(r.hdr.type, EXECVE_X);
		ASSERT_EQ(r.params.size(), 31u);
		EXPECT_EQ(r.u64(E_RES), 0u);
		EXPECT_EQ(text(r, E_EXE), "/usr/bin/worker") << "from the new image's argument area";
	}
	EXPECT_EQ(text(recs[0], E_FILENAME), "/usr/bin/worker");
	EXPECT_EQ(text(recs[1], E_FILENAME), "/dev/fd/3/worker");
}

// A failed exec keeps the old image, so program, arguments and environment must come from the
// vectors passed to the call, while ids, memory sizes and executable properties still describe the
// calling task.
TEST_F(ExecRouteTest, FailedExecDescribesWhatWasPassed)
{
	struct failed_case {
		const char *what;
		bool compat;
		bool execveat;
		bool has_mm;
		long nr;
	};
	// 59 and 322 are the x86-64 numbers of execve and execveat, 11 and 358 the 32-bit ones.
	const failed_case cases[] = {
		{"64-bit execve", false, false, true, 59},
		{"64-bit execveat", false, true, true, 322},
		{"32-bit execve", true, false, true, 11},
		{"32-bit execveat", true, true, true, 358},
		{"execve of a task without a memory descriptor", false, false, false, 59},
	};
	for (const auto &c : cases) {
		reset_ring_buffer(ring());
		task->compat = c.compat;
		task->has_mm_figures = c.has_mm;
		// The vectors passed to the call; the task's own areas still hold
		// the old image's command line.
		sim::write_vector(task, 0x31000, 0x33000, {"/opt/missing", "-q"}, c.compat);
		// The last argument selects 4-byte or 8-byte pointers in the vector, which has to agree
		// with the task's compat flag.
		sim::write_vector(task, 0x32000, 0x34000, {"LANG=C"}, c.compat);
		task->mm->write_string(0x30000, "/opt/missing");
		// execveat takes a directory descriptor first, here -100 for the current directory, which
		// moves the path and both vectors along by one.
		if (c.execveat)
			sim::syscall(c.nr, {uint64_t(-100), 0x30000, 0x31000, 0x32000, 0}, -2);
		else
			sim::syscall(c.nr, {0x30000, 0x31000, 0x32000}, -2);
		auto recs = records();
		ASSERT_EQ(recs.size(), 1u) << c.what;
		const auto &r = recs[0];
		EXPECT_EQ(r.hdr.type, c.execveat ? EXECVEAT_X : EXECVE_X) << c.what;
		// The failed execveat record ends before the file name parameter, so E_FILENAME must not
		// be read from it.
		ASSERT_EQ(r.params.size(), c.execveat ? 30u : 31u) << c.what;
		EXPECT_EQ(r.u64(E_RES), uint64_t(-2)) << c.what;
		EXPECT_EQ(text(r, E_EXE), "/opt/missing") << c.what;
		EXPECT_EQ(bytes(r, E_ARGS), nul_joined({"-q"})) << c.what;
		EXPECT_EQ(bytes(r, E_ENV), nul_joined({"LANG=C"})) << c.what;
		EXPECT_EQ(r.u64(E_TID), 1234u) << c.what;
		EXPECT_EQ(bytes(r, E_CGROUPS), k_worker_cgroups) << c.what;
		EXPECT_EQ(r.u32(E_VM_SIZE), c.has_mm ? 4000u : 0u) << c.what;
		// Without a memory descriptor there is no executable to look at, so its flags and inode
		// number are 0, yet the record is kept.
		EXPECT_EQ(r.u32(E_FLAGS), c.has_mm ? W_EXE_WRITABLE | W_EXE_UPPER_LAYER : 0u) << c.what;
		EXPECT_EQ(r.u64(E_EXE_INO), c.has_mm ? 4242u : 0u) << c.what;
		if (!c.execveat) {
			EXPECT_EQ(text(r, E_FILENAME), "/opt/missing") << c.what;
		}
	}
}

} // namespace
} // namespace ovrel::test
