// `ovrel capture`: opens the capture devices, selects what the filters
// need, prints the events as they come (readable lines or JSON lines),
// optionally saves the raw records, and ends with per-CPU counts of
// records and of every kind of loss.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ostream>
#include <thread>

#include "reader/capture_file.h"
#include "reader/event_format.h"
#include "reader/follow.h"
#include "reader/redact.h"
#include "tools/ovrel/capture_output.h"
#include "tools/ovrel/command_table.h"
#include "tools/ovrel/common.h"
#include "tools/ovrel/held_command.h"
#include "tools/ovrel/look_wait.h"
#include "tools/ovrel/call_timing.h"
#include "tools/ovrel/ship_live.h"
#include "tools/ovrel/filters.h"
#include "tools/ovrel/summary.h"

namespace ovrel::tool {
namespace {

struct capture_args {
	filter_options filters;
	std::vector<std::string> tracepoints;
	std::vector<int64_t> follow, follow_exec; // roots of the process trees to keep
	std::vector<std::string> command;         // after "--": run and followed
	bool json = false, quiet = false, stats = false, skip_failed = false, lookahead = false, summary = false;
	// Every call's result and arguments (on unless --no-raw-calls); the
	// enter of every call, for durations (-T, and -S's times).
	bool raw_calls = true, durations = false, relative = false;
	bool lost_marks = false; // a line in the stream where records were lost
	int fd_names = 0;        // -y 1, -yy 2
	uint64_t count = 0;   // 0: no limit
	double duration = -1; // < 0: no limit
	std::string write_path;
	output_options output; // -w and rotation
	reader::redact_set redact = 0;
	bool has_snaplen = false, has_sampling = false, has_ports = false, has_statsd = false;
	uint64_t snaplen = 0, sampling = 0, statsd = 0, buffer_size = 0;
	uint16_t port_lo = 0, port_hi = 0;
	ship_cli ship; // --to and the shipping options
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
		if (o->filters.parse(a) || parse_ship_option(a, &o->ship)) {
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
		} else if (a.flag(nullptr, "--lost-marks")) {
			o->lost_marks = true;
		} else if (a.flag(nullptr, "--skip-failed")) {
			o->skip_failed = true;
		} else if (a.flag(nullptr, "--no-raw-calls")) {
			o->raw_calls = false;
		} else if (a.flag("-T", "--durations")) {
			o->durations = true;
		} else if (a.flag("-r", "--relative")) {
			o->relative = true;
		} else if (a.flag("-y", "--fd-names")) {
			o->fd_names = std::max(o->fd_names, 1);
		} else if (a.flag("-yy", "--fd-sockets")) {
			o->fd_names = 2;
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
		} else if (a.option(nullptr, "--redact", &v)) {
			std::string why;
			if (!a.failed() && !reader::parse_redact_list(v, &o->redact, &why))
				a.fail(why);
		} else if (a.option(nullptr, "--rotate-size", &v)) {
			o->output.rotate = true;
			if (!a.failed() && !parse_size(v, &o->output.rotate_size))
				a.fail("--rotate-size needs a size (bytes, or with k, M, G), not '" + v + "'");
		} else if (a.option(nullptr, "--rotate-time", &v)) {
			o->output.rotate = true;
			if (!a.failed() && (!parse_seconds(v, &o->output.rotate_time) || o->output.rotate_time <= 0))
				a.fail("--rotate-time needs a positive number of seconds, not '" + v + "'");
		} else if (a.option(nullptr, "--keep", &v)) {
			o->output.rotate = true;
			if (!a.failed() && (!parse_uint(v, UINT32_MAX, &o->output.keep) || o->output.keep == 0))
				a.fail("--keep needs a positive number of files, not '" + v + "'");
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
	if (!a.failed() && o->quiet && o->write_path.empty() && !o->summary && !o->ship.given())
		a.fail("--quiet without --write or --to would capture for nothing");
	if (!a.failed() && o->output.rotate && o->write_path.empty())
		a.fail("--rotate-size, --rotate-time and --keep need -w DIR, the directory of the files");
	o->output.path = o->write_path;
	if (a.failed()) {
		*error = a.error();
		return false;
	}
	return true;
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

struct closer {
	reader::capture *c;
	~closer() { reader::capture_close(c); }
};

// While a file is written: a closed output pipe or a file-size limit makes
// the writes fail (and the file is finished) instead of killing the
// program with the file unfinished.
struct write_signals {
	struct sigaction pipe_was = {}, fsize_was = {};
	bool set = false;
	void ignore()
	{
		struct sigaction ign = {};
		ign.sa_handler = SIG_IGN;
		sigemptyset(&ign.sa_mask);
		sigaction(SIGPIPE, &ign, &pipe_was);
		sigaction(SIGXFSZ, &ign, &fsize_was);
		set = true;
	}
	~write_signals()
	{
		if (set) {
			sigaction(SIGPIPE, &pipe_was, nullptr);
			sigaction(SIGXFSZ, &fsize_was, nullptr);
		}
	}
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
	if (o.fd_names)
		add_fd_needs(&sel);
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

	capture_output writer;
	write_signals signals;
	if (!o.write_path.empty()) {
		reader::version_info v;
		if (reader::capture_versions(c, &v, &e) != 0) {
			err << "ovrel capture: " << e << '\n';
			return 1;
		}
		signals.ignore();
		auto stats_now = [c](std::vector<reader::ring_stats> *st, std::vector<bool> *present) {
			*st = all_stats(c, present);
		};
		if (writer.open(o.output, reader::capture_cpu_count(c), v.api, v.text, stats_now, &threads, &err, &e) !=
		    0) {
			err << "ovrel capture: " << e << '\n';
			return 1;
		}
	}
	std::unique_ptr<live_shipper> shipper;
	if (o.ship.given() && !(shipper = start_live_shipper(o.ship, wall_clock_ns(), &e))) {
		err << "ovrel capture: " << e << '\n';
		return 1;
	}
	threads.set_observer([&](int64_t tid, const reader::thread_entry &t) { writer.thread(tid, t); });
	// Hang-ups: each one rotates a rotating capture and stops another.
	unsigned hangups_seen = env.hangups ? env.hangups->load() : 0;
	auto hung_up = [&] {
		if (!env.hangups || env.hangups->load() == hangups_seen)
			return false;
		hangups_seen = env.hangups->load();
		return true;
	};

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
	// This program's own records are never shown or saved: where the
	// module can, it does not record them at all (a module without the
	// opt-in records them and they are dropped below, as before).
	if (int r = reader::capture_set_own_threads_left_out(c, true, &e); r != -ENOTTY)
		configure(r);
	if (o.has_snaplen)
		configure(reader::capture_set_snaplen(c, uint32_t(o.snaplen), &e));
	if (o.has_sampling)
		configure(reader::capture_set_dropping_mode(c, uint32_t(o.sampling), &e));
	if (o.skip_failed)
		configure(reader::capture_set_skip_failed(c, true, &e));
	configure(set_call_extensions(c, o.raw_calls, o.durations || o.summary, err, &e));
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
	call_timer timer;
	uint64_t previous_ts = 0; // -r
	reader::fd_names fds;     // -y
	const reader::fd_names::detail fd_detail =
		o.fd_names > 1 ? reader::fd_names::detail::sockets : reader::fd_names::detail::paths;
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
	bool hangup_stop = false;
	auto stop_requested = [&]() {
		if (env.stop && env.stop->load())
			return true;
		if (hung_up()) {
			if (writer.rotating())
				writer.request_rotation();
			else
				hangup_stop = true;
		}
		if (hangup_stop)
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
		writer.sync();
		writer.tick();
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
	// Redaction comes first: nothing after it sees the bytes it masks.
	reader::redactor redact(o.redact);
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
			const bool masked = redact.apply(&ev.rec);
			threads.learn(ev.rec);
			const int64_t tid = int64_t(ev.rec.hdr.tid);
			const reader::thread_entry &t = threads.lookup(tid);
			if (tid == self_tid || (self_pid >= 0 && t.pid == self_pid))
				continue;
			others++;
			// Every record of the process teaches the descriptor names,
			// those the filters drop too; a close forgets after it is shown.
			const int64_t fd_pid = t.pid >= 0 ? t.pid : tid;
			if (o.fd_names)
				fds.learn(ev.rec, fd_pid);
			struct forget_after {
				reader::fd_names *names;
				const reader::record &rec;
				int64_t pid;
				~forget_after()
				{
					if (names)
						names->forget(rec, pid);
				}
			} forget{o.fd_names ? &fds : nullptr, ev.rec, fd_pid};
			if (following && !follower.observe(ev.rec, t))
				continue;
			if (widened && !selection_produces(wanted, ev.rec))
				continue;
			if (!filter.matches(ev.rec, t))
				continue;
			if (writer.is_open())
				writer.record(ev.cpu, ev.rec, !masked); // a masked copy is not the ring's
			if (shipper)
				shipper->add(ev.cpu, ev.rec, t);
			if (o.summary) {
				sum.add(ev.rec, t);
			} else if (!o.quiet) {
				uint64_t ns = 0;
				const bool timed = o.durations && timer.observe(ev.rec, &ns);
				const size_t line_start = pending.size();
				const reader::fd_view view{&fds, fd_pid, fd_detail};
				const reader::fd_view *names = o.fd_names ? &view : nullptr;
				if (o.json)
					reader::append_event_json(pending, ev.cpu, ev.rec, t, names);
				else
					reader::append_event_line(pending, ev.cpu, ev.rec, t, names);
				if (o.relative && !o.json)
					make_time_relative(pending, line_start, ev.rec.hdr.timestamp, &previous_ts);
				if (timed)
					o.json ? append_duration_json(pending, ns) : append_duration_text(pending, ns);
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
	const bool runs = writer.is_open() && !redact.active() && o.quiet && !o.summary && !following && !widened &&
			  filter.keeps_all() && !o.count && !shipper;
	auto drain_runs = [&](bool check_stop) {
		reader::record_run run;
		uint64_t others = 0, since_hand_back = 0;
		// The thread of the last record: runs are mostly one thread's.
		int64_t last_tid = -1;
		bool last_own = false;
		// Records between the last piece written and the current one.
		uint32_t piece = 0;
		auto put = [&](const uint8_t *from, const uint8_t *to) {
			if (to > from)
				writer.run(run.cpu, from, uint32_t(to - from), piece);
			piece = 0;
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
					piece++;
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

	// With --lost-marks, the growth of each ring's loss counters since the
	// last look goes into the stream before what the rings hold now: the
	// records were lost while those were waiting to be read.
	std::vector<uint64_t> lost_seen(reader::capture_cpu_count(c), 0);
	auto mark_losses = [&] {
		if (!o.lost_marks || o.quiet || o.summary)
			return;
		for (unsigned cpu = 0; cpu < lost_seen.size(); cpu++) {
			if (!reader::capture_cpu_open(c, cpu))
				continue;
			uint64_t lost = lost_records(reader::capture_stats(c, cpu));
			if (lost <= lost_seen[cpu])
				continue;
			append_lost_mark(pending, cpu, lost - lost_seen[cpu], lost, o.json);
			lost_seen[cpu] = lost;
		}
	};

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
	const bool woken = reader::capture_set_wake_watermark(c, uint32_t(wake_watermark(ring_size)), nullptr) == 0;
	while (!done) {
		drained_bytes = 0;
		mark_losses();
		uint64_t others = drain_all(true);
		tell_missing_cpus();
		if (done || !out || !writer.ok())
			break;
		writer.tick();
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
		if (shipper)
			shipper->sender->tick();
		wait = next_look_wait(wait, others, drained_bytes, ring_size);
		if (woken) {
			auto w = woken_look_wait(wait, others, cmd_running || cmd_gone_seen || following);
			if (o.stats)
				w = std::min(w, std::chrono::ceil<std::chrono::milliseconds>(next_stats - now));
			reader::capture_wait(c, int(std::max(w, std::chrono::milliseconds(1)).count()), nullptr);
		} else {
			std::this_thread::sleep_for(wait);
		}
	}

	if (stopping) {
		// Nothing new from here on; what the rings already hold is shown.
		for (uint32_t id = 0; id < TP_ID_COUNT; id++)
			if (sel.tp_set & (1u << id))
				reader::capture_disable_tracepoint(c, id, &e);
		mark_losses();
		drain_all(false);
	}
	tell_missing_cpus();

	std::vector<bool> present;
	auto st = all_stats(c, &present);
	// The last file gets the statistics of its period and goes in place.
	std::string write_error;
	if (writer.finish() != 0)
		write_error = writer.error();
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
	if (o.durations && !o.summary && !o.quiet && rc == 0) {
		std::string unfinished;
		timer.append_unfinished(unfinished, o.json, threads);
		out << unfinished;
		out.flush();
	}
	if (o.json)
		print_stats(err, st, present, true);
	else
		print_summary(err, st, present);
	if (!write_error.empty())
		err << "ovrel capture: " << write_error << '\n';
	if (shipper && !finish_live_shipper(*shipper, st, present, err) && write_error.empty())
		write_error = "not every event reached the server";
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
