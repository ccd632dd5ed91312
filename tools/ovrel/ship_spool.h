// Batches the server did not take, kept on disk until it does: a
// directory (mode 0700) of batch files (0600), each a 48-byte header and
// the batch's RowBinary rows. A file is written under a temporary name
// created with O_EXCL|O_NOFOLLOW and renamed into place once complete, so
// a batch file is always whole; names sort in the order the batches were
// spooled, which is the order they are sent. Bounded in bytes: a batch
// that would pass the bound is refused (the caller counts it as dropped);
// loss reports are small and always taken.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace ovrel::tool {

struct ship_batch {
	uint64_t capture = 0;
	uint64_t first_seq = 0;
	uint32_t rows = 0;    // rows in body
	uint64_t events = 0;  // of them, events (not loss rows)
	std::string body;     // RowBinary
	uint64_t started_ns = 0; // monotonic, when its first row came (not stored)
};

class ship_spool {
public:
	// Opens (creating it 0700, parents too) the directory; refuses one
	// that is a symbolic link or not the caller's. Stale temporary files
	// of a killed run are removed.
	bool open(const std::string &dir, uint64_t max_bytes, std::string *error);
	bool is_open() const { return !dir_.empty(); }
	// Stores the batch; false when it would pass the bound (`force`:
	// store it anyway) or on a write error (*error set).
	bool put(const ship_batch &b, bool force, std::string *error);
	// The oldest batch; false when there is none. A file that is not a
	// whole batch is removed and its events added to *lost_events.
	bool oldest(ship_batch *b, std::string *name, uint64_t *lost_events);
	void remove(const std::string &name);
	size_t count() const { return names_.size(); }
	uint64_t bytes() const { return bytes_; }
	// Events in the batches held.
	uint64_t events() const { return events_; }
	const std::string &dir() const { return dir_; }

private:
	std::string dir_;
	uint64_t max_ = 0, bytes_ = 0, events_ = 0, serial_ = 0;
	// Sorted: the oldest first. With each, its size and events.
	struct entry {
		std::string name;
		uint64_t size, events;
	};
	std::vector<entry> names_;
};

} // namespace ovrel::tool
