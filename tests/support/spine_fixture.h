// A consumer with small rings on a fresh simulated machine, a filler table
// of the test's own, and helpers to walk the records of a ring.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/consumer.h"
#include "core/recording.h"
#include "platform/sim/sim.h"
#include "schema/schema.h"

namespace ovrel::test {

// A record as read back from a ring.
struct record_view {
	event_header hdr;
	std::vector<std::vector<uint8_t>> params;
	uint64_t u64(size_t i) const;
	uint32_t u32(size_t i) const;
};

// Writes one fixed-width parameter the way the encoder frames it: its
// length in the next slot, its bytes at data_offset. For test fillers only.
int put_param(filler_args *a, const void *bytes, uint16_t len);
template <typename T> int put_value(filler_args *a, T v) { return put_param(a, &v, sizeof(T)); }

// A record under construction outside any ring, for calling the encoder
// directly: a header of recognisable bytes (0, 1, 2, ...), `nargs` length
// slots and parameter data within `room` bytes from `buffer` (the
// filler_args buffer_room), then guard bytes that nothing may touch.
class record_buffer {
public:
	static constexpr uint32_t guard_size = 64;
	static constexpr uint8_t guard_byte = 0xa5;

	record_buffer(uint32_t event_type, uint32_t nargs, uint32_t room, capture_consumer *consumer = nullptr);

	// Length slot i, and the bytes of parameter i (offsets from the slots
	// of 0 .. i-1).
	uint16_t slot(uint32_t i) const;
	std::vector<uint8_t> param(uint32_t i) const;
	// Every guard byte still holds its pattern.
	bool guard_intact() const;

	filler_args args;
	std::vector<uint8_t> bytes; // header, then `room` bytes, then the guard
};

// Marks every ring of the consumer open, as a reader's opens of its
// devices leave them (a consumer made by create_consumer alone has its
// rings closed, and closed rings are not recorded into).
void open_all_rings(capture_consumer *c);

class spine_test : public ::testing::Test {
protected:
	static constexpr uint32_t dim = 16384;

	void SetUp() override;
	void TearDown() override;

	// Records the ring of `cpu` holds between tail and head, in order.
	std::vector<record_view> records(unsigned int cpu = 0);
	ring_buffer *ring(unsigned int cpu = 0) { return consumer_ring(consumer, cpu); }
	ring_info *info(unsigned int cpu = 0) { return ring(cpu)->info; }

	// Records `event_type` from a probe-shaped source.
	int record(uint32_t event_type, event_source_data *src, uint32_t tp_id, uint32_t drop_flags = 0);
	int record_syscall(uint32_t event_type, int64_t id, uint32_t tp_id, kp_regs *regs, uint32_t drop_flags = 0);
	int record_at(uint64_t ts, uint32_t event_type, uint32_t drop_flags = 0);

	void set_filler(uint32_t code, filler_fn f) { table[code].filler = f; }
	// Places the ring's write position (kernel and published copies) and
	// the reader's tail.
	void set_positions(uint32_t head, uint32_t tail, unsigned int cpu = 0)
	{
		ring(cpu)->head = head;
		info(cpu)->head = head;
		info(cpu)->tail = tail;
	}

	capture_consumer *consumer = nullptr;
	kp_task *task = nullptr;
	filler_entry table[EVENT_COUNT];
	uint64_t timestamp = 1'700'000'000'000'000'000ull;
};

} // namespace ovrel::test
