// `ovrel read FILE`: prints the events of a capture file as `ovrel
// capture` printed them live, with the same filters.
#include <algorithm>
#include <ostream>

#include "reader/capture_file.h"
#include "reader/event_format.h"
#include "tools/ovrel/call_timing.h"
#include "reader/redact.h"
#include "tools/ovrel/command_table.h"
#include "tools/ovrel/common.h"
#include "tools/ovrel/machine_facts.h"
#include "tools/ovrel/summary.h"
#include "tools/ovrel/timeline.h"

namespace ovrel::tool {
int run_read(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &)
{
	if (help_asked(args, out, "read"))
		return 0;
	filter_options fo;
	bool json = false, stats = false, summarize = false, timeline = false, durations = false, relative = false;
	int fd_level = 0; // -y 1, -yy 2
	uint64_t count = 0;
	reader::redact_set redact = 0;
	std::string path, v;
	arg_reader a(args, "read");
	while (!a.done() && !a.failed()) {
		// The filter options are tried first; what they do not take falls through to this
		// command's own.
		if (fo.parse(a))
			continue;
		if (a.flag(nullptr, "--json")) {
			json = true;
		} else if (a.flag(nullptr, "--stats")) {
			stats = true;
		} else if (a.flag("-S", "--summary")) {
			summarize = true;
		} else if (a.flag(nullptr, "--timeline")) {
			timeline = true;
		} else if (a.flag("-T", "--durations")) {
			durations = true;
		} else if (a.option(nullptr, "--redact", &v)) {
			std::string why;
			if (!a.failed() && !reader::parse_redact_list(v, &redact, &why))
				a.fail(why);
		} else if (a.flag("-r", "--relative")) {
			relative = true;
		} else if (a.flag("-y", "--fd-names")) {
			// A -y that follows -yy does not lower the level.
			fd_level = std::max(fd_level, 1);
		} else if (a.flag("-yy", "--fd-sockets")) {
			fd_level = 2;
		} else if (a.option("-n", "--count", &v)) {
			// Zero is refused because a count of 0 stands for no limit in the loop below.
			if (!a.failed() && (!parse_uint(v, UINT64_MAX, &count) || count == 0))
				a.fail("--count needs a positive number, not '" + v + "'");
		} else if (a.peek().size() > 1 && a.peek()[0] == '-') {
			a.fail("unknown option '" + a.peek() + "'");
		} else if (path.empty()) {
			path = a.take();
		} else {
			a.fail("one file only ('" + a.peek() + "' too)");
		}
	}
	// These checks run only while nothing has failed, so the first error is the one reported.
	if (!a.failed() && path.empty())
		a.fail("which file?");
	if (!a.failed() && summarize && timeline)
		a.fail("--summary and --timeline are two different outputs: choose one");
	event_filter filter;
	std::string e;
	if (!a.failed() && !build_filter(fo, &filter, &e))
		a.fail(e);
	if (a.failed()) {
		err << "ovrel read: " << a.error() << "\ntry 'ovrel read --help'\n";
		return 2;
	}

	reader::capture_reader file;
	if (file.open(path, &e) != 0) {
		err << "ovrel read: " << e << '\n';
		return 1;
	}
	warn_if_shared(err, "read", file.fd(), path);
	reader::thread_table threads;
	reader::redactor redactor(redact);
	// Both lists are indexed by CPU. `present` tells a CPU whose counters were saved from one
	// whose entry is still the default.
	std::vector<reader::ring_stats> saved(file.header().ncpus);
	std::vector<bool> present(file.header().ncpus, false);
	reader::file_item item;
	std::string line;
	constexpr size_t k_out_block = 256 * 1024;
	auto write_lines = [&]() {
		out.write(line.data(), std::streamsize(line.size()));
		line.clear();
		return bool(out);
	};
	uint64_t printed = 0;
	bool printing = true;
	int rc = 0;
	summary sum;
	timeline_builder tl;
	call_timer timer;
	uint64_t previous_ts = 0; // -r
	reader::fd_names fds;     // -y
	reader::machine_info machine; // where the file was made
	bool has_machine = false;
	const reader::fd_names::detail fd_detail =
		fd_level > 1 ? reader::fd_names::detail::sockets : reader::fd_names::detail::paths;
	for (;;) {
		reader::capture_reader::status st = file.next(&item, &e);
		if (st == reader::capture_reader::status::end)
			break;
		// The lines gathered so far go out before the message, so the events ahead of the damage
		// are still printed.
		if (st == reader::capture_reader::status::error) {
			write_lines();
			out.flush();
			err << "ovrel read: " << e << '\n';
			rc = 1;
			break;
		}
		if (item.kind == reader::block_kind::thread) {
			threads.set(item.tid, item.thread.pid, item.thread.comm);
			continue;
		}
		// A later block for the same CPU replaces the earlier one.
		if (item.kind == reader::block_kind::stats) {
			saved[item.cpu] = item.stats;
			present[item.cpu] = true;
			continue;
		}
		if (item.kind == reader::block_kind::machine) {
			// What was open at the file's start is named from here on,
			// masked as the records are.
			reader::redact_machine_info(&item.machine, redact);
			if (fd_level)
				reader::seed_fd_names(item.machine, &fds);
			machine = std::move(item.machine);
			has_machine = true;
			continue;
		}
		// Masking comes first, so the thread table, the filters and the output all work on the
		// masked record.
		redactor.apply(&item.rec);
		// The record is learned before the lookup, so that what it says about its own thread
		// already counts for its own line.
		threads.learn(item.rec);
		const reader::thread_entry &t = threads.lookup(int64_t(item.rec.hdr.tid));
		// Descriptors are kept per process. While the process is unknown, the thread id stands in
		// for it.
		const int64_t fd_pid = t.pid >= 0 ? t.pid : int64_t(item.rec.hdr.tid);
		// Records the filter hides are learned from too: a hidden open may name the descriptor of
		// a read that is shown.
		if (fd_level)
			fds.learn(item.rec, fd_pid);
		// --stats alone: the counters are the whole output.
		if (stats && !summarize && !timeline)
			continue;
		const bool shown = printing && filter.matches(item.rec, t);
		if (!shown) {
			// Forgetting is needed for hidden records as well, or a descriptor's old name would
			// outlive it.
			if (fd_level)
				fds.forget(item.rec, fd_pid);
			continue;
		}
		if (summarize || timeline) {
			if (summarize)
				sum.add(item.rec, t);
			else
				tl.add(item.cpu, item.rec, t);
			// Past the limit the loop reads on without adding records, because the saved counters
			// further on supply the loss figure of the summary.
			if (count && ++printed >= count)
				printing = false;
			continue;
		}
		// Lines are gathered and written in large blocks, not one write each.
		uint64_t ns = 0;
		// The timer sees only the records that are shown, so a call whose start was filtered out
		// has no start here to measure from.
		const bool timed = durations && timer.observe(item.rec, &ns);
		// Several lines share the buffer, so the start of this one is kept for the rewriting of
		// its time.
		const size_t line_start = line.size();
		const reader::fd_view view{&fds, fd_pid, fd_detail};
		const reader::fd_view *names = fd_level ? &view : nullptr;
		if (json)
			reader::append_event_json(line, item.cpu, item.rec, t, names);
		else
			reader::append_event_line(line, item.cpu, item.rec, t, names);
		// This waits until the line is made, so that the record that ends a descriptor can still
		// be printed with its name.
		if (fd_level)
			fds.forget(item.rec, fd_pid);
		// JSON lines keep their absolute timestamps.
		if (relative && !json)
			make_time_relative(line, line_start, item.rec.hdr.timestamp, &previous_ts);
		if (timed)
			json ? append_duration_json(line, ns) : append_duration_text(line, ns);
		line += '\n';
		// Checked after a whole line, so a block may run somewhat over 256 KiB but never ends
		// inside a line. A failed write ends the reading.
		if (line.size() >= k_out_block && !write_lines())
			break;
		// The count is raised before the comparison: with -n 3 the third line makes it 3 and is
		// the last. Without a limit the counter is not touched.
		if (count && ++printed >= count) {
			// The saved counters come last.
			if (!stats)
				break;
			printing = false;
		}
	}
	// Writes what remained below the block size.
	write_lines();
	// This runs after a read error too, and then covers the records before it.
	if (summarize) {
		uint64_t lost = 0;
		for (size_t cpu = 0; cpu < saved.size(); cpu++)
			if (present[cpu])
				lost += lost_records(saved[cpu]);
		sum.set_losses(lost);
		sum.finish();
		sum.print(out, json);
	} else if (timeline) {
		tl.finish(threads);
		tl.write(out);
	} else if (durations && rc == 0 && printing) {
		std::string unfinished;
		timer.append_unfinished(unfinished, json, threads);
		out << unfinished;
	}
	out.flush();
	// The counters go to the error stream, which keeps the events on the output free of them.
	// After a read error they are left out.
	if (stats && rc == 0) {
		bool any = false;
		for (bool p : present)
			any = any || p;
		if (has_machine)
			print_machine_facts(err, machine, json);
		if (!any)
			err << "ovrel read: " << path
			    << " holds no statistics (they are written when a capture ends; this one's end is missing)\n";
		else if (json)
			print_stats(err, saved, present, true);
		else
			print_summary(err, saved, present);
	}
	return rc;
}

} // namespace ovrel::tool
