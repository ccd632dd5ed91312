// The shipper: gathers rows into batches bounded in rows and in time and
// sends them from a thread of its own, so that whoever produces the rows
// (a capture draining its rings) never waits for the network. Batches
// the server does not take go to the spool and are sent again, oldest
// first, before newer ones, once it answers; batches that find the spool
// full, or the queue full when the producer must not wait, are dropped,
// counted, and reported to the server as a loss row once it answers.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "tools/ovrel/ship_http.h"
#include "tools/ovrel/ship_rows.h"
#include "tools/ovrel/ship_spool.h"

namespace ovrel::tool {

struct ship_settings {
	ship_http_options http;
	std::string spool_dir;
	uint64_t spool_bytes = 256ull << 20;
	uint32_t batch_rows = 65536;
	unsigned batch_ms = 1000;
	size_t queue_batches = 8;
	// true: a producer waits for room in the queue (a file has no ring to
	// overflow); false: a batch that finds it full is dropped and counted.
	bool producer_waits = true;
};

struct ship_counts {
	uint64_t sent = 0;      // events the server took
	uint64_t spooled = 0;   // events written to the spool (some sent later)
	uint64_t dropped = 0;   // events dropped (spool or queue full, corrupt spool file)
	uint64_t resent = 0;    // events sent from the spool
	uint64_t left = 0;      // events left in the spool at the end
	uint64_t batches = 0;   // inserts that succeeded
};

class ship_sender {
public:
	ship_sender(ship_settings s, ship_origin origin);
	~ship_sender();
	// Opens the spool and starts the thread.
	bool start(std::string *error);

	// Adds one event to the open batch (sealed when full).
	void add_event(uint64_t seq, unsigned cpu, const reader::record &r, const reader::thread_entry &t);
	void add_loss(uint64_t time_ns, uint64_t seq, std::string_view source, unsigned cpu, uint64_t records);
	// Seals the open batch when it is older than batch_ms (call it when idle).
	void tick();

	// Sends what is queued, then keeps trying the spool for up to
	// `wait_ms`; stops the thread. Messages (the first failure, the drops)
	// go to *log.
	ship_counts finish(unsigned wait_ms, std::string *log);
	// The counts so far (from any thread).
	ship_counts counts() const;

private:
	void seal();
	void run();
	bool send(const ship_batch &b);
	// Sends the spool's batches oldest first; false when one failed.
	bool drain_spool();
	void spool_or_drop(const ship_batch &b);
	void report_drops();
	void note(const std::string &msg);
	static uint64_t now_ms();

	ship_settings s_;
	ship_row_encoder enc_;
	ship_spool spool_;
	ship_batch open_;
	uint64_t open_ms_ = 0;

	mutable std::mutex mu_;
	std::condition_variable cv_, room_;
	std::deque<ship_batch> queue_;
	bool stopping_ = false;
	unsigned wait_ms_ = 0;
	std::thread thread_;

	// Touched by the thread only, except under mu_ for counts().
	ship_counts c_;
	uint64_t unreported_ = 0; // dropped events no loss row has told the server of yet
	uint64_t reports_ = 0;
	bool up_ = true;
	uint64_t retry_at_ms_ = 0, backoff_ms_ = 0;
	std::string log_;
	std::string last_error_;
};

} // namespace ovrel::tool
