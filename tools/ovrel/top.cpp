// `ovrel top`: a refreshing view of the busiest processes and system calls
// per second and of the records lost, live from the capture devices or
// replayed from a capture file at its recorded pace. On a terminal it
// redraws in place and takes keys (q quits, s and e/x/r/w choose the
// order); otherwise, and with -n, each refresh follows the last.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <ostream>
#include <thread>

#include "reader/capture_file.h"
#include "reader/format.h"
#include "tools/ovrel/command_table.h"
#include "tools/ovrel/common.h"
#include "tools/ovrel/summary.h"

namespace ovrel::tool {
namespace {

enum class sort_key { events, errors, read, written };
// The s key steps through the orders in this sequence, and parse_sort() accepts the names of these
// entries. A new sort_key must be added here too, or the search in on_key() would run past the
// end.
constexpr sort_key k_sort_keys[] = {sort_key::events, sort_key::errors, sort_key::read, sort_key::written};

const char *sort_name(sort_key k)
{
	switch (k) {
	case sort_key::events: return "events";
	case sort_key::errors: return "errors";
	case sort_key::read: return "read";
	case sort_key::written: return "written";
	}
	return "events";
}

bool parse_sort(const std::string &s, sort_key *out)
{
	for (sort_key k : k_sort_keys)
		if (s == sort_name(k)) {
			*out = k;
			return true;
		}
	return false;
}

// The initial values are the defaults. A count of 0 means no limit, a buffer size of 0 leaves the
// caller's capture options as they are, and an empty file name selects the live capture.
struct top_args {
	filter_options filters;
	std::vector<std::string> tracepoints;
	double interval = 1, speed = 1;
	uint64_t count = 0, buffer_size = 0;
	sort_key sort = sort_key::events;
	std::string file;
};

bool parse_top_args(const std::vector<std::string> &args, top_args *o, std::ostream &err)
{
	arg_reader a(args, "top");
	std::string v;
	while (!a.done() && !a.failed()) {
		if (o->filters.parse(a)) {
			continue;
		} else if (a.option("-t", "--tracepoint", &v)) {
			for (auto &t : split_list(v))
				o->tracepoints.push_back(t);
		} else if (a.option("-i", "--interval", &v)) {
			if (!a.failed() && (!parse_seconds(v, &o->interval) || o->interval < 0.01))
				a.fail("--interval needs seconds (0.01 or more), not '" + v + "'");
		} else if (a.option("-o", "--sort", &v)) {
			if (!a.failed() && !parse_sort(v, &o->sort))
				a.fail("--sort needs events, errors, read or written, not '" + v + "'");
		} else if (a.option("-n", "--count", &v)) {
			if (!a.failed() && (!parse_uint(v, UINT64_MAX, &o->count) || o->count == 0))
				a.fail("--count needs a positive number, not '" + v + "'");
		} else if (a.option(nullptr, "--speed", &v)) {
			if (!a.failed() && (!parse_seconds(v, &o->speed) || o->speed < 0.001))
				a.fail("--speed needs a factor (0.001 or more), not '" + v + "'");
		} else if (a.option(nullptr, "--buffer-size", &v)) {
			if (!a.failed() && !parse_uint(v, 1ull << 31, &o->buffer_size))
				a.fail("--buffer-size needs a number of bytes, not '" + v + "'");
		} else if (a.peek().size() > 1 && a.peek()[0] == '-') {
			a.fail("unknown option '" + a.peek() + "'");
		} else if (o->file.empty()) {
			o->file = a.take();
		} else {
			a.fail("one file only ('" + a.peek() + "' too)");
		}
	}
	if (a.failed()) {
		err << "ovrel top: " << a.error() << "\ntry 'ovrel top --help'\n";
		return false;
	}
	return true;
}

std::string rate(uint64_t n, double seconds)
{
	char buf[32];
	// Whole rates and those from 100 up have no decimal: 5 in 2 s prints 2.5, 6 in 2 s prints 3
	// and 250 in 2 s prints 125. The comparison with 100 comes first, so a huge value does not
	// reach the cast to an integer.
	double r = seconds > 0 ? double(n) / seconds : 0;
	if (r >= 100 || r == double(uint64_t(r)))
		snprintf(buf, sizeof buf, "%.0f", r);
	else
		snprintf(buf, sizeof buf, "%.1f", r);
	return buf;
}

std::string seconds_text(double s)
{
	char buf[32];
	snprintf(buf, sizeof buf, "%g", s);
	return buf;
}

std::string cell(std::string s, size_t width, bool left = false)
{
	// Long text is cut to the width, which keeps the columns in place and ensures that width -
	// s.size() cannot wrap.
	if (s.size() > width)
		s.resize(width);
	return left ? s + std::string(width - s.size(), ' ') : std::string(width - s.size(), ' ') + s;
}

// The terminal in a mode that hands over single keys without echo, put
// back as it was on every way out.
class raw_terminal {
public:
	raw_terminal()
	{
		if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0)
			return;
		struct termios raw = saved_;
		// ISIG is left as it was, so the interrupt key can still raise its signal. With VMIN and
		// VTIME at 0 a read returns at once even when no byte is there.
		raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
		raw.c_cc[VMIN] = 0;
		raw.c_cc[VTIME] = 0;
		active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
	}
	~raw_terminal()
	{
		if (active_)
			tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
	}
	bool active() const { return active_; }
	// A key pressed within `ms`, or 0.
	char key(int ms) const
	{
		// Without key input the wait still takes its time, so a caller's loop keeps the same pace.
		if (!active_) {
			if (ms > 0)
				std::this_thread::sleep_for(std::chrono::milliseconds(ms));
			return 0;
		}
		struct pollfd p = {STDIN_FILENO, POLLIN, 0};
		if (poll(&p, 1, ms) <= 0)
			return 0;
		char c = 0;
		return read(STDIN_FILENO, &c, 1) == 1 ? c : 0;
	}

private:
	struct termios saved_ = {};
	bool active_ = false;
};

struct view {
	sort_key sort;
	bool redraw; // on a terminal: draw over the last screen
	unsigned rows = 24, cols = 80;
	std::string source; // "live" or the file
};

// One screen: the totals, then the processes and the system calls of the
// interval, as many as fit.
std::string render(const view &v, const summary &s, double seconds, uint64_t lost, const std::string &state)
{
	std::vector<process_row> procs = s.processes();
	std::vector<syscall_row> calls = s.syscalls();
	auto proc_key = [&](const process_row &p) {
		switch (v.sort) {
		case sort_key::errors: return p.errors;
		case sort_key::read: return p.bytes_read;
		case sort_key::written: return p.bytes_written;
		default: return p.events;
		}
	};
	// processes() returns rows by events, largest first, and the stable sort keeps that order
	// among equal keys, so processes without errors still appear busiest first when sorted by
	// errors.
	std::stable_sort(procs.begin(), procs.end(),
			 [&](const process_row &a, const process_row &b) { return proc_key(a) > proc_key(b); });
	// Calls have no byte counts, so the other orders leave them sorted by number of calls.
	if (v.sort == sort_key::errors)
		std::stable_sort(calls.begin(), calls.end(),
				 [](const syscall_row &a, const syscall_row &b) { return a.errors > b.errors; });
	uint64_t ncalls = 0, nerrors = 0;
	for (const syscall_row &c : calls) {
		ncalls += c.calls;
		nerrors += c.errors;
	}

	std::string o;
	if (v.redraw)
		o += "\x1b[H\x1b[2J";
	o += "ovrel top - " + v.source + " - " + state + " - sort: " + sort_name(v.sort) +
	     " (q quit, s next sort, e x r w)\n";
	o += "events/s " + rate(s.events(), seconds) + "   calls/s " + rate(ncalls, seconds) + "   errors/s " +
	     rate(nerrors, seconds) + "   lost/s " + (lost == UINT64_MAX ? std::string("-") : rate(lost, seconds)) + "   processes " +
	     std::to_string(procs.size()) + "\n\n";
	// Eight lines are kept back from the tables: 24 rows leave 16, eight for each table. A
	// terminal of eight rows or fewer still gets one row in each.
	unsigned room = v.rows > 8 ? v.rows - 8 : 2;
	unsigned nproc = std::max(1u, room / 2), ncall = std::max(1u, room - nproc);
	o += cell("PID", 8) + " " + cell("COMM", 16, true) + cell("EVENTS/s", 10) + cell("ERRORS/s", 10) +
	     cell("READ B/s", 12) + cell("WRITTEN B/s", 13) + "\n";
	for (size_t i = 0; i < procs.size() && i < nproc; i++) {
		const process_row &p = procs[i];
		o += cell(std::to_string(p.pid), 8) + " " + cell(reader::escape_bytes(p.comm.empty() ? "?" : p.comm), 16, true) +
		     cell(rate(p.events, seconds), 10) + cell(rate(p.errors, seconds), 10) +
		     cell(rate(p.bytes_read, seconds), 12) + cell(rate(p.bytes_written, seconds), 13) + "\n";
	}
	o += "\n" + cell("SYSCALL", 20, true) + cell("CALLS/s", 10) + cell("ERRORS/s", 10) + cell("AVG us", 12) + "\n";
	for (size_t i = 0; i < calls.size() && i < ncall; i++) {
		const syscall_row &c = calls[i];
		char avg[32] = "-";
		if (c.timed)
			snprintf(avg, sizeof avg, "%.3f", double(c.total_ns) / double(c.timed) / 1000.0);
		o += cell(c.name, 20, true) + cell(rate(c.calls, seconds), 10) + cell(rate(c.errors, seconds), 10) +
		     cell(avg, 12) + "\n";
	}
	if (!v.redraw)
		o += "\n";
	return o;
}

// Applies a key; false when it asks to quit.
bool on_key(char k, view *v)
{
	switch (k) {
	case 'q': case 'Q': return false;
	case 's': {
		size_t i = 0;
		// The search ends because each sort_key is in k_sort_keys. After the last entry the index
		// wraps, (3 + 1) % 4 = 0, back to events.
		while (k_sort_keys[i] != v->sort)
			i++;
		v->sort = k_sort_keys[(i + 1) % (sizeof k_sort_keys / sizeof k_sort_keys[0])];
		return true;
	}
	case 'e': v->sort = sort_key::events; return true;
	case 'x': v->sort = sort_key::errors; return true;
	case 'r': v->sort = sort_key::read; return true;
	case 'w': v->sort = sort_key::written; return true;
	default: return true;
	}
}

// Closes the capture on whichever return run_top() takes once the guard exists.
struct closer {
	reader::capture *c;
	~closer() { reader::capture_close(c); }
};

uint64_t total_lost(const std::vector<reader::ring_stats> &st, const std::vector<bool> &present)
{
	uint64_t n = 0;
	for (size_t cpu = 0; cpu < st.size(); cpu++)
		if (present[cpu])
			n += lost_records(st[cpu]);
	return n;
}

} // namespace

int run_top(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env)
{
	// Exit codes: 0 for help or a normal end, 2 for arguments that cannot be used, 1 when the
	// capture cannot be opened, read or started.
	if (help_asked(args, out, "top"))
		return 0;
	top_args o;
	if (!parse_top_args(args, &o, err))
		return 2;
	event_filter filter;
	kernel_selection sel;
	std::string e;
	if (!build_filter(o.filters, &filter, &e) || !select_kernel(filter, o.tracepoints, &sel, &e)) {
		err << "ovrel top: " << e << "\ntry 'ovrel top --help'\n";
		return 2;
	}

	// Keys and redrawing only on a terminal, and not when a number of
	// refreshes was asked for (a script's use).
	const bool on_terminal = &out == &std::cout && isatty(STDOUT_FILENO) && o.count == 0;
	std::unique_ptr<raw_terminal> term;
	if (on_terminal)
		term = std::make_unique<raw_terminal>();
	view v{o.sort, on_terminal, 24, 80, o.file.empty() ? "live" : o.file};
	if (on_terminal) {
		struct winsize ws;
		// The size is read once, here; a failed call or a height of 0 keeps 24 by 80.
		if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) {
			v.rows = ws.ws_row;
			v.cols = ws.ws_col;
		}
		out << "\x1b[?25l"; // no cursor while drawing
	}
	// Each return from here on must call this first, or the cursor stays hidden. The key mode is
	// put back separately, by the destructor of term.
	auto restore = [&]() {
		if (on_terminal)
			out << "\x1b[?25h\n";
		out.flush();
	};
	reader::thread_table threads;
	using clock = std::chrono::steady_clock;
	const auto interval = std::chrono::duration<double>(o.interval);
	uint64_t refreshes = 0;
	auto stop_asked = [&]() { return env.stop && env.stop->load(); };
	// What was shown last, drawn again when a key changes the order.
	summary last;
	double last_seconds = o.interval;
	uint64_t last_lost = 0;
	std::string last_state = "starting";
	auto redraw = [&]() {
		out << render(v, last, last_seconds, last_lost, last_state);
		out.flush();
	};
	// Waits until `until` taking keys; false when the user quits.
	auto wait_keys = [&](clock::time_point until) {
		for (;;) {
			auto now = clock::now();
			if (stop_asked())
				return false;
			if (now >= until)
				return true;
			// The wait goes in steps of at most 50 ms, so a stop request is noticed soon.
			// duration_cast rounds down, so the added 1 turns a remainder of 0.4 ms into a wait of
			// 1 ms and not a busy loop.
			int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1;
			char k = term ? term->key(std::min(ms, 50)) : 0;
			if (!term)
				std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 50)));
			if (k) {
				if (!on_key(k, &v))
					return false;
				redraw();
			}
		}
	};

	if (!o.file.empty()) {
		reader::capture_reader file;
		if (file.open(o.file, &e) != 0) {
			err << "ovrel top: " << e << '\n';
			restore();
			return 1;
		}
		std::vector<reader::ring_stats> saved(file.header().ncpus);
		std::vector<bool> present(file.header().ncpus, false);
		summary cur;
		reader::file_item item;
		bool have_first = false, quit = false;
		uint64_t first_ts = 0, window_start = 0; // capture time, ns
		// The window is in capture time: interval 1 and speed 2 give 2,000,000,000 ns, which
		// wall_of() maps back to 1 s of real time. The minimums of 0.01 and 0.001 on the options
		// keep it at about 10,000 ns or more, so the loop over windows always moves forward.
		const uint64_t window_ns = uint64_t(o.interval * 1e9 * o.speed);
		const auto wall_start = clock::now();
		auto wall_of = [&](uint64_t ts) {
			return wall_start + std::chrono::duration_cast<clock::duration>(
						    std::chrono::duration<double>(double(ts - first_ts) / 1e9 / o.speed));
		};
		auto show = [&](const summary &s, const std::string &state) {
			// last is a copy, so the caller may reset its summary right after this and a key can
			// still redraw the same screen.
			last = s;
			last_seconds = o.interval * o.speed;
			last_lost = UINT64_MAX; // a file's losses are known at its end
			last_state = state;
			redraw();
			refreshes++;
		};
		int rc = 0;
		for (;;) {
			reader::capture_reader::status st = file.next(&item, &e);
			if (st == reader::capture_reader::status::error) {
				err << "ovrel top: " << e << '\n';
				rc = 1;
				break;
			}
			if (st == reader::capture_reader::status::end)
				break;
			if (item.kind == reader::block_kind::thread) {
				threads.set(item.tid, item.thread.pid, item.thread.comm);
				continue;
			}
			if (item.kind == reader::block_kind::stats) {
				saved[item.cpu] = item.stats;
				present[item.cpu] = true;
				continue;
			}
			if (item.kind == reader::block_kind::machine)
				continue;
			const uint64_t ts = item.rec.hdr.timestamp;
			if (!have_first) {
				have_first = true;
				first_ts = window_start = ts;
			}
			// Windows that end before this record: shown at their time.
			while (ts >= window_start + window_ns) {
				// A gap in the capture passes through here several times and shows an empty screen
				// for each window without records, so the replay keeps its pace. A record older
				// than the window is counted in the current one.
				window_start += window_ns;
				if (!wait_keys(wall_of(window_start))) {
					quit = true;
					break;
				}
				show(cur, "replaying");
				// A call open at the edge is forgotten with the old summary; its exit counts in
				// the window it falls in, without a time.
				cur = summary();
				if (o.count && refreshes >= o.count) {
					quit = true;
					break;
				}
			}
			if (quit)
				break;
			threads.learn(item.rec);
			const reader::thread_entry &t = threads.lookup(int64_t(item.rec.hdr.tid));
			if (filter.matches(item.rec, t))
				cur.add(item.rec, t);
		}
		if (!quit && rc == 0) {
			// The last window, then the capture's losses; on a terminal it
			// stays until q.
			show(cur, "end of capture, " + std::to_string(total_lost(saved, present)) + " records lost in all");
			// Skipped when key input is not active, since no q could arrive to end it.
			while (term && term->active() && !stop_asked()) {
				char k = term->key(200);
				if (k && !on_key(k, &v))
					break;
				if (k)
					redraw();
			}
		}
		restore();
		return rc;
	}

	reader::capture_options copt = env.capture;
	if (o.buffer_size)
		copt.buffer_bytes_dim = o.buffer_size;
	reader::capture *c = nullptr;
	if (reader::capture_open(copt, &c, &e) != 0) {
		err << "ovrel top: " << e << '\n';
		restore();
		return 1;
	}
	// Set only after a successful open. The resolver below uses c, so threads must not look
	// anything up once this guard has closed it.
	closer guard{c};
	threads.set_resolver([c](int64_t tid, reader::thread_entry *t) { return reader::capture_thread_info(c, tid, t); });
	int64_t self_tid = -1, self_pid = -1;
	reader::capture_caller_ids(c, &self_tid, &self_pid, &e);
	if (apply_selection(c, sel, &e) != 0) {
		err << "ovrel top: " << e << '\n';
		restore();
		return 1;
	}
	if (env.on_started)
		env.on_started();

	summary cur;
	std::vector<bool> present;
	std::vector<reader::ring_stats> st;
	auto all_stats = [&]() {
		unsigned n = reader::capture_cpu_count(c);
		st.assign(n, {});
		present.assign(n, false);
		for (unsigned cpu = 0; cpu < n; cpu++) {
			present[cpu] = reader::capture_cpu_open(c, cpu);
			st[cpu] = reader::capture_stats(c, cpu);
		}
		return total_lost(st, present);
	};
	// Losses are shown as the difference between two readings, so this first one is the baseline:
	// 120 before and 150 after a window show as 30.
	uint64_t lost_before = all_stats();
	auto window_start = clock::now();
	auto next = window_start + std::chrono::duration_cast<clock::duration>(interval);
	bool quit = false;
	while (!quit) {
		reader::record_event ev;
		for (;;) {
			reader::next_status ns = reader::capture_next(c, &ev, &e);
			if (ns == reader::next_status::empty)
				break;
			if (ns == reader::next_status::error)
				continue;
			threads.learn(ev.rec);
			const int64_t tid = int64_t(ev.rec.hdr.tid);
			const reader::thread_entry &t = threads.lookup(tid);
			// The tool's own activity is left out, since its reads and drawing would otherwise
			// appear in its own figures. The test for self_pid >= 0 matters: two unknown ids are
			// both -1, would compare equal and would hide other processes' records.
			if (tid == self_tid || (self_pid >= 0 && t.pid == self_pid))
				continue;
			if (filter.matches(ev.rec, t))
				cur.add(ev.rec, t);
		}
		reader::capture_consume(c);
		auto now = clock::now();
		if (now >= next) {
			// The measured time is used, not the interval, because a pass can end late: 600 events
			// in 1.2 s are 500 per second, not 600.
			double seconds = std::chrono::duration<double>(now - window_start).count();
			uint64_t lost_now = all_stats();
			last = cur;
			last_seconds = seconds;
			last_lost = lost_now - lost_before;
			last_state = "every " + seconds_text(o.interval) + " s";
			redraw();
			lost_before = lost_now;
			cur = summary();
			window_start = now;
			// Counted from now, so a late refresh delays the next one and does not cause several
			// in a row.
			next = now + std::chrono::duration_cast<clock::duration>(interval);
			if (o.count && ++refreshes >= o.count)
				break;
		}
		if (stop_asked())
			break;
		// The wait aims at the next refresh or 10 ms from now, whichever is sooner, so that the
		// buffers are drained many times within a long interval.
		auto until = std::min(next, clock::now() + std::chrono::milliseconds(10));
		if (term && term->active()) {
			char k = term->key(int(std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count()));
			// A key redraws the last full window; the one being collected is not shown early.
			if (k && !on_key(k, &v))
				quit = true;
			else if (k)
				redraw();
		} else {
			std::this_thread::sleep_until(until);
		}
	}
	restore();
	return 0;
}

} // namespace ovrel::tool
