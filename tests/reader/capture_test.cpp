// The capture API against the simulated kernel's devices: a scripted
// workload decoded end to end and merged across CPUs, the configuration
// reaching the consumer, rings that wrap, and rings that lie.
#include "reader/capture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <latch>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "core/consumer.h"
#include "core/ring.h"
#include "ovrel/version.h"
#include "reader/event_format.h"
#include "reader/syscall_names.h"
#include "platform/sim/tracepoints.h"
#include "support/reader_fixture.h"

namespace ovrel::test {
namespace {

using reader::capture;
using reader::next_status;
using reader::record_event;

// lines and cpus grow together, so cpus[i] is the CPU that recorded lines[i]. errors is filled
// separately and does not keep its position among the records.
struct drained {
	std::vector<std::string> lines;
	std::vector<unsigned> cpus;
	std::vector<std::string> errors;
};

class ReaderCaptureTest : public reader_test {
protected:
	// Everything the capture holds now, as printed lines; then consumed.
	drained drain(capture *c)
	{
		// EXPECT and ASSERT are left out here because ASSERT can only return from a void function;
		// each test judges the returned lists itself.
		drained d;
		record_event ev;
		std::string err;
		for (;;) {
			next_status st = reader::capture_next(c, &ev, &err);
			if (st == next_status::empty)
				break;
			// An error does not end the loop: the streams of the other CPUs may still hold
			// records. This relies on capture_next moving past whatever it reported, since a
			// repeated error would keep the loop from ever reaching empty.
			if (st == next_status::error) {
				d.errors.push_back(err);
				continue;
			}
			std::string line;
			reader::thread_entry t;
			// The thread lookup's result is not checked, so a record from an unknown thread still
			// produces a line.
			reader::capture_thread_info(c, int64_t(ev.rec.hdr.tid), &t);
			reader::append_event_line(line, ev.cpu, ev.rec, t);
			d.lines.push_back(line);
			d.cpus.push_back(ev.cpu);
		}
		// The bytes go back to the kernel only after every line has been built, because a
		// handed-out record points to memory that may be overwritten once it is consumed.
		reader::capture_consume(c);
		return d;
	}

	void select_workload(capture *c)
	{
		// An ASSERT that fails in this helper returns from the helper only. The calling test
		// carries on, with the failure already recorded.
		std::string err;
		for (const char *name : workload_syscalls)
			ASSERT_EQ(reader::capture_enable_syscall(c, name, &err), 0) << err;
		ASSERT_EQ(reader::capture_enable_tracepoint(c, TP_ID_SYS_EXIT, &err), 0) << err;
		ASSERT_EQ(reader::capture_enable_tracepoint(c, TP_ID_PAGE_FAULT_USER, &err), 0) << err;
	}
};

TEST_F(ReaderCaptureTest, ScriptedWorkloadDecodedInTimestampOrderAcrossCpus)
{
	capture *c = open_capture();
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(reader::capture_cpu_count(c), 4u);
	EXPECT_EQ(reader::capture_ring_size(c), 16384u);
	select_workload(c);
	run_workload();

	drained d = drain(c);
	EXPECT_TRUE(d.errors.empty());
	EXPECT_EQ(d.lines, workload_lines);
	EXPECT_EQ(d.cpus, (std::vector<unsigned>{1, 2, 0, 3, 1, 3, 2}));

	// Per-CPU counters: the reader's and the ring's agree; the tail the
	// reader stored is the kernel's head.
	const unsigned per_cpu[4] = {1, 2, 2, 2};
	for (unsigned cpu = 0; cpu < 4; cpu++) {
		reader::ring_stats st = reader::capture_stats(c, cpu);
		EXPECT_EQ(st.records, per_cpu[cpu]) << cpu;
		EXPECT_EQ(st.counters[0], per_cpu[cpu]) << "ev of cpu " << cpu;
		EXPECT_EQ(st.tail, st.head);
		// Head equal to tail would also hold for a ring nobody wrote to; a non-zero head shows
		// that records really passed through this one.
		EXPECT_NE(st.head, 0u);
	}
	EXPECT_STREQ(reader::ring_counter_name(0), "ev");
	EXPECT_STREQ(reader::ring_counter_name(RING_COUNTERS - 1), "cs");
	EXPECT_EQ(drain(c).lines.size(), 0u) << "everything was consumed";
	reader::capture_close(c);
}

TEST_F(ReaderCaptureTest, ConfigurationReachesTheConsumer)
{
	capture *c = open_capture();
	ASSERT_NE(c, nullptr);
	std::string err;
	EXPECT_EQ(reader::capture_set_snaplen(c, 1000, &err), 0) << err;
	EXPECT_EQ(reader::capture_set_dropping_mode(c, 4, &err), 0) << err;
	EXPECT_EQ(reader::capture_set_skip_failed(c, true, &err), 0) << err;
	EXPECT_EQ(reader::capture_set_lookahead(c, true, &err), 0) << err;
	EXPECT_EQ(reader::capture_set_port_range(c, 80, 8080, &err), 0) << err;
	EXPECT_EQ(reader::capture_set_statsd_port(c, 9125, &err), 0) << err;
	EXPECT_EQ(reader::capture_enable_syscall(c, "openat", &err), 0) << err;
	EXPECT_EQ(reader::capture_enable_syscall(c, "59", &err), 0) << err;
	EXPECT_EQ(reader::capture_enable_tracepoint(c, uint32_t(reader::tracepoint_id("sched_switch")), &err), 0);

	// k points at the simulated kernel's own consumer, so the checks below see what arrived there
	// and not what the reader remembers. The same pointer shows later changes too, until the
	// capture is closed.
	capture_consumer *k = find_consumer(reader_task);
	ASSERT_NE(k, nullptr);
	EXPECT_EQ(k->snaplen, 1000u);
	EXPECT_EQ(k->dropping_mode, 1u);
	EXPECT_EQ(k->sampling_ratio, 4u);
	// With a ratio of 4 the window kept is 250,000,000 ns, a quarter of a second.
	EXPECT_EQ(k->keep_window_ns, 250000000u);
	EXPECT_TRUE(k->skip_failed_calls);
	EXPECT_TRUE(k->lookahead_snaplen);
	EXPECT_EQ(k->fullcapture_port_range_start, 80);
	EXPECT_EQ(k->fullcapture_port_range_end, 8080);
	EXPECT_EQ(k->statsd_port, 9125);
	// "openat" was given by name and lands on bit 257, its x86-64 number; "59" was a number in
	// text form and lands on bit 59. Bit 0 was never requested and has to stay clear.
	EXPECT_TRUE(k->syscall_mask.test(257));
	EXPECT_TRUE(k->syscall_mask.test(59));
	EXPECT_FALSE(k->syscall_mask.test(0));
	// Comparing the whole mask, and not just one bit, also shows that enabling this tracepoint
	// turned on no other.
	EXPECT_EQ(k->tp_set, 1u << TP_ID_SCHED_SWITCH);

	// A ratio of 0 is the way to switch dropping off, whereas 3 and 256 are refused further down.
	EXPECT_EQ(reader::capture_set_dropping_mode(c, 0, &err), 0) << err;
	EXPECT_EQ(k->dropping_mode, 0u);
	// The call was enabled by name and is disabled by number; both forms must reach the same bit.
	EXPECT_EQ(reader::capture_disable_syscall(c, 257, &err), 0) << err;
	EXPECT_FALSE(k->syscall_mask.test(257));

	// Values the module would refuse are refused before they reach it,
	// with a message that says why.
	const struct {
		// The lambdas capture nothing, so they convert to plain function pointers, and each
		// receives the capture as an argument. Several values sit one step past their limit, such
		// as 65001 against 65000 and 512 against 511.
		int (*op)(capture *, std::string *);
		const char *says;
	} refused[] = {
		{[](capture *c, std::string *e) { return reader::capture_set_snaplen(c, 65001, e); }, "limit of 65000"},
		{[](capture *c, std::string *e) { return reader::capture_set_dropping_mode(c, 3, e); }, "1, 2, 4"},
		{[](capture *c, std::string *e) { return reader::capture_set_dropping_mode(c, 256, e); }, "1, 2, 4"},
		{[](capture *c, std::string *e) { return reader::capture_enable_tracepoint(c, 9, e); }, "outside 0..8"},
		{[](capture *c, std::string *e) { return reader::capture_enable_syscall(c, 512u, e); }, "outside 0..511"},
		{[](capture *c, std::string *e) { return reader::capture_enable_syscall(c, "nosuchcall", e); },
		 "unknown system call 'nosuchcall'"},
		{[](capture *c, std::string *e) { return reader::capture_set_port_range(c, 10, 5, e); }, "ends before"},
	};
	for (const auto &r : refused) {
		// Clearing the text first keeps a message left by the previous entry from satisfying the
		// search below.
		err.clear();
		EXPECT_EQ(r.op(c, &err), -EINVAL) << r.says;
		EXPECT_NE(err.find(r.says), std::string::npos) << err;
	}
	EXPECT_EQ(k->snaplen, 1000u) << "refused values leave the setting";
	reader::capture_close(c);
	// From here on k must not be dereferenced, as the consumer it pointed at is gone.
	EXPECT_EQ(find_consumer(reader_task), nullptr) << "the consumer goes with the last device";
}

TEST_F(ReaderCaptureTest, RecordsThatWrapAroundTheRingReadWhole)
{
	capture *c = open_capture();
	ASSERT_NE(c, nullptr);
	std::string err;
	ASSERT_EQ(reader::capture_enable_syscall(c, "rename", &err), 0);
	ASSERT_EQ(reader::capture_enable_tracepoint(c, TP_ID_SYS_EXIT, &err), 0);
	kp_task *t = task(1234, "worker");

	// About 440 bytes a record: 100 of them go round the 16 KiB ring
	// more than twice; the reader consumes every 10.
	unsigned seen = 0, straddling = 0;
	for (unsigned i = 0; i < 100; i++) {
		// The number and the fill letter both depend on i, so a lost, repeated or misplaced record
		// cannot match the text rebuilt from seen.
		std::string from = "/src/" + std::to_string(i) + "/" + std::string(190, 'a' + char(i % 26));
		std::string to = "/dst/" + std::to_string(i) + "/" + std::string(190, 'z' - char(i % 26));
		step(t, 1, [&] { call(82, {from, to}, {}, 0); });
		// Ten records are about 4,400 bytes, well inside 16,384, so the ring does not fill between
		// two reads and nothing should be dropped.
		if (i % 10 != 9)
			continue;
		record_event ev;
		while (reader::capture_next(c, &ev, &err) == next_status::event) {
			ASSERT_EQ(ev.rec.hdr.type, 175);
			std::string want_from = "/src/" + std::to_string(seen) + "/" + std::string(190, 'a' + char(seen % 26));
			// The parameter is read as a C string up to its terminator. That only works if a
			// record crossing the ring's end is presented as one unbroken stretch of memory.
			ASSERT_EQ(std::string(reinterpret_cast<const char *>(ev.rec.params[1].data)), want_from);
			// The comparison adds 0 or 1. A 440-byte record at offset 16,200 would end at 16,640
			// and count, while one ending exactly at 16,384 does not.
			straddling += ev.offset + ev.rec.hdr.length > 16384;
			seen++;
		}
		// Without handing the bytes back after each batch, 100 records of about 440 bytes would
		// not fit in the ring.
		reader::capture_consume(c);
	}
	EXPECT_EQ(seen, 100u);
	// About 44,000 bytes pass the 16,384-byte boundary twice, so at least two crossings are
	// expected. Without this check the test could pass with no record ever wrapping.
	EXPECT_GE(straddling, 2u) << "records ran past the end of the ring";
	reader::ring_stats st = reader::capture_stats(c, 1);
	EXPECT_EQ(st.counters[1], 0u) << "no record lost for space";
	EXPECT_EQ(st.corrupt, 0u);
	reader::capture_close(c);
}

// The kernel's copy of a ring's bytes and header, to make them lie.
ring_buffer *kernel_ring(kp_task *reader, unsigned cpu) { return consumer_ring(find_consumer(reader), cpu); }

TEST_F(ReaderCaptureTest, CorruptRecordIsReportedAndTheReaderResynchronisesAtHead)
{
	capture *c = open_capture();
	ASSERT_NE(c, nullptr);
	select_workload(c);
	kp_task *t = task(1234, "worker");
	for (int i = 0; i < 3; i++)
		step(t, 1, [&] { call(80, {"/d" + std::to_string(i)}, {}, 0); });

	// The second record claims a length shorter than its own header.
	ring_buffer *ring = kernel_ring(reader_task, 1);
	// The ring is new, so the first record starts at offset 0 and its length is the offset of the
	// second. Headers are copied out with memcpy because a record need not be aligned for
	// event_header.
	event_header first;
	std::memcpy(&first, ring->data, sizeof first);
	uint32_t second = first.length;
	uint32_t bad_length = 5;
	// Only the length field is overwritten, and before the first read. The type and parameter
	// count stay intact, which is why the expected message can still quote them.
	std::memcpy(ring->data + second + offsetof(event_header, length), &bad_length, 4);

	record_event ev;
	std::string err;
	ASSERT_EQ(reader::capture_next(c, &ev, &err), next_status::event);
	ASSERT_EQ(reader::capture_next(c, &ev, &err), next_status::error);
	// This covers the second and the third record. With an unusable length there is no way to find
	// where the next record begins, so the intact third one is given up as well. The plain
	// subtraction holds because head has not wrapped.
	uint32_t published = ring->info->head - second;
	EXPECT_EQ(err, "cpu 1: corrupt record at offset " + std::to_string(second) +
			       ": record length shorter than its header and length slots (length 5, type 95, nparams 2; " +
			       std::to_string(published) + " bytes published); skipped " + std::to_string(published) +
			       " bytes to resynchronise at head");
	// Empty, and not the third record, shows that the reader jumped to head instead of guessing at
	// a boundary.
	EXPECT_EQ(reader::capture_next(c, &ev, &err), next_status::empty);
	// No event came out since the error, yet this call is still needed: it stores the tail that
	// gives the skipped bytes back to the kernel.
	reader::capture_consume(c);
	reader::ring_stats st = reader::capture_stats(c, 1);
	EXPECT_EQ(st.tail, st.head) << "the unreadable bytes are handed back";
	EXPECT_EQ(st.corrupt, 1u);
	EXPECT_EQ(st.skipped_bytes, published);

	// Reading goes on from head.
	step(t, 1, [&] { call(80, {"/after"}, {}, 0); });
	ASSERT_EQ(reader::capture_next(c, &ev, &err), next_status::event);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(ev.rec.params[1].data)), "/after");

	// A record that claims one byte more than was published: it follows
	// the one just read.
	step(t, 1, [&] { call(80, {"/x"}, {}, 0); });
	// ev still describes the "/after" record, so its offset plus its length is where "/x" begins.
	uint32_t next = ev.offset + ev.rec.hdr.length;
	event_header h;
	std::memcpy(&h, ring->data + next, sizeof h);
	// "/x" is the last record published, so exactly h.length bytes are available and a claim of
	// h.length + 1 is one too many. With another record behind it, the same claim would stay
	// within the published bytes.
	uint32_t huge = h.length + 1;
	std::memcpy(ring->data + next + offsetof(event_header, length), &huge, 4);
	ASSERT_EQ(reader::capture_next(c, &ev, &err), next_status::error);
	EXPECT_NE(err.find("record length runs past the available bytes"), std::string::npos) << err;
	reader::capture_close(c);
}

TEST_F(ReaderCaptureTest, HeadOutsideTheRingStopsThatCpuOnly)
{
	capture *c = open_capture();
	ASSERT_NE(c, nullptr);
	select_workload(c);
	run_workload();
	// Valid offsets run from 0 to 16,383, so 16,391 cannot be a position in the ring. The header
	// is changed after the workload, when CPU 2 already has two records waiting.
	kernel_ring(reader_task, 2)->info->head = 16384 + 7;

	drained d = drain(c);
	// Exactly one error means the CPU is dropped after its first report. If it were reported at
	// each call, drain would never see empty.
	ASSERT_EQ(d.errors.size(), 1u);
	EXPECT_EQ(d.errors[0], "cpu 2: head 16391 lies outside the ring of 16384 bytes: the header page cannot be "
			       "trusted; this CPU's records are no longer read");
	std::vector<std::string> others;
	// The expectation is the full workload without CPU 2's lines, in unchanged order. It depends
	// on the printed form, where the CPU appears as " cpu2 " with a space on both sides.
	for (size_t i = 0; i < workload_lines.size(); i++)
		if (workload_lines[i].find(" cpu2 ") == std::string::npos)
			others.push_back(workload_lines[i]);
	EXPECT_EQ(d.lines, others);
	EXPECT_TRUE(reader::capture_stats(c, 2).stopped);
	EXPECT_FALSE(reader::capture_stats(c, 1).stopped);
	reader::capture_close(c);
}

TEST_F(ReaderCaptureTest, CpuOfflineAtCreationHasNoStream)
{
	// The CPU has to go offline before the open, since that is when the rings are set up.
	sim::set_cpu_online(3, false);
	capture *c = open_capture();
	ASSERT_NE(c, nullptr);
	// The count still includes the offline CPU, so CPU numbers remain usable as indexes and
	// capture_cpu_open tells which of them have a stream.
	EXPECT_EQ(reader::capture_cpu_count(c), 4u);
	EXPECT_FALSE(reader::capture_cpu_open(c, 3));
	EXPECT_TRUE(reader::capture_cpu_open(c, 2));
	select_workload(c);
	kp_task *t = task(1234, "worker");
	step(t, 2, [&] { call(80, {"/here"}, {}, 0); });
	drained d = drain(c);
	ASSERT_EQ(d.lines.size(), 1u);
	EXPECT_NE(d.lines[0].find("path=\"/here\""), std::string::npos);
	reader::capture_close(c);
	sim::set_cpu_online(3, true);
}

// CPU 3 comes online after the capture was opened: its events have no
// ring. The reader names it from the kernel's notice, and CPU 0's stream
// goes on with its own records after the notice.
TEST_F(ReaderCaptureTest, CpuOnlineAfterCreationIsReportedOnce)
{
	sim::set_cpu_online(3, false);
	capture *c = open_capture();
	ASSERT_NE(c, nullptr);
	select_workload(c);
	// The order matters: the CPU comes up only after the open, so the two events below run on a
	// CPU that this capture has no ring for.
	sim::set_cpu_online(3, true);
	kp_task *t = task(1234, "worker");
	step(t, 3, [&] { call(80, {"/lost"}, {}, 0); });
	step(t, 3, [&] { call(80, {"/lost"}, {}, 0); });
	// The reader learns of the missing ring from a record in the stream, so the list stays empty
	// until that record has been handed out by capture_next.
	EXPECT_TRUE(reader::capture_cpus_without_ring(c).empty()) << "nothing handed out yet";
	step(t, 0, [&] { call(80, {"/kept"}, {}, 0); });
	step(t, 0, [&] { call(80, {"/kept"}, {}, 0); });
	drained d = drain(c);
	// One notice and the two "/kept" records. Two events were lost on CPU 3, but they produce a
	// single notice.
	ASSERT_EQ(d.lines.size(), 3u);
	EXPECT_NE(d.lines[0].find("cpu_hotplug"), std::string::npos) << d.lines[0];
	EXPECT_NE(d.lines[1].find("path=\"/kept\""), std::string::npos) << d.lines[1];
	EXPECT_NE(d.lines[2].find("path=\"/kept\""), std::string::npos) << d.lines[2];
	EXPECT_EQ(reader::capture_cpus_without_ring(c), std::vector<unsigned>{3});
	reader::capture_close(c);
}

TEST_F(ReaderCaptureTest, Queries)
{
	reader::capture_options o = sim_options();
	// With control_only set no ring is mapped, yet the queries below must all work.
	o.control_only = true;
	capture *c = open_capture(o);
	ASSERT_NE(c, nullptr);
	for (unsigned cpu = 0; cpu < 4; cpu++)
		EXPECT_FALSE(reader::capture_cpu_open(c, cpu)) << "nothing mapped";
	std::string err;
	reader::version_info v;
	ASSERT_EQ(reader::capture_versions(c, &v, &err), 0) << err;
	EXPECT_EQ(v.text, "10.1.0+driver");
	EXPECT_EQ(v.api, OVREL_API_VERSION);
	EXPECT_EQ(v.schema, OVREL_SCHEMA_VERSION);
	EXPECT_EQ(reader::version_text(v.schema), "4.5.0");

	task(1234, "worker");
	// The third argument makes 1235 a thread of process 1234, which the pid check further down
	// confirms.
	task(1235, "worker", 1234);
	std::vector<ppm_proc_info> procs;
	ASSERT_EQ(reader::capture_process_list(c, &procs, &err), 0) << err;
	std::vector<uint64_t> tids;
	// Despite its name, pid in this list identifies a thread: 1235 is expected as an entry of its
	// own, next to its process 1234.
	for (const auto &p : procs)
		tids.push_back(p.pid);
	for (uint64_t want : {100, 1234, 1235})
		EXPECT_NE(std::find(tids.begin(), tids.end(), want), tids.end()) << want;
	reader::thread_entry t;
	ASSERT_TRUE(reader::capture_thread_info(c, 1235, &t));
	EXPECT_EQ(t.pid, 1234);
	EXPECT_EQ(t.comm, "worker");
	EXPECT_FALSE(reader::capture_thread_info(c, 4242, &t));

	std::vector<uint64_t> hits;
	ASSERT_EQ(reader::capture_tracepoint_hits(c, &hits, &err), 0) << err;
	// The result has one entry per CPU, four here, and all are zero because this test enables no
	// tracepoint.
	EXPECT_EQ(hits, std::vector<uint64_t>(4, 0)) << "nothing attached yet";
	reader::capture_close(c);
}

TEST_F(ReaderCaptureTest, OpenErrorsSayWhatToDo)
{
	std::string err;
	capture *c = nullptr;

	// A size that is not the rings'.
	reader::capture_options o = sim_options();
	// 32768 is a power of two above 8192, so it passes the check on the option itself and fails
	// with -EIO only against the real ring size. 20000 fails that first check and gives -EINVAL.
	o.buffer_bytes_dim = 32768;
	EXPECT_EQ(reader::capture_open(o, &c, &err), -EIO);
	EXPECT_NE(err.find("wrong buffer size"), std::string::npos) << err;
	EXPECT_EQ(find_consumer(reader_task), nullptr) << "a failed open leaves no consumer";
	o.buffer_bytes_dim = 20000;
	EXPECT_EQ(reader::capture_open(o, &c, &err), -EINVAL);
	EXPECT_NE(err.find("not a power of two above 8192"), std::string::npos) << err;

	// Another reader holds the limit of consumers.
	max_consumers = 1;
	kp_task *other = sim::make_task(200);
	// A consumer belongs to the task that is current at the open, so the current task is switched
	// to make the first capture count as another reader's. It is switched back to that task for
	// the close as well.
	sim::set_current(other);
	capture *first = open_capture();
	sim::set_current(reader_task);
	EXPECT_EQ(reader::capture_open(sim_options(), &c, &err), -EBUSY);
	EXPECT_EQ(err, "cannot open /dev/ovrel0: device busy. Another reader holds the limit of consumers "
		       "(max_consumers = 1): stop one of the other readers, or reload the module with a larger "
		       "max_consumers.");
	sim::set_current(other);
	reader::capture_close(first);
	sim::set_current(reader_task);

	// No module loaded.
	unload_module();
	// Keeps the fixture's own record in step with the module, which this test has just unloaded
	// itself.
	loaded = false;
	EXPECT_EQ(reader::capture_open(sim_options(), &c, &err), -ENOENT);
	EXPECT_EQ(err, "no capture devices: /dev/ovrel0 does not exist. Is the ovrel module loaded? Load it as root "
		       "(insmod ovrel.ko).");
	// c was null before the first attempt; none of the failed opens may leave a pointer in it.
	EXPECT_EQ(c, nullptr);
}

// The real backend on a machine without the module, and on nodes that
// are no capture devices.
class ReaderDeviceBackendTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// mkdtemp replaces the X characters in place, so this must be a writable array, and dir
		// may only be copied from it afterwards.
		char tmpl[] = "/tmp/ovrel-devXXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		dir = tmpl;
		opts.backend = reader::backend_kind::device;
		opts.paths.device_dir = dir;
		// The path lies inside the new, empty directory and does not exist, so a module loaded on
		// the test machine cannot influence the result.
		opts.paths.sysfs_dir = dir + "/no-module";
	}
	void TearDown() override
	{
		// rmdir removes only an empty directory, so the node goes first. When no node was made,
		// unlink just fails and changes nothing.
		unlink((dir + "/ovrel0").c_str());
		rmdir(dir.c_str());
	}
	void make_node(mode_t mode)
	{
		// The stream is a temporary that is destroyed at the end of this statement, so the file is
		// written and closed before its mode changes.
		std::ofstream(dir + "/ovrel0") << "not a device";
		chmod((dir + "/ovrel0").c_str(), mode);
	}
	std::string dir;
	reader::capture_options opts;
};

TEST_F(ReaderDeviceBackendTest, ErrorsOfTheRealDevices)
{
	capture *c = nullptr;
	std::string err;
	EXPECT_EQ(reader::capture_open(opts, &c, &err), -ENOENT);
	EXPECT_EQ(err, "no capture devices: " + dir + "/ovrel0 does not exist. Is the ovrel module loaded? Load it as "
		       "root (insmod ovrel.ko).");

	make_node(0600);
	// An ordinary file can be opened but does not understand the device's requests, hence ENOTTY
	// and the hint in the message.
	EXPECT_EQ(reader::capture_open(opts, &c, &err), -ENOTTY);
	EXPECT_EQ(err, "cannot read the module's versions through " + dir + "/ovrel0: " + std::strerror(ENOTTY) +
			       " (is this an ovrel capture device?)");

	// The nodes are 0400: only root opens them read-write. Seen from an
	// unprivileged child.
	make_node(0400);
	// Root is not held back by file modes, so the refusal has to be seen from another user, and
	// only root can switch to one.
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to drop to another user";
	// mkdtemp creates the directory with mode 0700. Opening it up lets the child reach the node,
	// so the refusal comes from the node's own mode and not from the directory.
	chmod(dir.c_str(), 0755);
	int pipefd[2];
	ASSERT_EQ(pipe(pipefd), 0);
	pid_t pid = fork();
	// The child reports through the pipe and its exit code, since a test failure recorded in its
	// copy of the process would be lost. 3 means the user could not be changed and 4 that the
	// write failed. _exit skips the exit handlers and buffers inherited from the parent.
	if (pid == 0) {
		close(pipefd[0]);
		// The group must change first: once setuid has given up root, setgid would no longer be
		// permitted.
		if (setgid(65534) != 0 || setuid(65534) != 0)
			_exit(3);
		capture *cc = nullptr;
		std::string e;
		int rc = reader::capture_open(opts, &cc, &e);
		e = std::to_string(rc) + " " + e;
		ssize_t n = write(pipefd[1], e.data(), e.size());
		_exit(n < 0 ? 4 : 0);
	}
	// The parent has to close its own write end, or the read loop below would never reach end of
	// file.
	close(pipefd[1]);
	std::string got;
	char buf[512];
	// The pipe is read to its end before waitpid, so the child cannot be stuck on a full pipe
	// while the parent waits for it.
	for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;)
		got.append(buf, size_t(n));
	close(pipefd[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	EXPECT_EQ(got, std::to_string(-EACCES) + " cannot open " + dir + "/ovrel0: permission denied. The capture "
		       "devices are readable by root only (mode 0400): run this as root.");
}

// Tasks record on three CPUs while a reader thread takes the merged
// stream and hands the bytes back: every record is read whole and in its
// CPU's order, or counted as lost for space. Also run under
// ThreadSanitizer (the test names with "Concurrent").
TEST_F(ReaderCaptureTest, ConcurrentReaderTakesTheMergedStreamWhileTasksRecord)
{
	constexpr unsigned tasks = 3;
	constexpr uint64_t calls = 3000;
	// Holds the workers back until the capture is open and its filters are set, so that each of
	// their 3,000 calls is counted.
	std::latch ready(1);
	std::atomic<unsigned> finished{0};
	// Indexed by CPU number, with slot 0 unused by the workers. Only the reader thread writes
	// these arrays and the main thread reads them after join, so they need no atomics.
	uint64_t received[tasks + 1] = {};
	reader::ring_stats final_stats[tasks + 1];
	std::thread reader_thread([&] {
		sim::set_current(reader_task);
		sim::set_cpu(0);
		capture *c = open_capture();
		ASSERT_NE(c, nullptr);
		std::string err;
		ASSERT_EQ(reader::capture_enable_syscall(c, "getuid", &err), 0);
		ASSERT_EQ(reader::capture_enable_tracepoint(c, TP_ID_SYS_EXIT, &err), 0);
		ready.count_down();
		// Starting at -1 lets the first sequence number, 0, pass the strictly-greater check below.
		int64_t last[tasks + 1] = {-1, -1, -1, -1};
		auto drain = [&] {
			record_event ev;
			next_status st;
			while ((st = reader::capture_next(c, &ev, &err)) != next_status::empty) {
				ASSERT_EQ(st, next_status::event) << err;
				ASSERT_EQ(ev.rec.hdr.type, 203);
				ASSERT_GE(ev.cpu, 1u);
				// Worker n runs as task 1000 + n on CPU n, so this catches a record attributed to
				// the wrong CPU.
				ASSERT_EQ(ev.rec.hdr.tid, 1000u + ev.cpu);
				uint32_t seq;
				// The first parameter carries the call's return value, and the workers return
				// their loop counter, which makes it a sequence number for each CPU.
				std::memcpy(&seq, ev.rec.params[0].data, 4);
				// Greater is enough, and not one more than the last: a full ring may drop records,
				// as when 41 is followed by 45. Duplicates and reordering still fail.
				ASSERT_GT(int64_t(seq), last[ev.cpu]) << "cpu " << ev.cpu;
				last[ev.cpu] = seq;
				received[ev.cpu]++;
			}
			reader::capture_consume(c);
		};
		while (finished.load() < tasks)
			drain();
		// A worker may record its last events after a drain saw empty but before finished is
		// checked. This extra pass, made once all workers are done, picks those up.
		drain();
		for (unsigned cpu = 1; cpu <= tasks; cpu++)
			final_stats[cpu] = reader::capture_stats(c, cpu);
		reader::capture_close(c);
	});

	std::vector<std::thread> workers;
	for (unsigned cpu = 1; cpu <= tasks; cpu++) {
		kp_task *t = sim::make_task(int32_t(1000 + cpu));
		// t and cpu are captured by value because both belong to the loop iteration, while the
		// thread outlives it.
		workers.emplace_back([&, t, cpu] {
			ready.wait();
			sim::set_current(t);
			sim::set_cpu(cpu);
			for (uint64_t i = 0; i < calls; i++)
				sim::syscall(102, {}, int64_t(i));
			finished++;
		});
	}
	for (auto &w : workers)
		w.join();
	reader_thread.join();
	for (unsigned cpu = 1; cpu <= tasks; cpu++) {
		SCOPED_TRACE(cpu);
		EXPECT_EQ(final_stats[cpu].counters[0], calls) << "ev";
		// Each call is counted once as an event and ends up either read or lost: 2,900 read, for
		// example, would require 100 lost. The check for more than zero received rules out a run
		// in which everything was dropped.
		EXPECT_EQ(received[cpu] + final_stats[cpu].counters[1], calls) << "read, or lost for space (dr_buf)";
		EXPECT_EQ(final_stats[cpu].records, received[cpu]);
		EXPECT_EQ(final_stats[cpu].corrupt, 0u);
		EXPECT_GT(received[cpu], 0u);
	}
}

// Runs hand out what capture_next hands out, in the same order: two
// consumers see the same records, one is read record by record and the
// other by runs. The records alternate between CPUs, come in a long burst
// on one CPU (cut into runs of at most max_bytes) and tie on timestamps
// across CPUs; a corrupt record ends a run and is then reported as
// capture_next reports it.
TEST_F(ReaderCaptureTest, RunsFollowTheMergedOrder)
{
	capture *by_record = open_capture();
	ASSERT_NE(by_record, nullptr);
	select_workload(by_record);
	kp_task *second_reader = task(101, "reader2");
	// The current task decides whose consumer an open creates. Both captures are open and
	// configured before anything is recorded, so their rings receive the same records.
	sim::set_current(second_reader);
	capture *by_run = open_capture();
	ASSERT_NE(by_run, nullptr);
	select_workload(by_run);
	sim::set_current(reader_task);

	run_workload();
	kp_task *t = task(1234, "worker");
	for (int i = 0; i < 40; i++)
		step(t, 2, [&] { call(80, {"/burst/" + std::to_string(i)}, {}, 0); });
	// CPU 3's second record ties with CPU 1's: CPU 1's goes first, which
	// ends CPU 3's run.
	const std::pair<unsigned, uint64_t> ties[] = {{3, 900000}, {3, 901000}, {1, 901000}};
	for (auto [cpu, ns] : ties) {
		// The time is set outright here to force equal timestamps. The merged order should be CPU
		// 3 at 900000, CPU 1 at 901000, then CPU 3 at 901000, although CPU 3's two records are
		// neighbours in its ring.
		sim::set_time(t0 + ns);
		sim::set_current(t);
		sim::set_cpu(cpu);
		call(80, {"/tie"}, {}, 0);
		sim::set_current(reader_task);
		sim::set_cpu(0);
	}

	struct seen {
		unsigned cpu;
		uint32_t offset;
		// The bytes are copied, so the comparison does not depend on the ring's contents later.
		// Offsets can be compared as well, because both rings started empty and took the same
		// records.
		std::vector<uint8_t> bytes;
		bool operator==(const seen &) const = default;
	};
	std::vector<seen> want, got;
	record_event ev;
	std::string err;
	while (reader::capture_next(by_record, &ev, &err) == next_status::event)
		want.push_back({ev.cpu, ev.offset, {ev.rec.raw, ev.rec.raw + ev.rec.hdr.length}});
	const uint32_t max_bytes = 300;
	reader::record_run run;
	size_t runs = 0;
	while (reader::capture_next_run(by_run, &run, max_bytes, &err) == next_status::event) {
		runs++;
		// The limit applies to runs of several records; a single record larger than max_bytes may
		// still be handed out alone.
		EXPECT_TRUE(run.count == 1 || run.length <= max_bytes) << run.length << " bytes in " << run.count;
		uint32_t at = 0, n = 0;
		while (at < run.length) {
			event_header h;
			std::memcpy(&h, run.data + at, sizeof h);
			got.push_back({run.cpu, run.offset + at, {run.data + at, run.data + at + h.length}});
			at += h.length;
			n++;
		}
		// The lengths must add up exactly to the run's end, which shows that no run stops in the
		// middle of a record.
		EXPECT_EQ(at, run.length);
		EXPECT_EQ(n, run.count);
	}
	EXPECT_EQ(got.size(), want.size());
	EXPECT_TRUE(got == want) << "the runs differ from the records";
	EXPECT_LT(runs, want.size()) << "the burst is handed out in runs";
	// At 30 bytes for each of the 40 burst records this is 1,200 / 300 = 4, so at least five runs
	// are required.
	EXPECT_GT(runs, 40 * 30 / max_bytes) << "no run longer than max_bytes";
	reader::capture_consume(by_record);
	reader::capture_consume(by_run);

	// Three records on CPU 1, the second made corrupt in both rings.
	for (int i = 0; i < 3; i++)
		step(t, 1, [&] { call(80, {"/c" + std::to_string(i)}, {}, 0); });
	std::string record_err, run_err;
	// Each consumer has a ring of its own, so the same damage must be done twice for the two error
	// texts to be comparable.
	for (kp_task *reader : {reader_task, second_reader}) {
		ring_buffer *ring = kernel_ring(reader, 1);
		// Everything earlier has been consumed, so tail marks the first of the three new records,
		// and adding its length gives the second.
		uint32_t pos = ring->info->tail;
		event_header h;
		std::memcpy(&h, ring->data + pos, sizeof h);
		uint32_t bad_length = 5;
		std::memcpy(ring->data + pos + h.length + offsetof(event_header, length), &bad_length, 4);
	}
	ASSERT_EQ(reader::capture_next(by_record, &ev, &err), next_status::event);
	EXPECT_EQ(reader::capture_next(by_record, &ev, &record_err), next_status::error);
	ASSERT_EQ(reader::capture_next_run(by_run, &run, max_bytes, &err), next_status::event);
	EXPECT_EQ(run.count, 1u) << "the run ends before the corrupt record";
	EXPECT_EQ(reader::capture_next_run(by_run, &run, max_bytes, &run_err), next_status::error);
	EXPECT_EQ(run_err, record_err);
	EXPECT_NE(run_err.find("corrupt record"), std::string::npos) << run_err;
	EXPECT_EQ(reader::capture_next_run(by_run, &run, max_bytes, &err), next_status::empty);
	EXPECT_EQ(reader::capture_stats(by_run, 1).corrupt, 1u);
	reader::capture_close(by_run);
	reader::capture_close(by_record);
}

// The merge against a model of it: at every call, of the records
// published so far and not yet handed out, the one with the earliest
// timestamp comes next, the lower CPU on a tie. Records are published on
// 8 CPUs between reads, with timestamps that tie and go backwards across
// CPUs, while most CPUs are idle at any time. One consumer is read record
// by record, a few records at a time; another by runs, drained whole.
constexpr unsigned k_merge_cpus = 8;
// Repeats the fixture with eight CPUs; only the CPU count changes.
class ReaderMergeTest : public ReaderCaptureTest {
protected:
	unsigned int ncpus() const override { return k_merge_cpus; }
};

TEST_F(ReaderMergeTest, MergeHandsOutTheEarliestPublishedRecord)
{
	constexpr unsigned ncpu = k_merge_cpus;
	capture *by_record = open_capture();
	ASSERT_NE(by_record, nullptr);
	std::string err;
	ASSERT_EQ(reader::capture_enable_syscall(by_record, "getuid", &err), 0) << err;
	ASSERT_EQ(reader::capture_enable_tracepoint(by_record, TP_ID_SYS_EXIT, &err), 0) << err;
	kp_task *second_reader = task(101, "reader2");
	sim::set_current(second_reader);
	capture *by_run = open_capture();
	ASSERT_NE(by_run, nullptr);
	ASSERT_EQ(reader::capture_enable_syscall(by_run, "getuid", &err), 0) << err;
	ASSERT_EQ(reader::capture_enable_tracepoint(by_run, TP_ID_SYS_EXIT, &err), 0) << err;
	sim::set_current(reader_task);

	// The model: per CPU, the (timestamp, id) of each record not yet taken.
	struct model {
		// Each CPU's records stay in the order of publication and next marks the first one not
		// taken. The two instances are separate because the two consumers advance at different
		// speeds.
		std::vector<std::vector<std::pair<uint64_t, uint32_t>>> fifo = std::vector<std::vector<std::pair<uint64_t, uint32_t>>>(ncpu);
		std::vector<size_t> next = std::vector<size_t>(ncpu, 0);
		bool take(unsigned *cpu, uint32_t *id)
		{
			int best = -1;
			// Only the front record of each CPU competes, so a later record on the same CPU waits
			// even if its timestamp is earlier. The strict comparison keeps the lower CPU on a
			// tie, as CPUs are visited in ascending order.
			for (unsigned c = 0; c < ncpu; c++)
				if (next[c] < fifo[c].size() &&
				    (best < 0 || fifo[c][next[c]].first < fifo[unsigned(best)][next[unsigned(best)]].first))
					best = int(c);
			if (best < 0)
				return false;
			*cpu = unsigned(best);
			*id = fifo[*cpu][next[*cpu]++].second;
			return true;
		}
	} want_records, want_runs;
	auto uid_of = [](const uint8_t *record) {
		uint32_t uid;
		// The value is the call's return value, which the test sets to the record's id. It is
		// found two bytes after the header.
		std::memcpy(&uid, record + EVENT_HEADER_SIZE + 2, 4);
		return uid;
	};
	kp_task *t = task(1234, "worker");
	uint32_t id = 0;
	// The fixed seed gives the same sequence on every run, so a failing step number can be
	// reproduced.
	std::mt19937 rng(7);
	for (int step = 0; step < 400; step++) {
		// Of ten outcomes, six publish records, three read record by record and one drains by
		// runs.
		const unsigned what = rng() % 10;
		if (what < 6) {
			// One to three records, on a few busy CPUs mostly.
			for (unsigned n = 1 + rng() % 3; n > 0; n--) {
				// Three times out of four the record goes to CPU 0 or 1, otherwise to any of the
				// eight, so most rings are empty when the reader looks.
				const unsigned cpu = rng() % 4 == 0 ? rng() % ncpu : rng() % 2;
				// Steps are 100 apart but the random part reaches 249, so neighbouring steps
				// overlap: step 10 covers 1,000 to 1,249 and step 11 covers 1,100 to 1,349. A
				// record published later can therefore carry an earlier time.
				const uint64_t ts = t0 + uint64_t(step) * 100 + rng() % 250;
				sim::set_time(ts);
				sim::set_current(t);
				sim::set_cpu(cpu);
				sim::syscall(102, {}, int64_t(id));
				sim::set_current(reader_task);
				sim::set_cpu(0);
				// The model knows nothing of dropped records, so each one published must find room
				// in both consumers' rings.
				want_records.fifo[cpu].push_back({ts, id});
				want_runs.fifo[cpu].push_back({ts, id});
				id++;
			}
		} else if (what < 9) {
			for (unsigned n = 1 + rng() % 4; n > 0; n--) {
				record_event ev;
				unsigned cpu;
				uint32_t want_id;
				// The model is asked first and must agree even on emptiness. Reading at most four
				// leaves records behind, which then compete with ones published later.
				const bool expected = want_records.take(&cpu, &want_id);
				ASSERT_EQ(reader::capture_next(by_record, &ev, &err), expected ? next_status::event : next_status::empty)
					<< "step " << step;
				if (!expected)
					break;
				ASSERT_EQ(ev.cpu, cpu) << "step " << step;
				ASSERT_EQ(uid_of(ev.rec.raw), want_id) << "step " << step;
			}
			// Consuming waits until the ids have been checked, because ev.rec.raw is read up to
			// that point.
			reader::capture_consume(by_record);
		} else {
			reader::record_run run;
			while (reader::capture_next_run(by_run, &run, 1024, &err) == next_status::event) {
				// A run is checked record by record against the model, so it must stop wherever
				// another CPU's record is due. The position advances by each header's length at
				// the end of the body.
				for (uint32_t at = 0; at < run.length;) {
					unsigned cpu;
					uint32_t want_id;
					ASSERT_TRUE(want_runs.take(&cpu, &want_id)) << "step " << step;
					ASSERT_EQ(run.cpu, cpu) << "step " << step;
					ASSERT_EQ(uid_of(run.data + at), want_id) << "step " << step;
					event_header h;
					std::memcpy(&h, run.data + at, sizeof h);
					at += h.length;
				}
			}
			unsigned cpu;
			uint32_t want_id;
			// Once the reader has nothing more to give, the model must be empty too; otherwise
			// records were left behind.
			EXPECT_FALSE(want_runs.take(&cpu, &want_id)) << "a run missed records, step " << step;
			reader::capture_consume(by_run);
		}
	}
	// Ensures that the random choices produced a real load: some 240 publishing steps with two
	// records on average give about 480.
	EXPECT_GT(id, 400u) << "records published";
	reader::capture_close(by_run);
	reader::capture_close(by_record);
}

} // namespace
} // namespace ovrel::test
