// One event as a line: the readable form and the JSON form carry the
// same content.
//
//   12:34:56.789012345 cpu1 bash(1234/1235) < openat fd=3 dirfd=-100 name="/etc/passwd" flags=0x1(O_RDONLY) ...
//   {"ts":1700000000789012345,"time":"2023-11-14T22:13:20.789012345Z","cpu":1,"pid":1234,"tid":1235,"comm":"bash","dir":"<","event":"openat",
//    "code":307,"syscall":"openat","params":{"fd":3,...}}
//
// Time of day in local time with nanoseconds; the CPU; the command name,
// the process id and the thread id ("?" when unknown); ">" for an enter
// (even) code, "<" for an exit (odd) one; the catalogue's event name; the
// parameters in catalogue order as name=value, flags and enumerations
// spelled with their vocabulary names, texts and payloads quoted and
// escaped, absent values as <NA>. The generic system-call events add the
// call's name to nativeID.
#pragma once

#include <stdint.h>

#include <string>

#include "reader/device.h"
#include "reader/fd_names.h"
#include "reader/record.h"

namespace ovrel::reader {

// "12:34:56.789012345" of a wall-clock time in ns, local time.
std::string time_of_day(uint64_t ns);
void append_time_of_day(std::string &out, uint64_t ns);

// "2023-11-14T22:13:20.000003000Z" of a wall-clock time in ns (UTC).
std::string rfc3339_time(uint64_t ns);
void append_rfc3339_time(std::string &out, uint64_t ns);

// The result of a finished system call: the first parameter of an exit
// event when it is a signed "res" or "fd" (negative: minus the errno).
// False when the record carries none.
bool record_result(const record &r, int64_t *res);

// Appends the readable line of a record (no newline).
void append_event_line(std::string &out, unsigned cpu, const record &r, const thread_entry &thread);
// Appends the JSON object of a record (no newline).
void append_event_json(std::string &out, unsigned cpu, const record &r, const thread_entry &thread);

// The same with descriptor names (-y): each descriptor parameter whose
// name `fds` knows is followed by it in the line, `fd=3</etc/passwd>`,
// and the JSON object gains "fds":{"fd":"/etc/passwd"}.
struct fd_view {
	const fd_names *names;
	int64_t pid;
	fd_names::detail detail;
};
void append_event_line(std::string &out, unsigned cpu, const record &r, const thread_entry &thread,
		       const fd_view *fds);
void append_event_json(std::string &out, unsigned cpu, const record &r, const thread_entry &thread,
		       const fd_view *fds);

} // namespace ovrel::reader
