#include "tools/ovrel/ship_live.h"

#include <unistd.h>

#include <ostream>

#include "tools/ovrel/summary.h"

namespace ovrel::tool {

std::unique_ptr<live_shipper> start_live_shipper(const ship_cli &cli, uint64_t start_ns, std::string *error)
{
	auto s = std::make_unique<live_shipper>();
	std::string host;
	if (!make_ship_settings(cli, &s->settings, &host, error))
		return nullptr;
	s->settings.producer_waits = false;
	ship_origin origin;
	origin.host = host;
	origin.boot_id = current_boot_id();
	// One run of the capture: this boot, this start, this process.
	origin.capture = ship_capture_id(origin.boot_id + "/" + std::to_string(start_ns) + "/" + std::to_string(getpid()));
	s->last_ts = start_ns;
	s->sender = std::make_unique<ship_sender>(s->settings, origin);
	if (!s->sender->start(error))
		return nullptr;
	return s;
}

bool finish_live_shipper(live_shipper &s, const std::vector<reader::ring_stats> &stats,
			 const std::vector<bool> &present, std::ostream &err)
{
	for (unsigned cpu = 0; cpu < stats.size(); cpu++)
		if (present[cpu])
			if (uint64_t lost = lost_records(stats[cpu]))
				s.sender->add_loss(s.last_ts, SHIP_SEQ_RING_LOSS | cpu, "ring", cpu, lost);
	std::string log;
	ship_counts c = s.sender->finish(s.settings.http.timeout_ms, &log);
	err << log << ship_counts_line(c, s.settings) << '\n';
	return c.dropped == 0 && c.left == 0;
}

} // namespace ovrel::tool
