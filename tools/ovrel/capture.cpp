// `ovrel capture`: opens the capture devices, selects what the filters
// need, prints the events as they come (readable lines or JSON lines),
// optionally saves the raw records, and ends with per-CPU counts of
// records and of every kind of loss.
#include <time.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <thread>

#include "reader/capture_file.h"
#include "reader/event_format.h"
#include "reader/follow.h"
#include "tools/ovrel/command_table.h"
#include "tools/ovrel/common.h"
#include "tools/ovrel/held_command.h"
#include "tools/ovrel/look_wait.h"
#include "tools/ovrel/summary.h"

namespace ovrel::tool {
namespace {

struct capture_args {
	filter_options filters;
	std::vector<std::string> tracepoints;
	std::vector<int64_t> follow, follow_exec; // roots of the process trees to keep
	std::vector<std::string> command;         // after "--": run and followed
	bool json = false, quiet = false, stats = false, skip_failed = false, lookahead = false, summary = false;
	uint64_t count = 0;   // 0: no limit
	double duration = -1; // < 0: no limit
	std::string write_path;
	bool has_snaplen = false, has_sampling = false, has_ports = false, has_statsd = false;
	uint64_t snaplen = 0, sampling = 0, statsd = 0, buffer_size = 0;
	uint16_t port_lo = 0, port_hi = 0;
};

void capture_usage(std::ostream &os) { print_command_help(os, "capture"); }

void add_ids(arg_reader &a, const std::string &list, std::vector<int64_t> *out)
{
	if (a.failed())
		return;
	std::vector<std::string> ids = split_list(list);
	if (ids.empty())
		a.fail("--follow needs process ids");
	for (const std::string &p : ids) {
		uint64_t id = 0;
		if (!parse_uint(p, INT32_MAX, &id) || id == 0)
			a.fail("'" + p + "' is no process id");
		out->push_back(int64_t(id));
	}
}

bool parse_capture_args(const std::vector<std::string> &args, capture_args *o, std::string *error)
{
	arg_reader a(args, "capture");
	std::string v;
	while (!a.done() && !a.failed()) {
		if (a.peek() == "--") {
			a.take();
			while (!a.done())
				o->command.push_back(a.take());
			if (o->command.empty() || o->command[0].empty())
				a.fail("no command after '--'");
			break;
		}
		if (o->filters.parse(a)) {
			continue;
		} else if (a.option("-t", "--tracepoint", &v)) {
			for (auto &t : split_list(v))
				o->tracepoints.push_back(t);
		} else if (a.option("-f", "--follow", &v)) {
			add_ids(a, v, &o->follow);
		} else if (a.option(nullptr, "--follow-exec", &v)) {
			add_ids(a, v, &o->follow_exec);
		} else if (a.flag(nullptr, "--json")) {
			o->json = true;
		} else if (a.flag("-q", "--quiet")) {
			o->quiet = true;
		} else if (a.flag("-S", "--summary")) {
			o->summary = true;
		} else if (a.flag(nullptr, "--stats")) {
			o->stats = true;
		} else if (a.flag(nullptr, "--skip-failed")) {
			o->skip_failed = true;
		} else if (a.flag(nullptr, "--lookahead")) {
			o->lookahead = true;
		} else if (a.option("-n", "--count", &v)) {
			if (!a.failed() && (!parse_uint(v, UINT64_MAX, &o->count) || o->count == 0))
				a.fail("--count needs a positive number, not '" + v + "'");
		} else if (a.option("-d", "--duration", &v)) {
			if (!a.failed() && !parse_seconds(v, &o->duration))
				a.fail("--duration needs seconds, not '" + v + "'");
		} else if (a.option("-w", "--write", &v)) {
			o->write_path = v;
		} else if (a.option(nullptr, "--snaplen", &v)) {
			o->has_snaplen = true;
			if (!a.failed() && !parse_uint(v, 65000, &o->snaplen))
				a.fail("--snaplen needs a number of bytes up to 65000, not '" + v + "'");
		} else if (a.option(nullptr, "--sampling", &v)) {
			o->has_sampling = true;
			if (!a.failed() &&
			    (!parse_uint(v, 128, &o->sampling) || o->sampling == 0 || (o->sampling & (o->sampling - 1))))
				a.fail("--sampling needs one of 1, 2, 4, 8, 16, 32, 64, 128, not '" + v + "'");
		} else if (a.option(nullptr, "--port-range", &v)) {
			o->has_ports = true;
			size_t dash = v.find('-');
			uint64_t lo = 0, hi = 0;
			if (!a.failed() && (dash == std::string::npos || !parse_uint(v.substr(0, dash), 65535, &lo) ||
					    !parse_uint(v.substr(dash + 1), 65535, &hi) || lo > hi))
				a.fail("--port-range needs START-END, two ports in order, not '" + v + "'");
			o->port_lo = uint16_t(lo);
			o->port_hi = uint16_t(hi);
		} else if (a.option(nullptr, "--statsd-port", &v)) {
			o->has_statsd = true;
			if (!a.failed() && !parse_uint(v, 65535, &o->statsd))
				a.fail("--statsd-port needs a port, not '" + v + "'");
		} else if (a.option(nullptr, "--buffer-size", &v)) {
			if (!a.failed() && !parse_uint(v, 1ull << 31, &o->buffer_size))
				a.fail("--buffer-size needs a number of bytes, not '" + v + "'");
		} else {
			a.fail("unknown option '" + a.peek() + "'");
		}
	}
	if (!a.failed() && o->quiet && o->write_path.empty() && !o->summary)
		a.fail("--quiet without --write would capture for nothing");
	if (a.failed()) {
		*error = a.error();
		return false;
	}
	return true;
}

uint64_t wall_clock_ns()
{
	struct timespec ts;
	clock_gettime(CLOCK_REALTIME, &ts);
	return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

std::vector<reader::ring_stats> all_stats(reader::capture *c, std::vector<bool> *present)
{
	unsigned n = reader::capture_cpu_count(c);
	std::vector<reader::ring_stats> out(n);
	present->assign(n, false);
	for (unsigned cpu = 0; cpu < n; cpu++) {
		(*present)[cpu] = reader::capture_cpu_open(c, cpu);
		out[cpu] = reader::capture_stats(c, cpu);
	}
	return out;
}

struct closer {
	reader::capture *c;
	~closer() { reader::capture_close(c); }
};

} // namespace

bool check_capture_args(const std::vector<std::string> &args, std::string *error)
{
	capture_args o;
	event_filter filter;
	kernel_selection sel;
	return parse_capture_args(args, &o, error) && build_filter(o.filters, &filter, error) &&
	       select_kernel(filter, o.tracepoints, &sel, error);
}

int run_capture(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env)
{
	for (const std::string &a : args) {
		if (a == "--help" || a == "-h") {
			capture_usage(out);
			return 0;
		}
	}
	capture_args o;
	event_filter filter;
	kernel_selection wanted;
	std::string e;
	if (!parse_capture_args(args, &o, &e) || !build_filter(o.filters, &filter, &e) ||
	    !select_kernel(filter, o.tracepoints, &wanted, &e)) {
		err << "ovrel capture: " << e << "\ntry 'ovrel capture --help'\n";
		return 2;
	}
	// Following processes and naming threads by what they run need the
	// clone, exec and exit records whatever the filters keep; the records
	// brought in only for that are read and then dropped.
	const bool following = !o.follow.empty() || !o.follow_exec.empty() || !o.command.empty();
	kernel_selection sel = wanted;
	if (following || filter.wants_thread())
		add_follow_needs(&sel);
	const bool widened = sel.tp_set != wanted.tp_set || sel.syscalls != wanted.syscalls;
	reader::process_follower follower;
	for (int64_t pid : o.follow)
		follower.add_root(pid);
	for (int64_t pid : o.follow_exec)
		follower.add_root(pid, true);

	reader::capture_options copt = env.capture;
	if (o.buffer_size)
		copt.buffer_bytes_dim = o.buffer_size;
	reader::capture *c = nullptr;
	if (reader::capture_open(copt, &c, &e) != 0) {
		err << "ovrel capture: " << e << '\n';
		return 1;
	}
	closer guard{c};

	// This program's own events (its waits, its writes of the output and
	// of the file) are never shown: showing them would make more of them.
	int64_t self_tid = -1, self_pid = -1;
	if (reader::capture_caller_ids(c, &self_tid, &self_pid, &e) != 0) {
		err << "ovrel capture: " << e << '\n';
		return 1;
	}
	// A process to follow must exist: one that does not would never exit
	// and the capture would never end.
	for (const std::vector<int64_t> *roots : {&o.follow, &o.follow_exec})
		for (int64_t pid : *roots) {
			reader::thread_entry t;
			if (!reader::capture_thread_info(c, pid, &t)) {
				err << "ovrel capture: no process " << pid << " to follow\n";
				return 1;
			}
		}

	reader::thread_table threads;
	threads.set_resolver([c](int64_t tid, reader::thread_entry *t) { return reader::capture_thread_info(c, tid, t); });

	reader::capture_writer writer;
	if (!o.write_path.empty()) {
		reader::version_info v;
		if (reader::capture_versions(c, &v, &e) != 0) {
			err << "ovrel capture: " << e << '\n';
			return 1;
		}
		auto header = reader::make_capture_header(reader::capture_cpu_count(c), wall_clock_ns(), v.api, v.text);
		if (writer.open(o.write_path, header, &e) != 0) {
			err << "ovrel capture: " << e << '\n';
			return 1;
		}
	}
	std::string write_error;
	threads.set_observer([&](int64_t tid, const reader::thread_entry &t) {
		if (writer.is_open() && write_error.empty())
			writer.write_thread(tid, t, &write_error);
	});

	// Name the threads that exist now, before some of them exit unseen.
	std::vector<ppm_proc_info> procs;
	if (reader::capture_process_list(c, &procs, &e) == 0)
		for (const ppm_proc_info &p : procs)
			threads.lookup(int64_t(p.pid));

	int rc = 0;
	auto configure = [&](int r) {
		if (r != 0 && rc == 0) {
			err << "ovrel capture: " << e << '\n';
			rc = 1;
		}
	};
	if (o.has_snaplen)
		configure(reader::capture_set_snaplen(c, uint32_t(o.snaplen), &e));
	if (o.has_sampling)
		configure(reader::capture_set_dropping_mode(c, uint32_t(o.sampling), &e));
	if (o.skip_failed)
		configure(reader::capture_set_skip_failed(c, true, &e));
	if (o.lookahead)
		configure(reader::capture_set_lookahead(c, true, &e));
	if (o.has_ports)
		configure(reader::capture_set_port_range(c, o.port_lo, o.port_hi, &e));
	if (o.has_statsd)
		configure(reader::capture_set_statsd_port(c, uint16_t(o.statsd), &e));
	// The command waits at its gate while the capture is set up; its
	// records are kept from its exec on (not its wait at the gate).
	held_command cmd;
	if (rc == 0 && !o.command.empty()) {
		if (!cmd.start(o.command, &e)) {
			err << "ovrel capture: " << e << '\n';
			return 1;
		}
		follower.add_root(int64_t(cmd.pid()), true);
	}
	configure(apply_selection(c, sel, &e));
	if (rc != 0)
		return rc;
	if (env.on_started)
		env.on_started();
	bool cmd_running = false;
	if (!o.command.empty()) {
		cmd_running = cmd.release(&e);
		if (!cmd_running)
			err << "ovrel capture: cannot run '" << o.command[0] << "': " << e << '\n';
	}
	// The command has exited: as for the followed tree, a moment more
	// for what other CPUs still publish.
	std::chrono::steady_clock::time_point cmd_gone{};
	bool cmd_gone_seen = !o.command.empty() && !cmd_running;

	using clock = std::chrono::steady_clock;
	const auto start = clock::now();
	auto next_stats = start + std::chrono::seconds(1);
	summary sum;
	uint64_t printed = 0;
	bool corrupt_seen = false, done = false;
	// Lines are gathered and written in large blocks, not one write each.
	std::string pending;
	constexpr size_t k_out_block = 256 * 1024;
	auto flush_out = [&]() {
		if (!pending.empty()) {
			out.write(pending.data(), std::streamsize(pending.size()));
			pending.clear();
		}
		out.flush();
	};
	auto stop_requested = [&]() {
		if (env.stop && env.stop->load())
			return true;
		return o.duration >= 0 && clock::now() - start >= std::chrono::duration<double>(o.duration);
	};
	// The followed processes are all gone: a moment more for the records
	// other CPUs still publish (an exiting task's last switch), then stop.
	std::chrono::steady_clock::time_point tree_gone{};
	bool tree_gone_seen = false;

	// One pass over what the rings hold now. Returns when they are empty,
	// the count is reached, or a stop is asked for (checked between
	// batches, so that a ring that never empties cannot hold it up).
	// Returns the number of records taken that are not this program's own
	// (its own waits must not keep it from waiting longer).
	// Ring space goes back to the kernel only once the records the file
	// writer left in place there are in the file.
	// Records taken between two hand-backs on a long drain.
	constexpr uint64_t k_hand_back_every = 1024;
	const uint64_t ring_size = reader::capture_ring_size(c);
	// Ring bytes taken since the space last went back, and when it did.
	uint64_t held_bytes = 0;
	clock::time_point handed_back_at = clock::now();
	auto hand_back = [&] {
		if (writer.is_open() && write_error.empty())
			writer.sync(&write_error);
		reader::capture_consume(c);
		held_bytes = 0;
		handed_back_at = clock::now();
	};
	auto report_corrupt = [&] {
		flush_out();
		err << "ovrel capture: " << e << '\n';
		corrupt_seen = true;
	};
	// Bytes of ring taken by the drains since the last wait.
	uint64_t drained_bytes = 0;
	auto drain = [&](bool check_stop) {
		reader::record_event ev;
		uint64_t taken = 0, others = 0;
		for (;;) {
			reader::next_status st = reader::capture_next(c, &ev, &e);
			if (st == reader::next_status::empty)
				break;
			taken++;
			drained_bytes += ev.rec.hdr.length;
			if (taken % k_hand_back_every == 0) {
				// Hand space back to the kernel now and then on a long run.
				hand_back();
				if (pending.size() >= k_out_block)
					flush_out();
				if (check_stop && stop_requested())
					break;
			}
			if (st == reader::next_status::error) {
				report_corrupt();
				continue;
			}
			threads.learn(ev.rec);
			const int64_t tid = int64_t(ev.rec.hdr.tid);
			const reader::thread_entry &t = threads.lookup(tid);
			if (tid == self_tid || (self_pid >= 0 && t.pid == self_pid))
				continue;
			others++;
			if (following && !follower.observe(ev.rec, t))
				continue;
			if (widened && !selection_produces(wanted, ev.rec))
				continue;
			if (!filter.matches(ev.rec, t))
				continue;
			if (writer.is_open() && write_error.empty())
				writer.write_record_in_place(ev.cpu, ev.rec, &write_error);
			if (o.summary) {
				sum.add(ev.rec, t);
			} else if (!o.quiet) {
				if (o.json)
					reader::append_event_json(pending, ev.cpu, ev.rec, t);
				else
					reader::append_event_line(pending, ev.cpu, ev.rec, t);
				pending += '\n';
			}
			if (o.count && ++printed >= o.count) {
				done = true;
				break;
			}
		}
		hand_back();
		flush_out();
		return others;
	};

	// Saving every record as it is, with nothing shown: the records go to
	// the file as runs of one ring's records, written from the ring, and
	// each record is only looked at for its thread (this program's own
	// are cut out; the threads it names are saved before it).
	const bool runs = writer.is_open() && o.quiet && !o.summary && !following && !widened &&
			  filter.keeps_all() && !o.count;
	auto drain_runs = [&](bool check_stop) {
		reader::record_run run;
		uint64_t others = 0, since_hand_back = 0;
		// The thread of the last record: runs are mostly one thread's.
		int64_t last_tid = -1;
		bool last_own = false;
		auto put = [&](const uint8_t *from, const uint8_t *to) {
			if (to > from && write_error.empty())
				writer.write_run_in_place(run.cpu, from, uint32_t(to - from), &write_error);
		};
		for (;;) {
			reader::next_status st = reader::capture_next_run(c, &run, uint32_t(reader::CAPTURE_IO_BLOCK), &e);
			if (st == reader::next_status::empty)
				break;
			if (st == reader::next_status::error) {
				report_corrupt();
				continue;
			}
			drained_bytes += run.length;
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
						threads.learn(r);
					last_tid = -1; // what is known of the thread may have changed
				}
				if (tid != last_tid) {
					const reader::thread_entry &t = threads.lookup(tid);
					last_tid = tid;
					last_own = tid == self_tid || (self_pid >= 0 && t.pid == self_pid);
				}
				if (last_own) {
					put(from, p);
					from = p + h.length;
				} else {
					others++;
				}
				p += h.length;
			}
			put(from, end);
			held_bytes += run.length;
			since_hand_back += run.count;
			if (since_hand_back >= k_hand_back_every) {
				since_hand_back = 0;
				hand_back();
				if (check_stop && stop_requested())
					break;
			}
		}
		// A last drain (check_stop false) leaves nothing held.
		if (!check_stop || hand_back_due(others, held_bytes, clock::now() - handed_back_at, ring_size))
			hand_back();
		return others;
	};
	auto drain_all = [&](bool check_stop) { return runs ? drain_runs(check_stop) : drain(check_stop); };

	// A CPU that came online after the capture was opened has no ring: its
	// events are not captured. Said as soon as the kernel's notice is read,
	// and the capture then exits non-zero.
	size_t cpus_told = 0;
	auto tell_missing_cpus = [&] {
		const std::vector<unsigned> &missing = reader::capture_cpus_without_ring(c);
		for (; cpus_told < missing.size(); cpus_told++) {
			flush_out();
			err << "ovrel capture: CPU " << missing[cpus_told]
			    << " came online after the capture started and has no ring: its events are not captured "
			       "(start the capture again to include it)\n";
		}
	};

	auto wait = k_min_look_wait;
	bool stopping = false;
	while (!done) {
		drained_bytes = 0;
		uint64_t others = drain_all(true);
		tell_missing_cpus();
		if (done || !out || !write_error.empty())
			break;
		auto now = clock::now();
		if (o.stats && now >= next_stats) {
			std::vector<bool> present;
			auto st = all_stats(c, &present);
			if (o.json)
				print_stats(err, st, present, true);
			else
				print_summary(err, st, present);
			next_stats += std::chrono::seconds(1);
		}
		if (cmd_running && cmd.exited()) {
			cmd_running = false;
			cmd_gone_seen = true;
			cmd_gone = now;
		}
		if (cmd_gone_seen && (cmd_gone == clock::time_point{} || now - cmd_gone >= std::chrono::milliseconds(200))) {
			stopping = true;
			break;
		}
		if (following && follower.all_exited()) {
			if (!tree_gone_seen) {
				tree_gone_seen = true;
				tree_gone = now;
			} else if (now - tree_gone >= std::chrono::milliseconds(200)) {
				stopping = true;
				break;
			}
		}
		if (stop_requested()) {
			stopping = true;
			break;
		}
		wait = next_look_wait(wait, others, drained_bytes, ring_size);
		std::this_thread::sleep_for(wait);
	}

	if (stopping) {
		// Nothing new from here on; what the rings already hold is shown.
		for (uint32_t id = 0; id < TP_ID_COUNT; id++)
			if (sel.tp_set & (1u << id))
				reader::capture_disable_tracepoint(c, id, &e);
		drain_all(false);
	}
	tell_missing_cpus();

	std::vector<bool> present;
	auto st = all_stats(c, &present);
	if (writer.is_open()) {
		for (unsigned cpu = 0; cpu < st.size(); cpu++)
			if (present[cpu] && write_error.empty())
				writer.write_stats(cpu, st[cpu], &write_error);
		std::string close_error;
		if (writer.close(&close_error) != 0 && write_error.empty())
			write_error = close_error;
	}
	if (o.summary) {
		uint64_t lost = 0;
		for (unsigned cpu = 0; cpu < st.size(); cpu++)
			if (present[cpu])
				lost += lost_records(st[cpu]);
		sum.set_losses(lost);
		sum.finish();
		sum.print(out, o.json);
		out.flush();
	}
	if (o.json)
		print_stats(err, st, present, true);
	else
		print_summary(err, st, present);
	if (!write_error.empty())
		err << "ovrel capture: " << write_error << '\n';
	// With a command, its status is the result; the capture goes on no
	// longer than it runs (and stops earlier at -n, -d or Ctrl-C, which
	// reaches the command too).
	if (!o.command.empty()) {
		int status = cmd.wait();
		return status == 0 && (!write_error.empty() || cpus_told > 0) ? 1 : status;
	}
	if (!write_error.empty() || cpus_told > 0)
		return 1;
	return corrupt_seen ? 1 : 0;
}

} // namespace ovrel::tool
