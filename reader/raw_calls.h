// Reading the raw system-call records (the syscall_raw extension events):
// for the calls the catalogue has no event of its own, the argument names
// and the kernel's own vocabularies of their values, so that a record of
// wait4 reads `wait4 res=-10(ECHILD) pid=-1 status=0x7ffc... options=WNOHANG
// rusage=NULL` and not six hexadecimal numbers. A call the table does not
// know shows a0..a5 in hexadecimal.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "reader/line_writer.h"
#include "reader/record.h"

namespace ovrel::reader {

// How one argument's value is shown.
enum class raw_kind : uint8_t {
	hex,    // an address or an opaque word: 0x..., NULL for 0
	sdec,   // a signed int (the low 32 bits)
	sldec,  // a signed long
	udec,   // an unsigned long
	fd,     // a descriptor (the low 32 bits, signed)
	dirfd,  // a directory descriptor: AT_FDCWD for -100
	oct,    // a mode: 0644
	flags,  // a set of bits named by `vocab` (kernel values)
	value,  // one value named by `vocab` (kernel values)
	sig,    // a signal number: SIGKILL
};

struct raw_vocab_entry {
	const char *name;
	uint64_t value;
};

struct raw_arg {
	const char *name;
	raw_kind kind;
	const raw_vocab_entry *vocab; // flags and value only; ends with a null name
};

struct raw_call {
	const char *name; // the kernel's system-call table name
	uint8_t nargs;
	raw_arg args[6];
};

// Every call the table describes, in no order; ends with a null name.
extern const raw_call g_raw_calls[];

// The description of native call `nr`, or null when the table has none.
const raw_call *raw_call_of(int nr);

// " name=value" for each argument of a syscall_raw record (a0..a5 for a
// call without a description), and the call's name for the event.
// `fd_name`, when given, names a descriptor argument (empty: unknown),
// shown after its value: fd=3</etc/passwd>.
void append_raw_args(line_writer &out, const record &r,
		     const std::function<std::string(int64_t)> *fd_name = nullptr);
// Each descriptor argument of a syscall_raw record (by the table) as
// name and value, for the descriptor names of -y.
// Argument i of a syscall_raw record when the table says it is a
// descriptor: its name and value.
bool raw_fd_arg(const record &r, uint32_t i, const char **name, int64_t *fd);
// "wait4"; "syscall_NNN" for a number without a name.
std::string raw_call_name(const record &r);
// The JSON object of the named arguments: {"pid":-1,"options":"WNOHANG"}.
void append_raw_args_json(line_writer &out, const record &r);

} // namespace ovrel::reader
