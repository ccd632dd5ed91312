// The steps of `ovrel capture` before its first read: the command line
// resolved, the devices opened, the outputs opened, the module set up and
// the command started.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ostream>

#include "tools/ovrel/capture_session.h"

namespace ovrel::tool {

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

int take_command_line(capture_session &s, const std::vector<std::string> &args)
{
	capture_args &o = s.o;
	if (!parse_capture_args(args, &o, &s.e) || !build_filter(o.filters, &s.filter, &s.e) ||
	    !select_kernel(s.filter, o.tracepoints, &s.wanted, &s.e)) {
		s.say(s.e + "\ntry 'ovrel capture --help'");
		return 2;
	}
	// Following processes and naming threads by what they run need the
	// clone, exec and exit records whatever the filters keep; the records
	// brought in only for that are read and then dropped.
	s.following = !o.follow.empty() || !o.follow_exec.empty() || !o.command.empty();
	s.sel = s.wanted;
	if (s.following || s.filter.wants_thread())
		add_follow_needs(&s.sel);
	if (o.fd_names)
		add_fd_needs(&s.sel);
	s.widened = s.sel.tp_set != s.wanted.tp_set || s.sel.syscalls != s.wanted.syscalls;
	for (int64_t pid : o.follow)
		s.follower.add_root(pid);
	for (int64_t pid : o.follow_exec)
		s.follower.add_root(pid, true);
	return 0;
}

int open_capture(capture_session &s)
{
	reader::capture_options copt = s.env.capture;
	if (s.o.buffer_size)
		copt.buffer_bytes_dim = s.o.buffer_size;
	if (reader::capture_open(copt, &s.c, &s.e) != 0)
		return s.failed();
	s.guard.c = s.c;

	// This program's own events (its waits, its writes of the output and
	// of the file) are never shown: showing them would make more of them.
	if (reader::capture_caller_ids(s.c, &s.self_tid, &s.self_pid, &s.e) != 0)
		return s.failed();
	// A process to follow must exist: one that does not would never exit
	// and the capture would never end.
	for (const std::vector<int64_t> *roots : {&s.o.follow, &s.o.follow_exec})
		for (int64_t pid : *roots) {
			reader::thread_entry t;
			if (!reader::capture_thread_info(s.c, pid, &t)) {
				s.say("no process " + std::to_string(pid) + " to follow");
				return 1;
			}
		}

	reader::capture *c = s.c;
	s.threads.set_resolver([c](int64_t tid, reader::thread_entry *t) { return reader::capture_thread_info(c, tid, t); });
	return 0;
}

int open_outputs(capture_session &s)
{
	reader::capture *c = s.c;
	if (!s.o.write_path.empty()) {
		reader::version_info v;
		if (reader::capture_versions(c, &v, &s.e) != 0)
			return s.failed();
		s.signals.ignore();
		auto stats_now = [c](std::vector<reader::ring_stats> *st, std::vector<bool> *present) {
			*st = all_stats(c, present);
		};
		if (s.writer.open(s.o.output, reader::capture_cpu_count(c), v.api, v.text, stats_now, &s.threads, &s.err,
				  &s.e) != 0)
			return s.failed();
	}
	if (s.o.ship.given() && !(s.shipper = start_live_shipper(s.o.ship, wall_clock_ns(), &s.e)))
		return s.failed();
	capture_output &writer = s.writer;
	s.threads.set_observer([&writer](int64_t tid, const reader::thread_entry &t) { writer.thread(tid, t); });
	// Hang-ups: each one rotates a rotating capture and stops another.
	s.hangups_seen = s.env.hangups ? s.env.hangups->load() : 0;
	return 0;
}

int configure_capture(capture_session &s)
{
	const capture_args &o = s.o;
	reader::capture *c = s.c;
	// Name the threads that exist now, before some of them exit unseen.
	std::vector<ppm_proc_info> procs;
	if (reader::capture_process_list(c, &procs, &s.e) == 0)
		for (const ppm_proc_info &p : procs)
			s.threads.lookup(int64_t(p.pid));

	int rc = 0;
	auto configure = [&](int r) {
		if (r != 0 && rc == 0) {
			rc = s.failed();
		}
	};
	// This program's own records are never shown or saved: where the
	// module can, it does not record them at all (a module without the
	// opt-in records them and they are dropped below, as before).
	if (int r = reader::capture_set_own_threads_left_out(c, true, &s.e); r != -ENOTTY)
		configure(r);
	if (o.has_snaplen)
		configure(reader::capture_set_snaplen(c, uint32_t(o.snaplen), &s.e));
	if (o.has_sampling)
		configure(reader::capture_set_dropping_mode(c, uint32_t(o.sampling), &s.e));
	if (o.skip_failed)
		configure(reader::capture_set_skip_failed(c, true, &s.e));
	configure(set_call_extensions(c, o.raw_calls, o.durations || o.summary, s.err, &s.e));
	if (o.lookahead)
		configure(reader::capture_set_lookahead(c, true, &s.e));
	if (o.has_ports)
		configure(reader::capture_set_port_range(c, o.port_lo, o.port_hi, &s.e));
	if (o.has_statsd)
		configure(reader::capture_set_statsd_port(c, uint16_t(o.statsd), &s.e));
	// The command waits at its gate while the capture is set up; its
	// records are kept from its exec on (not its wait at the gate).
	if (rc == 0 && !o.command.empty()) {
		if (!s.cmd.start(o.command, &s.e))
			return s.failed();
		s.follower.add_root(int64_t(s.cmd.pid()), true);
	}
	configure(apply_selection(c, s.sel, &s.e));
	return rc;
}

// --ready: the file a waiting script looks for. Created, never opened
// through a symlink or over an existing file, so that it cannot be turned
// into a write elsewhere.
static bool make_ready_file(const std::string &path, std::string *error)
{
	int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd < 0) {
		*error = "cannot create " + path + ": " + std::strerror(errno);
		return false;
	}
	::close(fd);
	return true;
}

bool start_capture(capture_session &s)
{
	if (!s.o.ready_path.empty() && !make_ready_file(s.o.ready_path, &s.e)) {
		s.say(s.e);
		return false;
	}
	if (s.env.on_started)
		s.env.on_started();
	if (!s.o.command.empty()) {
		s.cmd_running = s.cmd.release(&s.e);
		if (!s.cmd_running)
			s.say("cannot run '" + s.o.command[0] + "': " + s.e);
	}
	return true;
}

} // namespace ovrel::tool
