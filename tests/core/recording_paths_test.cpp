// The recording path writes the four fixed-layout records (switch, signal
// delivery, page fault, generic exit) and the exits of read, write, pread,
// pwrite, close, fstat, fchdir, getdents, getdents64 and newfstatat, and the
// enters and exits of open and openat, through short paths when nothing unusual
// applies. Each case
// here runs the same events twice on fresh machines: once with the real
// fillers in the table (a short path may be taken), once with each of those
// fillers behind a wrapper of its own, which the short paths do not
// recognise, so that every event takes the general path. Whatever a reader
// or the log can see must be the same.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/consumer.h"
#include "core/event_fillers.h"
#include "core/recording.h"
#include "fillers/file/descriptors.h"
#include "fillers/file/open.h"
#include "fillers/file/paths.h"
#include "fillers/file/read_write.h"
#include "platform/sim/sim.h"
#include "schema/filler_table.h"
#include "schema/generic_fillers.h"
#include "support/spine_fixture.h"

namespace ovrel::test {
namespace {

constexpr uint32_t EV_GENERIC_X = 1;
constexpr uint32_t EV_SWITCH = 152;
constexpr uint32_t EV_SIGNALDELIVER = 232;
constexpr uint32_t EV_PAGE_FAULT = 290;
constexpr int64_t NR_GETPPID = 110;
constexpr int64_t NR_GETUID = 102;
constexpr uint32_t IA32_OP_SOCKET = 1;
// The read and write exits and their calls.
constexpr uint32_t EV_READ_X = 7, EV_WRITE_X = 9, EV_PREAD_X = 113, EV_PWRITE_X = 115;
constexpr int64_t NR_READ = 0, NR_WRITE = 1, NR_PREAD64 = 17, NR_PWRITE64 = 18;
// The exits of a result and a descriptor, and their calls.
constexpr uint32_t EV_CLOSE_X = 5, EV_FSTAT_X = 71, EV_FCHDIR_X = 97, EV_GETDENTS_X = 237, EV_GETDENTS64_X = 239;
constexpr int64_t NR_CLOSE = 3, NR_FSTAT = 5, NR_FCHDIR = 81, NR_GETDENTS = 78, NR_GETDENTS64 = 217;
// The open family's records and calls; a path, and one unreadable after its
// first 10 bytes (at USER_EDGE).
constexpr uint32_t EV_OPEN_E = 2, EV_OPEN_X = 3, EV_OPENAT_E = 306, EV_OPENAT_X = 307;
constexpr int64_t NR_OPEN = 2, NR_OPENAT = 257;
constexpr uint32_t EV_NEWFSTATAT_X = 419;
constexpr int64_t NR_NEWFSTATAT = 262;
constexpr uint64_t USER_PATH = 0x40000;
constexpr int OPENED_FD = 3;
// 100 readable bytes; a buffer of which only the first 10 bytes can be read.
constexpr uint64_t USER_DATA = 0x20000;
constexpr uint64_t USER_EDGE = 0x30000 - 10;
constexpr uint32_t DIM = 16384;
constexpr uint64_t T0 = 1'700'000'000'000'000'000ull;

int wrapped_switch(filler_args *a) { return f_sched_switch_e(a); }
int wrapped_signal(filler_args *a) { return f_sys_signaldeliver_e(a); }
int wrapped_page_fault(filler_args *a) { return f_sys_pagefault_e(a); }
int wrapped_generic(filler_args *a) { return f_sys_generic(a); }
int wrapped_read(filler_args *a) { return f_sys_read_x(a); }
int wrapped_write(filler_args *a) { return f_sys_write_x(a); }
int wrapped_pread(filler_args *a) { return f_sys_pread64_x(a); }
int wrapped_pwrite(filler_args *a) { return f_sys_pwrite64_x(a); }
int wrapped_close(filler_args *a) { return f_sys_close_x(a); }
int wrapped_fstat(filler_args *a) { return f_sys_fstat_x(a); }
int wrapped_fchdir(filler_args *a) { return f_sys_fchdir_x(a); }
int wrapped_getdents(filler_args *a) { return f_sys_getdents_x(a); }
int wrapped_getdents64(filler_args *a) { return f_sys_getdents64_x(a); }
int wrapped_open_e(filler_args *a) { return f_sys_open_e(a); }
int wrapped_open_x(filler_args *a) { return f_sys_open_x(a); }
int wrapped_openat_e(filler_args *a) { return f_sys_openat_e(a); }
int wrapped_openat_x(filler_args *a) { return f_sys_openat_x(a); }
int wrapped_newfstatat(filler_args *a) { return f_sys_newfstatat_x(a); }

// What readers, the kernel log and later recordings can see of a run.
struct outcome {
	std::vector<int> results;
	std::vector<std::vector<uint8_t>> published; // per CPU, tail to head
	std::vector<std::array<uint64_t, 15>> counters;
	std::vector<uint32_t> heads, record_counts;
	std::vector<std::string> log;
	uint32_t pending_drop_enter, pending_drop_exit, in_drop_window;
	int16_t pending_hotplug_cpu;
};

// The machine of one run: a consumer with small rings on CPUs 0, 2 and 3
// (1 is offline when it is made unless the case wants it), the current
// task 1234 with memory figures, a second task, a kernel thread.
struct machine {
	capture_consumer *consumer = nullptr;
	kp_task *task = nullptr, *other = nullptr, *kthread = nullptr;
	filler_entry table[EVENT_COUNT];
	kp_siginfo from_user = {15, 0, 99}, from_kernel = {15, 1, 99};
	kp_regs fault_regs = {}, getppid_regs = {}, failed_regs = {}, socketcall_regs = {};
	uint64_t ts = T0;
	std::vector<int> results;

	machine(bool general_only, bool cpu1_online)
	{
		sim::reset(4, T0);
		task = sim::make_task(1234);
		task->maj_flt = 3;
		task->min_flt = 44;
		task->has_mm_figures = true;
		task->mm_figures = {1000, 10, 20, -5, 7};
		other = sim::make_task(-7);
		kthread = sim::make_task(2);
		kthread->kthread = true;
		sim::set_current(task);
		sim::set_cpu(0);
		sim::set_cpu_online(1, cpu1_online);
		g_buffer_bytes_dim = DIM;
		std::memcpy(table, g_ppm_events, sizeof(table));
		if (general_only) {
			table[EV_SWITCH].filler = wrapped_switch;
			table[EV_SIGNALDELIVER].filler = wrapped_signal;
			table[EV_PAGE_FAULT].filler = wrapped_page_fault;
			table[EV_GENERIC_X].filler = wrapped_generic;
			table[EV_READ_X].filler = wrapped_read;
			table[EV_WRITE_X].filler = wrapped_write;
			table[EV_PREAD_X].filler = wrapped_pread;
			table[EV_PWRITE_X].filler = wrapped_pwrite;
			table[EV_CLOSE_X].filler = wrapped_close;
			table[EV_FSTAT_X].filler = wrapped_fstat;
			table[EV_FCHDIR_X].filler = wrapped_fchdir;
			table[EV_GETDENTS_X].filler = wrapped_getdents;
			table[EV_GETDENTS64_X].filler = wrapped_getdents64;
			table[EV_OPEN_E].filler = wrapped_open_e;
			table[EV_OPEN_X].filler = wrapped_open_x;
			table[EV_OPENAT_E].filler = wrapped_openat_e;
			table[EV_OPENAT_X].filler = wrapped_openat_x;
			table[EV_NEWFSTATAT_X].filler = wrapped_newfstatat;
		}
		g_filler_table = table;
		EXPECT_EQ(create_consumer(task, &consumer), 0);
		open_all_rings(consumer);
		consumer->tp_set = ~0u;
		select_syscall(consumer, NR_GETPPID);
		select_syscall(consumer, NR_GETUID);
		for (int64_t nr : {NR_READ, NR_WRITE, NR_PREAD64, NR_PWRITE64, NR_CLOSE, NR_FSTAT, NR_FCHDIR, NR_GETDENTS,
				   NR_GETDENTS64, NR_OPEN, NR_OPENAT, NR_NEWFSTATAT})
			select_syscall(consumer, uint64_t(nr));
		uint8_t data[100];
		for (unsigned i = 0; i < sizeof(data); i++)
			data[i] = uint8_t(i * 7 + 1);
		task->mm->write(USER_DATA, data, sizeof(data));
		task->mm->write(USER_EDGE, data, 10);
		task->mm->write_string(USER_PATH, "/tmp/bench-path/0123456789/0123456789/ab");
		sim::add_file(task, OPENED_FD);
		fault_regs.ip = 0x401000;
		getppid_regs.ax = 77;
		failed_regs.ax = uint64_t(-13);
		socketcall_regs.bx = IA32_OP_SOCKET;
		socketcall_regs.cx = 0x1000; // not mapped: the block cannot be read
		sim::clear_log();
	}
	~machine()
	{
		destroy_consumer(consumer);
		g_filler_table = g_ppm_events;
		g_buffer_bytes_dim = DEFAULT_BUFFER_BYTES_DIM;
		verbose = false;
	}

	void record(uint32_t event_type, event_source_data src, uint32_t tp_id, uint32_t flags)
	{
		results.push_back(record_event_consumer(consumer, event_type, flags, ts, &src, tp_id));
		ts += 150'000'000; // several recordings per second, seconds go by
	}

	// An exit of `event` (call `nr`) with this result, buffer and count, its
	// arguments in both ABIs' registers.
	void io_exit(uint32_t event, int64_t nr, int64_t res, uint64_t buf, uint64_t count)
	{
		kp_regs regs = {};
		regs.di = regs.bx = uint64_t(-3) & 0xffffffffu; // a descriptor of -3 as a C int
		regs.si = regs.cx = buf;
		regs.dx = count;
		regs.r10 = 4096; // pos
		regs.ax = uint64_t(res);
		event_source_data sc = {};
		sc.kind = SRC_SYSCALL;
		sc.regs = &regs;
		sc.id = nr;
		sc.compat = task->compat;
		record(event, sc, TP_ID_SYS_EXIT, UF_USED);
	}

	// An open (`at`: openat, from AT_FDCWD) of the path at `path` with these
	// flags and mode, its enter and its exit of result `res`; then the exit
	// of a newfstatat of that path with that result.
	void open_call(bool at, uint64_t path, uint64_t flags, uint64_t mode, int64_t res)
	{
		kp_regs regs = {};
		const uint64_t a[] = {uint64_t(-100) & 0xffffffffu, path, flags, mode};
		const uint64_t *args = at ? a : a + 1;
		regs.di = regs.bx = args[0];
		regs.si = regs.cx = args[1];
		regs.dx = args[2];
		regs.r10 = at ? args[3] : 0;
		regs.ax = uint64_t(res);
		event_source_data sc = {};
		sc.kind = SRC_SYSCALL;
		sc.regs = &regs;
		sc.id = at ? NR_OPENAT : NR_OPEN;
		sc.compat = task->compat;
		record(at ? EV_OPENAT_E : EV_OPEN_E, sc, TP_ID_SYS_ENTER, UF_USED);
		record(at ? EV_OPENAT_X : EV_OPEN_X, sc, TP_ID_SYS_EXIT, UF_USED);
		// newfstatat of the same path, AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH.
		regs.di = uint64_t(-100) & 0xffffffffu;
		regs.si = path;
		regs.r10 = 0x1100;
		sc.id = NR_NEWFSTATAT;
		record(EV_NEWFSTATAT_X, sc, TP_ID_SYS_EXIT, UF_USED);
	}

	// The open family: an opened file, a failure, a path that cannot be read
	// whole, none at all, flags that create.
	void record_opens()
	{
		for (bool at : {false, true}) {
			open_call(at, USER_PATH, 0, 0, OPENED_FD);
			open_call(at, USER_PATH, 0, 0, -2);
			open_call(at, USER_EDGE, 0, 0, -14);
			open_call(at, 0, 0, 0, -14);
			open_call(at, USER_PATH, 0x241, 0644, OPENED_FD); // O_WRONLY | O_CREAT | O_TRUNC
		}
	}

	// The results, buffers and lengths the read and write short path tells
	// apart, for each of its four events; the descriptor exits with a
	// result and a failure.
	void record_io_exits()
	{
		const struct {
			uint32_t event;
			int64_t nr;
		} fd_calls[] = {{EV_CLOSE_X, NR_CLOSE}, {EV_FSTAT_X, NR_FSTAT}, {EV_FCHDIR_X, NR_FCHDIR},
				{EV_GETDENTS_X, NR_GETDENTS}, {EV_GETDENTS64_X, NR_GETDENTS64}};
		for (const auto &c : fd_calls) {
			io_exit(c.event, c.nr, 312, 0, 0);
			io_exit(c.event, c.nr, -9, 0, 0);
		}
		const struct {
			uint32_t event;
			int64_t nr;
		} calls[] = {{EV_READ_X, NR_READ}, {EV_WRITE_X, NR_WRITE}, {EV_PREAD_X, NR_PREAD64},
			     {EV_PWRITE_X, NR_PWRITE64}};
		for (const auto &c : calls) {
			io_exit(c.event, c.nr, 80, USER_DATA, 100); // more than the look-ahead
			io_exit(c.event, c.nr, 5, USER_DATA, 100);  // within it
			io_exit(c.event, c.nr, 16, USER_DATA, 16);
			io_exit(c.event, c.nr, 0, USER_DATA, 100);
			io_exit(c.event, c.nr, -9, USER_DATA, 30); // failed: a write still shows its bytes
			io_exit(c.event, c.nr, -9, USER_DATA, 0);
			io_exit(c.event, c.nr, 40, USER_EDGE, 40); // unreadable past 10 bytes
			io_exit(c.event, c.nr, 8, USER_EDGE + 5, 8);
			io_exit(c.event, c.nr, 20, 0, 20);         // no buffer
			io_exit(c.event, c.nr, 70000, USER_DATA, 70000);
		}
	}

	// Every kind of input the short path distinguishes, twice over.
	void record_events()
	{
		record_io_exits();
		record_opens();
		for (int round = 0; round < 2; round++) {
			event_source_data sw = {};
			sw.kind = SRC_CONTEXT_SWITCH;
			sw.prev = task;
			sw.next = other;
			record(EV_SWITCH, sw, TP_ID_SCHED_SWITCH, UF_DROP_IN_DROPPING_MODE | UF_NO_LOG);
			sw.prev = kthread;
			record(EV_SWITCH, sw, TP_ID_SCHED_SWITCH, UF_DROP_IN_DROPPING_MODE);
			sw.next = nullptr; // the filler fails
			record(EV_SWITCH, sw, TP_ID_SCHED_SWITCH, UF_DROP_IN_DROPPING_MODE);
			sw.prev = sw.next = other; // process exit's shape, under another code
			record(186, sw, TP_ID_SCHED_PROCESS_EXIT, UF_KEEP_IN_DROPPING_MODE);

			event_source_data sig = {};
			sig.kind = SRC_SIGNAL;
			sig.sig = 15;
			sig.info = &from_user;
			record(EV_SIGNALDELIVER, sig, TP_ID_SIGNAL_DELIVER, UF_USED | UF_DROP_IN_DROPPING_MODE);
			sig.info = &from_kernel;
			record(EV_SIGNALDELIVER, sig, TP_ID_SIGNAL_DELIVER, UF_USED | UF_DROP_IN_DROPPING_MODE);
			sig.sig = 40;
			sig.info = nullptr;
			record(EV_SIGNALDELIVER, sig, TP_ID_SIGNAL_DELIVER, UF_USED | UF_DROP_IN_DROPPING_MODE);

			event_source_data pf = {};
			pf.kind = SRC_PAGE_FAULT;
			pf.address = 0x7fff0010;
			pf.fault_regs = &fault_regs;
			pf.error_code = 2 | 4;
			record(EV_PAGE_FAULT, pf, TP_ID_PAGE_FAULT_USER, UF_DROP_IN_DROPPING_MODE);
			pf.fault_regs = nullptr;
			record(EV_PAGE_FAULT, pf, TP_ID_PAGE_FAULT_KERNEL, UF_DROP_IN_DROPPING_MODE);

			event_source_data sc = {};
			sc.kind = SRC_SYSCALL;
			sc.regs = &getppid_regs;
			sc.id = NR_GETPPID;
			record(EV_GENERIC_X, sc, TP_ID_SYS_EXIT, UF_DROP_IN_DROPPING_MODE);
			sc.regs = &failed_regs;
			sc.id = NR_GETUID;
			record(EV_GENERIC_X, sc, TP_ID_SYS_EXIT, UF_DROP_IN_DROPPING_MODE);
			sc.id = 60; // exit: not in the mask
			record(EV_GENERIC_X, sc, TP_ID_SYS_EXIT, UF_DROP_IN_DROPPING_MODE);
			sc.skip_syscall_mask = true;
			record(EV_GENERIC_X, sc, TP_ID_SYS_EXIT, UF_DROP_IN_DROPPING_MODE);
			sc.skip_syscall_mask = false;
			sc.id = NR_GETPPID;
			sc.regs = &socketcall_regs;
			sc.compat = true;
			sc.socketcall = true;
			record(EV_GENERIC_X, sc, TP_ID_SYS_EXIT, UF_DROP_IN_DROPPING_MODE);
		}
	}

	outcome seen() const
	{
		outcome o = {};
		o.results = results;
		for (unsigned int cpu = 0; cpu < 4; cpu++) {
			ring_buffer *r = consumer_ring(consumer, cpu);
			if (!r->info)
				continue;
			std::vector<uint8_t> bytes;
			for (uint32_t p = r->info->tail; p != r->info->head; p = (p + 1) % DIM)
				bytes.push_back(r->data[p]);
			o.published.push_back(bytes);
			const uint64_t *c = &r->info->ev;
			std::array<uint64_t, 15> counters;
			std::copy(c, c + 15, counters.begin());
			o.counters.push_back(counters);
			o.heads.push_back(r->head);
			o.record_counts.push_back(r->record_count);
		}
		std::string owner = sim::format_pointer(consumer->owner);
		for (const auto &l : sim::log_lines()) {
			std::string text = l.text;
			for (size_t at; (at = text.find(owner)) != std::string::npos;)
				text.replace(at, owner.size(), "OWNER");
			o.log.push_back(std::to_string(l.level) + (l.deferred ? " deferred " : " ") + text);
		}
		o.pending_drop_enter = consumer->pending_drop_enter;
		o.pending_drop_exit = consumer->pending_drop_exit;
		o.in_drop_window = consumer->in_drop_window;
		o.pending_hotplug_cpu = consumer->pending_hotplug_cpu;
		return o;
	}
};

struct paths_case {
	const char *name;
	bool cpu1_online;
	std::function<void(machine &)> setup;
	// Run between the two rounds of events (a CPU change, for example).
	std::function<void(machine &)> midway;
};

void PrintTo(const paths_case &c, std::ostream *os) { *os << c.name; }

outcome run(const paths_case &c, bool general_only)
{
	machine m(general_only, c.cpu1_online);
	if (c.setup)
		c.setup(m);
	m.record_events();
	if (c.midway)
		c.midway(m);
	m.record_events();
	return m.seen();
}

ring_buffer *ring0(machine &m) { return consumer_ring(m.consumer, 0); }

const paths_case k_cases[] = {
	{"at rest", true, nullptr, nullptr},
	{"verbose, statistics lines", true, [](machine &) { verbose = true; }, nullptr},
	{"drop enter pending", true, [](machine &m) { m.consumer->pending_drop_enter = 1; }, nullptr},
	{"drop exit pending", true, [](machine &m) { m.consumer->pending_drop_exit = 1; }, nullptr},
	{"markers pending, verbose", true,
	 [](machine &m) {
		 verbose = true;
		 m.consumer->pending_drop_enter = 1;
		 m.consumer->pending_drop_exit = 1;
	 },
	 nullptr},
	{"dropping mode, half of each second kept", true,
	 [](machine &m) {
		 m.consumer->dropping_mode = 1;
		 m.consumer->sampling_ratio = 2;
		 m.consumer->keep_window_ns = 500'000'000;
	 },
	 nullptr},
	{"dropping mode switched off midway", true,
	 [](machine &m) {
		 m.consumer->dropping_mode = 1;
		 m.consumer->keep_window_ns = 0;
	 },
	 [](machine &m) { m.consumer->dropping_mode = 0; }},
	{"a CPU without a ring, then CPU 0", false, [](machine &) { sim::set_cpu(1); },
	 [](machine &) { sim::set_cpu(0); }},
	{"events on another CPU's ring", true, [](machine &) { sim::set_cpu(3); }, nullptr},
	{"ring resetting", true, [](machine &m) { ring0(m)->keep_out = true; },
	 [](machine &m) { ring0(m)->keep_out = false; }},
	{"ring busy (nested recording)", true, [](machine &m) { ring0(m)->busy = 1; },
	 [](machine &m) { ring0(m)->busy = 0; }},
	{"skip failed calls", true, [](machine &m) { m.consumer->skip_failed_calls = true; }, nullptr},
	{"snapshot length 0", true, [](machine &m) { m.consumer->snaplen = 0; }, nullptr},
	{"snapshot length 4096", true, [](machine &m) { m.consumer->snaplen = 4096; }, nullptr},
	{"snapshot length that looks at the payload", true, [](machine &m) { m.consumer->lookahead_snaplen = true; },
	 nullptr},
	{"a 32-bit task", true, [](machine &m) { m.task->compat = true; }, nullptr},
	{"tracepoints missing", true,
	 [](machine &m) {
		 m.consumer->tp_set = ~((1u << TP_ID_SCHED_SWITCH) | (1u << TP_ID_PAGE_FAULT_KERNEL) | (1u << TP_ID_SYS_EXIT));
	 },
	 nullptr},
	// Free space: below header and slots, then between that and a whole
	// switch record (74 bytes), then a generic exit's (34) but not a switch's.
	{"ring full", true, [](machine &m) { ring0(m)->info->tail = ring0(m)->info->head + 20; }, nullptr},
	{"room for the slots, not the values", true,
	 [](machine &m) { ring0(m)->info->tail = ring0(m)->info->head + 60; }, nullptr},
	{"room for short records only", true,
	 [](machine &m) { ring0(m)->info->tail = ring0(m)->info->head + 70; }, nullptr},
	{"records wrap around the end", true,
	 [](machine &m) {
		 ring0(m)->head = DIM - 100;
		 ring0(m)->info->head = DIM - 100;
		 ring0(m)->info->tail = DIM - 100;
	 },
	 nullptr},
};

class RecordingPathsTest : public ::testing::TestWithParam<paths_case> {};

TEST_P(RecordingPathsTest, ShortPathAndGeneralPathAgree)
{
	outcome fast = run(GetParam(), false);
	outcome general = run(GetParam(), true);
	EXPECT_EQ(fast.results, general.results);
	EXPECT_EQ(fast.published, general.published);
	EXPECT_EQ(fast.counters, general.counters);
	EXPECT_EQ(fast.heads, general.heads);
	EXPECT_EQ(fast.record_counts, general.record_counts);
	EXPECT_EQ(fast.log, general.log);
	EXPECT_EQ(fast.pending_drop_enter, general.pending_drop_enter);
	EXPECT_EQ(fast.pending_drop_exit, general.pending_drop_exit);
	EXPECT_EQ(fast.in_drop_window, general.in_drop_window);
	EXPECT_EQ(fast.pending_hotplug_cpu, general.pending_hotplug_cpu);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordingPathsTest, ::testing::ValuesIn(k_cases),
			 [](const ::testing::TestParamInfo<paths_case> &info) {
				 std::string n;
				 for (const char *p = info.param.name; *p; p++)
					 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
				 return n;
			 });

} // namespace
} // namespace ovrel::test

namespace ovrel::test {
namespace {

// Each read, write and descriptor exit, and each open's enter and exit,
// alone in a ring with every free space from none
// to more than the record needs: each boundary (header and slots, result,
// the data's look-ahead and window, the run after it) drops or keeps the
// record as the general path does.
TEST(RecordingPathsTest, ReadAndWriteExitsAgreeAtEveryFreeSpace)
{
	const struct {
		uint32_t event;
		int64_t nr, res;
		uint64_t buf, count;
	} calls[] = {
		{EV_READ_X, NR_READ, 80, USER_DATA, 100}, {EV_READ_X, NR_READ, 5, USER_DATA, 100},
		{EV_READ_X, NR_READ, -9, USER_DATA, 100}, {EV_WRITE_X, NR_WRITE, -9, USER_DATA, 30},
		{EV_PREAD_X, NR_PREAD64, 16, USER_DATA, 16}, {EV_PWRITE_X, NR_PWRITE64, 40, USER_EDGE, 40},
		{EV_CLOSE_X, NR_CLOSE, 0, 0, 0}, {EV_GETDENTS64_X, NR_GETDENTS64, 312, 0, 0},
	};
	for (bool at : {false, true}) {
		// Up to the three records whole and more.
		for (uint32_t free = 0; free < 340; free++) {
			SCOPED_TRACE(std::string(at ? "openat" : "open") + " free " + std::to_string(free));
			outcome o[2];
			for (bool general_only : {false, true}) {
				machine m(general_only, true);
				ring0(m)->info->tail = ring0(m)->info->head + free + 1;
				m.open_call(at, USER_PATH, 0, 0, OPENED_FD);
				o[general_only] = m.seen();
			}
			ASSERT_EQ(o[0].results, o[1].results);
			ASSERT_EQ(o[0].published, o[1].published);
			ASSERT_EQ(o[0].counters, o[1].counters);
			ASSERT_EQ(o[0].heads, o[1].heads);
		}
	}
	for (const auto &c : calls) {
		for (uint32_t free = 0; free < 200; free++) {
			SCOPED_TRACE("event " + std::to_string(c.event) + " result " + std::to_string(c.res) + " free " +
				     std::to_string(free));
			outcome o[2];
			for (bool general_only : {false, true}) {
				machine m(general_only, true);
				ring0(m)->info->tail = ring0(m)->info->head + free + 1;
				m.io_exit(c.event, c.nr, c.res, c.buf, c.count);
				o[general_only] = m.seen();
			}
			ASSERT_EQ(o[0].results, o[1].results);
			ASSERT_EQ(o[0].published, o[1].published);
			ASSERT_EQ(o[0].counters, o[1].counters);
			ASSERT_EQ(o[0].heads, o[1].heads);
		}
	}
}

// The two runs above differ only where no reader looks: a record the
// general path drops after writing its header leaves that header past
// `head`; the short path, which tests the space before writing anything,
// leaves those bytes alone. That shows which path a run took.
TEST(RecordingPathsTest, ShortPathIsTakenWithTheRealFillers)
{
	for (bool io : {false, true}) {
		for (bool general_only : {false, true}) {
			machine m(general_only, true);
			ring_buffer *r = ring0(m);
			r->info->tail = r->info->head + 60; // the slots fit, the values do not
			std::memset(r->data, 0xee, EVENT_HEADER_SIZE);
			if (io) {
				m.io_exit(EV_PREAD_X, NR_PREAD64, 80, USER_DATA, 100);
			} else {
				event_source_data sw = {};
				sw.kind = SRC_CONTEXT_SWITCH;
				sw.prev = m.task;
				sw.next = m.other;
				m.record(EV_SWITCH, sw, TP_ID_SCHED_SWITCH, UF_NO_LOG);
			}
			EXPECT_EQ(m.results.back(), 0);
			EXPECT_EQ(r->info->dr_buf, 1u);
			uint64_t ts;
			std::memcpy(&ts, r->data, sizeof(ts));
			EXPECT_EQ(ts == T0, general_only) << "general only: " << general_only << ", pread: " << io;
		}
	}
}

} // namespace
} // namespace ovrel::test
