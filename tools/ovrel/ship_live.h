// `ovrel capture --to URL`: the shipper of a live capture. Its batches
// never make the capture wait: a batch that finds the sender's queue full
// is dropped and counted as the shipper's loss, apart from the rings'
// own loss counts, which stay exact.
#pragma once

#include <iosfwd>
#include <memory>
#include <vector>

#include "reader/capture.h"
#include "tools/ovrel/ship_options.h"

namespace ovrel::tool {

struct live_shipper {
	ship_settings settings;
	std::unique_ptr<ship_sender> sender;
	uint64_t seq = 0;
	uint64_t last_ts = 0;
	void add(unsigned cpu, const reader::record &r, const reader::thread_entry &t)
	{
		sender->add_event(seq++, cpu, r, t);
		last_ts = r.hdr.timestamp;
	}
};

// Starts the shipper of a capture that began at `start_ns`; the rows carry
// this boot's id. Null with *error set when the options do not work.
std::unique_ptr<live_shipper> start_live_shipper(const ship_cli &cli, uint64_t start_ns, std::string *error);

// Adds the rings' losses as loss rows, sends what is left (waiting up to
// the insert timeout for a server that does not answer) and prints the
// counts. False when events were dropped or are left in the spool.
bool finish_live_shipper(live_shipper &s, const std::vector<reader::ring_stats> &stats,
			 const std::vector<bool> &present, std::ostream &err);

} // namespace ovrel::tool
