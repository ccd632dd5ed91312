// `ovrel capture`: opens the capture devices, selects what the filters
// need, prints the events as they come (readable lines or JSON lines),
// optionally saves the raw records, and ends with per-CPU counts of
// records and of every kind of loss.
#include <ostream>

#include "tools/ovrel/capture_session.h"
#include "tools/ovrel/command_table.h"
#include "tools/ovrel/ring_counters.h"

namespace ovrel::tool {
namespace {

// The end: the last file finished, the summary and the calls still
// running printed, the counters and losses said, the shipping finished.
// Returns the exit code.
int finish_capture(capture_session &s)
{
	const capture_args &o = s.o;
	std::ostream &out = s.out, &err = s.err;
	std::vector<bool> present;
	auto st = all_stats(s.c, &present);
	// The last file gets the statistics of its period and goes in place.
	std::string write_error;
	if (s.writer.finish() != 0)
		write_error = s.writer.error();
	if (o.summary) {
		uint64_t lost = 0;
		for (unsigned cpu = 0; cpu < st.size(); cpu++)
			if (present[cpu])
				lost += lost_records(st[cpu]);
		s.sum.set_losses(lost);
		s.sum.finish();
		s.sum.print(out, o.json);
		out.flush();
	}
	if (o.durations && !o.summary && !o.quiet) {
		std::string unfinished;
		s.timer.append_unfinished(unfinished, o.json, s.threads);
		out << unfinished;
		out.flush();
	}
	if (o.json)
		print_stats(err, st, present, true);
	else
		print_summary(err, st, present);
	if (!write_error.empty())
		s.say(write_error);
	if (s.shipper && !finish_live_shipper(*s.shipper, st, present, err) && write_error.empty())
		write_error = "not every event reached the server";
	// With a command, its status is the result; the capture goes on no
	// longer than it runs (and stops earlier at -n, -d or Ctrl-C, which
	// reaches the command too).
	if (!o.command.empty()) {
		int status = s.cmd.wait();
		return status == 0 && (!write_error.empty() || s.cpus_told > 0) ? 1 : status;
	}
	if (!write_error.empty() || s.cpus_told > 0)
		return 1;
	return s.corrupt_seen ? 1 : 0;
}

} // namespace

int run_capture(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env)
{
	if (help_asked(args, out, "capture"))
		return 0;
	capture_session s(out, err, env);
	if (int rc = take_command_line(s, args))
		return rc;
	if (int rc = open_capture(s))
		return rc;
	if (int rc = open_outputs(s))
		return rc;
	if (int rc = configure_capture(s))
		return rc;
	if (!start_capture(s))
		return 1;
	drain_until_done(s);
	return finish_capture(s);
}

} // namespace ovrel::tool
