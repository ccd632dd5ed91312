/*
 * Appends bytes to a ring or to one parameter of a record with as few steps as the job allows. The
 * four parameter writers each place their data at data_offset and then share finish_param, which
 * fills the length slot and moves the cursor on.
 */
#include "bench/floors.h"

#include "core/util.h"
#include "platform/kernel.h"

namespace ovrel::bench {
namespace {

inline void finish_param(filler_args *a, uint32_t len)
{
	// The slot is picked by curarg before it advances, so parameter 1 has its length at byte 2 of
	// the buffer.
	store_unaligned<uint16_t>(a->buffer + 2 * a->curarg, uint16_t(len));
	a->curarg++;
	a->data_offset += len;
	a->data_room -= len;
}

} // namespace

__attribute__((noinline)) bool floor_record(ring_buffer *ring, uint32_t dim, const uint8_t *record, uint32_t len)
{
	bool written = false;
	if (local_fetch_add(&ring->busy, 1) == 0) {
		uint32_t head = ring->head;
		uint32_t tail = atomic_load_acquire(&ring->info->tail);
		if (ring_free_space(head, tail, dim) >= len) {
			copy_bytes(ring->data + head, record, len);
			uint32_t next = head + len;
			if (next >= dim) {
				// A record may run past dim and its overhang is copied to the start: with dim
				// 16384, head 16350 and len 74, 40 bytes are copied and head becomes 40.
				if (next > dim)
					copy_bytes(ring->data, ring->data + dim, next - dim);
				next -= dim;
			}
			ring->head = next;
			atomic_store_release(&ring->info->head, next);
			written = true;
		}
	}
	local_fetch_add(&ring->busy, -1);
	return written;
}

__attribute__((noinline)) void floor_bytes(filler_args *a, const uint8_t *src, uint32_t len)
{
	copy_bytes(a->buffer + a->data_offset, src, len);
	finish_param(a, len);
}

__attribute__((noinline)) void floor_user_bytes(filler_args *a, uint64_t user_src, uint32_t len)
{
	if (kp_copy_from_user(a->buffer + a->data_offset, user_src, len) != 0)
		len = 0;
	finish_param(a, len);
}

__attribute__((noinline)) void floor_text(filler_args *a, const char *src)
{
	uint32_t len = uint32_t(__builtin_strlen(src)) + 1;
	copy_bytes(a->buffer + a->data_offset, src, len);
	finish_param(a, len);
}

__attribute__((noinline)) void floor_user_text(filler_args *a, uint64_t user_src)
{
	long found = kp_strncpy_from_user(reinterpret_cast<char *>(a->buffer + a->data_offset), user_src,
					  long(a->data_room));
	// The returned count leaves out the NUL, so 40 characters are stored as length 41; a failed
	// copy leaves an empty parameter.
	finish_param(a, found < 0 ? 0 : uint32_t(found) + 1);
}

} // namespace ovrel::bench
