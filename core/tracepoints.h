// Attachment of the probes to the kernel's tracepoints. A probe stays
// attached exactly as long as some consumer holds its tracepoint id.
#pragma once

#include "core/consumer.h"
#include "ovrel/wire.h"
#include "platform/kernel.h"

namespace ovrel {

extern const char *const kmod_prog_names[TP_ID_COUNT];

// Tracepoint handles by id (null until found at load; id 7 never has one).
extern kp_tracepoint *g_tracepoints[TP_ID_COUNT];
extern bool g_fault_tracepoint_disabled;
extern uint32_t g_tracepoints_attached;
extern uint32_t g_tracepoints_refs[TP_ID_COUNT];

// Per-CPU u64 count of probe invocations (allocated at load).
extern kp_percpu *g_n_tracepoint_hit;

// Callback of the kernel's walk over its tracepoints at load: keeps the
// handles of the tracepoints the module uses.
extern "C" void visit_tracepoint(struct kp_tracepoint *tp, void *priv);

// Makes `requested` the consumer's tracepoint set, attaching and detaching
// probes as holders come and go. Caller holds g_consumer_mutex.
void set_consumer_tracepoints(capture_consumer *consumer, uint32_t requested);

// Count of one CPU's probe invocations; 0 before load.
uint64_t tracepoint_hits(unsigned int cpu);

} // namespace ovrel
