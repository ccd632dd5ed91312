// `ovrel stats`: a capture that prints no events but the per-CPU ring
// counters, every interval, and the probes' hit counts.
#include <chrono>
#include <ostream>
#include <thread>

#include "tools/ovrel/command_table.h"
#include "tools/ovrel/common.h"

namespace ovrel::tool {
int run_stats(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env)
{
	if (help_asked(args, out, "stats"))
		return 0;
	filter_options fo;
	std::vector<std::string> tracepoints;
	bool json = false;
	double interval = 1;
	uint64_t count = 0, buffer_size = 0;
	std::string v;
	arg_reader a(args, "stats");
	while (!a.done() && !a.failed()) {
		if (fo.parse(a))
			continue;
		if (a.option("-t", "--tracepoint", &v)) {
			for (auto &t : split_list(v))
				tracepoints.push_back(t);
		} else if (a.flag(nullptr, "--json")) {
			json = true;
		} else if (a.option("-i", "--interval", &v)) {
			if (!a.failed() && (!parse_seconds(v, &interval) || interval <= 0))
				a.fail("--interval needs seconds, not '" + v + "'");
		} else if (a.option("-n", "--count", &v)) {
			if (!a.failed() && (!parse_uint(v, UINT64_MAX, &count) || count == 0))
				a.fail("--count needs a positive number, not '" + v + "'");
		} else if (a.option(nullptr, "--buffer-size", &v)) {
			if (!a.failed() && !parse_uint(v, 1ull << 31, &buffer_size))
				a.fail("--buffer-size needs a number of bytes, not '" + v + "'");
		} else {
			a.fail("unknown option '" + a.peek() + "'");
		}
	}
	event_filter filter;
	kernel_selection sel;
	std::string e;
	if (!a.failed() && (!build_filter(fo, &filter, &e) || !select_kernel(filter, tracepoints, &sel, &e)))
		a.fail(e);
	if (!a.failed() && (!filter.pids.empty() || !filter.comms.empty()))
		a.fail("-p and -c do not apply: the counters are the kernel's, per CPU");
	if (a.failed()) {
		err << "ovrel stats: " << a.error() << "\ntry 'ovrel stats --help'\n";
		return 2;
	}

	reader::capture_options copt = env.capture;
	if (buffer_size)
		copt.buffer_bytes_dim = buffer_size;
	reader::capture *c = nullptr;
	if (reader::capture_open(copt, &c, &e) != 0) {
		err << "ovrel stats: " << e << '\n';
		return 1;
	}
	int rc = apply_selection(c, sel, &e);
	if (rc != 0) {
		err << "ovrel stats: " << e << '\n';
		reader::capture_close(c);
		return 1;
	}
	if (env.on_started)
		env.on_started();

	using clock = std::chrono::steady_clock;
	auto next_report = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(interval));
	uint64_t reports = 0;
	bool corrupt_seen = false;
	reader::record_event ev;
	for (;;) {
		reader::next_status st;
		while ((st = reader::capture_next(c, &ev, &e)) != reader::next_status::empty) {
			if (st == reader::next_status::error) {
				err << "ovrel stats: " << e << '\n';
				corrupt_seen = true;
			}
		}
		reader::capture_consume(c);
		bool stop = env.stop && env.stop->load();
		if (clock::now() >= next_report || stop) {
			unsigned n = reader::capture_cpu_count(c);
			std::vector<reader::ring_stats> per(n);
			std::vector<bool> present(n);
			for (unsigned cpu = 0; cpu < n; cpu++) {
				per[cpu] = reader::capture_stats(c, cpu);
				present[cpu] = reader::capture_cpu_open(c, cpu);
			}
			print_stats(out, per, present, json);
			std::vector<uint64_t> hits;
			if (reader::capture_tracepoint_hits(c, &hits, &e) == 0) {
				if (json) {
					out << "{\"tracepoint_hits\":[";
					for (size_t i = 0; i < hits.size(); i++)
						out << (i ? "," : "") << hits[i];
					out << "]}\n";
				} else {
					out << "tracepoint hits:";
					for (size_t i = 0; i < hits.size(); i++)
						out << " cpu" << i << '=' << hits[i];
					out << '\n';
				}
			}
			out.flush();
			next_report += std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(interval));
			if (stop || (count && ++reports >= count) || !out)
				break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	reader::capture_close(c);
	return corrupt_seen ? 1 : 0;
}

} // namespace ovrel::tool
