// Where `ovrel capture -w` saves the records: one capture file, or with
// rotation a directory of them, each complete and readable alone (its own
// header, the names of its threads, the statistics of its own period),
// named after the time it starts (ovrel-YYYYMMDDTHHMMSS.NNNNNNNNNZ.cap, so
// that names sort by time) and put in place whole when it ends.
//
// A write failure (a full disk, a file-size limit) stops the writing: the
// file is cut back to its last whole block, gets its statistics when they
// fit, and the records it could not take are counted.
#pragma once

#include <stdint.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <unordered_set>
#include <vector>

#include "reader/capture_file.h"
#include "reader/threads.h"

namespace ovrel::tool {

// The real-time clock in nanoseconds since the epoch.
uint64_t wall_clock_ns();

struct output_options {
	std::string path;         // -w: a file, or the directory with rotation
	bool rotate = false;      // any of the three below given
	uint64_t rotate_size = 0; // bytes; 0: no size limit
	double rotate_time = 0;   // seconds; 0: no time limit
	uint64_t keep = 0;        // files kept in the directory; 0: all
	// Each file holds a machine block (format 3); --no-machine-info: none,
	// and the files are of format 2.
	bool machine_block = true;
};

// "123", "64k", "100M", "2G" (powers of 1024). False when not a size.
bool parse_size(const std::string &text, uint64_t *out);
// Is this a name the rotation gives its files?
bool is_rotated_name(const std::string &name);
// The file name rotation gives a file started at this wall-clock time.
std::string rotated_name(uint64_t wall_ns);

class capture_output {
public:
	// The counters of every ring now, and which rings exist.
	using stats_fn = std::function<void(std::vector<reader::ring_stats> *, std::vector<bool> *)>;

	// Opens the first file. `log` gets a line per completed rotated file.
	int open(const output_options &o, uint32_t ncpus, uint64_t api_version, const std::string &driver_version,
		 stats_fn stats, const reader::thread_table *threads, std::ostream *log, std::string *error);
	bool is_open() const { return writer_.is_open(); }
	// False once a write failed: nothing more is written.
	bool ok() const { return error_.empty(); }
	const std::string &error() const { return error_; }
	bool rotating() const { return o_.rotate; }
	bool machine_block() const { return o_.machine_block; }
	// The most a file's machine block may take: a quarter of the rotation
	// size, so that a file still has room for its records.
	uint64_t machine_room() const { return o_.rotate_size ? o_.rotate_size / 4 : UINT64_MAX; }

	// A thread learnt or changed.
	void thread(int64_t tid, const reader::thread_entry &t);
	// A record; with in_place, its bytes must stay until sync().
	void record(unsigned cpu, const reader::record &r, bool in_place);
	// A run of one ring's records; with rotation, the file ends before a
	// run that would take it past the size.
	void run(unsigned cpu, const uint8_t *p, uint32_t length, uint32_t count);
	// Writes out what lies in place.
	void sync();
	// Rotates when the file's time is up or a rotation was asked for.
	void tick();
	void request_rotation() { rotate_asked_ = true; }
	// The machine block of the current file (with machine_block), and
	// where each later file's comes from: read again at its start.
	void write_machine(const reader::machine_info &m);
	void set_machine_source(std::function<reader::machine_info()> source) { machine_source_ = std::move(source); }
	// Writes the last file's statistics and puts it in place. 0, or 1
	// with error() set.
	int finish();

	// Records the files took, and those a write failure kept out.
	uint64_t records_saved() const { return saved_ + (writer_.is_open() ? writer_.records_saved() : 0); }
	uint64_t records_dropped() const { return dropped_ + (writer_.is_open() ? writer_.records_dropped() : 0); }

private:
	int open_file(std::string *error);
	// Puts in place the files earlier captures were killed writing.
	void recover();
	// Statistics of the file's period, close, report, prune.
	int close_file();
	void rotate();
	void prune();
	void note(int rc, const std::string &e);
	// With rotation: writes the thread's name when the file lacks it.
	void ensure_thread(int64_t tid);
	// What the statistics blocks of a file take.
	uint64_t stats_room() const
	{
		return uint64_t(ncpus_) * (reader::CAPTURE_BLOCK_HEADER_SIZE + reader::CAPTURE_STATS_PAYLOAD);
	}

	output_options o_;
	uint32_t ncpus_ = 0;
	uint64_t api_ = 0;
	std::string driver_;
	stats_fn stats_;
	std::function<reader::machine_info()> machine_source_;
	const reader::thread_table *threads_ = nullptr;
	std::ostream *log_ = nullptr;
	reader::capture_writer writer_;
	std::string file_path_;
	// The counters when the current file started: each file's statistics
	// are those of its own period.
	std::vector<reader::ring_stats> base_;
	// Threads whose names the current file holds (with rotation).
	std::unordered_set<int64_t> file_threads_;
	std::chrono::steady_clock::time_point file_start_{};
	uint64_t last_name_ns_ = 0;
	bool rotate_asked_ = false;
	std::string error_;
	uint64_t saved_ = 0, dropped_ = 0;
};

} // namespace ovrel::tool
