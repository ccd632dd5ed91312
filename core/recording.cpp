#include "core/recording.h"

#include "core/event_fillers.h"
#include "fillers/file/descriptors.h"
#include "fillers/file/io_exit_body.h"
#include "fillers/file/open.h"
#include "fillers/file/path_body.h"
#include "fillers/file/paths.h"
#include "fillers/file/read_write.h"
#include "fillers/process/process_start.h"
#include "schema/generic_fillers.h"
#include "schema/encoder.h"
#include "schema/extension_events.h"
#include "schema/syscall_args.h"
#include "schema/syscall_table.h"

namespace ovrel {

const filler_entry *g_filler_table = g_ppm_events;
constinit filler_fn g_exec_filler = f_sched_prog_exec;

namespace {

// The fcntl commands whose exits dropping mode keeps (the kernel's numbers).
constexpr uint64_t KERNEL_F_DUPFD = 0;
constexpr uint64_t KERNEL_F_SETFD = 2;
constexpr uint64_t KERNEL_F_DUPFD_CLOEXEC = 1030;

// The two exits written once per message of a message-vector call.
inline bool is_mmsg_exit(uint32_t event_type)
{
	return event_type == PPME_SOCKET_SENDMMSG_X || event_type == PPME_SOCKET_RECVMMSG_X;
}

// Counters are written only by the ring's CPU and read concurrently by
// the reader: relaxed atomic increments keep every read whole.
inline void bump(uint64_t *counter) { atomic_store_relaxed(counter, atomic_load_relaxed(counter) + 1); }

// The per-kind counter raised with dr_buf when a filler ran out of space:
// its offset in ring_info, 0 for none.
constexpr size_t buffer_full_counter_of(uint32_t event_type)
{
	switch (event_type) {
	case 223: case 225: case 227: case 335:
		return offsetof(ring_info, dr_buf_clone_fork_x);
	case 293: case 331:
		return offsetof(ring_info, dr_buf_execve_x);
	case 22:
		return offsetof(ring_info, dr_buf_connect_e);
	case 23:
		return offsetof(ring_info, dr_buf_connect_x);
	case 2: case 58: case 306: case 326:
		return offsetof(ring_info, dr_buf_open_e);
	case 3: case 59: case 307: case 327: case 337:
		return offsetof(ring_info, dr_buf_open_x);
	case 125: case 175: case 177: case 179: case 181: case 257: case 277: case 279:
	case 301: case 303: case 305: case 309: case 311: case 313: case 315: case 317:
	case 319: case 379: case 381: case 383: case 385: case 387: case 391:
		return offsetof(ring_info, dr_buf_dir_file_x);
	case 169: case 193: case 195: case 241: case 275: case 285: case 295: case 299:
	case 353: case 369: case 453:
		return offsetof(ring_info, dr_buf_other_x);
	case 5:
		return offsetof(ring_info, dr_buf_close_exit);
	case 186:
		return offsetof(ring_info, dr_buf_proc_exit);
	default:
		return 0;
	}
}

uint64_t *buffer_full_counter(ring_info *info, uint32_t event_type)
{
	size_t offset = buffer_full_counter_of(event_type);
	return offset ? reinterpret_cast<uint64_t *>(reinterpret_cast<uint8_t *>(info) + offset) : nullptr;
}

// Six stores: a block clear of 48 bytes becomes a string instruction where
// only general registers may be used, which costs more than the stores.
inline void clear_args(uint64_t *args)
{
	args[0] = 0;
	args[1] = 0;
	args[2] = 0;
	args[3] = 0;
	args[4] = 0;
	args[5] = 0;
}

// Sender pid reported for a delivered signal: only where the sender is
// meaningful for that signal.
int32_t signal_sender_pid(int32_t sig, const kp_siginfo *info)
{
	if (!info)
		return 0;
	switch (sig) {
	case 9:
	case 17:
		return kp_siginfo_pid(info);
	case 1: case 2: case 3: case 15: case 20:
		return kp_siginfo_code(info) <= 0 ? kp_siginfo_pid(info) : 0;
	default:
		return (sig >= 32 && sig <= 64) ? kp_siginfo_pid(info) : 0;
	}
}

// Arguments of a socket multiplexer operation, read from its argument
// block in user memory. False when the block cannot be read.
bool read_socketcall_args(const kp_regs *regs, bool compat, uint64_t args[6])
{
	uint64_t regargs[6];
	kp_regs_syscall_args(regs, compat, regargs);
	uint64_t op = compat ? uint32_t(regargs[0]) : regargs[0];
	uint64_t block = compat ? uint32_t(regargs[1]) : regargs[1];
	if (op >= SOCKETCALL_OP_COUNT)
		return false;
	if (compat) {
		uint32_t words[6] = {};
		if (ppm_copy_from_user(words, block, compat_nas[op]) != 0)
			return false;
		for (int i = 0; i < 6; i++)
			args[i] = words[i];
	} else {
		if (ppm_copy_from_user(args, block, nas[op]) != 0)
			return false;
	}
	return true;
}

// A marker's recording runs where the recording that wrote it runs, so it
// keeps that one's UF_NO_LOG.
int record_marker(capture_consumer *consumer, uint32_t event_type, uint64_t timestamp, uint32_t drop_flags)
{
	event_source_data marker = {};
	marker.kind = SRC_NONE;
	return record_event_consumer(consumer, event_type, UF_KEEP_IN_DROPPING_MODE | (drop_flags & UF_NO_LOG),
				     timestamp, &marker, TP_ID_INTERNAL);
}

// The notice that CPU `cpu` saw events without a ring: event 244 with the
// CPU number and 0, written into the current CPU's ring (CPU 0's).
int record_hotplug_notice(capture_consumer *consumer, int16_t cpu, uint64_t timestamp, uint32_t drop_flags)
{
	event_source_data notice = {};
	notice.kind = SRC_CONTEXT_SWITCH;
	notice.slot1 = uint64_t(int64_t(cpu));
	notice.slot2 = 0;
	return record_event_consumer(consumer, PPME_CPU_HOTPLUG_E,
				     UF_KEEP_IN_DROPPING_MODE | (drop_flags & UF_NO_LOG), timestamp, &notice,
				     TP_ID_INTERNAL);
}

void log_delayed_marker(const capture_consumer *consumer, uint32_t drop_flags, bool enter)
{
	if (!verbose || (drop_flags & UF_NO_LOG))
		return;
	if (enter)
		kp_printk_deferred(KP_LOG_ERR, "ovrel: consumer:%p drop enter event delayed insert\n", consumer->owner);
	else
		kp_printk_deferred(KP_LOG_ERR, "ovrel: consumer:%p drop exit event delayed insert\n", consumer->owner);
}

void log_statistics(const capture_consumer *consumer, unsigned int cpu, const ring_info *info, uint32_t free)
{
	uint64_t dim = consumer->buffer_bytes_dim;
	unsigned long use = (unsigned long)((dim - 1 - free) * 100 / dim);
	auto c = [](const uint64_t *p) { return (unsigned long long)atomic_load_relaxed(p); };
	kp_printk_deferred(KP_LOG_INFO,
		  "ovrel: consumer:%p CPU:%d, use:%lu%%, ev:%llu, dr_buf:%llu, dr_buf_clone_fork_x:%llu, "
		  "dr_buf_execve_x:%llu, dr_buf_connect_e:%llu, dr_buf_connect_x:%llu, dr_buf_open_e:%llu, "
		  "dr_buf_open_x:%llu, dr_buf_dir_file_x:%llu, dr_buf_other_x:%llu, dr_buf_close_exit:%llu, "
		  "dr_buf_proc_exit:%llu, dr_pf:%llu, pr:%llu, cs:%llu\n",
		  consumer->owner, (int)cpu, use, c(&info->ev), c(&info->dr_buf), c(&info->dr_buf_clone_fork_x),
		  c(&info->dr_buf_execve_x), c(&info->dr_buf_connect_e), c(&info->dr_buf_connect_x),
		  c(&info->dr_buf_open_e), c(&info->dr_buf_open_x), c(&info->dr_buf_dir_file_x),
		  c(&info->dr_buf_other_x), c(&info->dr_buf_close_exit), c(&info->dr_buf_proc_exit),
		  c(&info->dr_pf), c(&info->pr), c(&info->cs));
}

// The task and CPU of this pass: the probe's, or asked here.
inline const kp_probe_context *probe_context_of(const event_source_data *source, kp_probe_context *own)
{
	if (source->ctx)
		return source->ctx;
	kp_get_probe_context(own);
	return own;
}

// 9. Statistics point, about once a second per ring while events come.
inline void statistics_point(const capture_consumer *consumer, ring_buffer *ring, unsigned int cpu, uint32_t free,
			     uint64_t timestamp, uint32_t drop_flags)
{
	if (timestamp - ring->last_stats_time - 1 > 1000000000ull && !(drop_flags & UF_NO_LOG)) {
		if (verbose)
			log_statistics(consumer, cpu, ring->info, free);
		ring->last_stats_time = timestamp;
	}
}

// Steps 2 to 10 for every case: a consumer that is not at rest, a ring
// that is missing or being reset, an event without a fixed layout.
__attribute__((noinline)) int record_general(capture_consumer *consumer, uint32_t event_type, uint32_t drop_flags,
					     uint64_t timestamp, event_source_data *source, uint32_t tp_id)
{
	OVREL_SET_BEFORE_USE kp_probe_context own_ctx;
	const kp_probe_context *ctx = probe_context_of(source, &own_ctx);

	// 2. System-call preparation.
	const kp_regs *regs = nullptr;
	int32_t syscall_id = -1;
	bool compat = false;
	// The filler's record; its arguments are fetched straight into it.
	OVREL_SET_BEFORE_USE filler_args fa;
	uint64_t *args = fa.args;
	int64_t mmsg_index = 0;
	bool mmsg_exit = false; // the filler's mmsg_count goes back to the source
	if (source->kind != SRC_SYSCALL) {
		clear_args(args);
	} else {
		if (!source->skip_syscall_mask && !consumer->syscall_mask.test(uint64_t(source->id)))
			return 0;
		if (tp_id == TP_ID_SYS_EXIT && consumer->skip_failed_calls &&
		    kp_regs_return_value(source->regs) < 0)
			return 0;
		regs = source->regs;
		syscall_id = int32_t(source->id);
		compat = source->compat;
		if (source->socketcall) {
			// The block may hold fewer than six arguments.
			clear_args(args);
			if (!read_socketcall_args(regs, compat, args))
				return 0;
		} else {
			// All six, from the saved registers.
			ppm_syscall_get_arguments(ctx->compat != 0, regs, args);
		}
		if (is_mmsg_exit(event_type)) {
			mmsg_index = source->mmsg_index;
			mmsg_exit = true;
		}
	}

	// 3. Drop markers and dropping mode. A consumer at rest has no marker
	// pending, no dropping mode and no CPU without a ring: neither this
	// step nor the hot-plug notice of step 4 does anything for it.
	bool at_rest = consumer_at_rest(consumer);
	if (!at_rest && event_type != PPME_DROP_E && event_type != PPME_DROP_X) {
		if (consumer->pending_drop_enter) {
			if (record_marker(consumer, PPME_DROP_E, timestamp, drop_flags)) {
				log_delayed_marker(consumer, drop_flags, true);
				consumer->pending_drop_enter = 0;
			}
		}
		if (consumer->pending_drop_exit) {
			if (record_marker(consumer, PPME_DROP_X, timestamp, drop_flags)) {
				log_delayed_marker(consumer, drop_flags, false);
				consumer->pending_drop_exit = 0;
			}
		}
		if (consumer->dropping_mode) {
			if (source->kind == SRC_SYSCALL) {
				if ((event_type == PPME_SYSCALL_CLOSE_X || event_type == PPME_SOCKET_BIND_X) &&
				    kp_regs_return_value(regs) < 0)
					return 0;
				if (event_type == PPME_SYSCALL_FCNTL_X && args[1] != KERNEL_F_DUPFD && args[1] != KERNEL_F_SETFD &&
				    args[1] != KERNEL_F_DUPFD_CLOEXEC)
					return 0;
			}
			if (!(drop_flags & UF_KEEP_IN_DROPPING_MODE)) {
				if (drop_flags & UF_DROP_IN_DROPPING_MODE)
					return 0;
				bool in_drop = consumer->keep_window_ns <= 999999999u &&
					       (timestamp % 1000000000u) >= consumer->keep_window_ns;
				if (in_drop) {
					if (consumer->in_drop_window)
						return 0;
					consumer->in_drop_window = 1;
					if (record_marker(consumer, PPME_DROP_E, timestamp, drop_flags)) {
						if (consumer->pending_drop_enter)
							log_delayed_marker(consumer, drop_flags, true);
						consumer->pending_drop_enter = 0;
					} else {
						consumer->pending_drop_enter = 1;
					}
					return 0;
				}
				if (consumer->in_drop_window) {
					consumer->in_drop_window = 0;
					if (record_marker(consumer, PPME_DROP_X, timestamp, drop_flags)) {
						if (consumer->pending_drop_exit)
							log_delayed_marker(consumer, drop_flags, false);
						consumer->pending_drop_exit = 0;
					} else {
						consumer->pending_drop_exit = 1;
					}
				}
			}
		}
	}

	// 4. Ring of this CPU, and the hot-plug notice.
	unsigned int cpu = ctx->cpu;
	ring_buffer *ring = consumer_ring(consumer, cpu);
	if (!ring->info) {
		// A CPU that came online after the consumer was created: its
		// events have no ring. It is announced once, by a notice in CPU
		// 0's stream; the mark lives in the ring record the CPU has
		// without a ring. One CPU is pending at a time: another waits
		// for its turn, its mark unset.
		if (!atomic_load_relaxed(&ring->hotplug_announced) &&
		    atomic_compare_exchange(&consumer->pending_hotplug_cpu, int16_t(-1), int16_t(cpu)))
			atomic_store_relaxed(&ring->hotplug_announced, true);
		return 0;
	}
	// The ring is closed or an open is resetting it (pairs with the
	// release in open_ring).
	if (atomic_load_acquire(&ring->keep_out))
		return 0;
	if (!at_rest && cpu == 0 && event_type != PPME_CPU_HOTPLUG_E) {
		int16_t pending = atomic_load_relaxed(&consumer->pending_hotplug_cpu);
		if (pending != -1 && atomic_compare_exchange(&consumer->pending_hotplug_cpu, pending, int16_t(-1))) {
			// The notice goes in ahead of this recording, which is kept;
			// one that finds no room is tried again by the next one.
			if (record_hotplug_notice(consumer, pending, timestamp, drop_flags) != 1)
				atomic_compare_exchange(&consumer->pending_hotplug_cpu, int16_t(-1), pending);
		}
	}
	const event_source_data *src = source;
	if (src->kind == SRC_CONTEXT_SWITCH && src->prev && event_type != PPME_CPU_HOTPLUG_E)
		bump(&ring->info->cs);

	// 5. Re-entry guard: one recording inside a ring per CPU. Only a probe
	// interrupting this one on the same CPU can meet the guard raised, so
	// a CPU-local atomic suffices.
	if (local_fetch_add(&ring->busy, 1) != 0) {
		bump(&ring->info->pr);
		local_fetch_add(&ring->busy, -1);
		return 0;
	}

	// 6. Space.
	ring_info *info = ring->info;
	uint32_t dim = uint32_t(consumer->buffer_bytes_dim);
	uint32_t nparams = g_event_info[event_type].nparams;
	bump(&info->ev);
	uint32_t head = ring->head;
	// Acquire: the reader is done with the bytes before the tail it stored.
	uint32_t tail = atomic_load_acquire(&info->tail);
	uint32_t free = ring_free_space(head, tail, dim);
	int result = 0;
	if (free < 2 * nparams + EVENT_HEADER_SIZE) {
		bump(&info->dr_buf);
	} else {
		// 7. Header and filler arguments.
		uint8_t *rec = ring->data + head;
		int32_t tid = ctx->tid;
		store_unaligned<uint64_t>(rec + offsetof(event_header, timestamp), timestamp);
		store_unaligned<uint64_t>(rec + offsetof(event_header, tid), uint64_t(int64_t(tid)));
		store_unaligned<uint16_t>(rec + offsetof(event_header, type), uint16_t(event_type));
		store_unaligned<uint32_t>(rec + offsetof(event_header, nparams), nparams);

		// Every field is set here rather than zero-filling the record
		// first: a block clear of this size costs more than the fields.
		fa.consumer = consumer;
		fa.buffer = rec + EVENT_HEADER_SIZE;
		fa.buffer_room = ring_record_room(free, head, dim);
		fa.syscall_id = syscall_id;
		fa.record_count = ring->record_count;
		fa.curarg = 0;
		fa.nargs = nparams;
		fa.data_offset = 2 * nparams;
		fa.data_room = fa.buffer_room - 2 * nparams;
		fa.event_type = event_type;
		fa.regs = regs;
		fa.prev_task = nullptr;
		fa.next_task = nullptr;
		fa.exec_binprm = nullptr;
		fa.str_storage = ring->str_storage;
		fa.compat = compat;
		fa.fd = 0;
		fa.apply_snaplen = false;
		fa.sig_nr = 0;
		fa.spid = 0;
		fa.dpid = tid;
		fa.fault_address = 0;
		fa.fault_regs = nullptr;
		fa.fault_error_code = 0;
		fa.mmsg_index = mmsg_index; // 0 but for the two message-vector exits
		fa.mmsg_count = 0;
		switch (src->kind) {
		case SRC_CONTEXT_SWITCH:
			fa.prev_task = src->prev;
			fa.next_task = src->next;
			break;
		case SRC_SIGNAL:
			fa.sig_nr = src->sig;
			fa.spid = signal_sender_pid(src->sig, src->info);
			break;
		case SRC_PAGE_FAULT:
			fa.fault_address = src->address;
			fa.fault_regs = src->fault_regs;
			fa.fault_error_code = src->error_code;
			break;
		case SRC_EXEC:
			fa.exec_binprm = src->bprm;
			break;
		default:
			break;
		}

		// 8. Filler.
		filler_fn filler = src->kind == SRC_EXEC ? g_exec_filler : g_filler_table[event_type].filler;
		int res = 0;
		if (filler)
			res = filler(&fa);
		else if (ring_log_allowed(ring, timestamp))
			kp_printk_deferred(KP_LOG_ERR, "ovrel: corrupted filler for event type %d: NULL callback\n",
				  (int)event_type);
		if (mmsg_exit)
			source->mmsg_count = fa.mmsg_count;

		if (res == FILLER_OK && fa.curarg == fa.nargs) {
			store_unaligned<uint32_t>(rec + offsetof(event_header, length),
						  EVENT_HEADER_SIZE + fa.data_offset);
			ring_complete_record(ring, dim, head, EVENT_HEADER_SIZE + fa.data_offset);
			result = 1;
		} else {
			switch (res) {
			case FILLER_OK: // but not the declared number of parameters
				if (ring_log_allowed(ring, timestamp))
					kp_printk_deferred(KP_LOG_ERR,
					  "ovrel: corrupted filler for event type %d (added %u args, should have added %u)\n",
					  (int)event_type, fa.curarg, fa.nargs);
				bump(&info->dr_buf);
				break;
			case FILLER_BAD_USER_MEMORY:
				bump(&info->dr_pf);
				break;
			case FILLER_SKIP:
				break;
			case FILLER_BUFFER_FULL:
				bump(&info->dr_buf);
				if (uint64_t *kind = buffer_full_counter(info, event_type))
					bump(kind);
				break;
			default:
				bump(&info->dr_buf);
				break;
			}
		}
	}

	// 9.
	statistics_point(consumer, ring, cpu, free, timestamp, drop_flags);

	// 10.
	local_fetch_add(&ring->busy, -1);
	return result;
}

// Steps 5, 6, 9 and 10 of the short paths, around `write(info, dim, head,
// free)`, which makes steps 7 and 8 of the record at `head` with `free`
// bytes free and returns 1 when it published it.
template <typename Write>
__attribute__((always_inline)) inline int record_in_ring(capture_consumer *consumer, ring_buffer *ring,
							 uint32_t drop_flags, uint64_t timestamp, unsigned int cpu,
							 Write write)
{
	// 5. Re-entry guard.
	ring_info *info = ring->info;
	if (local_fetch_add(&ring->busy, 1) != 0) {
		bump(&info->pr);
		local_fetch_add(&ring->busy, -1);
		return 0;
	}

	// 6. Space.
	uint32_t dim = uint32_t(consumer->buffer_bytes_dim);
	bump(&info->ev);
	uint32_t head = ring->head;
	// Acquire: the reader is done with the bytes before the tail it stored.
	uint32_t tail = atomic_load_acquire(&info->tail);
	uint32_t free = ring_free_space(head, tail, dim);
	const int result = write(info, dim, head, free);

	// 9.
	statistics_point(consumer, ring, cpu, free, timestamp, drop_flags);

	// 10.
	local_fetch_add(&ring->busy, -1);
	return result;
}

// Steps 5 to 10 for an event of fixed layout L whose ring is ready, for a
// consumer at rest: what the general path does there, in the same order,
// with the filler's values (`values` fills them, or returns false where the
// filler would fail) stored straight into the record. A filler of such an
// event fails only with FILLER_BUFFER_FULL, which is counted in dr_buf and,
// for close's exit, in its per-kind counter.
template <const fixed_layout &L, typename Values>
__attribute__((always_inline)) inline int record_fixed(capture_consumer *consumer, ring_buffer *ring,
						       uint32_t drop_flags, uint64_t timestamp,
						       const kp_probe_context *ctx, Values values)
{
	constexpr size_t kind_counter = buffer_full_counter_of(L.event);
	static_assert(kind_counter == 0 || L.event == PPME_SYSCALL_CLOSE_X, "a per-kind counter the short path does not raise");
	constexpr uint32_t body = fixed_layout_body_size<L>;
	constexpr uint32_t length = EVENT_HEADER_SIZE + body;

	// The general path drops the record for want of space when free is
	// below the header and slots, and its filler fails (FILLER_BUFFER_FULL)
	// when the room after them is below the values.
	// The room is min(free, dim - head + RING_SPILL_BYTES - 1) - 26, and
	// dim - head is at least 1, so with the record no longer than the spill
	// zone the two tests are the one of free against the whole length.
	static_assert(length <= RING_SPILL_BYTES, "a fixed-layout record fits the spill zone");
	return record_in_ring(consumer, ring, drop_flags, timestamp, ctx->cpu,
			      [&](ring_info *info, uint32_t dim, uint32_t head, uint32_t free)
				      __attribute__((always_inline)) {
		OVREL_SET_BEFORE_USE uint64_t v[L.count];
		if (free < length || !values(v)) {
			// 8. What the filler returns when its values do not fit or
			// it cannot take them: FILLER_BUFFER_FULL (the per-kind
			// counter too where there is one, unless the header and
			// slots did not fit: then no filler ran).
			bump(&info->dr_buf);
			if constexpr (kind_counter != 0)
				if (free >= 2 * L.count + EVENT_HEADER_SIZE)
					bump(buffer_full_counter(info, L.event));
			return 0;
		}
		// 7. and 8.: the header, the values, the length last.
		uint8_t *rec = ring->data + head;
		store_unaligned<uint64_t>(rec + offsetof(event_header, timestamp), timestamp);
		store_unaligned<uint64_t>(rec + offsetof(event_header, tid), uint64_t(int64_t(ctx->tid)));
		store_unaligned<uint16_t>(rec + offsetof(event_header, type), uint16_t(L.event));
		store_unaligned<uint32_t>(rec + offsetof(event_header, nparams), L.count);
		store_fixed_layout_body<L>(rec + EVENT_HEADER_SIZE, v);
		store_unaligned<uint32_t>(rec + offsetof(event_header, length), length);
		ring_complete_record(ring, dim, head, length);
		return 1;
	});
}

// The short paths of the four events whose records have a fixed layout,
// for a consumer at rest (consumer_at_rest: step 3 and the hot-plug notice
// do nothing) while the event's row names its own filler and the encoder
// reads the catalogue the layout was checked against (record_event_consumer
// checks both). Each finishes in the general path when its CPU has no ring.
// Step 4's keep-out test returns 0 as the general path would: at rest,
// nothing before it has changed anything.

// Steps 4 to 10 for fixed layout L: the ring of this CPU (the general path
// when it has none), then record_fixed with `values(source, ctx, v)`.
// A context switch with a previous task is counted in cs first, as the
// general path counts it in step 4.
template <const fixed_layout &L, typename Values>
__attribute__((always_inline)) inline int record_short(capture_consumer *consumer, uint32_t event_type,
						       uint32_t drop_flags, uint64_t timestamp,
						       event_source_data *source, uint32_t tp_id, Values values)
{
	OVREL_SET_BEFORE_USE kp_probe_context own_ctx;
	const kp_probe_context *ctx = probe_context_of(source, &own_ctx);
	ring_buffer *ring = consumer_ring(consumer, ctx->cpu);
	if (!ring->info)
		return record_general(consumer, event_type, drop_flags, timestamp, source, tp_id);
	if (atomic_load_acquire(&ring->keep_out))
		return 0;
	if constexpr (L.event == k_switch_layout.event)
		if (source->prev)
			bump(&ring->info->cs);
	return record_fixed<L>(consumer, ring, drop_flags, timestamp, ctx,
			       [=](uint64_t *v) __attribute__((always_inline)) { return values(source, ctx, v); });
}

__attribute__((noinline)) int record_switch(capture_consumer *consumer, uint32_t event_type,
					    uint32_t drop_flags, uint64_t timestamp, event_source_data *source,
					    uint32_t tp_id)
{
	return record_short<k_switch_layout>(
		consumer, event_type, drop_flags, timestamp, source, tp_id,
		[](const event_source_data *s, const kp_probe_context *, uint64_t *v) __attribute__((always_inline)) {
			if (!s->prev || !s->next)
				return false;
			switch_values(s->prev, s->next, v);
			return true;
		});
}

__attribute__((noinline)) int record_signal(capture_consumer *consumer, uint32_t event_type,
					    uint32_t drop_flags, uint64_t timestamp, event_source_data *source,
					    uint32_t tp_id)
{
	return record_short<k_signaldeliver_layout>(
		consumer, event_type, drop_flags, timestamp, source, tp_id,
		[](const event_source_data *s, const kp_probe_context *ctx, uint64_t *v) __attribute__((always_inline)) {
			signaldeliver_values(signal_sender_pid(s->sig, s->info), ctx->tid, s->sig, v);
			return true;
		});
}

__attribute__((noinline)) int record_page_fault(capture_consumer *consumer, uint32_t event_type,
					    uint32_t drop_flags, uint64_t timestamp, event_source_data *source,
					    uint32_t tp_id)
{
	return record_short<k_page_fault_layout>(
		consumer, event_type, drop_flags, timestamp, source, tp_id,
		[](const event_source_data *s, const kp_probe_context *, uint64_t *v) __attribute__((always_inline)) {
			pagefault_values(s->address, s->fault_regs, s->error_code, v);
			return true;
		});
}

// Not for a multiplexed call: its arguments are read from user memory,
// which can fail, and only the general path does that.
__attribute__((noinline)) int record_generic_exit(capture_consumer *consumer, uint32_t event_type,
					    uint32_t drop_flags, uint64_t timestamp, event_source_data *source,
					    uint32_t tp_id)
{
	// 2. The generic exit's filler reads no argument.
	if (!source->skip_syscall_mask && !consumer->syscall_mask.test(uint64_t(source->id)))
		return 0;
	if (tp_id == TP_ID_SYS_EXIT && consumer->skip_failed_calls && kp_regs_return_value(source->regs) < 0)
		return 0;
	return record_short<k_generic_exit_layout>(
		consumer, event_type, drop_flags, timestamp, source, tp_id,
		[](const event_source_data *s, const kp_probe_context *, uint64_t *v) __attribute__((always_inline)) {
			generic_exit_values(int32_t(s->id), v);
			return true;
		});
}

// The exits whose records hold only the call's result and its descriptor
// argument (close, fstat, fchdir, getdents, getdents64; their layouts are
// whole records, checked with the catalogue): the fixed-layout short path
// with their fillers' values, for a consumer at rest, and not for a
// multiplexed call. (Instantiated by event code, as record_raw_syscall is
// by direction.)
template <uint32_t E> constexpr const fixed_layout &fd_exit_layout()
{
	if constexpr (E == k_close_x.event)
		return k_close_x;
	else if constexpr (E == k_fstat_x.event)
		return k_fstat_x;
	else if constexpr (E == k_fchdir_x.event)
		return k_fchdir_x;
	else if constexpr (E == k_getdents_x.event)
		return k_getdents_x;
	else
		return k_getdents64_x;
}

template <uint32_t E>
__attribute__((noinline)) int record_fd_exit(capture_consumer *consumer, uint32_t drop_flags, uint64_t timestamp,
					     event_source_data *source, uint32_t tp_id)
{
	constexpr const fixed_layout &L = fd_exit_layout<E>();
	static_assert(L.event == E && L.first == 0 && L.count == 2, "res and fd");
	// 2. System-call preparation.
	if (!consumer->syscall_mask.test(uint64_t(source->id)))
		return 0;
	const int64_t res = kp_regs_return_value(source->regs);
	if (consumer->skip_failed_calls && res < 0)
		return 0;
	return record_short<L>(
		consumer, E, drop_flags, timestamp, source, tp_id,
		[=](const event_source_data *s, const kp_probe_context *ctx, uint64_t *v) __attribute__((always_inline)) {
			OVREL_SET_BEFORE_USE uint64_t args[6];
			ppm_syscall_get_arguments(ctx->compat != 0, s->regs, args);
			v[0] = uint64_t(res);
			v[1] = uint64_t(int64_t(int32_t(uint32_t(args[0]))));
			return true;
		});
}

// The records whose parameters record_direct stores itself: the exits of
// read, write, pread and pwrite (fillers/file/io_exit_body.h), the enters
// and exits of open and openat and the exit of newfstatat
// (fillers/file/path_body.h).
template <uint32_t E> constexpr uint32_t direct_nparams()
{
	if constexpr (path_body::covers<E>)
		return path_body::nparams<E>;
	else
		return io_exit::nparams<E>;
}

// Record E of a system call for a consumer at rest with a ring on this
// CPU, not a multiplexed call (and, for the reads and writes, whose
// snapshot length does not look at the payload): steps 2 and 5 to 10 of
// the general path, with the filler's parameters stored straight into the
// record. A filler failure raises dr_buf and the event's per-kind counter,
// as in the general path.
template <uint32_t E>
__attribute__((noinline)) int record_direct(capture_consumer *consumer, uint32_t drop_flags, uint64_t timestamp,
					    event_source_data *source, uint32_t tp_id)
{
	constexpr uint32_t nparams = direct_nparams<E>();
	// 2. System-call preparation.
	if (!consumer->syscall_mask.test(uint64_t(source->id)))
		return 0;
	const int64_t res = kp_regs_return_value(source->regs);
	if (tp_id == TP_ID_SYS_EXIT && consumer->skip_failed_calls && res < 0)
		return 0;
	OVREL_SET_BEFORE_USE kp_probe_context own_ctx;
	const kp_probe_context *ctx = probe_context_of(source, &own_ctx);
	// 4.
	ring_buffer *ring = consumer_ring(consumer, ctx->cpu);
	if (!ring->info)
		return record_general(consumer, E, drop_flags, timestamp, source, tp_id);
	if (atomic_load_acquire(&ring->keep_out))
		return 0;
	OVREL_SET_BEFORE_USE uint64_t args[6];
	ppm_syscall_get_arguments(ctx->compat != 0, source->regs, args);

	return record_in_ring(consumer, ring, drop_flags, timestamp, ctx->cpu,
			      [&](ring_info *info, uint32_t dim, uint32_t head, uint32_t free)
				      __attribute__((always_inline)) {
		if (free < 2 * nparams + EVENT_HEADER_SIZE) {
			bump(&info->dr_buf);
			return 0;
		}
		// 7. and 8.: the parameters, then the header, the length last.
		uint8_t *rec = ring->data + head;
		uint8_t *slots = rec + EVENT_HEADER_SIZE;
		const uint32_t room = ring_record_room(free, head, dim) - 2 * nparams;
		int32_t used;
		if constexpr (path_body::covers<E>)
			used = path_body::write_params<E>(slots, slots + 2 * nparams, room, res, args);
		else
			used = io_exit::write_params<E>(slots, slots + 2 * nparams, room, res, args, consumer->snaplen);
		if (used < 0) {
			bump(&info->dr_buf);
			if constexpr (buffer_full_counter_of(E) != 0)
				bump(buffer_full_counter(info, E));
			return 0;
		}
		const uint32_t length = EVENT_HEADER_SIZE + 2 * nparams + uint32_t(used);
		store_unaligned<uint64_t>(rec + offsetof(event_header, timestamp), timestamp);
		store_unaligned<uint64_t>(rec + offsetof(event_header, tid), uint64_t(int64_t(ctx->tid)));
		store_unaligned<uint16_t>(rec + offsetof(event_header, type), uint16_t(E));
		store_unaligned<uint32_t>(rec + offsetof(event_header, nparams), nparams);
		store_unaligned<uint32_t>(rec + offsetof(event_header, length), length);
		ring_complete_record(ring, dim, head, length);
		return 1;
	});
}

// The system-call records with a short path of their own: the path, taken
// while the event's row names `filler` and, for a record with a payload,
// while the snapshot length does not look at it.
using short_recorder = int (*)(capture_consumer *consumer, uint32_t drop_flags, uint64_t timestamp,
			       event_source_data *source, uint32_t tp_id);
struct syscall_short_path {
	uint32_t event;
	filler_fn filler;
	short_recorder record;
	bool payload;
};
constexpr syscall_short_path k_syscall_short_paths[] = {
	{k_read_x_head.event, f_sys_read_x, record_direct<k_read_x_head.event>, true},
	{k_write_x_head.event, f_sys_write_x, record_direct<k_write_x_head.event>, true},
	{k_pread_x_head.event, f_sys_pread64_x, record_direct<k_pread_x_head.event>, true},
	{k_pwrite_x_head.event, f_sys_pwrite64_x, record_direct<k_pwrite_x_head.event>, true},
	{k_open_e_tail.event, f_sys_open_e, record_direct<k_open_e_tail.event>, false},
	{k_open_x_head.event, f_sys_open_x, record_direct<k_open_x_head.event>, false},
	{k_openat_e_head.event, f_sys_openat_e, record_direct<k_openat_e_head.event>, false},
	{k_openat_x_head.event, f_sys_openat_x, record_direct<k_openat_x_head.event>, false},
	{k_newfstatat_x_head.event, f_sys_newfstatat_x, record_direct<k_newfstatat_x_head.event>, false},
	{k_close_x.event, f_sys_close_x, record_fd_exit<k_close_x.event>, false},
	{k_fstat_x.event, f_sys_fstat_x, record_fd_exit<k_fstat_x.event>, false},
	{k_fchdir_x.event, f_sys_fchdir_x, record_fd_exit<k_fchdir_x.event>, false},
	{k_getdents_x.event, f_sys_getdents_x, record_fd_exit<k_getdents_x.event>, false},
	{k_getdents64_x.event, f_sys_getdents64_x, record_fd_exit<k_getdents64_x.event>, false},
};

// The extension records of a system call (schema/extension_events.h), for
// a consumer that asked for them: layout L's values are the call's number,
// its six raw arguments and, at the exit, its result. An exit comes here
// only for a consumer at rest with a ring on this CPU (the general path
// writes the generic exit otherwise); an enter is dropped in dropping mode,
// as the generic exit is.
// (Instantiated by direction rather than by layout: a layout reference in
// the mangled name makes a symbol longer than objtool accepts.)
template <bool Exit>
__attribute__((noinline)) int record_raw_syscall(capture_consumer *consumer, uint32_t drop_flags, uint64_t timestamp,
						 event_source_data *source, uint32_t tp_id)
{
	constexpr const fixed_layout &L = Exit ? k_raw_exit_layout : k_raw_enter_layout;
	constexpr bool exit = L.event == PPME_SYSCALL_RAW_X;
	if (!source->skip_syscall_mask && !consumer->syscall_mask.test(uint64_t(source->id)))
		return 0;
	const int64_t res = exit ? kp_regs_return_value(source->regs) : 0;
	if (exit && consumer->skip_failed_calls && res < 0)
		return 0;
	OVREL_SET_BEFORE_USE kp_probe_context own_ctx;
	const kp_probe_context *ctx = probe_context_of(source, &own_ctx);
	ring_buffer *ring = consumer_ring(consumer, ctx->cpu);
	if (!ring->info) {
		// No ring on this CPU: the generic paths announce the CPU (the
		// generic exit records nothing else there).
		if (exit)
			return record_general(consumer, PPME_GENERIC_X, drop_flags, timestamp, source, tp_id);
		if (!atomic_load_relaxed(&ring->hotplug_announced) &&
		    atomic_compare_exchange(&consumer->pending_hotplug_cpu, int16_t(-1), int16_t(ctx->cpu)))
			atomic_store_relaxed(&ring->hotplug_announced, true);
		return 0;
	}
	// Closed or being reset (pairs with the release in open_ring).
	if (atomic_load_acquire(&ring->keep_out))
		return 0;
	if (!exit && !consumer_at_rest(consumer) && consumer->dropping_mode)
		return 0;
	return record_fixed<L>(consumer, ring, drop_flags, timestamp, ctx, [=](uint64_t *v) __attribute__((always_inline)) {
		uint64_t *args = v + (exit ? 2 : 1);
		if (exit)
			v[0] = uint64_t(res);
		v[exit ? 1 : 0] = uint64_t(source->id);
		ppm_syscall_get_arguments(ctx->compat != 0, source->regs, args);
		return true;
	});
}

// Per event: the source kind it comes from when it has a short path
// (NO_FIXED_LAYOUT for every other event), and for a system-call record
// with one of its own its entry in k_syscall_short_paths (NO_SHORT_PATH
// for every other event).
constexpr uint8_t NO_FIXED_LAYOUT = 0xff;
constexpr uint8_t NO_SHORT_PATH = 0xff;
struct fixed_kind_table {
	uint8_t kind[EVENT_COUNT];
	uint8_t short_path[EVENT_COUNT];
};
constexpr fixed_kind_table make_fixed_kinds()
{
	fixed_kind_table t = {};
	for (uint32_t e = 0; e < EVENT_COUNT; e++) {
		t.kind[e] = NO_FIXED_LAYOUT;
		t.short_path[e] = NO_SHORT_PATH;
	}
	t.kind[k_switch_layout.event] = SRC_CONTEXT_SWITCH;
	t.kind[k_signaldeliver_layout.event] = SRC_SIGNAL;
	t.kind[k_page_fault_layout.event] = SRC_PAGE_FAULT;
	t.kind[k_generic_exit_layout.event] = SRC_SYSCALL;
	for (uint32_t i = 0; i < sizeof k_syscall_short_paths / sizeof k_syscall_short_paths[0]; i++) {
		t.kind[k_syscall_short_paths[i].event] = SRC_SYSCALL;
		t.short_path[k_syscall_short_paths[i].event] = uint8_t(i);
	}
	return t;
}
constexpr fixed_kind_table k_fixed_kinds = make_fixed_kinds();

// The tracepoints whose records a consumer's own threads stop making when
// it leaves them out: those fired by the task's own work. Switches (which
// also describe the next task), process events and the path's own markers
// stay.
constexpr uint32_t k_own_thread_tps = 1u << TP_ID_SYS_ENTER | 1u << TP_ID_SYS_EXIT | 1u << TP_ID_PAGE_FAULT_USER |
				      1u << TP_ID_PAGE_FAULT_KERNEL | 1u << TP_ID_SIGNAL_DELIVER;

} // namespace

namespace {

// A system-call record with a short path of its own (k_syscall_short_paths):
// that path while the event's row names its own filler (and, for a record
// with a payload, the snapshot length does not look at it), else the
// general path.
int record_syscall_short(capture_consumer *consumer, uint32_t event_type, uint32_t drop_flags,
			 uint64_t timestamp, event_source_data *source, uint32_t tp_id)
{
	const uint8_t i = k_fixed_kinds.short_path[event_type];
	if (i != NO_SHORT_PATH) {
		const syscall_short_path &p = k_syscall_short_paths[i];
		if (g_filler_table[event_type].filler == p.filler &&
		    !(p.payload && atomic_load_relaxed(&consumer->lookahead_snaplen)))
			return p.record(consumer, drop_flags, timestamp, source, tp_id);
	}
	return record_general(consumer, event_type, drop_flags, timestamp, source, tp_id);
}

// Everything after the tracepoint set and the own-thread test: the
// fixed-layout paths for a consumer at rest, else the general one. Every
// way out is a tail call, so that the entry points that inline this need
// no stack frame of their own on their way to a recorder.
__attribute__((always_inline)) inline int dispatch_event(capture_consumer *consumer, uint32_t event_type,
							 uint32_t drop_flags, uint64_t timestamp,
							 event_source_data *source, uint32_t tp_id)
{
	uint32_t kind = source->kind;
	if (__builtin_expect(event_type >= EVENT_COUNT, 0)) {
		// The one extension a probe hands in: every call's enter.
		if (event_type == PPME_SYSCALL_RAW_E && kind == SRC_SYSCALL && consumer->syscall_enters)
			return record_raw_syscall<false>(consumer, drop_flags, timestamp, source, tp_id);
		return 0;
	}
	if (k_fixed_kinds.kind[event_type] == kind && consumer_at_rest(consumer) && g_encoder_events == g_event_info) {
		const filler_entry *rows = g_filler_table;
		switch (kind) {
		case SRC_CONTEXT_SWITCH:
			if (rows[k_switch_layout.event].filler == f_sched_switch_e)
				return record_switch(consumer, event_type, drop_flags, timestamp, source, tp_id);
			break;
		case SRC_SIGNAL:
			if (rows[k_signaldeliver_layout.event].filler == f_sys_signaldeliver_e)
				return record_signal(consumer, event_type, drop_flags, timestamp, source, tp_id);
			break;
		case SRC_PAGE_FAULT:
			if (rows[k_page_fault_layout.event].filler == f_sys_pagefault_e)
				return record_page_fault(consumer, event_type, drop_flags, timestamp, source, tp_id);
			break;
		case SRC_SYSCALL:
			if (source->socketcall)
				break;
			if (event_type != k_generic_exit_layout.event)
				return record_syscall_short(consumer, event_type, drop_flags, timestamp, source, tp_id);
			// A generic exit becomes the extension's for a consumer that
			// asked (at rest: tested above).
			if (consumer->syscall_results)
				return record_raw_syscall<true>(consumer, drop_flags, timestamp, source, tp_id);
			if (rows[k_generic_exit_layout.event].filler == f_sys_generic)
				return record_generic_exit(consumer, event_type, drop_flags, timestamp, source, tp_id);
			break;
		default:
			break;
		}
	}
	return record_general(consumer, event_type, drop_flags, timestamp, source, tp_id);
}

// Step 2: the consumer's own threads, when it asked to leave them out: the
// records their own calls, faults and signals would make. Out of line, so
// that the call it makes does not give record_event_consumer a frame.
__attribute__((noinline)) int record_unless_own(capture_consumer *consumer, int32_t own, uint32_t event_type,
						uint32_t drop_flags, uint64_t timestamp,
						event_source_data *source, uint32_t tp_id)
{
	if (((k_own_thread_tps >> tp_id) & 1) && kp_task_tgid(source->ctx ? source->ctx->task : kp_current()) == own)
		return 0;
	return dispatch_event(consumer, event_type, drop_flags, timestamp, source, tp_id);
}

} // namespace

int record_event_consumer(capture_consumer *consumer, uint32_t event_type, uint32_t drop_flags,
			  uint64_t timestamp, event_source_data *source, uint32_t tp_id)
{
	// 1. Tracepoint set; the recording path's own markers bypass it.
	if (tp_id != TP_ID_INTERNAL && !((atomic_load_relaxed(&consumer->tp_set) >> tp_id) & 1))
		return 0;

	// 2. The consumer's own threads, when it asked to leave them out.
	if (int32_t own = atomic_load_relaxed(&consumer->left_out_tgid))
		return record_unless_own(consumer, own, event_type, drop_flags, timestamp, source, tp_id);
	return dispatch_event(consumer, event_type, drop_flags, timestamp, source, tp_id);
}

} // namespace ovrel
