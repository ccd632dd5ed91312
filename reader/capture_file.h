// Capture files: the raw records of a capture with what is needed to
// decode them later. The layout is documented in docs/capture-format.md;
// in short, a 64-byte file header (magic "OVRELCAP", format version,
// schema version, ...) followed by blocks, each an 8-byte block header
// (kind, CPU, payload length) and its payload: one raw record exactly as
// the ring held it, a run of one ring's consecutive records, a thread's
// process and command name, one CPU's ring statistics, or where the
// capture was made and what was open at its start (format 3).
//
// Reading trusts nothing: every header field, block length and record is
// checked, and the first fault ends the reading with a message that names
// the file offset.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <sys/uio.h>

#include <memory>
#include <string>
#include <vector>

#include "reader/capture.h"
#include "reader/machine_info.h"
#include "reader/private_file.h"
#include "reader/record.h"

namespace ovrel::reader {

constexpr char CAPTURE_MAGIC[8] = {'O', 'V', 'R', 'E', 'L', 'C', 'A', 'P'};
// The newest format this build reads and writes.
constexpr uint16_t CAPTURE_FORMAT_VERSION = 3;
// Files of format 1 (no record runs) are read as well.
constexpr uint16_t CAPTURE_FORMAT_OLDEST = 1;
// The first format with run blocks: what a file without a machine block
// is written as, so that the readers of format 2 read it.
constexpr uint16_t CAPTURE_FORMAT_RUNS = 2;
// The first format with a machine block.
constexpr uint16_t CAPTURE_FORMAT_MACHINE = 3;
constexpr uint32_t CAPTURE_HEADER_SIZE = 64;
constexpr uint32_t CAPTURE_BLOCK_HEADER_SIZE = 8;
// The longest record the framing allows: header, 32 slots, 32 full parameters.
constexpr uint32_t CAPTURE_MAX_RECORD = EVENT_HEADER_SIZE + 2 * MAX_EVENT_PARAMS + MAX_EVENT_PARAMS * 65535u;
constexpr uint32_t CAPTURE_MAX_CPUS = 65535;
// The longest run block: room for the longest record and then some. The
// writer's runs are at most CAPTURE_IO_BLOCK unless one record is longer.
constexpr uint32_t CAPTURE_MAX_RUN = 4u << 20;
static_assert(CAPTURE_MAX_RUN >= CAPTURE_MAX_RECORD);
constexpr uint16_t CAPTURE_NO_CPU = 0xffff;
// Capture files are written and read in blocks of this size.
constexpr size_t CAPTURE_IO_BLOCK = 1 << 20;
// Records of at least this many bytes given to write_record_in_place are
// written from where they lie rather than copied into the writer's buffer.
constexpr uint32_t CAPTURE_IN_PLACE_MIN = 1024;

enum class block_kind : uint16_t {
	record = 1, // payload: the record, `length` bytes
	thread = 2, // payload: tid i64, pid i64, comm (0..16 bytes, no NUL)
	stats = 3,  // payload: 15 ring counters, records, corrupt, skipped (18 x u64)
	run = 4,    // payload: one or more records of the ring, back to back (format 2)
	machine = 5, // payload: boot id, host, descriptors open at the start (format 3; machine_info.h)
};

constexpr uint32_t CAPTURE_STATS_PAYLOAD = (RING_COUNTERS + 3) * 8;
constexpr uint32_t CAPTURE_MAX_COMM = 16;

struct __attribute__((packed)) capture_file_header {
	char magic[8];
	uint16_t format_version;
	uint16_t header_size;
	uint32_t ncpus;
	uint64_t schema_version;
	uint64_t api_version;     // of the module the records came from; 0 unknown
	uint64_t start_ns;        // wall clock at the start of the capture
	char driver_version[24];  // the module's version text, NUL-padded
};
static_assert(sizeof(capture_file_header) == CAPTURE_HEADER_SIZE);

struct __attribute__((packed)) capture_block_header {
	uint16_t kind;
	uint16_t cpu; // CAPTURE_NO_CPU for thread blocks
	uint32_t length;
};
static_assert(sizeof(capture_block_header) == CAPTURE_BLOCK_HEADER_SIZE);

// A header for this build: magic, versions, the given CPU count and start;
// of format 3 when the file is to hold a machine block, else of format 2.
capture_file_header make_capture_header(uint32_t ncpus, uint64_t start_ns, uint64_t api_version,
					const std::string &driver_version, bool machine_block = false);

class capture_writer {
public:
	capture_writer() = default;
	~capture_writer();
	capture_writer(const capture_writer &) = delete;
	capture_writer &operator=(const capture_writer &) = delete;

	// Starts the file and writes the header: the blocks go to a private
	// temporary (mode 0600) beside `path`, which close() renames to
	// `path` (see private_file.h). 0 or -errno.
	int open(const std::string &path, const capture_file_header &header, std::string *error);
	int write_record(unsigned cpu, const record &r, std::string *error);
	// The same, but a long record may be written later from its own
	// bytes (a ring's mapping): they must stay as they are until sync()
	// or close() returns.
	int write_record_in_place(unsigned cpu, const record &r, std::string *error);
	// Records of one ring, back to back as capture_next_run hands them
	// out, as one run block; left in place as write_record_in_place does.
	int write_run_in_place(unsigned cpu, const uint8_t *records, uint32_t length, std::string *error);
	// The same, for a caller that knows how many records the run holds.
	int write_run_in_place(unsigned cpu, const uint8_t *records, uint32_t length, uint32_t count,
			       std::string *error);
	// Writes out the records left in place and what came before them, so
	// that their memory may be handed back (copied blocks may stay
	// buffered). 0 or -errno.
	int sync(std::string *error) { return fd_ < 0 || iov_.empty() ? 0 : flush(error); }
	// Writes out everything held. 0 or -errno.
	int flush_all(std::string *error) { return fd_ < 0 ? 0 : flush(error); }
	int write_thread(int64_t tid, const thread_entry &thread, std::string *error);
	// The machine block: only in a file of format 3 or later. 0 or -errno.
	int write_machine(const machine_info &m, std::string *error);
	// Statistics are written after a write failure too, when they fit.
	int write_stats(unsigned cpu, const ring_stats &stats, std::string *error);
	// Flushes, closes and renames the file into place; 0 or -errno (the
	// first write error). A file whose writing failed is put in place
	// too: it ends after its last whole block.
	int close(std::string *error);
	bool is_open() const { return fd_ >= 0; }
	// Bytes of the file so far (blocks buffered included).
	uint64_t size() const { return block_end_; }
	// Records in the file once it is closed (so far, while it is open),
	// and records given to the writer that are not in it: those of the
	// blocks a write failure cut off and those given after it.
	uint64_t records_saved() const { return error_ ? good_records_ : block_records_; }
	uint64_t records_dropped() const { return dropped_; }
	// The first write error (an errno value), 0 when none.
	int write_failure() const { return error_; }

private:
	int write_block(block_kind kind, uint16_t cpu, const void *a, uint32_t alen, const void *b, uint32_t blen,
			std::string *error);
	// A record or run block of ring `cpu`; with in_place, a long payload
	// is written later from where it lies.
	// `count`: the records the payload holds.
	int write_records(block_kind kind, unsigned cpu, const uint8_t *payload, uint32_t length, uint32_t count,
			  bool in_place, std::string *error);
	// Appends n bytes; a piece that does not fit goes out with what is
	// held, one larger than the whole buffer straight from the caller.
	int append(const void *p, size_t n, std::string *error);
	// Writes out what is held. 0 or -errno; the first error stays.
	int flush(std::string *error);
	int fail(int e, std::string *error);
	// A block has been handed over whole.
	void end_block(uint64_t bytes, uint64_t records)
	{
		block_end_ += bytes;
		block_records_ += records;
	}
	// Everything handed over is in the file: it holds whole blocks.
	void written() { good_ = block_end_, good_records_ = block_records_; }
	private_file file_;
	int fd_ = -1;
	// Bytes and records of the whole blocks handed over, and of those
	// known to be in the file: a write failure cuts the file back to
	// good_, so that it never ends inside a block.
	uint64_t block_end_ = 0, good_ = 0;
	uint64_t block_records_ = 0, good_records_ = 0, dropped_ = 0;
	// Blocks are gathered here and the file written CAPTURE_IO_BLOCK at a
	// time: one copy per record and no stream locking, which a reader
	// draining tens of thousands of records a second feels.
	std::unique_ptr<uint8_t[]> buf_;
	size_t used_ = 0;
	// Held for one gathered write when records are left in place: pieces
	// of buf_ up to seg_ and the records between them, in file order.
	std::vector<iovec> iov_;
	size_t seg_ = 0;
	int error_ = 0; // the first write error, returned from then on
	std::string path_;
	uint32_t ncpus_ = 0;
	uint16_t format_ = 0;
};

// The length of the part of the capture file open at `fd` that is whole
// blocks after a valid header (what a capture killed while writing leaves
// readable); -1 when there is no valid header. With `size`, only the first
// `size` bytes of the file are looked at (a file still being written).
int64_t capture_whole_length(int fd);
int64_t capture_whole_length(int fd, uint64_t size);

struct file_item {
	block_kind kind;
	unsigned cpu = 0;
	uint64_t offset = 0;  // of the block header in the file; of the record in a run
	record rec;           // kind record (also a run's records): valid until the next call
	int64_t tid = 0;      // kind thread
	thread_entry thread;
	ring_stats stats;     // kind stats
	machine_info machine; // kind machine
};

class capture_reader {
public:
	capture_reader() = default;
	~capture_reader();
	capture_reader(const capture_reader &) = delete;
	capture_reader &operator=(const capture_reader &) = delete;

	// Opens and checks the header. 0 or -errno / -EINVAL.
	int open(const std::string &path, std::string *error);
	// Reads from a stream the caller owns (kept open by close()).
	int open_stream(FILE *f, const std::string &name, std::string *error);
	const capture_file_header &header() const { return header_; }
	// The open file's descriptor (-1 when none is open).
	int fd() const { return f_ ? fileno(f_) : -1; }

	enum class status { item, end, error };
	status next(file_item *item, std::string *error);
	void close();

private:
	status fail(std::string *error, uint64_t at, const std::string &what);
	// Makes at least n bytes from pos_ on readable in the buffer when the
	// file has them; returns how many are (fewer only at the file's end or
	// on a read error).
	size_t fill(size_t n) { return end_ - pos_ >= n ? end_ - pos_ : refill(n); }
	size_t refill(size_t n);
	FILE *f_ = nullptr;
	bool owned_ = false;
	std::string name_;
	capture_file_header header_ = {};
	// The file is read in blocks of CAPTURE_IO_BLOCK into this buffer
	// (grown for a longer record) and blocks are parsed where they lie:
	// bytes [pos_, end_) are the file's from offset_ on.
	std::unique_ptr<uint8_t[]> buf_;
	size_t cap_ = 0, pos_ = 0, end_ = 0;
	uint64_t offset_ = 0;
	// The run block being handed out a record at a time: its bytes
	// [run_pos_, run_end_) of the buffer (which no refill moves before the
	// run is done) start at file offset run_at_.
	size_t run_pos_ = 0, run_end_ = 0;
	uint64_t run_at_ = 0;
	unsigned run_cpu_ = 0;
	// The run was cut short by the end of the file: reported, at the
	// run's offset, after its whole records.
	std::string run_cut_;
	uint64_t run_cut_at_ = 0;
	status next_in_run(file_item *item, std::string *error);
};

} // namespace ovrel::reader
