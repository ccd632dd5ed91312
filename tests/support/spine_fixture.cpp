/*
 * Runs the recorder on a simulated four-CPU machine and reads back, byte by byte, what it left in
 * the rings. SetUp builds the machine, then the consumer, and opens its rings; the record helpers
 * feed events into that consumer, and records() walks a ring from tail to head into record_view
 * values. A separate record_buffer lets put_param or an encoder write into plain memory instead,
 * with guard bytes behind it. SetUp changes process-wide globals, which TearDown puts back before
 * it checks for leaks.
 */
#include "support/spine_fixture.h"
#include "fillers/process/process_start.h"

namespace ovrel::test {

uint64_t record_view::u64(size_t i) const
{
	uint64_t v = 0;
	// A parameter shorter than 8 bytes leaves the upper bytes zero: 34 12 reads as 0x1234 on a
	// little-endian host. A longer one is cut, and at() throws when there is no parameter i.
	std::memcpy(&v, params.at(i).data(), std::min<size_t>(8, params.at(i).size()));
	return v;
}

uint32_t record_view::u32(size_t i) const
{
	uint32_t v = 0;
	std::memcpy(&v, params.at(i).data(), std::min<size_t>(4, params.at(i).size()));
	return v;
}

int put_param(filler_args *a, const void *bytes, uint16_t len)
{
	// Both checks come before the first write, so a refused parameter leaves buffer and counters
	// as they were.
	if (a->curarg >= a->nargs)
		return FILLER_INTERNAL_ERROR;
	if (len > a->data_room)
		return FILLER_BUFFER_FULL;
	if (len)
		std::memcpy(a->buffer + a->data_offset, bytes, len);
	std::memcpy(a->buffer + 2 * a->curarg, &len, 2);
	a->data_offset += len;
	a->data_room -= len;
	a->curarg++;
	return FILLER_OK;
}

record_buffer::record_buffer(uint32_t event_type, uint32_t nargs, uint32_t room, capture_consumer *consumer)
	: args{}, bytes(EVENT_HEADER_SIZE + room + guard_size, 0)
{
	for (uint32_t i = 0; i < EVENT_HEADER_SIZE; i++)
		bytes[i] = uint8_t(i);
	std::memset(bytes.data() + EVENT_HEADER_SIZE + room, guard_byte, guard_size);
	args.consumer = consumer;
	args.buffer = bytes.data() + EVENT_HEADER_SIZE;
	args.buffer_room = room;
	args.event_type = event_type;
	args.nargs = nargs;
	args.data_offset = 2 * nargs;
	// room must be at least 2 * nargs, or this unsigned difference wraps: nargs 3 and room 100
	// leave 94 bytes of data after 6 bytes of slots.
	args.data_room = room - 2 * nargs;
	args.syscall_id = -1;
}

uint16_t record_buffer::slot(uint32_t i) const
{
	uint16_t len;
	std::memcpy(&len, args.buffer + 2 * i, 2);
	return len;
}

std::vector<uint8_t> record_buffer::param(uint32_t i) const
{
	uint32_t off = 2 * args.nargs;
	for (uint32_t p = 0; p < i; p++)
		off += slot(p);
	return std::vector<uint8_t>(args.buffer + off, args.buffer + off + slot(i));
}

bool record_buffer::guard_intact() const
{
	for (size_t i = bytes.size() - guard_size; i < bytes.size(); i++)
		if (bytes[i] != guard_byte)
			return false;
	return true;
}

void open_all_rings(capture_consumer *c)
{
	for (unsigned int cpu = 0; cpu < kp_nr_cpu_ids(); cpu++) {
		ring_buffer *ring = consumer_ring(c, cpu);
		if (ring->info) {
			ring->open = true;
			ring->keep_out = false;
		}
	}
}

void spine_test::SetUp()
{
	sim::reset(4);
	resolve_cgroup_controllers(); // as the module's load does
	sim::set_time(timestamp);
	task = sim::make_task(1234);
	sim::set_current(task);
	sim::set_cpu(0);
	g_buffer_bytes_dim = dim;
	verbose = false;
	// set_filler then changes this copy only, and the shared g_ppm_events stays intact for other
	// tests.
	std::memcpy(table, g_ppm_events, sizeof(table));
	g_filler_table = table;
	ASSERT_EQ(create_consumer(task, &consumer), 0);
	open_all_rings(consumer);
	sim::clear_log();
	consumer->tp_set = ~0u;
}

void spine_test::TearDown()
{
	// Goes before the allocation check, which would otherwise count the consumer's own memory.
	destroy_consumer(consumer);
	g_filler_table = g_ppm_events;
	g_buffer_bytes_dim = DEFAULT_BUFFER_BYTES_DIM;
	verbose = false;
	EXPECT_EQ(sim::live_allocations(sim::alloc_kind::any), 0u) << "kernel memory leaked";
	EXPECT_EQ(sim::unreferenced_file_reads(), 0u) << "an open file was read without a reference of the module's own";
}

std::vector<record_view> spine_test::records(unsigned int cpu)
{
	std::vector<record_view> out;
	ring_buffer *r = ring(cpu);
	uint32_t pos = r->info->tail, head = r->info->head;
	while (pos != head) {
		// The kernel side sees one copy of the area; a record that wraps
		// continues at offset 0, as the reader's second mapping shows it.
		auto byte = [&](uint32_t off) { return r->data[(pos + off) % dim]; };
		std::vector<uint8_t> raw;
		for (uint32_t i = 0; i < EVENT_HEADER_SIZE; i++)
			raw.push_back(byte(i));
		record_view v;
		std::memcpy(&v.hdr, raw.data(), sizeof(v.hdr));
		EXPECT_GE(v.hdr.length, EVENT_HEADER_SIZE + 2 * v.hdr.nparams);
		uint32_t off = EVENT_HEADER_SIZE + 2 * v.hdr.nparams;
		for (uint32_t p = 0; p < v.hdr.nparams; p++) {
			// The two bytes are fetched singly and joined low byte first, since a slot may itself
			// straddle the end of the ring.
			uint16_t len = uint16_t(byte(EVENT_HEADER_SIZE + 2 * p) | byte(EVENT_HEADER_SIZE + 2 * p + 1) << 8);
			std::vector<uint8_t> bytes;
			for (uint32_t i = 0; i < len; i++)
				bytes.push_back(byte(off + i));
			off += len;
			v.params.push_back(std::move(bytes));
		}
		EXPECT_EQ(off, v.hdr.length) << "length slots do not add up";
		out.push_back(std::move(v));
		// Wraps like the byte reads: a 40-byte record at 16380 puts the next one at 36.
		pos = (pos + off) % dim;
	}
	return out;
}

int spine_test::record(uint32_t event_type, event_source_data *src, uint32_t tp_id, uint32_t drop_flags)
{
	return record_event_consumer(consumer, event_type, drop_flags, timestamp, src, tp_id);
}

int spine_test::record_syscall(uint32_t event_type, int64_t id, uint32_t tp_id, kp_regs *regs, uint32_t drop_flags)
{
	event_source_data src = {};
	src.kind = SRC_SYSCALL;
	src.regs = regs;
	src.id = id;
	return record(event_type, &src, tp_id, drop_flags);
}

int spine_test::record_at(uint64_t ts, uint32_t event_type, uint32_t drop_flags)
{
	event_source_data src = {};
	src.kind = SRC_PAGE_FAULT;
	return record_event_consumer(consumer, event_type, drop_flags, ts, &src, TP_ID_PAGE_FAULT_USER);
}

} // namespace ovrel::test
