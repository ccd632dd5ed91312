/*
 * Turns the arguments of the capture command into a capture_args. Each round of the loop offers
 * the current argument to the filter options, then the shipping options, then the ones listed
 * here, and the first that knows it takes it. Errors collect in the arg_reader, which keeps only
 * the first; one ends the loop and makes the parse fail. Checks that involve several options wait
 * until the loop is over, and check_capture_args() goes further by building the filter and kernel
 * selection from the result.
 */
#include "tools/ovrel/capture_args.h"

#include <algorithm>

#include "tools/ovrel/arg_reader.h"
#include "tools/ovrel/commands.h"
#include "tools/ovrel/kernel_selection.h"

namespace ovrel::tool {
namespace {

// Appends to *out, so repeated options add up. "12,,34" gives 12 and 34, while "," leaves no ids
// and is an error.
void add_ids(arg_reader &a, const std::string &list, std::vector<int64_t> *out)
{
	if (a.failed())
		return;
	std::vector<std::string> ids = split_list(list);
	if (ids.empty())
		a.fail("--follow needs process ids");
	for (const std::string &p : ids) {
		uint64_t id = 0;
		// A bad id is still pushed below, but the noted error makes the whole parse fail.
		if (!parse_uint(p, INT32_MAX, &id) || id == 0)
			a.fail("'" + p + "' is no process id");
		out->push_back(int64_t(id));
	}
}

} // namespace

bool parse_capture_args(const std::vector<std::string> &args, capture_args *o, std::string *error)
{
	arg_reader a(args, "capture");
	std::string v;
	while (!a.done() && !a.failed()) {
		if (a.peek() == "--") {
			a.take();
			// Takes the rest unread, so the command's own options are not mistaken for this
			// program's.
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
		} else if (a.flag(nullptr, "--no-machine-info")) {
			o->output.machine_block = false;
		} else if (a.flag(nullptr, "--no-raw-calls")) {
			o->raw_calls = false;
		} else if (a.flag("-T", "--durations")) {
			o->durations = true;
		} else if (a.flag("-r", "--relative")) {
			o->relative = true;
		} else if (a.flag("-y", "--fd-names")) {
			// The maximum keeps a -y that follows -yy from lowering the level from 2 to 1.
			o->fd_names = std::max(o->fd_names, 1);
		} else if (a.flag("-yy", "--fd-sockets")) {
			o->fd_names = 2;
		} else if (a.flag(nullptr, "--lookahead")) {
			o->lookahead = true;
		} else if (a.option("-n", "--count", &v)) {
			// Zero is refused because a count of 0 stands for no limit.
			if (!a.failed() && (!parse_uint(v, UINT64_MAX, &o->count) || o->count == 0))
				a.fail("--count needs a positive number, not '" + v + "'");
		} else if (a.option("-d", "--duration", &v)) {
			if (!a.failed() && !parse_seconds(v, &o->duration))
				a.fail("--duration needs seconds, not '" + v + "'");
		} else if (a.option("-w", "--write", &v)) {
			o->write_path = v;
		} else if (a.option(nullptr, "--ready", &v)) {
			if (!a.failed() && v.empty())
				a.fail("--ready needs a file name");
			o->ready_path = v;
		} else if (a.option(nullptr, "--redact", &v)) {
			std::string why;
			if (!a.failed() && !reader::parse_redact_list(v, &o->redact, &why))
				a.fail(why);
		} else if (a.option(nullptr, "--rotate-size", &v)) {
			// Set by each of the three rotation options, even --keep alone, so that the check
			// after the loop can demand -w.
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
			// Tells a given 0, which is accepted, from an option that was not given.
			o->has_snaplen = true;
			if (!a.failed() && !parse_uint(v, 65000, &o->snaplen))
				a.fail("--snaplen needs a number of bytes up to 65000, not '" + v + "'");
		} else if (a.option(nullptr, "--sampling", &v)) {
			o->has_sampling = true;
			// A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4.
			// Zero would pass that test, so it is refused separately.
			if (!a.failed() &&
			    (!parse_uint(v, 128, &o->sampling) || o->sampling == 0 || (o->sampling & (o->sampling - 1))))
				a.fail("--sampling needs one of 1, 2, 4, 8, 16, 32, 64, 128, not '" + v + "'");
		} else if (a.option(nullptr, "--port-range", &v)) {
			o->has_ports = true;
			size_t dash = v.find('-');
			uint64_t lo = 0, hi = 0;
			// The missing dash is tested first, since the substr calls rely on its position.
			// "8000-9000" gives 8000 and 9000; equal ports are accepted.
			if (!a.failed() && (dash == std::string::npos || !parse_uint(v.substr(0, dash), 65535, &lo) ||
					    !parse_uint(v.substr(dash + 1), 65535, &hi) || lo > hi))
				a.fail("--port-range needs START-END, two ports in order, not '" + v + "'");
			// Both were parsed with a limit of 65535, so the casts lose nothing.
			o->port_lo = uint16_t(lo);
			o->port_hi = uint16_t(hi);
		} else if (a.option(nullptr, "--statsd-port", &v)) {
			o->has_statsd = true;
			if (!a.failed() && !parse_uint(v, 65535, &o->statsd))
				a.fail("--statsd-port needs a port, not '" + v + "'");
		} else if (a.option(nullptr, "--buffer-size", &v)) {
			// Without a has_ flag, an explicit 0 looks the same as the option not given.
			if (!a.failed() && !parse_uint(v, 1ull << 31, &o->buffer_size))
				a.fail("--buffer-size needs a number of bytes, not '" + v + "'");
		} else {
			// If an earlier check in the chain has already noted an error, that one stays.
			a.fail("unknown option '" + a.peek() + "'");
		}
	}
	// Runs after the loop because options may come in any order. A summary, a file or shipping
	// each gives a quiet capture a purpose.
	if (!a.failed() && o->quiet && o->write_path.empty() && !o->summary && !o->ship.given())
		a.fail("--quiet without --write or --to would capture for nothing");
	if (!a.failed() && o->output.rotate && o->write_path.empty())
		a.fail("--rotate-size, --rotate-time and --keep need -w DIR, the directory of the files");
	// The output options carry their own copy of the path.
	o->output.path = o->write_path;
	// On failure *o may be partly filled and should not be used.
	if (a.failed()) {
		*error = a.error();
		return false;
	}
	return true;
}

bool check_capture_args(const std::vector<std::string> &args, std::string *error)
{
	// The results are local and dropped; only the verdict and *error reach the caller. The steps
	// run left to right, each needing the one before, and stop at the first failure.
	capture_args o;
	event_filter filter;
	kernel_selection sel;
	return parse_capture_args(args, &o, error) && build_filter(o.filters, &filter, error) &&
	       select_kernel(filter, o.tracepoints, &sel, error);
}

} // namespace ovrel::tool
