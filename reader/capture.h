// The capture API: a handful of calls in the manner of a ring-buffer
// reader library.
//
//   capture *c;
//   if (capture_open(opts, &c, &err) != 0) { report err; }
//   capture_enable_tracepoint(c, TP_ID_SYS_ENTER, &err);
//   capture_enable_tracepoint(c, TP_ID_SYS_EXIT, &err);
//   capture_enable_syscall(c, "openat", &err);
//   for (;;) {
//           record_event ev;
//           while (capture_next(c, &ev, &err) == next_status::event)
//                   use(ev);            // ev.rec points into the ring
//           capture_consume(c);         // hands the bytes back to the kernel
//           wait a little;
//   }
//   capture_close(c);
//
// capture_open opens every CPU's device as one consumer (the calling
// thread's), maps each ring and checks the module's API and schema
// versions. All configuration follows the opens, since every device open
// resets the consumer's settings. Records come out merged across CPUs in
// timestamp order, among the records published when capture_next looks.
// The CPUs with records are kept in a heap by their next record's
// timestamp; the others have their head looked at on every call, one load
// each.
//
// Robustness: head is loaded with acquire order and must lie inside the
// ring; a record must fit between the reader's position and head and add
// up by its own framing. A record that does not is reported (capture_next
// returns `error` with the CPU and offset) and the reader resynchronises:
// the rest of that CPU's published bytes up to head are given up and
// counted, and reading goes on from head, the next record boundary the
// kernel vouches for. A head outside the ring stops that CPU's stream for
// good. Nothing outside the mappings is ever read.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "ovrel/ioctl.h"
#include "reader/device.h"
#include "reader/record.h"

namespace ovrel::reader {

struct capture_options {
	backend_kind backend = backend_kind::device;
	backend_paths paths;
	// Ring data size; 0: the module's g_buffer_bytes_dim.
	uint64_t buffer_bytes_dim = 0;
	// Open the first device only and map nothing: for the queries
	// (versions, hit counts, process list).
	bool control_only = false;
	// Refuse a module whose API major or schema differs from this reader's.
	bool check_versions = true;
};

struct capture;

// 0, or -errno with `*error` saying what went wrong and what to do.
int capture_open(const capture_options &options, capture **out, std::string *error);
// Unmaps and closes every device; the consumer goes with the last one.
void capture_close(capture *c);

// Capture devices (possible CPUs) and whether each one's ring is read (a
// CPU that was offline when the consumer was created has none).
unsigned capture_cpu_count(const capture *c);
bool capture_cpu_open(const capture *c, unsigned cpu);
uint64_t capture_ring_size(const capture *c);

// ---- configuration: 0 or -errno with *error set ----
int capture_enable_tracepoint(capture *c, uint32_t tp_id, std::string *error);
int capture_disable_tracepoint(capture *c, uint32_t tp_id, std::string *error);
int capture_enable_syscall(capture *c, uint32_t nr, std::string *error);
// A call name ("openat") or a native number in decimal.
int capture_enable_syscall(capture *c, std::string_view name, std::string *error);
int capture_disable_syscall(capture *c, uint32_t nr, std::string *error);
int capture_set_snaplen(capture *c, uint32_t bytes, std::string *error);
int capture_set_lookahead(capture *c, bool on, std::string *error);
// Dropping mode with a sampling ratio (1, 2, 4, ..., 128); 0 turns it off.
int capture_set_dropping_mode(capture *c, uint32_t ratio, std::string *error);
int capture_set_skip_failed(capture *c, bool on, std::string *error);
// Extensions (docs/capture-format.md): the result and raw arguments of the
// calls recorded with the generic exit; an enter record of every call. A
// module without them answers -ENOTTY.
int capture_set_syscall_results(capture *c, bool on, std::string *error);
int capture_set_syscall_enters(capture *c, bool on, std::string *error);
// Opt-in: the module leaves this process's own system calls, page faults
// and signals out of the capture (-ENOTTY from a module without it).
int capture_set_own_threads_left_out(capture *c, bool on, std::string *error);
// Opt-in: each device's poll reports it readable, and wakes a waiting
// reader, once its ring holds `bytes` (1 up to the ring size less one);
// 0 turns it off. -ENOTTY from a module without it.
int capture_set_wake_watermark(capture *c, uint32_t bytes, std::string *error);
// Sleeps until some ring holds the watermark, at most `timeout_ms`: the
// number of rings found readable, 0 on a timeout (or a signal), -errno.
// Without a watermark set, returns at once.
int capture_wait(capture *c, int timeout_ms, std::string *error);
int capture_set_port_range(capture *c, uint16_t start, uint16_t end, std::string *error);
int capture_set_statsd_port(capture *c, uint16_t port, std::string *error);

// Tracepoint id of a name ("sys_enter", "sched_switch", ...), or -1.
int tracepoint_id(std::string_view name);
const char *tracepoint_name(uint32_t tp_id);

// ---- records ----
struct record_event {
	unsigned cpu;
	uint32_t offset; // where the record starts in its ring
	record rec;      // valid until the next capture_consume
};

enum class next_status { event, empty, error };

// The next record in timestamp order across the CPUs; `empty` when no CPU
// has published anything more; `error` once per corrupt record (see the
// top of this file), with *error saying where and what.
next_status capture_next(capture *c, record_event *ev, std::string *error);
// A stretch of one ring's consecutive records, each checked as
// capture_next checks it, for a reader that keeps records as they are (a
// capture file): `length` bytes at `data`, in the ring mapping, valid
// until the next capture_consume.
struct record_run {
	unsigned cpu;
	uint32_t offset; // where the first record starts in its ring
	const uint8_t *data;
	uint32_t length;
	uint32_t count; // records
};

// The records capture_next would hand out next, as long a stretch of one
// CPU's records as stays in timestamp order across the CPUs: the run ends
// before a record that another CPU's next record precedes, before a
// corrupt record, or before `max_bytes` would be passed (its first record
// is taken whatever its length). The heads of streams with nothing left
// are looked at once per call rather than once per record. Empty and
// error as for capture_next.
next_status capture_next_run(capture *c, record_run *run, uint32_t max_bytes, std::string *error);
// Stores every ring's tail past the records handed out so far (release
// order: the reader is done with those bytes), so the kernel may reuse them.
void capture_consume(capture *c);

// CPUs named by a hot-plug notice (event 244) among the records handed
// out so far, in the order met, each once: they came online after the
// capture was opened, so they have no ring and their events are not
// captured. A capture opened anew gives every online CPU a ring.
const std::vector<unsigned> &capture_cpus_without_ring(const capture *c);

// ---- statistics ----
// Names of the ring_info counters after head and tail, in their order
// ("ev", "dr_buf", ..., "cs").
const char *ring_counter_name(unsigned i);

struct ring_stats {
	uint32_t head = 0, tail = 0;
	uint64_t counters[RING_COUNTERS] = {}; // ring_info order
	uint64_t records = 0;       // records handed out by capture_next
	uint64_t corrupt = 0;       // corrupt records met
	uint64_t skipped_bytes = 0; // bytes given up to resynchronise
	bool stopped = false;       // stream stopped: head outside the ring
};

// The ring's counters as they are now, and the reader's own counts.
ring_stats capture_stats(const capture *c, unsigned cpu);

// ---- queries ----
struct version_info {
	std::string text; // "10.1.0+driver"
	uint64_t api = 0;
	uint64_t schema = 0;
};
int capture_versions(capture *c, version_info *out, std::string *error);
// The capturing thread's own ids as the kernel numbers them (its thread
// and its process), so that a reader can leave out its own events.
int capture_caller_ids(capture *c, int64_t *tid, int64_t *pid, std::string *error);
// Probe invocations per CPU, one entry per capture device.
int capture_tracepoint_hits(capture *c, std::vector<uint64_t> *out, std::string *error);
// Every thread with its CPU times.
int capture_process_list(capture *c, std::vector<ppm_proc_info> *out, std::string *error);
// Thread-group id and command name of a live thread (from /proc on a real
// system); false when unknown.
bool capture_thread_info(capture *c, int64_t tid, thread_entry *out);

// "1.2.3" of a version word.
std::string version_text(uint64_t word);

} // namespace ovrel::reader
