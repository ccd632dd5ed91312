// Events as rows of the shipping table (ship_schema.h), in ClickHouse's
// RowBinary format: fixed-width integers little-endian, a String as its
// LEB128 length and bytes, a Nullable as a null byte (1: null) and the
// value, an Array as its LEB128 length and the elements.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

#include "reader/device.h"
#include "reader/record.h"

namespace ovrel::tool {

// Row numbers of loss rows, apart from the events': seq of an event is its
// number in the capture, below 2^62.
constexpr uint64_t SHIP_SEQ_RING_LOSS = 1ull << 63;          // | cpu
constexpr uint64_t SHIP_SEQ_SHIP_LOSS = (1ull << 63) | (1ull << 62); // | report number

// What every row of one capture shares.
struct ship_origin {
	std::string host;
	std::string boot_id;
	uint64_t capture = 0;
};

class ship_row_encoder {
public:
	explicit ship_row_encoder(ship_origin o) : origin_(std::move(o)) {}
	const ship_origin &origin() const { return origin_; }

	// Appends the row of event number `seq` of the capture.
	void append_event(std::string &out, uint64_t seq, unsigned cpu, const reader::record &r,
			  const reader::thread_entry &thread);
	// Appends a loss row: `records` not delivered, from `source` ("ring":
	// the capture's own losses on `cpu`; "ship": dropped by the shipper).
	void append_loss(std::string &out, uint64_t time_ns, uint64_t seq, std::string_view source, unsigned cpu,
			 uint64_t records);

private:
	ship_origin origin_;
};

// The container of a thread, as the row's container column holds it: the
// id the reader's thread table learnt from its cgroup paths
// (reader/containers.h), as `ovrel read` shows it; "" for the host or
// unknown.
std::string_view ship_container_of(const reader::thread_entry &thread);

// A capture's identity for the dedup key: a 64-bit hash of its bytes.
uint64_t ship_capture_id(std::string_view identity);

} // namespace ovrel::tool
