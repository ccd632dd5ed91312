#include "reader/capture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/tracepoints.h"
#include "ovrel/version.h"
#include "reader/ring.h"
#include "reader/syscall_names.h"

namespace ovrel::reader {

namespace {

constexpr uint64_t k_default_dim = 8388608;
// Room for the hit counters of every CPU the kernel can have, whatever
// the number of devices: the module writes one u64 per possible CPU.
constexpr size_t k_max_cpus = 8192;

struct cpu_stream {
	bool open = false;
	bool stopped = false;
	ring_info *info = nullptr;
	ring_walker walker;
	uint32_t handed = 0;   // end of the last record handed out
	uint32_t released = 0; // the tail last stored
	uint64_t records = 0, corrupt = 0, skipped = 0;
};

constexpr uint64_t ring_info::*k_counters[RING_COUNTERS] = {
	&ring_info::ev,
	&ring_info::dr_buf,
	&ring_info::dr_buf_clone_fork_x,
	&ring_info::dr_buf_execve_x,
	&ring_info::dr_buf_connect_e,
	&ring_info::dr_buf_connect_x,
	&ring_info::dr_buf_open_e,
	&ring_info::dr_buf_open_x,
	&ring_info::dr_buf_dir_file_x,
	&ring_info::dr_buf_other_x,
	&ring_info::dr_buf_close_exit,
	&ring_info::dr_buf_proc_exit,
	&ring_info::dr_pf,
	&ring_info::pr,
	&ring_info::cs,
};

constexpr const char *k_counter_names[RING_COUNTERS] = {
	"ev",
	"dr_buf",
	"dr_buf_clone_fork_x",
	"dr_buf_execve_x",
	"dr_buf_connect_e",
	"dr_buf_connect_x",
	"dr_buf_open_e",
	"dr_buf_open_x",
	"dr_buf_dir_file_x",
	"dr_buf_other_x",
	"dr_buf_close_exit",
	"dr_buf_proc_exit",
	"dr_pf",
	"pr",
	"cs",
};

std::string errno_text(int rc) { return std::strerror(rc < 0 ? -rc : rc); }

} // namespace

struct capture {
	std::unique_ptr<device_backend> be;
	unsigned ndev = 0;
	uint64_t dim = 0;
	unsigned ctl = 0; // the device the commands go through
	std::vector<cpu_stream> cpus;
	// The merge. Every open stream that is not stopped is in one of the
	// two: `ready`, a binary min-heap by (timestamp of the next record,
	// cpu) of the streams with records, or `idle`, by CPU, the streams
	// with nothing left, whose heads are looked at again on every call.
	struct front {
		uint64_t ts;
		unsigned cpu;
	};
	std::vector<front> ready;
	// An idle stream's head word and the position it waits at: all the
	// look at it needs, side by side for the many idle CPUs of a large
	// machine.
	struct waiting {
		const uint32_t *head;
		uint32_t pos;
		unsigned cpu;
	};
	std::vector<waiting> idle;
	// CPUs named by the hot-plug notices handed out (capture_cpus_without_ring).
	std::vector<unsigned> without_ring;
};

namespace {

std::string open_error_text(int rc, const std::string &path, device_backend &be, uint64_t dim)
{
	std::string s = "cannot open " + path + ": ";
	switch (-rc) {
	case EACCES:
	case EPERM:
		return s + "permission denied. The capture devices are readable by root only (mode 0400): run this "
			   "as root.";
	case EBUSY: {
		unsigned n = be.max_consumers();
		return s + "device busy. Another reader holds the limit of consumers" +
		       (n ? " (max_consumers = " + std::to_string(n) + ")" : std::string()) +
		       ": stop one of the other readers, or reload the module with a larger max_consumers.";
	}
	case ENOMEM:
		return s + "the module could not allocate the rings (" + std::to_string(dim) +
		       " bytes per CPU): free memory or lower the module's g_buffer_bytes_dim.";
	case ENOENT:
	case ENXIO:
		return s + "no such device. Is the ovrel module loaded?";
	default:
		return s + errno_text(rc) + ".";
	}
}

long command(capture *c, uint32_t cmd, unsigned long value, const char *what, std::string *error)
{
	long rc = c->be->ioctl(c->ctl, cmd, value);
	if (rc < 0 && error)
		*error = std::string(what) + " refused by the module: " + errno_text(int(rc));
	return rc;
}

int check_versions(capture *c, std::string *error)
{
	uint64_t api = 0, schema = 0;
	long rc = c->be->ioctl_buffer(c->ctl, PPM_IOCTL_GET_API_VERSION, &api, sizeof api);
	if (rc >= 0)
		rc = c->be->ioctl_buffer(c->ctl, PPM_IOCTL_GET_SCHEMA_VERSION, &schema, sizeof schema);
	if (rc < 0) {
		*error = "cannot read the module's versions through " + c->be->node_path(c->ctl) + ": " +
			 errno_text(int(rc)) + (rc == -ENOTTY ? " (is this an ovrel capture device?)" : "");
		return int(rc);
	}
	if (version_major(api) != version_major(OVREL_API_VERSION) ||
	    version_minor(api) < version_minor(OVREL_API_VERSION)) {
		*error = "the module speaks API " + version_text(api) + ", this reader needs " +
			 std::to_string(version_major(OVREL_API_VERSION)) + "." +
			 std::to_string(version_minor(OVREL_API_VERSION)) +
			 " or a later minor: use the ovrel tool of the module's release.";
		return -EPROTO;
	}
	if (schema != OVREL_SCHEMA_VERSION) {
		*error = "the module writes schema " + version_text(schema) + ", this reader decodes schema " +
			 version_text(OVREL_SCHEMA_VERSION) +
			 ": its records would be misread. Use the ovrel tool of the module's release.";
		return -EPROTO;
	}
	return 0;
}

int map_error(int rc, bool data_step, const std::string &path, uint64_t dim, std::string *error)
{
	if (!data_step) {
		*error = "cannot map the header page of " + path + ": " + errno_text(rc);
	} else if (rc == -EIO) {
		*error = "cannot map the ring of " + path + " as 2 x " + std::to_string(dim) +
			 " bytes: the module refused the size (wrong buffer size). The rings are as large as the "
			 "module's g_buffer_bytes_dim was when this reader opened its first device; give that size.";
	} else if (rc == -ENOMEM) {
		*error = "cannot map the ring of " + path + ": not enough address space for 2 x " +
			 std::to_string(dim) + " bytes.";
	} else {
		*error = "cannot map the ring of " + path + ": " + errno_text(rc);
	}
	return rc;
}

// Takes head h, just loaded, for an exhausted stream. False when it lies
// outside the ring: the stream is then stopped and *error says so.
bool take_head(capture *c, unsigned cpu, uint32_t h, std::string *error)
{
	cpu_stream &s = c->cpus[cpu];
	if (s.walker.set_head(h) == walk_status::bad_head) {
		s.stopped = true;
		if (error)
			*error = "cpu " + std::to_string(cpu) + ": head " + std::to_string(h) + " lies outside the ring of " +
				 std::to_string(c->dim) + " bytes: the header page cannot be trusted; this CPU's records "
				 "are no longer read";
		return false;
	}
	return true;
}

} // namespace

std::string version_text(uint64_t word)
{
	return std::to_string(version_major(word)) + "." + std::to_string(version_minor(word)) + "." +
	       std::to_string(version_patch(word));
}

const char *ring_counter_name(unsigned i) { return i < RING_COUNTERS ? k_counter_names[i] : nullptr; }

int tracepoint_id(std::string_view name)
{
	for (uint32_t i = 0; i < TP_ID_COUNT; i++)
		if (name == kmod_prog_names[i])
			return int(i);
	return -1;
}

const char *tracepoint_name(uint32_t tp_id) { return tp_id < TP_ID_COUNT ? kmod_prog_names[tp_id] : nullptr; }

int capture_open(const capture_options &options, capture **out, std::string *error)
{
	*out = nullptr;
	auto c = std::make_unique<capture>();
	c->be = make_device_backend(options.backend, options.paths);
	if (!c->be) {
		*error = "this build of the reader library has no simulated kernel";
		return -ENOTSUP;
	}
	device_backend &be = *c->be;

	c->ndev = be.device_count();
	if (c->ndev == 0) {
		if (be.module_present())
			*error = "the ovrel module is loaded but " + be.node_path(0) +
				 " does not exist: the device nodes were not created (see /sys/class/ovrel).";
		else
			*error = "no capture devices: " + be.node_path(0) +
				 " does not exist. Is the ovrel module loaded? Load it as root (insmod ovrel.ko).";
		return -ENOENT;
	}

	c->dim = options.buffer_bytes_dim ? options.buffer_bytes_dim : be.buffer_bytes_dim();
	if (c->dim == 0)
		c->dim = k_default_dim;
	if (!valid_ring_dim(c->dim)) {
		*error = "ring size " + std::to_string(c->dim) + " is not a power of two above 8192 (wrong buffer size)";
		return -EINVAL;
	}

	// Open everything first: every open resets the consumer's settings.
	c->cpus.resize(c->ndev);
	bool any = false;
	for (unsigned cpu = 0; cpu < c->ndev; cpu++) {
		int rc = be.open(cpu);
		if (rc == -ENODEV)
			continue; // the CPU was offline when the consumer was created: no ring
		if (rc != 0) {
			*error = open_error_text(rc, be.node_path(cpu), be, c->dim);
			return rc; // the backend closes what was opened
		}
		if (!any)
			c->ctl = cpu;
		any = true;
		c->cpus[cpu].open = true;
		if (options.control_only)
			break;
	}
	if (!any) {
		*error = "none of the " + std::to_string(c->ndev) + " capture devices has a ring (no CPU online?)";
		return -ENODEV;
	}

	if (options.check_versions)
		if (int rc = check_versions(c.get(), error))
			return rc;

	if (!options.control_only) {
		for (unsigned cpu = 0; cpu < c->ndev; cpu++) {
			cpu_stream &s = c->cpus[cpu];
			if (!s.open)
				continue;
			const uint8_t *data = nullptr;
			bool data_step = false;
			if (int rc = be.map(cpu, c->dim, &s.info, &data, &data_step))
				return map_error(rc, data_step, be.node_path(cpu), c->dim, error);
			s.walker.data = data;
			s.walker.dim = c->dim;
			// The ring was reset by the open: tail and head are 0. Start at
			// tail whatever it is, if it lies inside the ring.
			uint32_t tail = __atomic_load_n(&s.info->tail, __ATOMIC_RELAXED);
			s.walker.pos = tail < c->dim ? tail : 0;
			s.walker.head = s.walker.pos;
			s.handed = s.released = s.walker.pos;
			c->idle.push_back({&s.info->head, s.walker.pos, cpu}); // in CPU order
		}
	} else {
		c->cpus[c->ctl].open = false; // nothing mapped: no stream
	}
	*out = c.release();
	return 0;
}

void capture_close(capture *c)
{
	if (!c)
		return;
	for (unsigned cpu = 0; cpu < c->ndev; cpu++)
		c->be->close(cpu);
	delete c;
}

unsigned capture_cpu_count(const capture *c) { return c->ndev; }
bool capture_cpu_open(const capture *c, unsigned cpu) { return cpu < c->ndev && c->cpus[cpu].open; }
uint64_t capture_ring_size(const capture *c) { return c->dim; }

int capture_enable_tracepoint(capture *c, uint32_t tp_id, std::string *error)
{
	if (tp_id > PPM_MAX_TP_ID) {
		*error = "tracepoint id " + std::to_string(tp_id) + " outside 0.." + std::to_string(PPM_MAX_TP_ID);
		return -EINVAL;
	}
	return int(command(c, PPM_IOCTL_ENABLE_TP, tp_id, "enabling a tracepoint", error));
}

int capture_disable_tracepoint(capture *c, uint32_t tp_id, std::string *error)
{
	if (tp_id > PPM_MAX_TP_ID) {
		*error = "tracepoint id " + std::to_string(tp_id) + " outside 0.." + std::to_string(PPM_MAX_TP_ID);
		return -EINVAL;
	}
	return int(command(c, PPM_IOCTL_DISABLE_TP, tp_id, "disabling a tracepoint", error));
}

int capture_enable_syscall(capture *c, uint32_t nr, std::string *error)
{
	if (nr > PPM_MAX_SYSCALL_NR) {
		*error = "system call number " + std::to_string(nr) + " outside 0.." + std::to_string(PPM_MAX_SYSCALL_NR);
		return -EINVAL;
	}
	return int(command(c, PPM_IOCTL_ENABLE_SYSCALL, nr, "enabling a system call", error));
}

int capture_enable_syscall(capture *c, std::string_view name, std::string *error)
{
	int nr = syscall_number(name);
	if (nr < 0) {
		*error = "unknown system call '" + std::string(name) + "'";
		return -EINVAL;
	}
	return capture_enable_syscall(c, uint32_t(nr), error);
}

int capture_disable_syscall(capture *c, uint32_t nr, std::string *error)
{
	if (nr > PPM_MAX_SYSCALL_NR) {
		*error = "system call number " + std::to_string(nr) + " outside 0.." + std::to_string(PPM_MAX_SYSCALL_NR);
		return -EINVAL;
	}
	return int(command(c, PPM_IOCTL_DISABLE_SYSCALL, nr, "disabling a system call", error));
}

int capture_set_snaplen(capture *c, uint32_t bytes, std::string *error)
{
	if (bytes > PPM_MAX_SNAPLEN) {
		*error = "snapshot length " + std::to_string(bytes) + " above the module's limit of " +
			 std::to_string(PPM_MAX_SNAPLEN);
		return -EINVAL;
	}
	return int(command(c, PPM_IOCTL_SET_SNAPLEN, bytes, "setting the snapshot length", error));
}

int capture_set_lookahead(capture *c, bool on, std::string *error)
{
	return int(command(c, on ? PPM_IOCTL_ENABLE_LOOKAHEAD_SNAPLEN : PPM_IOCTL_DISABLE_LOOKAHEAD_SNAPLEN, 0,
			   "setting the lookahead snapshot length", error));
}

int capture_set_dropping_mode(capture *c, uint32_t ratio, std::string *error)
{
	if (ratio == 0)
		return int(command(c, PPM_IOCTL_DISABLE_DROPPING_MODE, 0, "turning dropping mode off", error));
	if (ratio > PPM_MAX_SAMPLING_RATIO || (ratio & (ratio - 1)) != 0) {
		*error = "sampling ratio " + std::to_string(ratio) + " is not one of 1, 2, 4, 8, 16, 32, 64, 128";
		return -EINVAL;
	}
	return int(command(c, PPM_IOCTL_ENABLE_DROPPING_MODE, ratio, "turning dropping mode on", error));
}

int capture_set_skip_failed(capture *c, bool on, std::string *error)
{
	return int(command(c, on ? PPM_IOCTL_ENABLE_SKIP_FAILED : PPM_IOCTL_DISABLE_SKIP_FAILED, 0,
			   "setting failed-call skipping", error));
}

int capture_set_syscall_results(capture *c, bool on, std::string *error)
{
	return int(command(c, PPM_IOCTL_SET_SYSCALL_RESULTS, on ? 1 : 0, "setting the results of every call", error));
}

int capture_set_syscall_enters(capture *c, bool on, std::string *error)
{
	return int(command(c, PPM_IOCTL_SET_SYSCALL_ENTERS, on ? 1 : 0, "setting the enter of every call", error));
}

int capture_set_own_threads_left_out(capture *c, bool on, std::string *error)
{
	return int(command(c, PPM_IOCTL_SET_OWN_THREADS_LEFT_OUT, on ? 1 : 0, "leaving the reader's own threads out",
			   error));
}

int capture_set_wake_watermark(capture *c, uint32_t bytes, std::string *error)
{
	return int(command(c, PPM_IOCTL_SET_WAKE_WATERMARK, bytes, "setting the wake-up watermark", error));
}

int capture_wait(capture *c, int timeout_ms, std::string *error)
{
	int rc = c->be->poll(timeout_ms);
	if (rc < 0 && error)
		*error = "waiting on the capture devices: " + errno_text(rc);
	return rc;
}

int capture_set_port_range(capture *c, uint16_t start, uint16_t end, std::string *error)
{
	if (start > end) {
		*error = "port range " + std::to_string(start) + "-" + std::to_string(end) + " ends before it starts";
		return -EINVAL;
	}
	return int(command(c, PPM_IOCTL_SET_FULLCAPTURE_PORT_RANGE, static_cast<unsigned long>(start) | static_cast<unsigned long>(end) << 16,
			   "setting the full-capture port range", error));
}

int capture_set_statsd_port(capture *c, uint16_t port, std::string *error)
{
	return int(command(c, PPM_IOCTL_SET_STATSD_PORT, port, "setting the statsd port", error));
}

namespace {

using front = capture::front;

// Stands for "no other stream": every real front comes before it.
constexpr front k_no_front = {UINT64_MAX, UINT32_MAX};

// Does this front come before that one? Earlier timestamp, the lower CPU
// on a tie.
bool comes_first(const front &a, const front &b) { return a.ts < b.ts || (a.ts == b.ts && a.cpu < b.cpu); }

void sift_down(std::vector<front> &h, size_t i)
{
	for (;;) {
		size_t first = i, l = 2 * i + 1, r = l + 1;
		if (l < h.size() && comes_first(h[l], h[first]))
			first = l;
		if (r < h.size() && comes_first(h[r], h[first]))
			first = r;
		if (first == i)
			return;
		std::swap(h[i], h[first]);
		i = first;
	}
}

void sift_up(std::vector<front> &h, size_t i)
{
	while (i > 0 && comes_first(h[i], h[(i - 1) / 2])) {
		std::swap(h[i], h[(i - 1) / 2]);
		i = (i - 1) / 2;
	}
}

// The timestamp of the stream's next record. A record too short for its
// timestamp sorts first and is reported as corrupt when it is parsed.
uint64_t next_ts(const cpu_stream &s)
{
	uint32_t avail = ring_pending(s.walker.pos, s.walker.head, s.walker.dim);
	uint64_t ts = 0;
	if (avail >= sizeof(uint64_t))
		std::memcpy(&ts, s.walker.data + s.walker.pos, sizeof ts);
	return ts;
}

// The stream at the top of the heap has moved on: it takes its place by
// its next record, or goes idle when it has none left.
void settle_top(capture *c)
{
	std::vector<front> &h = c->ready;
	const unsigned cpu = h[0].cpu;
	const cpu_stream &s = c->cpus[cpu];
	if (s.walker.pos != s.walker.head) {
		h[0].ts = next_ts(s);
		sift_down(h, 0);
		return;
	}
	h[0] = h.back();
	h.pop_back();
	if (!h.empty())
		sift_down(h, 0);
	auto at = std::lower_bound(c->idle.begin(), c->idle.end(), cpu,
				   [](const capture::waiting &w, unsigned n) { return w.cpu < n; });
	c->idle.insert(at, {&s.info->head, s.walker.pos, cpu});
}

// The stream whose next record comes first (the top of the heap), after
// the streams with nothing left have looked at their head again, so that
// the choice weighs everything published before this call. *second: the
// runner-up by the same order (k_no_front when there is none). Empty when
// no stream has anything; error when a head lies outside its ring (*error
// says so, the stream is stopped).
next_status pick_stream(capture *c, std::string *error, front *best, front *second)
{
	std::vector<capture::waiting> &idle = c->idle;
	for (size_t i = 0; i < idle.size();) {
		// Past the idle CPUs with nothing new (the usual case), in local
		// pointers: the acquire loads below keep the compiler from
		// holding the vector's own in registers. Acquire: the record
		// bytes before head are complete (pairs with the kernel's
		// release store of head).
		const capture::waiting *w = idle.data() + i, *end = idle.data() + idle.size();
		uint32_t h = 0;
		while (w != end && (h = __atomic_load_n(w->head, __ATOMIC_ACQUIRE)) == w->pos)
			w++;
		if (w == end)
			break;
		i = size_t(w - idle.data());
		const unsigned cpu = w->cpu;
		idle.erase(idle.begin() + long(i));
		if (!take_head(c, cpu, h, error))
			return next_status::error;
		c->ready.push_back({next_ts(c->cpus[cpu]), cpu});
		sift_up(c->ready, c->ready.size() - 1);
	}
	const std::vector<front> &h = c->ready;
	if (h.empty())
		return next_status::empty;
	*best = h[0];
	*second = h.size() < 2 ? k_no_front : h.size() > 2 && comes_first(h[2], h[1]) ? h[2] : h[1];
	return next_status::event;
}

// The record at the front of `cpu`'s stream does not add up: says so,
// and gives up the bytes up to head, where record boundaries are known
// again.
next_status corrupt_front(capture *c, unsigned cpu, record_error e, std::string *error)
{
	cpu_stream &s = c->cpus[cpu];
	uint32_t avail = ring_pending(s.walker.pos, s.walker.head, s.walker.dim);
	if (error)
		*error = corrupt_record_text(cpu, s.walker.pos, e, s.walker.data + s.walker.pos, avail) + "; skipped " +
			 std::to_string(avail) + " bytes to resynchronise at head";
	s.skipped += s.walker.skip_to_head();
	s.handed = s.walker.pos;
	s.corrupt++;
	settle_top(c);
	return next_status::error;
}

// A hot-plug notice's CPU (its first parameter, u32) joins the list of
// CPUs without a ring. `rec` is a checked record of `length` bytes.
void note_hotplug(capture *c, const uint8_t *rec, uint32_t length)
{
	event_header h;
	std::memcpy(&h, rec, sizeof h);
	const uint64_t at = sizeof(event_header) + 2 * uint64_t(h.nparams);
	uint16_t len0 = 0;
	uint32_t cpu = 0;
	if (h.nparams < 1 || at + sizeof cpu > length)
		return;
	std::memcpy(&len0, rec + sizeof(event_header), sizeof len0);
	if (len0 != sizeof cpu)
		return;
	std::memcpy(&cpu, rec + at, sizeof cpu);
	if (std::find(c->without_ring.begin(), c->without_ring.end(), cpu) == c->without_ring.end())
		c->without_ring.push_back(cpu);
}

} // namespace

const std::vector<unsigned> &capture_cpus_without_ring(const capture *c) { return c->without_ring; }

next_status capture_next(capture *c, record_event *ev, std::string *error)
{
	front best, second;
	if (next_status st = pick_stream(c, error, &best, &second); st != next_status::event)
		return st;
	cpu_stream &s = c->cpus[best.cpu];
	record_error e = record_error::none;
	if (s.walker.peek(&ev->rec, &e) != walk_status::record)
		return corrupt_front(c, best.cpu, e, error);
	if (ev->rec.hdr.type == PPME_CPU_HOTPLUG_E)
		note_hotplug(c, ev->rec.raw, ev->rec.hdr.length);
	ev->cpu = best.cpu;
	ev->offset = s.walker.pos;
	s.walker.advance(ev->rec.hdr.length);
	s.handed = s.walker.pos;
	s.records++;
	settle_top(c);
	return next_status::event;
}

next_status capture_next_run(capture *c, record_run *run, uint32_t max_bytes, std::string *error)
{
	front best, second;
	if (next_status st = pick_stream(c, error, &best, &second); st != next_status::event)
		return st;
	const unsigned cpu = best.cpu;
	cpu_stream &s = c->cpus[cpu];
	// pos < dim and avail < dim: the run lies inside the double mapping.
	const uint32_t avail = ring_pending(s.walker.pos, s.walker.head, s.walker.dim);
	const uint8_t *base = s.walker.data + s.walker.pos;
	uint32_t length = 0, count = 0;
	while (length < avail) {
		if (count > 0) {
			// The runner-up's record comes first: capture_next would
			// hand that out next. (A record too short for its timestamp
			// goes on and is found corrupt below.)
			front next = {0, cpu};
			if (avail - length >= sizeof next.ts)
				std::memcpy(&next.ts, base + length, sizeof next.ts);
			if (!comes_first(next, second))
				break;
		}
		event_header h;
		record_error e = check_record(base + length, avail - length, &h);
		if (e != record_error::none) {
			if (count == 0)
				return corrupt_front(c, cpu, e, error);
			break; // reported when it is at the front
		}
		if (count > 0 && (length >= max_bytes || h.length > max_bytes - length))
			break;
		if (h.type == PPME_CPU_HOTPLUG_E)
			note_hotplug(c, base + length, h.length);
		length += h.length;
		count++;
	}
	run->cpu = cpu;
	run->offset = s.walker.pos;
	run->data = base;
	run->length = length;
	run->count = count;
	s.walker.advance(length);
	s.handed = s.walker.pos;
	s.records += count;
	settle_top(c);
	return next_status::event;
}

void capture_consume(capture *c)
{
	for (cpu_stream &s : c->cpus) {
		if (!s.open || s.handed == s.released)
			continue;
		// Release: every read of the bytes before the new tail is done
		// (pairs with the kernel's read of tail before it writes).
		__atomic_store_n(&s.info->tail, s.handed, __ATOMIC_RELEASE);
		s.released = s.handed;
	}
}

ring_stats capture_stats(const capture *c, unsigned cpu)
{
	ring_stats st;
	if (cpu >= c->ndev || !c->cpus[cpu].open)
		return st;
	const cpu_stream &s = c->cpus[cpu];
	st.head = __atomic_load_n(&s.info->head, __ATOMIC_RELAXED);
	st.tail = __atomic_load_n(&s.info->tail, __ATOMIC_RELAXED);
	for (unsigned i = 0; i < RING_COUNTERS; i++)
		st.counters[i] = __atomic_load_n(&(s.info->*k_counters[i]), __ATOMIC_RELAXED);
	st.records = s.records;
	st.corrupt = s.corrupt;
	st.skipped_bytes = s.skipped;
	st.stopped = s.stopped;
	return st;
}

int capture_versions(capture *c, version_info *out, std::string *error)
{
	char text[64] = {};
	long rc = c->be->ioctl_buffer(c->ctl, PPM_IOCTL_GET_VERSION_STRING, text, sizeof text);
	if (rc >= 0)
		rc = c->be->ioctl_buffer(c->ctl, PPM_IOCTL_GET_API_VERSION, &out->api, sizeof out->api);
	if (rc >= 0)
		rc = c->be->ioctl_buffer(c->ctl, PPM_IOCTL_GET_SCHEMA_VERSION, &out->schema, sizeof out->schema);
	if (rc < 0) {
		*error = "cannot read the module's versions: " + errno_text(int(rc));
		return int(rc);
	}
	out->text.assign(text, strnlen(text, sizeof text - 1));
	return 0;
}

int capture_caller_ids(capture *c, int64_t *tid, int64_t *pid, std::string *error)
{
	long t = command(c, PPM_IOCTL_GET_CALLER_TID, 0, "the caller's thread id query", error);
	if (t < 0)
		return int(t);
	long p = command(c, PPM_IOCTL_GET_CALLER_PID, 0, "the caller's process id query", error);
	if (p < 0)
		return int(p);
	*tid = t;
	*pid = p;
	return 0;
}

int capture_tracepoint_hits(capture *c, std::vector<uint64_t> *out, std::string *error)
{
	std::vector<uint64_t> hits(k_max_cpus > c->ndev ? k_max_cpus : c->ndev, 0);
	long rc = c->be->ioctl_buffer(c->ctl, PPM_IOCTL_GET_TRACEPOINT_HITS, hits.data(), hits.size() * sizeof(uint64_t));
	if (rc < 0) {
		*error = "cannot read the tracepoint hit counts: " + errno_text(int(rc));
		return int(rc);
	}
	hits.resize(c->ndev);
	*out = std::move(hits);
	return 0;
}

int capture_process_list(capture *c, std::vector<ppm_proc_info> *out, std::string *error)
{
	uint64_t cap = 1024;
	for (int attempt = 0; attempt < 8; attempt++) {
		std::vector<uint8_t> block(sizeof(ppm_proclist_info) + cap * sizeof(ppm_proc_info), 0);
		ppm_proclist_info head = {0, cap};
		std::memcpy(block.data(), &head, sizeof head);
		long rc = c->be->ioctl_buffer(c->ctl, PPM_IOCTL_GET_PROCLIST, block.data(), block.size());
		std::memcpy(&head, block.data(), sizeof head);
		if (rc == -ENOSPC && head.n_entries < PPM_PROCLIST_MAX_ENTRIES) {
			// Threads come and go: ask for some more than were counted.
			cap = head.n_entries + head.n_entries / 8 + 64;
			if (cap > PPM_PROCLIST_MAX_ENTRIES)
				cap = PPM_PROCLIST_MAX_ENTRIES;
			continue;
		}
		if (rc < 0) {
			*error = "cannot read the process list: " + errno_text(int(rc));
			return int(rc);
		}
		uint64_t n = head.n_entries < cap ? head.n_entries : cap;
		out->resize(size_t(n));
		if (n)
			std::memcpy(out->data(), block.data() + sizeof head, size_t(n) * sizeof(ppm_proc_info));
		return 0;
	}
	*error = "cannot read the process list: the number of threads keeps growing";
	return -ENOSPC;
}

bool capture_thread_info(capture *c, int64_t tid, thread_entry *out) { return c->be->thread_info(tid, out); }

} // namespace ovrel::reader
