#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/consumer.h"
#include "core/devices.h"
#include "core/recording.h"
#include "core/tracepoints.h"
#include "schema/filler_table.h"
#include "platform/sim/devices.h"
#include "platform/sim/tracepoints.h"
#include "support/capture_fixture.h"

namespace ovrel::test {
namespace {

std::vector<capture_consumer *> listed_consumers()
{
	std::vector<capture_consumer *> out;
	for (list_node *n = list_next_rcu(&g_consumer_list); n != &g_consumer_list; n = list_next_rcu(n))
		out.push_back(ovrel_container_of(n, capture_consumer, node));
	return out;
}

std::string ptr(const void *p) { return sim::format_pointer(p); }

class DevicesTest : public capture_test {
protected:
	// A thread of the reader's process, or of another one.
	kp_task *thread(int32_t pid, int32_t tgid = 100) { return sim::make_task(pid, tgid); }
};

TEST_F(DevicesTest, EachOpeningThreadGetsOneConsumer)
{
	sim_reader a;
	ASSERT_EQ(a.open_all(), 0);
	auto list = listed_consumers();
	ASSERT_EQ(list.size(), 1u);
	EXPECT_EQ(list[0]->owner, reader_task);
	EXPECT_EQ(list[0]->index, 0u);
	EXPECT_EQ(list[0]->buffer_bytes_dim, 16384u);
	for (unsigned int cpu = 0; cpu < 4; cpu++)
		EXPECT_TRUE(consumer_ring(list[0], cpu)->open) << cpu;
	// Logged at creation only, and whether verbose is on or not.
	EXPECT_EQ(sim::log_count("ovrel: adding new consumer " + ptr(reader_task) + "\n"), 1u);

	// Another thread of the same process is another reader.
	kp_task *t2 = thread(101);
	sim::set_current(t2);
	sim_reader b;
	ASSERT_EQ(b.open_all(), 0);
	list = listed_consumers();
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0]->owner, t2) << "new consumers go to the head of the list";
	EXPECT_EQ(list[0]->index, 1u);

	// A file keeps addressing its opener's consumer, whoever calls.
	EXPECT_EQ(a.ioctl(PPM_IOCTL_SET_SNAPLEN, 1234), 0);
	EXPECT_EQ(find_consumer(reader_task)->snaplen, 1234u);
	EXPECT_EQ(find_consumer(t2)->snaplen, 80u);

	b.close_all();
	sim::set_current(reader_task);
	a.close_all();
	EXPECT_TRUE(listed_consumers().empty());
}

struct open_failure {
	const char *name;
	std::function<void(std::vector<std::unique_ptr<sim_reader>> &)> setup;
	unsigned int cpu; // device the failing open is on
	int result;
	std::vector<std::string> messages; // error-level lines, in order
	size_t consumers_after;
};

TEST_F(DevicesTest, OpenFailures)
{
	auto fill = [](std::vector<std::unique_ptr<sim_reader>> &keep) {
		for (int32_t i = 0; i < 5; i++) {
			sim::set_current(sim::make_task(200 + i));
			keep.push_back(std::make_unique<sim_reader>());
			ASSERT_EQ(keep.back()->open(0), 0);
		}
		sim::set_current(sim::make_task(300));
	};
	const open_failure cases[] = {
		{"too many consumers", fill, 0, -KP_EBUSY, {"ovrel: maximum number of consumers reached\n"}, 5},
		{"consumer record", [](auto &) { sim::fail_allocation(sim::alloc_kind::kmalloc, 1); }, 0,
		 -KP_ENOMEM, {"ovrel: can't allocate consumer\n"}, 0},
		{"ring array", [](auto &) { sim::fail_allocation(sim::alloc_kind::percpu, 1); }, 0, -KP_ENOMEM,
		 {"ovrel: can't allocate the ring buffer array\n"}, 0},
		// CPU 0: page, data, header; CPU 1: page, then its data area fails.
		{"ring of CPU 1", [](auto &) { sim::fail_allocation(sim::alloc_kind::vmalloc, 3); }, 0,
		 -KP_ENOMEM,
		 {"ovrel: Error allocating ring memory\n", "ovrel: can't initialize the ring buffer for CPU 1\n"}, 0},
		{"string storage of CPU 0", [](auto &) { sim::fail_allocation(sim::alloc_kind::page, 1); }, 0,
		 -KP_ENOMEM,
		 {"ovrel: Error allocating the string storage\n", "ovrel: can't initialize the ring buffer for CPU 0\n"},
		 0},
		{"CPU offline at creation", [](auto &) { sim::set_cpu_online(2, false); }, 2, -KP_ENODEV, {}, 0},
		{"same device twice",
		 [this](auto &keep) {
			 keep.push_back(std::make_unique<sim_reader>());
			 ASSERT_EQ(keep.back()->open(3), 0);
			 sim::set_current(reader_task);
		 },
		 3, -KP_EBUSY,
		 {"ovrel: invalid operation: attempting to open device 3 multiple times for consumer " +
		  ptr(reader_task) + "\n"},
		 1},
	};
	const size_t module_allocations = sim::live_allocations(sim::alloc_kind::any);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::vector<std::unique_ptr<sim_reader>> keep;
		sim::set_current(reader_task);
		c.setup(keep);
		sim::clear_log();
		kp_devfile *f = nullptr;
		EXPECT_EQ(sim::open_device("ovrel" + std::to_string(c.cpu), &f), c.result);
		EXPECT_EQ(f, nullptr);
		std::vector<std::string> errors;
		for (const auto &l : sim::log_lines())
			if (l.level == KP_LOG_ERR)
				errors.push_back(l.text);
		EXPECT_EQ(errors, c.messages);
		EXPECT_EQ(listed_consumers().size(), c.consumers_after);
		for (auto &r : keep) // close as each reader's own thread
			r.reset();
		for (unsigned int cpu = 0; cpu < 4; cpu++)
			sim::set_cpu_online(cpu, true);
		EXPECT_TRUE(listed_consumers().empty());
		EXPECT_EQ(sim::live_allocations(sim::alloc_kind::any), module_allocations) << "nothing of a failed open stays";
	}
}

TEST_F(DevicesTest, ReleaseFailures)
{
	// Release is called by the kernel's file layer once per file; calling
	// it again on a file plays the cases no ordinary close reaches.
	sim_reader r;
	ASSERT_EQ(r.open(0), 0);
	ASSERT_EQ(r.open(1), 0);
	kp_devfile *f0 = r.file(0), *f1 = r.file(1);

	ASSERT_EQ(ppm_release(sim::file_inode(f0), f0), 0);
	ASSERT_NE(find_consumer(reader_task), nullptr) << "ring 1 still open";
	sim::clear_log();
	EXPECT_EQ(ppm_release(sim::file_inode(f0), f0), -KP_EBUSY);
	EXPECT_EQ(sim::log_lines().back().text,
		  "ovrel: attempting to close unopened device 0 for consumer " + ptr(reader_task) + "\n");
	EXPECT_EQ(sim::log_lines().back().level, KP_LOG_ERR);

	ASSERT_EQ(ppm_release(sim::file_inode(f1), f1), 0);
	EXPECT_EQ(find_consumer(reader_task), nullptr);
	sim::clear_log();
	EXPECT_EQ(ppm_release(sim::file_inode(f1), f1), -KP_EBUSY);
	EXPECT_EQ(sim::log_lines().back().text, "ovrel: release: unknown consumer " + ptr(reader_task) + "\n");
	EXPECT_EQ(sim::log_lines().back().level, KP_LOG_ERR);
	// The file layer's own close now releases a third time, harmlessly.
	r.close_all();
}

TEST_F(DevicesTest, AFailedOpenLeavesAnExistingConsumerAsItWas)
{
	sim::set_cpu_online(2, false);
	sim_reader r;
	ASSERT_EQ(r.open(0), 0);
	ASSERT_EQ(r.ioctl(PPM_IOCTL_SET_SNAPLEN, 500), 0);
	capture_consumer *c = find_consumer(reader_task);
	EXPECT_EQ(r.open(0), -KP_EBUSY);
	EXPECT_EQ(r.open(2), -KP_ENODEV);
	// A CPU that comes online later has no ring for this consumer either.
	sim::set_cpu_online(3, false);
	sim::set_cpu_online(2, true);
	EXPECT_EQ(r.open(2), -KP_ENODEV);
	EXPECT_EQ(find_consumer(reader_task), c);
	EXPECT_EQ(c->snaplen, 500u) << "settings are reset by successful opens only";
	EXPECT_TRUE(consumer_ring(c, 0)->open);
	EXPECT_EQ(sim::log_count("deallocating consumer"), 0u);
}

TEST_F(DevicesTest, AConsumerCreatedByAFailedOpenIsDestroyedAtOnce)
{
	// Five threads fail to open the device of an offline CPU: none of them
	// may keep a consumer that no release would ever remove.
	sim::set_cpu_online(1, false);
	for (int32_t i = 0; i < 5; i++) {
		sim::set_current(thread(200 + i, 200 + i));
		sim::clear_log();
		kp_devfile *f = nullptr;
		EXPECT_EQ(sim::open_device("ovrel1", &f), -KP_ENODEV);
		EXPECT_EQ(sim::log_count("ovrel: deallocating consumer " + ptr(kp_current()) + "\n"), 1u);
	}
	EXPECT_TRUE(listed_consumers().empty());
	std::vector<std::unique_ptr<sim_reader>> readers;
	for (int32_t i = 0; i < 5; i++) {
		sim::set_current(thread(300 + i, 300 + i));
		readers.push_back(std::make_unique<sim_reader>());
		EXPECT_EQ(readers.back()->open(0), 0) << "all five places are free";
	}
}

// A thread opens devices and exits; its process keeps the files, so its
// consumer lives on. A thread created afterwards, in another process, may
// get the dead thread's task memory: it must still not be taken for the
// dead thread, neither joining its consumer nor resetting its settings.
TEST_F(DevicesTest, ANewThreadNeverMatchesTheConsumerOfADeadOne)
{
	kp_task *dead = thread(200);
	sim::set_current(dead);
	sim_reader gone;
	ASSERT_EQ(gone.open(0), 0);
	ASSERT_EQ(gone.ioctl(PPM_IOCTL_SET_SNAPLEN, 1000), 0);
	capture_consumer *orphan = find_consumer(dead);
	sim::reap_task(dead);

	for (int32_t pid = 300; pid < 304; pid++) {
		SCOPED_TRACE(pid);
		kp_task *fresh = thread(pid, pid);
		sim::set_current(fresh);
		sim_reader r;
		EXPECT_EQ(r.open(0), 0) << "device 0 is open for the dead thread's consumer, not for this one";
		EXPECT_EQ(r.open(1), 0);
		EXPECT_NE(find_consumer(fresh), orphan);
		EXPECT_EQ(orphan->snaplen, 1000u) << "the dead thread's settings are left alone";
		EXPECT_FALSE(consumer_ring(orphan, 1)->open);
		r.close_all();
		sim::reap_task(fresh);
	}
	EXPECT_EQ(listed_consumers(), std::vector<capture_consumer *>{orphan});

	// The process closes the dead thread's files: the consumer goes, and
	// only now may the thread's memory serve a new task, which then gets a
	// consumer of its own.
	EXPECT_EQ(gone.close(0), 0);
	EXPECT_TRUE(listed_consumers().empty());
	kp_task *reused = thread(400, 400);
	EXPECT_EQ(reused, dead) << "the record is freed once the consumer is gone";
	sim::set_current(reused);
	sim_reader again;
	EXPECT_EQ(again.open(0), 0);
	EXPECT_EQ(find_consumer(reused)->snaplen, 80u);
	again.close_all();
	sim::set_current(reader_task);
}

// A recording is under way in the ring of CPU 1 (its filler takes its
// time) when the consumer closes device 1 and opens it again. The open
// must wait for it before resetting the ring, so that the fresh ring shows nothing of
// it: a record completed after the reset would publish a head past bytes
// that no record of the fresh ring framed. Also run under ThreadSanitizer.
TEST_F(DevicesTest, ConcurrentOpenWaitsForARecordingUnderWayBeforeTheReset)
{
	constexpr uint32_t EV_PAGE_FAULT = 290;
	static filler_entry table[EVENT_COUNT];
	static std::atomic<bool> in_filler;
	std::copy(g_ppm_events, g_ppm_events + EVENT_COUNT, table);
	table[EV_PAGE_FAULT].filler = [](filler_args *a) -> int {
		in_filler = true;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		for (int i = 0; i < 3; i++)
			put_value<uint64_t>(a, 0);
		return FILLER_OK;
	};
	g_filler_table = table;
	in_filler = false;

	sim_reader r;
	ASSERT_EQ(r.open(0), 0);
	ASSERT_EQ(r.open(1), 0);
	ASSERT_EQ(r.ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_PAGE_FAULT_USER), 0);
	capture_consumer *c = find_consumer(reader_task);
	std::thread recorder([&] {
		sim::set_current(reader_task);
		sim::set_cpu(1);
		event_source_data src = {};
		src.kind = SRC_PAGE_FAULT;
		kp_rcu_read_lock(); // as the tracepoint calls its probes
		record_event_consumer(c, EV_PAGE_FAULT, 0, sim::now(), &src, TP_ID_PAGE_FAULT_USER);
		kp_rcu_read_unlock();
	});
	while (!in_filler)
		std::this_thread::yield();
	EXPECT_EQ(r.close(1), 0);
	EXPECT_EQ(r.open(1), 0);
	recorder.join();
	const ring_info *info = consumer_ring(c, 1)->info;
	EXPECT_EQ(info->head, 0u) << "a record of the old ring published into the fresh one";
	EXPECT_EQ(info->ev, 0u);
	EXPECT_EQ(consumer_ring(c, 1)->head, 0u);
	EXPECT_FALSE(consumer_ring(c, 1)->keep_out);
	r.close_all();
	g_filler_table = g_ppm_events;
}

// A reader that closes one CPU's device keeps its consumer: that ring is
// neither written nor counted until it is opened again.
TEST_F(DevicesTest, ClosedRingIsNotRecordedInto)
{
	constexpr uint32_t EV_PAGE_FAULT = 290;
	sim_reader r;
	ASSERT_EQ(r.open_all(), 0);
	ASSERT_EQ(r.ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_PAGE_FAULT_USER), 0);
	capture_consumer *c = find_consumer(reader_task);
	ASSERT_EQ(r.close(1), 0);
	auto fault_on = [&](unsigned int cpu) {
		sim::set_cpu(cpu);
		event_source_data src = {};
		src.kind = SRC_PAGE_FAULT;
		kp_rcu_read_lock();
		int rc = record_event_consumer(c, EV_PAGE_FAULT, 0, sim::now(), &src, TP_ID_PAGE_FAULT_USER);
		kp_rcu_read_unlock();
		sim::set_cpu(0);
		return rc;
	};
	EXPECT_EQ(fault_on(1), 0);
	EXPECT_EQ(consumer_ring(c, 1)->head, 0u);
	EXPECT_EQ(consumer_ring(c, 1)->info->ev, 0u) << "a closed ring's counters keep counting";
	EXPECT_EQ(fault_on(0), 1) << "the open rings record as before";
	ASSERT_EQ(r.open(1), 0);
	EXPECT_EQ(fault_on(1), 1) << "recorded again once reopened";
	r.close_all();
}

TEST_F(DevicesTest, EveryOpenResetsTheSettingsButKeepsTheTracepointSet)
{
	sim_reader r;
	ASSERT_EQ(r.open(0), 0);
	capture_consumer *c = find_consumer(reader_task);
	ASSERT_EQ(r.ioctl(PPM_IOCTL_SET_SNAPLEN, 1000), 0);
	ASSERT_EQ(r.ioctl(PPM_IOCTL_ENABLE_DROPPING_MODE, 4), 0);
	ASSERT_EQ(r.ioctl(PPM_IOCTL_ENABLE_SYSCALL, 257), 0);
	ASSERT_EQ(r.ioctl(PPM_IOCTL_SET_STATSD_PORT, 9000), 0);
	ASSERT_EQ(r.ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_SCHED_SWITCH), 0);
	c->pending_hotplug_cpu = 3;
	// Counters in ring 1, which the open of device 1 clears.
	consumer_ring(c, 1)->info->ev = 7;

	ASSERT_EQ(r.open(1), 0);
	EXPECT_EQ(c->snaplen, 80u);
	EXPECT_EQ(c->dropping_mode, 0u);
	EXPECT_EQ(c->sampling_ratio, 1u);
	EXPECT_EQ(c->keep_window_ns, 0u);
	EXPECT_FALSE(c->syscall_mask.test(257));
	EXPECT_EQ(c->statsd_port, 8125);
	EXPECT_EQ(consumer_ring(c, 1)->info->ev, 0u) << "the opened ring is reset";
	// Kept for the consumer's whole life.
	EXPECT_EQ(c->tp_set, 1u << TP_ID_SCHED_SWITCH);
	EXPECT_EQ(c->pending_hotplug_cpu, 3);
	EXPECT_EQ(c->buffer_bytes_dim, 16384u);
}

TEST_F(DevicesTest, TheLastReleaseDestroysTheConsumerAndDetachesWhatNoOtherHolds)
{
	sim_reader a;
	ASSERT_EQ(a.open_all(), 0);
	ASSERT_EQ(a.ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_SYS_ENTER), 0);
	ASSERT_EQ(a.ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_SCHED_SWITCH), 0);
	kp_task *t2 = thread(101);
	sim::set_current(t2);
	sim_reader b;
	ASSERT_EQ(b.open(2), 0);
	ASSERT_EQ(b.ioctl(PPM_IOCTL_ENABLE_TP, TP_ID_SCHED_SWITCH, 2), 0);
	EXPECT_EQ(sim::tracepoint_probe_count("sched_switch"), 1u) << "registered once for both";

	sim::set_current(reader_task);
	for (unsigned int cpu = 0; cpu < 3; cpu++)
		ASSERT_EQ(a.close(cpu), 0);
	EXPECT_NE(find_consumer(reader_task), nullptr) << "ring 3 is still open";
	EXPECT_EQ(sim::log_count("deallocating consumer"), 0u);
	sim::clear_log();
	ASSERT_EQ(a.close(3), 0);
	EXPECT_EQ(find_consumer(reader_task), nullptr);
	auto lines = sim::log_lines();
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines[0].level, KP_LOG_INFO);
	EXPECT_EQ(lines[0].text, "ovrel: deallocating consumer " + ptr(reader_task) + "\n");
	EXPECT_EQ(sim::tracepoint_probe_count("sys_enter"), 0u);
	EXPECT_EQ(sim::tracepoint_probe_count("sched_switch"), 1u) << "still held by the other consumer";

	sim::set_current(t2);
	ASSERT_EQ(b.close(2), 0);
	EXPECT_EQ(sim::tracepoint_probe_count("sched_switch"), 0u);
	EXPECT_EQ(g_tracepoints_attached, 0u);
	EXPECT_EQ(g_tracepoints_refs[TP_ID_SCHED_SWITCH], 0u);
}

TEST_F(DevicesTest, LiveConsumersNeverShareAnIndex)
{
	// Created, destroyed and created again, in an order that leaves holes.
	std::map<int32_t, std::unique_ptr<sim_reader>> readers;
	auto open = [&](int32_t pid) {
		sim::set_current(sim::find_task(pid) ? sim::find_task(pid) : thread(pid, pid));
		readers[pid] = std::make_unique<sim_reader>();
		ASSERT_EQ(readers[pid]->open(pid % 4), 0);
	};
	auto close = [&](int32_t pid) {
		sim::set_current(sim::find_task(pid));
		readers.erase(pid);
	};
	auto check = [&] {
		std::set<uint32_t> seen;
		for (capture_consumer *c : listed_consumers()) {
			EXPECT_LT(c->index, 32u);
			EXPECT_TRUE(seen.insert(c->index).second) << "index " << c->index << " twice";
		}
	};
	for (int32_t p : {200, 201, 202, 203})
		open(p);
	close(201);
	open(204);
	check();
	close(200);
	close(203);
	open(205);
	open(206);
	open(201);
	check();
	EXPECT_EQ(listed_consumers().size(), 5u);
	for (int32_t p : {202, 204, 205, 206, 201})
		close(p);
}

class DevicesManyConsumersTest : public DevicesTest {
	module_params params() const override { return {false, 40, "16384"}; }
	unsigned int ncpus() const override { return 1; }
};

TEST_F(DevicesManyConsumersTest, NoMoreThan32ConsumersWhateverTheParameter)
{
	std::vector<std::pair<kp_task *, std::unique_ptr<sim_reader>>> readers;
	for (int32_t i = 0; i < 32; i++) {
		kp_task *t = thread(200 + i, 200 + i);
		sim::set_current(t);
		readers.emplace_back(t, std::make_unique<sim_reader>());
		ASSERT_EQ(readers.back().second->open(0), 0) << i;
	}
	std::set<uint32_t> indexes;
	for (capture_consumer *c : listed_consumers())
		indexes.insert(c->index);
	EXPECT_EQ(indexes.size(), 32u);
	EXPECT_EQ(*indexes.rbegin(), 31u);

	sim::set_current(thread(300, 300));
	sim::clear_log();
	kp_devfile *f = nullptr;
	EXPECT_EQ(sim::open_device("ovrel0", &f), -KP_EBUSY);
	EXPECT_EQ(sim::log_count("ovrel: maximum number of consumers reached\n"), 1u);
	for (auto &[t, r] : readers) {
		sim::set_current(t);
		r.reset();
	}
}

class DevicesVerboseTest : public DevicesTest {
	module_params params() const override { return {true, 5, "16384"}; }
};

TEST_F(DevicesVerboseTest, OpenAndCloseLinesWhenVerbose)
{
	sim_reader r;
	ASSERT_EQ(r.open(0), 0);
	ASSERT_EQ(r.open(1), 0);
	const std::string key = ptr(reader_task);
	EXPECT_EQ(sim::log_count("ovrel: opening ring 0, consumer " + key + "\n"), 1u);
	EXPECT_EQ(sim::log_count("ovrel: found already existent consumer " + key + "\n"), 1u);
	EXPECT_EQ(sim::log_count("ovrel: opening ring 1, consumer " + key + "\n"), 1u);

	ring_info *info = consumer_ring(find_consumer(reader_task), 1)->info;
	uint64_t *counters = &info->ev;
	for (unsigned int i = 0; i < RING_COUNTERS; i++)
		counters[i] = 100 + i;
	sim::clear_log();
	ASSERT_EQ(r.close(1), 0);
	EXPECT_EQ(sim::log_lines().at(0).text,
		  "ovrel: closing ring 1, consumer:" + key +
			  " evt:100, dr_buf:101, dr_buf_clone_fork_x:102, dr_buf_execve_x:103, dr_buf_connect_e:104, "
			  "dr_buf_connect_x:105, dr_buf_open_e:106, dr_buf_open_x:107, dr_buf_dir_file_x:108, "
			  "dr_buf_other_x:109, dr_buf_close_exit:110, dr_buf_proc_exit:111, dr_pf:112, pr:113, cs:114\n");
}

TEST_F(DevicesTest, BufferSizeChangesOnlyAffectLaterConsumers)
{
	sim_reader a;
	ASSERT_EQ(a.open(0), 0);
	kp_param kp{&g_buffer_bytes_dim};
	ASSERT_EQ(set_g_buffer_bytes_dim("65536", &kp), 0);
	kp_task *t2 = thread(101);
	sim::set_current(t2);
	sim_reader b(65536);
	ASSERT_EQ(b.open(0), 0);
	EXPECT_EQ(find_consumer(reader_task)->buffer_bytes_dim, 16384u);
	EXPECT_EQ(find_consumer(t2)->buffer_bytes_dim, 65536u);
	EXPECT_EQ(b.map(0), 0);
	b.close_all();
	sim::set_current(reader_task);
}

TEST_F(DevicesTest, OpenFilesHoldTheModule)
{
	sim_reader r;
	ASSERT_EQ(r.open(0), 0);
	ASSERT_EQ(r.map(0), 0);
	EXPECT_EQ(sim::module_references(), 1u);
	// The mappings hold the file: closing the descriptor alone releases nothing.
	void *hdr = nullptr;
	kp_devfile *f = nullptr;
	ASSERT_EQ(sim::open_device("ovrel1", &f), 0);
	ASSERT_EQ(sim::mmap_device(f, 4096, PROT_READ, 0, &hdr), 0);
	EXPECT_EQ(sim::close_device(f), 0);
	EXPECT_TRUE(consumer_ring(find_consumer(reader_task), 1)->open);
	sim::munmap_device(hdr, 4096);
	EXPECT_FALSE(consumer_ring(find_consumer(reader_task), 1)->open);
	r.close_all();
	EXPECT_EQ(sim::module_references(), 0u);
}

} // namespace
} // namespace ovrel::test
