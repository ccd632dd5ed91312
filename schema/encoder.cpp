// The parameter encoder. See encoder.h for the record layout it writes.
#include "schema/encoder.h"

#include "core/util.h"
#include "fillers/support/snaplen.h"
#include "platform/kernel.h"

namespace ovrel {

constinit const event_info *g_encoder_events = g_event_info;

namespace {

inline void store_slot(filler_args *args, uint16_t len)
{
	store_unaligned<uint16_t>(args->buffer + 2 * args->curarg, len);
}

// A filler wrote more parameters than its event has: say so, with the
// start of the record, so the offending event can be found in the log.
void report_too_many(const filler_args *args)
{
	kp_printk_deferred(KP_LOG_ERR,
		  "ovrel: (%u)val_to_ring: too many arguments for event #%u, type=%u, curarg=%u, nargs=%u tid:%u\n",
		  kp_smp_processor_id(), args->record_count, args->event_type, args->curarg, args->nargs,
		  (unsigned int)kp_task_pid(kp_current()));
	// The record's header lies just before its length-slot array.
	const uint8_t *record = args->buffer - EVENT_HEADER_SIZE;
	for (int line = 0; line < 4; line++)
		kp_printk_deferred(KP_LOG_INFO, "ovrel: %*ph\n", 8, record + 8 * line);
}

void report_invalid_type(const filler_args *args, uint32_t declared_type)
{
	kp_printk_deferred(KP_LOG_ERR,
		  "ovrel: val_to_ring: invalid argument type %d. Event %u (%s) might have less parameters than what "
		  "has been declared in nparams\n",
		  (int)declared_type, args->event_type, g_encoder_events[args->event_type].name);
}

inline const uint8_t *kernel_ptr(uint64_t value) { return reinterpret_cast<const uint8_t *>(uintptr_t(value)); }

// A text into the window `dst` of `max` bytes. Returns its length with the
// NUL; 0 for an empty parameter (no text, an unreadable user text, or a
// window of 0 bytes).
uint32_t encode_text(uint8_t *dst, uint64_t value, uint32_t max, bool from_user)
{
	if (value == 0 || max == 0)
		return 0;
	if (!from_user) {
		// At most max - 1 characters and always a NUL: a longer text is cut
		// to the window.
		const char *src = reinterpret_cast<const char *>(kernel_ptr(value));
		uint32_t n = 0;
		while (n < max - 1 && src[n] != '\0') {
			dst[n] = uint8_t(src[n]);
			n++;
		}
		dst[n] = 0;
		return n + 1;
	}
	long copied = ppm_strncpy_from_user(reinterpret_cast<char *>(dst), value, max);
	if (copied < 0)
		return 0;
	// A text that filled the window without its NUL ends in one: max - 1
	// characters and the terminator. (A shorter text already ends in its
	// own NUL, and the bytes past it are not part of the record.)
	if (uint32_t(copied) == max)
		dst[max - 1] = 0;
	return uint32_t(copied);
}

// fixed_width_of as a table, for the per-parameter path.
struct fixed_width_table {
	uint8_t width[PARAM_TYPE_MAX + 1];
	constexpr fixed_width_table() : width()
	{
		for (uint32_t t = 0; t <= PARAM_TYPE_MAX; t++)
			width[t] = uint8_t(fixed_width_of(t));
	}
};
constexpr fixed_width_table k_fixed_width;

// What val_to_ring's short paths do with a type: its width for the
// fixed-width types, FAST_TEXT for the texts, FAST_BYTES for byte buffers,
// 0 for the general encoder.
constexpr uint8_t FAST_TEXT = 0xff;
constexpr uint8_t FAST_BYTES = 0xfe;
struct fast_kind_table {
	uint8_t kind[PARAM_TYPE_MAX + 1];
	constexpr fast_kind_table() : kind()
	{
		for (uint32_t t = 0; t <= PARAM_TYPE_MAX; t++)
			kind[t] = uint8_t(fixed_width_of(t));
		kind[PARAM_STRING] = kind[PARAM_PATH] = kind[PARAM_RELPATH] = FAST_TEXT;
		kind[PARAM_BYTES] = FAST_BYTES;
	}
};
constexpr fast_kind_table k_fast_kind;

int val_to_ring_any(filler_args *args, uint64_t value, uint32_t value_len, bool from_user, uint8_t dyn_index);

// A text in the traced task's memory (value non-zero) as parameter `curarg`,
// which the caller checked is within the event: what val_to_ring_any writes
// for it, without the general encoder's other cases.
__attribute__((noinline)) int user_text_to_ring(filler_args *args, uint64_t value, uint32_t curarg)
{
	uint32_t room = args->data_room;
	if (room == 0)
		return FILLER_BUFFER_FULL;
	uint8_t *buffer = args->buffer;
	uint32_t offset = args->data_offset;
	// 0 for an unreadable text: an empty parameter.
	uint32_t len = uint32_t(user_text_param(buffer + offset, room, value));
	store_unaligned<uint16_t>(buffer + 2 * curarg, uint16_t(len));
	args->curarg = curarg + 1;
	args->data_offset = offset + len;
	args->data_room = room - len;
	return FILLER_OK;
}

// `value_len` bytes (more than SNAPLEN_LOOKAHEAD) of a buffer in the traced
// task's memory (value non-zero) as parameter `curarg`, which the caller
// checked is within the event, when their length does not depend on the
// bytes: what val_to_ring_any writes for it, with one copy. A window too
// small for the look-ahead goes to val_to_ring_any, which fails the same way
// and leaves the slot as it leaves it.
__attribute__((noinline)) int user_bytes_to_ring(filler_args *args, uint64_t value, uint32_t value_len,
						 uint32_t curarg)
{
	uint32_t room = args->data_room;
	uint8_t *buffer = args->buffer;
	uint32_t offset = args->data_offset;
	// The snapshot length without the look-ahead: compute_snaplen's answer
	// for a consumer that does not read the payload or a call without a
	// descriptor.
	const int32_t len = user_bytes_param(buffer + offset, room, value, value_len,
					     args->apply_snaplen ? args->consumer->snaplen : value_len);
	if (len < 0)
		return val_to_ring_any(args, value, value_len, true, 0);
	store_unaligned<uint16_t>(buffer + 2 * curarg, uint16_t(len));
	args->curarg = curarg + 1;
	args->data_offset = offset + uint32_t(len);
	args->data_room = room - uint32_t(len);
	return FILLER_OK;
}

} // namespace

int32_t user_text_param(uint8_t *dst, uint32_t room, uint64_t addr)
{
	if (room == 0)
		return -1;
	return int32_t(encode_text(dst, addr, min_of(room, MAX_PARAM_SIZE), true));
}

int32_t user_bytes_param(uint8_t *dst, uint32_t room, uint64_t addr, uint32_t len, uint32_t snaplen)
{
	if (room == 0)
		return -1;
	const uint32_t max = min_of(room, MAX_PARAM_SIZE);
	if (addr == 0 || len == 0)
		return 0;
	if (len <= SNAPLEN_LOOKAHEAD) {
		// Copied whole; the snapshot length is not consulted.
		if (len >= max)
			return -1;
		return ppm_copy_from_user(dst, addr, len) == 0 ? int32_t(len) : 0;
	}
	if (SNAPLEN_LOOKAHEAD >= max)
		return -1;
	uint32_t kept = min_of(len, snaplen);
	if (kept >= max)
		kept = max; // a user buffer is cut to the window
	// At least the look-ahead is read: a fault there empties the parameter.
	if (ppm_copy_from_user(dst, addr, kept > SNAPLEN_LOOKAHEAD ? kept : SNAPLEN_LOOKAHEAD) != 0)
		return 0;
	return int32_t(kept);
}

// Most parameters are integers that fit: they are written here, in a
// function small enough to need no saved registers; everything else (and
// every failure) takes the general encoder below.
int val_to_ring(filler_args *args, uint64_t value, uint32_t value_len, bool from_user, uint8_t dyn_index)
{
	uint32_t curarg = args->curarg;
	if (curarg < args->nargs && args->event_type < EVENT_COUNT && curarg < MAX_EVENT_PARAMS) {
		uint32_t type = g_encoder_events[args->event_type].params[curarg].type;
		uint32_t width = type <= PARAM_TYPE_MAX ? k_fast_kind.kind[type] : 0;
		uint32_t room = args->data_room;
		if (width == 0) {
			// the general encoder
		} else if (width == FAST_TEXT) {
			if (from_user && value != 0)
				return user_text_to_ring(args, value, curarg);
		} else if (width == FAST_BYTES) {
			if (from_user && value != 0 && value_len > SNAPLEN_LOOKAHEAD &&
			    (!args->apply_snaplen || !snaplen_reads_payload(args)))
				return user_bytes_to_ring(args, value, value_len, curarg);
		} else if (room >= width) {
			// Every address before the first store: the stores into the
			// record could alias args for all the compiler knows.
			uint8_t *buffer = args->buffer;
			uint32_t offset = args->data_offset;
			uint8_t *dst = buffer + offset;
			store_fixed_width(dst, width, value);
			store_unaligned<uint16_t>(buffer + 2 * curarg, uint16_t(width));
			args->curarg = curarg + 1;
			args->data_offset = offset + width;
			args->data_room = room - width;
			return FILLER_OK;
		}
	}
	return val_to_ring_any(args, value, value_len, from_user, dyn_index);
}

int fixed_params_to_ring(filler_args *args, const uint64_t *values, uint32_t count)
{
	uint32_t curarg = args->curarg;
	uint32_t event_type = args->event_type;
	if (curarg <= args->nargs && count <= args->nargs - curarg && event_type < EVENT_COUNT &&
	    count <= MAX_EVENT_PARAMS - min_of(curarg, MAX_EVENT_PARAMS)) {
		const param_info *params = g_encoder_events[event_type].params + curarg;
		uint32_t total = 0;
		uint32_t i = 0;
		for (; i < count; i++) {
			uint32_t type = params[i].type;
			uint32_t width = type <= PARAM_TYPE_MAX ? k_fixed_width.width[type] : 0;
			if (width == 0)
				break;
			total += width;
		}
		uint32_t room = args->data_room;
		if (i == count && total <= room) {
			// Every address before the first store, as in val_to_ring.
			uint8_t *buffer = args->buffer;
			uint32_t offset = args->data_offset;
			uint8_t *slot = buffer + 2 * curarg;
			uint8_t *dst = buffer + offset;
			for (i = 0; i < count; i++) {
				uint32_t width = k_fixed_width.width[params[i].type];
				store_fixed_width(dst, width, values[i]);
				store_unaligned<uint16_t>(slot + 2 * i, uint16_t(width));
				dst += width;
			}
			args->curarg = curarg + count;
			args->data_offset = offset + total;
			args->data_room = room - total;
			return FILLER_OK;
		}
	}
	for (uint32_t i = 0; i < count; i++) {
		if (int res = val_to_ring(args, values[i], 0, false, 0))
			return res;
	}
	return FILLER_OK;
}

namespace {

__attribute__((noinline)) int val_to_ring_any(filler_args *args, uint64_t value, uint32_t value_len, bool from_user,
					     uint8_t dyn_index)
{
	if (args->curarg >= args->nargs) {
		report_too_many(args);
		return FILLER_INTERNAL_ERROR;
	}
	if (args->data_room == 0)
		return FILLER_BUFFER_FULL;
	uint32_t max = min_of(args->data_room, MAX_PARAM_SIZE);

	// The recording path sizes nargs from the same table, so these hold;
	// a corrupted filler_args must not index past the tables.
	if (args->event_type >= EVENT_COUNT || args->curarg >= MAX_EVENT_PARAMS)
		return FILLER_INTERNAL_ERROR;
	const param_info &param = g_encoder_events[args->event_type].params[args->curarg];
	uint32_t type = param.type;
	uint16_t prefix = 0; // bytes of this parameter written before the value

	if (type == PARAM_DYNAMIC) {
		if (!param.info.dynamic) {
			store_slot(args, 0);
			report_invalid_type(args, PARAM_DYNAMIC);
			return FILLER_INTERNAL_ERROR;
		}
		if (dyn_index >= param.ninfo)
			return FILLER_INTERNAL_ERROR;
		args->buffer[args->data_offset] = dyn_index;
		args->data_offset += 1;
		args->data_room -= 1;
		prefix = 1;
		max -= 1;
		type = param.info.dynamic[dyn_index].type;
	}
	store_slot(args, prefix);

	uint8_t *dst = args->buffer + args->data_offset;
	uint32_t len = 0;
	switch (type) {
	case PARAM_INT8:
	case PARAM_UINT8:
	case PARAM_SIGNAL:
	case PARAM_FLAGS8:
	case PARAM_ENUM8:
		// A declared one-byte type always has room (data_room > 0); after
		// a dynamic index byte the window may be empty.
		if (max < 1)
			return FILLER_BUFFER_FULL;
		dst[0] = uint8_t(value);
		len = 1;
		break;
	case PARAM_INT16:
	case PARAM_UINT16:
	case PARAM_SYSCALL_ID:
	case PARAM_FLAGS16:
	case PARAM_ENUM16:
		if (max < 2)
			return FILLER_BUFFER_FULL;
		store_unaligned<uint16_t>(dst, uint16_t(value));
		len = 2;
		break;
	case PARAM_INT32:
	case PARAM_UINT32:
	case PARAM_FLAGS32:
	case PARAM_UID:
	case PARAM_GID:
	case PARAM_SIGSET:
	case PARAM_MODE:
	case PARAM_ENUM32:
		if (max < 4)
			return FILLER_BUFFER_FULL;
		store_unaligned<uint32_t>(dst, uint32_t(value));
		len = 4;
		break;
	case PARAM_INT64:
	case PARAM_UINT64:
	case PARAM_ERRNO:
	case PARAM_FD:
	case PARAM_PID:
	case PARAM_RELTIME:
	case PARAM_ABSTIME:
		if (max < 8)
			return FILLER_BUFFER_FULL;
		store_unaligned<uint64_t>(dst, value);
		len = 8;
		break;
	case PARAM_STRING:
	case PARAM_PATH:
	case PARAM_RELPATH:
		len = encode_text(dst, value, max, from_user);
		break;
	case PARAM_SOCKADDR:
	case PARAM_SOCKTUPLE:
	case PARAM_FDLIST:
		// Bytes the filler prepared, copied unchanged.
		if (value == 0)
			break;
		if (value_len >= max)
			return FILLER_BUFFER_FULL;
		len = value_len;
		if (!from_user)
			copy_bytes(dst, kernel_ptr(value), len);
		else if (ppm_copy_from_user(dst, value, len) != 0)
			len = 0;
		break;
	case PARAM_BYTES:
		if (value == 0 || value_len == 0)
			break;
		if (!from_user) {
			len = value_len;
			if (args->apply_snaplen)
				len = min_of(len, compute_snaplen(args, kernel_ptr(value), value_len));
			if (len >= max)
				return FILLER_BUFFER_FULL;
			copy_bytes(dst, kernel_ptr(value), len);
		} else {
			// Read the first bytes into the window, decide how many to
			// keep from them, then fetch the rest.
			uint32_t first = min_of(value_len, SNAPLEN_LOOKAHEAD);
			if (first >= max)
				return FILLER_BUFFER_FULL;
			if (first < value_len && (!args->apply_snaplen || !snaplen_reads_payload(args))) {
				// The length does not depend on the bytes: one copy of what
				// the two steps below would read (at least the first step,
				// so a fault there empties the parameter as it does there).
				len = value_len;
				if (args->apply_snaplen)
					len = min_of(len, compute_snaplen(args, nullptr, 0));
				if (len >= max)
					len = max; // a user buffer is cut to the window
				if (ppm_copy_from_user(dst, value, len > first ? len : first) != 0)
					len = 0;
				break;
			}
			if (ppm_copy_from_user(dst, value, first) != 0)
				break;
			len = value_len;
			if (first == value_len)
				break;
			if (args->apply_snaplen)
				len = min_of(len, compute_snaplen(args, dst, first));
			if (len >= max)
				len = max; // a user buffer is cut to the window
			if (len <= first)
				break;
			if (ppm_copy_from_user(dst + first, value + first, len - first) != 0)
				len = 0;
		}
		break;
	default:
		// PARAM_NONE, the types only other producers write, a dynamic
		// entry that is itself dynamic, or no type at all.
		report_invalid_type(args, param.type);
		return FILLER_INTERNAL_ERROR;
	}

	store_slot(args, uint16_t(prefix + len));
	args->curarg += 1;
	args->data_offset += len;
	args->data_room -= len;
	return FILLER_OK;
}

} // namespace

int push_empty_param(filler_args *args)
{
	if (args->curarg >= args->nargs) {
		report_too_many(args);
		return FILLER_INTERNAL_ERROR;
	}
	store_slot(args, 0);
	args->curarg += 1;
	return FILLER_OK;
}

unsigned long ppm_copy_from_user(void *to, uint64_t from, unsigned long n)
{
	// kp_copy_from_user runs with page faults disabled: an absent page
	// ends the copy instead of sleeping.
	if (!kp_access_ok(from, n))
		return n;
	return kp_copy_from_user(to, from, n);
}

long ppm_strncpy_from_user(char *to, uint64_t from, unsigned long n)
{
	if (n == 0)
		return 0;
	// The kernel's string copy reads whole words and stops at the NUL. The
	// result is the one of STRNCPY_CHUNK-byte steps counted from the text's
	// start, each read whole: the step that holds the NUL must be readable
	// to its end and lie within the task's user range.
	long found = kp_strncpy_from_user(to, from, long(n));
	if (found < 0)
		return -1;
	unsigned long len = static_cast<unsigned long>(found);
	unsigned long used = len < n ? len + 1 : n;
	unsigned long step_end = min_of(n, (used + STRNCPY_CHUNK - 1) / STRNCPY_CHUNK * STRNCPY_CHUNK);
	if (!kp_access_ok(from, step_end))
		return -1;
	// The step's bytes after the NUL were read only if they are on the
	// NUL's page; on the next page they must be read to know.
	uint64_t last_read = from + used - 1;
	if (step_end > used && (last_read / PAGE_SIZE) != ((from + step_end - 1) / PAGE_SIZE) &&
	    kp_copy_from_user(to + used, from + used, step_end - used) != 0)
		return -1;
	return long(used);
}

} // namespace ovrel
