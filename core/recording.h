// Recording of one event into one consumer's ring on the current CPU, and
// the two records every filler sees: what a probe hands in
// (event_source_data) and what a filler works on (filler_args).
#pragma once

#include "core/consumer.h"
#include "platform/kernel.h"
#include "schema/schema.h"

namespace ovrel {

enum source_kind : uint32_t {
	SRC_NONE = 0,
	SRC_SYSCALL = 1,
	SRC_CONTEXT_SWITCH = 2,
	SRC_SIGNAL = 3,
	SRC_PAGE_FAULT = 4,
	SRC_EXEC = 5,
};

enum filler_result : int {
	FILLER_OK = 0,
	FILLER_BUFFER_FULL = -1,
	FILLER_BAD_USER_MEMORY = -2,
	FILLER_INTERNAL_ERROR = -3,
	FILLER_SKIP = -4,
};

// Filled by a probe on its stack. The four slots mean different things
// per source kind.
struct event_source_data {
	uint32_t kind;
	bool compat;
	bool socketcall;
	bool skip_syscall_mask;
	union { // slot 1
		const kp_regs *regs;     // SRC_SYSCALL
		kp_task *prev;           // SRC_CONTEXT_SWITCH
		int32_t sig;             // SRC_SIGNAL
		uint64_t address;        // SRC_PAGE_FAULT
		const kp_binprm *bprm;   // SRC_EXEC
		uint64_t slot1;
	};
	union { // slot 2
		int64_t id;                  // SRC_SYSCALL: native number
		kp_task *next;               // SRC_CONTEXT_SWITCH
		const kp_siginfo *info;      // SRC_SIGNAL (null: no record)
		const kp_regs *fault_regs;   // SRC_PAGE_FAULT
		uint64_t slot2;
	};
	union { // slot 3
		int64_t mmsg_index;     // SRC_SYSCALL
		const void *ka;         // SRC_SIGNAL, unused
		uint64_t error_code;    // SRC_PAGE_FAULT
		uint64_t slot3;
	};
	int64_t mmsg_count; // slot 4, SRC_SYSCALL: written back after the filler
	// The task and CPU of the pass, asked once by the probe for every
	// consumer; null: the recording path asks itself.
	const kp_probe_context *ctx;
};

struct filler_args {
	capture_consumer *consumer;
	uint8_t *buffer;        // length-slot array of this record
	uint32_t buffer_room;   // bytes usable from `buffer`
	int32_t syscall_id;
	uint32_t record_count;
	uint32_t curarg;
	uint32_t nargs;
	uint32_t data_offset;   // from `buffer` to the next parameter's bytes
	uint32_t data_room;     // bytes left for parameter data
	uint32_t event_type;
	const kp_regs *regs;
	kp_task *prev_task;
	kp_task *next_task;
	const kp_binprm *exec_binprm;
	uint8_t *str_storage;   // one-page scratch area of the ring
	uint64_t args[6];
	bool compat;
	int32_t fd;
	bool apply_snaplen;
	int32_t sig_nr;
	int32_t spid;
	int32_t dpid;
	uint64_t fault_address;
	const kp_regs *fault_regs;
	uint64_t fault_error_code;
	int64_t mmsg_index;
	int64_t mmsg_count;
};

// Writes one event for one consumer. Returns 1 when a record was
// completed in the ring, 0 otherwise.
int record_event_consumer(capture_consumer *consumer, uint32_t event_type, uint32_t drop_flags,
			  uint64_t timestamp, event_source_data *source, uint32_t tp_id);

// The filler rows used for dispatch; g_ppm_events unless a test swaps in
// a table of its own.
extern const filler_entry *g_filler_table;

// Filler of the exec tracepoint's records: f_sched_prog_exec (a pointer,
// so that tests can put a filler of their own in its place).
extern filler_fn g_exec_filler;

} // namespace ovrel
