// The drain loop of `ovrel capture`: looks at the rings, shows and saves
// what they hold, and waits as long as their filling allows, until the
// capture is to stop; then it shows what they still hold.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ostream>
#include <thread>

#include "reader/event_format.h"
#include "reader/redact.h"
#include "tools/ovrel/capture_session.h"
#include "tools/ovrel/look_wait.h"
#include "tools/ovrel/machine_facts.h"
#include "tools/ovrel/ring_counters.h"

namespace ovrel::tool {
namespace {

using clock = std::chrono::steady_clock;

// The mark of --lost-marks: N records of CPU lost since the last look,
// TOTAL on that CPU since the capture began.
void append_lost_mark(std::string &out, unsigned cpu, uint64_t n, uint64_t total, bool json)
{
	if (json)
		out += "{\"lost\":{\"cpu\":" + std::to_string(cpu) + ",\"records\":" + std::to_string(n) +
		       ",\"total\":" + std::to_string(total) + "}}\n";
	else
		out += "-- cpu" + std::to_string(cpu) + ": " + std::to_string(n) + " records lost here (" +
		       std::to_string(total) + " on this CPU so far)\n";
}

class capture_loop {
public:
	explicit capture_loop(capture_session &s);
	void run();

private:
	// Writes out the lines gathered so far.
	void flush_out();
	// A hang-up came since the last look.
	bool hung_up();
	// A stop was asked for (env.stop), a hang-up came to a capture that
	// does not rotate (one that does starts a new file), or --duration
	// is over.
	bool stop_requested();
	// Gives the ring space of what was taken back to the kernel, once
	// the records the file writer left in place there are in the file.
	void hand_back();
	void report_corrupt();
	// One pass over what the rings hold now. Returns when they are empty,
	// the count is reached, or a stop is asked for (checked between
	// batches, so that a ring that never empties cannot hold it up).
	// Returns the number of records taken that are not this program's own
	// (its own waits must not keep it from waiting longer).
	uint64_t drain(bool check_stop);
	// The same pass when saving every record as it is, with nothing
	// shown: the records go to the file as runs of one ring's records,
	// written from the ring, and each record is only looked at for its
	// thread (this program's own are cut out; the threads it names are
	// saved before it).
	uint64_t drain_runs(bool check_stop);
	uint64_t drain_all(bool check_stop) { return runs_ ? drain_runs(check_stop) : drain(check_stop); }
	// With --lost-marks, the growth of each ring's loss counters since the
	// last look goes into the stream before what the rings hold now: the
	// records were lost while those were waiting to be read.
	void mark_losses();
	// A CPU that came online after the capture was opened has no ring: its
	// events are not captured. Said as soon as the kernel's notice is read,
	// and the capture then exits non-zero.
	void tell_missing_cpus();
	// --stats: the counters of every ring, on err once a second.
	void print_counters();
	// The command or the followed tree has ended (and a moment more has
	// passed for the records other CPUs still publish), or a stop, a
	// hang-up or the end of --duration came.
	bool time_to_stop(clock::time_point now);
	// Waits before the next look: `wait`; where the module wakes the
	// capture at a ring's watermark, as look_wait.h says (up to a second
	// when nothing came but this program's own records), and no later
	// than the next --stats line.
	void pause(std::chrono::milliseconds wait, uint64_t others, clock::time_point now);

	// Records taken between two hand-backs on a long drain.
	static constexpr uint64_t k_hand_back_every = 1024;
	// Lines are gathered and written in large blocks, not one write each.
	static constexpr size_t k_out_block = 256 * 1024;

	capture_session &s_;
	const capture_args &o_;
	reader::capture *const c_;

	// The command has exited: as for the followed tree, a moment more
	// for what other CPUs still publish.
	clock::time_point cmd_gone_{};
	bool cmd_gone_seen_;
	const clock::time_point start_;
	clock::time_point next_stats_;
	uint64_t previous_ts_ = 0; // -r
	reader::fd_names fds_;     // -y
	const reader::fd_names::detail fd_detail_;
	uint64_t printed_ = 0;
	bool done_ = false;
	std::string pending_;
	bool hangup_stop_ = false;
	// The followed processes are all gone: a moment more for the records
	// other CPUs still publish (an exiting task's last switch), then stop.
	clock::time_point tree_gone_{};
	bool tree_gone_seen_ = false;
	const uint64_t ring_size_;
	// Ring bytes taken since the space last went back, and when it did.
	uint64_t held_bytes_ = 0;
	clock::time_point handed_back_at_;
	// Bytes of ring taken by the drains since the last wait.
	uint64_t drained_bytes_ = 0;
	// Redaction comes first: nothing after it sees the bytes it masks.
	reader::redactor redact_;
	const bool runs_; // drain_runs, not drain
	std::vector<uint64_t> lost_seen_;
	bool woken_ = false; // the module wakes the capture at the watermark
};

capture_loop::capture_loop(capture_session &s)
	: s_(s), o_(s.o), c_(s.c), cmd_gone_seen_(!s.o.command.empty() && !s.cmd_running), start_(clock::now()),
	  next_stats_(start_ + std::chrono::seconds(1)),
	  fd_detail_(s.o.fd_names > 1 ? reader::fd_names::detail::sockets : reader::fd_names::detail::paths),
	  ring_size_(reader::capture_ring_size(s.c)), handed_back_at_(clock::now()), redact_(s.o.redact),
	  runs_(s.writer.is_open() && !redact_.active() && s.o.quiet && !s.o.summary && !s.following && !s.widened &&
		s.filter.keeps_all() && !s.o.count && !s.shipper),
	  lost_seen_(reader::capture_cpu_count(s.c), 0)
{
	// The records flow: what is open now is either read here or seen made.
	start_machine_info(s.env, o_.redact, &s.writer, o_.fd_names ? &fds_ : nullptr);
}

void capture_loop::flush_out()
{
	if (!pending_.empty()) {
		s_.out.write(pending_.data(), std::streamsize(pending_.size()));
		pending_.clear();
	}
	s_.out.flush();
}

bool capture_loop::hung_up()
{
	const tool_env &env = s_.env;
	if (!env.hangups || env.hangups->load() == s_.hangups_seen)
		return false;
	s_.hangups_seen = env.hangups->load();
	return true;
}

bool capture_loop::stop_requested()
{
	if (s_.env.stop && s_.env.stop->load())
		return true;
	if (hung_up()) {
		if (s_.writer.rotating())
			s_.writer.request_rotation();
		else
			hangup_stop_ = true;
	}
	if (hangup_stop_)
		return true;
	return o_.duration >= 0 && clock::now() - start_ >= std::chrono::duration<double>(o_.duration);
}

void capture_loop::hand_back()
{
	s_.writer.sync();
	s_.writer.tick();
	reader::capture_consume(c_);
	held_bytes_ = 0;
	handed_back_at_ = clock::now();
}

void capture_loop::report_corrupt()
{
	flush_out();
	s_.say(s_.e);
	s_.corrupt_seen = true;
}

uint64_t capture_loop::drain(bool check_stop)
{
	reader::record_event ev;
	uint64_t taken = 0, others = 0;
	for (;;) {
		reader::next_status st = reader::capture_next(c_, &ev, &s_.e);
		if (st == reader::next_status::empty)
			break;
		taken++;
		drained_bytes_ += ev.rec.hdr.length;
		if (taken % k_hand_back_every == 0) {
			// Hand space back to the kernel now and then on a long run.
			hand_back();
			if (pending_.size() >= k_out_block)
				flush_out();
			if (check_stop && stop_requested())
				break;
		}
		if (st == reader::next_status::error) {
			report_corrupt();
			continue;
		}
		const bool masked = redact_.apply(&ev.rec);
		s_.threads.learn(ev.rec);
		const int64_t tid = int64_t(ev.rec.hdr.tid);
		const reader::thread_entry &t = s_.threads.lookup(tid);
		if (s_.own(tid, t))
			continue;
		others++;
		// Every record of the process teaches the descriptor names,
		// those the filters drop too; a close forgets after it is shown.
		const int64_t fd_pid = t.pid >= 0 ? t.pid : tid;
		if (o_.fd_names)
			fds_.learn(ev.rec, fd_pid);
		struct forget_after {
			reader::fd_names *names;
			const reader::record &rec;
			int64_t pid;
			~forget_after()
			{
				if (names)
					names->forget(rec, pid);
			}
		} forget{o_.fd_names ? &fds_ : nullptr, ev.rec, fd_pid};
		if (s_.following && !s_.follower.observe(ev.rec, t))
			continue;
		if (s_.widened && !selection_produces(s_.wanted, ev.rec))
			continue;
		if (!s_.filter.matches(ev.rec, t))
			continue;
		if (s_.writer.is_open())
			s_.writer.record(ev.cpu, ev.rec, !masked); // a masked copy is not the ring's
		if (s_.shipper)
			s_.shipper->add(ev.cpu, ev.rec, t);
		if (o_.summary) {
			s_.sum.add(ev.rec, t);
		} else if (!o_.quiet) {
			uint64_t ns = 0;
			const bool timed = o_.durations && s_.timer.observe(ev.rec, &ns);
			const size_t line_start = pending_.size();
			const reader::fd_view view{&fds_, fd_pid, fd_detail_};
			const reader::fd_view *names = o_.fd_names ? &view : nullptr;
			if (o_.json)
				reader::append_event_json(pending_, ev.cpu, ev.rec, t, names);
			else
				reader::append_event_line(pending_, ev.cpu, ev.rec, t, names);
			if (o_.relative && !o_.json)
				make_time_relative(pending_, line_start, ev.rec.hdr.timestamp, &previous_ts_);
			if (timed)
				o_.json ? append_duration_json(pending_, ns) : append_duration_text(pending_, ns);
			pending_ += '\n';
		}
		if (o_.count && ++printed_ >= o_.count) {
			done_ = true;
			break;
		}
	}
	hand_back();
	flush_out();
	return others;
}

uint64_t capture_loop::drain_runs(bool check_stop)
{
	reader::record_run run;
	uint64_t others = 0, since_hand_back = 0;
	// The thread of the last record: runs are mostly one thread's.
	int64_t last_tid = -1;
	bool last_own = false;
	// Records between the last piece written and the current one.
	uint32_t piece = 0;
	auto put = [&](const uint8_t *from, const uint8_t *to) {
		if (to > from)
			s_.writer.run(run.cpu, from, uint32_t(to - from), piece);
		piece = 0;
	};
	for (;;) {
		reader::next_status st = reader::capture_next_run(c_, &run, uint32_t(reader::CAPTURE_IO_BLOCK), &s_.e);
		if (st == reader::next_status::empty)
			break;
		if (st == reader::next_status::error) {
			report_corrupt();
			continue;
		}
		drained_bytes_ += run.length;
		const uint8_t *p = run.data, *end = run.data + run.length, *from = p;
		while (p < end) {
			// The run's framing was checked: its headers can be read.
			event_header h;
			std::memcpy(&h, p, sizeof h);
			const int64_t tid = int64_t(h.tid);
			if (reader::thread_table::teaches(h.type)) {
				// What it teaches (a thread block of a new name)
				// must follow the records before it.
				put(from, p);
				from = p;
				reader::record r;
				if (reader::parse_record(p, size_t(end - p), &r) == reader::record_error::none)
					s_.threads.learn(r);
				last_tid = -1; // what is known of the thread may have changed
			}
			if (tid != last_tid) {
				const reader::thread_entry &t = s_.threads.lookup(tid);
				last_tid = tid;
				last_own = s_.own(tid, t);
			}
			if (last_own) {
				put(from, p);
				from = p + h.length;
			} else {
				others++;
				piece++;
			}
			p += h.length;
		}
		put(from, end);
		held_bytes_ += run.length;
		since_hand_back += run.count;
		if (since_hand_back >= k_hand_back_every) {
			since_hand_back = 0;
			hand_back();
			if (check_stop && stop_requested())
				break;
		}
	}
	// A last drain (check_stop false) leaves nothing held.
	if (!check_stop || hand_back_due(others, held_bytes_, clock::now() - handed_back_at_, ring_size_))
		hand_back();
	return others;
}

void capture_loop::mark_losses()
{
	if (!o_.lost_marks || o_.quiet || o_.summary)
		return;
	for (unsigned cpu = 0; cpu < lost_seen_.size(); cpu++) {
		if (!reader::capture_cpu_open(c_, cpu))
			continue;
		uint64_t lost = lost_records(reader::capture_stats(c_, cpu));
		if (lost <= lost_seen_[cpu])
			continue;
		append_lost_mark(pending_, cpu, lost - lost_seen_[cpu], lost, o_.json);
		lost_seen_[cpu] = lost;
	}
}

void capture_loop::tell_missing_cpus()
{
	const std::vector<unsigned> &missing = reader::capture_cpus_without_ring(c_);
	for (; s_.cpus_told < missing.size(); s_.cpus_told++) {
		flush_out();
		s_.say("CPU " + std::to_string(missing[s_.cpus_told]) +
		       " came online after the capture started and has no ring: its events are not captured "
		       "(start the capture again to include it)");
	}
}

void capture_loop::print_counters()
{
	std::vector<bool> present;
	auto st = all_stats(c_, &present);
	if (o_.json)
		print_stats(s_.err, st, present, true);
	else
		print_summary(s_.err, st, present);
	next_stats_ += std::chrono::seconds(1);
}

bool capture_loop::time_to_stop(clock::time_point now)
{
	if (s_.cmd_running && s_.cmd.exited()) {
		s_.cmd_running = false;
		cmd_gone_seen_ = true;
		cmd_gone_ = now;
	}
	if (cmd_gone_seen_ && (cmd_gone_ == clock::time_point{} || now - cmd_gone_ >= std::chrono::milliseconds(200)))
		return true;
	if (s_.following && s_.follower.all_exited()) {
		if (!tree_gone_seen_) {
			tree_gone_seen_ = true;
			tree_gone_ = now;
		} else if (now - tree_gone_ >= std::chrono::milliseconds(200)) {
			return true;
		}
	}
	return stop_requested();
}

void capture_loop::pause(std::chrono::milliseconds wait, uint64_t others, clock::time_point now)
{
	if (woken_) {
		auto w = woken_look_wait(wait, others, s_.cmd_running || cmd_gone_seen_ || s_.following);
		if (o_.stats)
			w = std::min(w, std::chrono::ceil<std::chrono::milliseconds>(next_stats_ - now));
		reader::capture_wait(c_, int(std::max(w, std::chrono::milliseconds(1)).count()), nullptr);
	} else {
		std::this_thread::sleep_for(wait);
	}
}

void capture_loop::run()
{
	auto wait = k_min_look_wait;
	bool stopping = false;
	woken_ = reader::capture_set_wake_watermark(c_, uint32_t(wake_watermark(ring_size_)), nullptr) == 0;
	while (!done_) {
		drained_bytes_ = 0;
		mark_losses();
		uint64_t others = drain_all(true);
		tell_missing_cpus();
		if (done_ || !s_.out || !s_.writer.ok())
			break;
		s_.writer.tick();
		auto now = clock::now();
		if (o_.stats && now >= next_stats_)
			print_counters();
		if (time_to_stop(now)) {
			stopping = true;
			break;
		}
		if (s_.shipper)
			s_.shipper->sender->tick();
		wait = next_look_wait(wait, others, drained_bytes_, ring_size_);
		pause(wait, others, now);
	}

	if (stopping) {
		// Nothing new from here on; what the rings already hold is shown.
		stop_tracepoints(c_, s_.sel, &s_.e);
		mark_losses();
		drain_all(false);
	}
	tell_missing_cpus();
}

} // namespace

void drain_until_done(capture_session &s) { capture_loop(s).run(); }

} // namespace ovrel::tool
