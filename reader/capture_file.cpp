/*
 * Turns raw ring records, thread names, machine data and ring statistics into a file of framed
 * blocks, and reads such a file back as a sequence of items. On the writing side blocks gather in
 * one buffer, long payloads may stay in the caller's memory, and flush sends both out in file
 * order. One pair of totals counts the whole blocks handed over and another those known to be on
 * disk; a failed write cuts the file back to the second pair. On the reading side open checks the
 * header, then next is called until it reports end or error, unpacking a run one record a call.
 * Records it returns point into the read buffer, so a caller must copy what it wants to keep.
 */
#include "reader/capture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>

#include "ovrel/version.h"

namespace ovrel::reader {
namespace {

std::string errno_text(int e) { return std::strerror(e); }

} // namespace

capture_file_header make_capture_header(uint32_t ncpus, uint64_t start_ns, uint64_t api_version,
					const std::string &driver_version, bool machine_block)
{
	capture_file_header h = {};
	std::memcpy(h.magic, CAPTURE_MAGIC, sizeof h.magic);
	h.format_version = machine_block ? CAPTURE_FORMAT_MACHINE : CAPTURE_FORMAT_RUNS;
	h.header_size = CAPTURE_HEADER_SIZE;
	h.ncpus = ncpus;
	h.schema_version = OVREL_SCHEMA_VERSION;
	h.api_version = api_version;
	h.start_ns = start_ns;
	// At most 23 of the 24 bytes are copied. The header was zeroed above, so a longer text is cut
	// and still ends in a NUL.
	std::memcpy(h.driver_version, driver_version.data(),
		    driver_version.size() < sizeof h.driver_version - 1 ? driver_version.size()
									  : sizeof h.driver_version - 1);
	return h;
}

// ---- writing ----

capture_writer::~capture_writer()
{
	// A writer destroyed while still open is closed as usual, so its file is put in place as well.
	// A caller that needs to know whether that worked must call close() itself.
	if (fd_ >= 0) {
		std::string ignored;
		close(&ignored);
	}
}

int capture_writer::open(const std::string &path, const capture_file_header &header, std::string *error)
{
	if (fd_ >= 0) {
		*error = "capture file already open";
		return -EBUSY;
	}
	// Blocks store the CPU in 16 bits and 0xffff means no CPU. With the largest count, 65535, the
	// highest CPU number is 65534 (0xfffe), so a real CPU never collides with CAPTURE_NO_CPU.
	if (header.ncpus == 0 || header.ncpus > CAPTURE_MAX_CPUS) {
		*error = path + ": cannot write a capture of " + std::to_string(header.ncpus) + " CPUs";
		return -EINVAL;
	}
	if (int rc = file_.create(path, error))
		return rc;
	fd_ = file_.fd();
	// The buffer is allocated at the first open and kept for later ones, so only the positions and
	// counters below need resetting.
	if (!buf_)
		buf_.reset(new uint8_t[CAPTURE_IO_BLOCK]);
	used_ = seg_ = 0;
	iov_.clear();
	error_ = 0;
	block_end_ = good_ = block_records_ = good_records_ = dropped_ = 0;
	path_ = path;
	ncpus_ = header.ncpus;
	format_ = header.format_version;
	// The header goes to the file at once: from here on, whatever fails,
	// the file is a capture file.
	int rc = append(&header, sizeof header, error);
	if (rc == 0) {
		// Counting the header as handed over before the flush makes good_ 64 once it is written. A
		// later failure then cuts back to the end of the header at the earliest.
		end_block(sizeof header, 0);
		rc = flush(error);
	}
	if (rc != 0) {
		file_.discard();
		fd_ = -1;
	}
	return rc;
}

// Keeps the first error: later calls only build the message again and return the same code,
// whatever e they pass. The cut and the count of lost records therefore happen once; with 10
// records handed over and 7 known to be on disk, 3 are added to dropped_. A record whose block was
// never completed is not in block_records_, so the write methods count that one themselves.
int capture_writer::fail(int e, std::string *error)
{
	if (!error_) {
		error_ = e ? e : EIO;
		// The file is cut back to its last whole block on disk, so that
		// it reads to its end without a fault; what was cut off is counted.
		dropped_ += block_records_ - good_records_;
		// ftruncate does not move the file position. Without the seek, a statistics block written
		// after the failure would land beyond the new end and leave a gap of zeros before it.
		if (ftruncate(fd_, off_t(good_)) == 0)
			lseek(fd_, off_t(good_), SEEK_SET);
	}
	*error = "cannot write " + path_ + ": " + errno_text(error_);
	return -error_;
}

// Writes all the pieces in order, resuming after short writes and signals.
static int writev_all(int fd, iovec *iov, size_t n)
{
	while (n) {
		ssize_t w = ::writev(fd, iov, int(n < IOV_MAX ? n : IOV_MAX));
		if (w < 0) {
			if (errno == EINTR)
				continue;
			return errno;
		}
		// Nothing written while bytes are pending would repeat forever, so it counts as an error.
		// For the same reason callers must not pass an empty request; flush tests used_ first.
		if (w == 0)
			return EIO;
		size_t left = size_t(w);
		// Skips the pieces that went out whole, then shortens the one that was split. With pieces
		// of 8 and 2000 bytes and 508 written, the first is dropped and the second continues at
		// byte 500 with 1500 left.
		while (n && left >= iov->iov_len) {
			left -= iov->iov_len;
			iov++;
			n--;
		}
		if (n) {
			iov->iov_base = static_cast<uint8_t *>(iov->iov_base) + left;
			iov->iov_len -= left;
		}
	}
	return 0;
}

// Writes all n bytes, resuming after short writes and signals.
static int write_all(int fd, const uint8_t *p, size_t n)
{
	iovec one = {const_cast<uint8_t *>(p), n};
	return writev_all(fd, &one, 1);
}

int capture_writer::flush(std::string *error)
{
	// After a failure nothing more is written; what is held is dropped
	// (references to records in place included).
	int e = error_;
	// With no payload left in place the buffer is one contiguous piece and a plain write will do.
	// Otherwise the pieces in iov_ go out, followed by the buffer bytes added since the last
	// in-place payload. Two such records and a copied block give: header, payload, header,
	// payload, buffer tail.
	if (!e && iov_.empty()) {
		e = used_ ? write_all(fd_, buf_.get(), used_) : 0;
	} else if (!e) {
		if (used_ > seg_)
			iov_.push_back({buf_.get() + seg_, used_ - seg_});
		e = writev_all(fd_, iov_.data(), iov_.size());
	}
	// Cleared on failure too: the pieces point at memory the caller may reuse once this returns,
	// so none may survive into a later write.
	iov_.clear();
	used_ = seg_ = 0;
	if (e)
		return fail(e, error);
	written();
	return 0;
}

int capture_writer::append(const void *p, size_t n, std::string *error)
{
	if (error_)
		return fail(error_, error);
	// This flush can put the first part of a block into the file before the rest is appended. That
	// is harmless to the totals, because block_end_ moves only when the block is complete: good_
	// still marks the end of the block before it, and a failure cuts the partial one off.
	if (n > CAPTURE_IO_BLOCK - used_) {
		if (flush(error) != 0)
			return -error_;
		// The flush above has emptied the buffer, so a direct write here keeps the bytes in file
		// order.
		if (n > CAPTURE_IO_BLOCK) {
			int e = write_all(fd_, static_cast<const uint8_t *>(p), n);
			return e ? fail(e, error) : 0;
		}
	}
	// The buffer is never reallocated while a file is open and new bytes go in after used_, so the
	// pieces of it that iov_ already refers to stay intact.
	std::memcpy(buf_.get() + used_, p, n);
	used_ += n;
	return 0;
}

int capture_writer::write_block(block_kind kind, uint16_t cpu, const void *a, uint32_t alen, const void *b,
				uint32_t blen, std::string *error)
{
	if (fd_ < 0) {
		*error = "no capture file open";
		return -EBADF;
	}
	// A run counts as zero here because this method is not told how many records it holds;
	// write_records adds them afterwards.
	const uint64_t records = kind == block_kind::record ? 1 : 0;
	if (error_) {
		dropped_ += records;
		return fail(error_, error);
	}
	capture_block_header bh = {uint16_t(kind), cpu, alen + blen};
	size_t total = sizeof bh + size_t(alen) + blen;
	if (total <= CAPTURE_IO_BLOCK - used_) {
		// The usual case: the whole block fits in what is left.
		uint8_t *at = buf_.get() + used_;
		std::memcpy(at, &bh, sizeof bh);
		if (alen)
			std::memcpy(at + sizeof bh, a, alen);
		if (blen)
			std::memcpy(at + sizeof bh + alen, b, blen);
		used_ += total;
		end_block(total, records);
		return 0;
	}
	// The block does not fit, so it goes out piece by piece and may straddle several writes. It is
	// counted only when the last piece has been accepted; otherwise its record is counted as
	// dropped.
	int rc = append(&bh, sizeof bh, error);
	if (rc == 0 && alen)
		rc = append(a, alen, error);
	if (rc == 0 && blen)
		rc = append(b, blen, error);
	if (rc == 0)
		end_block(total, records);
	else
		dropped_ += records;
	return rc;
}

int capture_writer::write_records(block_kind kind, unsigned cpu, const uint8_t *payload, uint32_t length,
				  uint32_t count, bool in_place, std::string *error)
{
	// Checked before the number is narrowed to 16 bits for the block header, where a larger one
	// would turn into a different CPU.
	if (cpu >= ncpus_) {
		*error = "record of cpu " + std::to_string(cpu) + " in a capture of " + std::to_string(ncpus_) + " CPUs";
		return -EINVAL;
	}
	if (kind == block_kind::run) {
		// Short runs are cheaper to copy than to carry as separate pieces. A closed or failed
		// writer is sent the same way, so that write_block alone produces those errors.
		if (!in_place || length < CAPTURE_IN_PLACE_MIN || fd_ < 0 || error_) {
			int rc = write_block(kind, uint16_t(cpu), payload, length, nullptr, 0, error);
			if (rc == 0)
				block_records_ += count;
			else
				dropped_ += count;
			return rc;
		}
	} else if (!in_place || length < CAPTURE_IN_PLACE_MIN || fd_ < 0 || error_) {
		return write_block(kind, uint16_t(cpu), payload, length, nullptr, 0, error);
	}
	// Only the block header is copied into the buffer. The payload is referred to where it lies,
	// so the caller must keep it unchanged until the next flush.
	capture_block_header bh = {uint16_t(kind), uint16_t(cpu), length};
	if (int rc = append(&bh, sizeof bh, error)) {
		dropped_ += count;
		return rc;
	}
	// The buffer up to here, then the payload from where it lies; at most
	// IOV_MAX pieces wait for one write.
	iov_.push_back({buf_.get() + seg_, used_ - seg_});
	iov_.push_back({const_cast<uint8_t *>(payload), length});
	// The next buffer piece starts after this header; otherwise the same bytes would be written
	// twice.
	seg_ = used_;
	// The block counts as handed over though its payload is not written yet. If the flush below
	// fails, fail() finds these records in block_records_ and counts them as dropped, so they must
	// not be added here again.
	end_block(sizeof bh + length, count);
	// Room is kept for the next header and payload. With an IOV_MAX of 1024, the 512th payload
	// left in place brings the list to 1024 pieces and triggers the write.
	return iov_.size() + 2 > IOV_MAX ? flush(error) : 0;
}

int capture_writer::write_record(unsigned cpu, const record &r, std::string *error)
{
	return write_records(block_kind::record, cpu, r.raw, r.hdr.length, 1, false, error);
}

int capture_writer::write_record_in_place(unsigned cpu, const record &r, std::string *error)
{
	return write_records(block_kind::record, cpu, r.raw, r.hdr.length, 1, true, error);
}

int capture_writer::write_run_in_place(unsigned cpu, const uint8_t *records, uint32_t length, uint32_t count,
				       std::string *error)
{
	if (length < EVENT_HEADER_SIZE || length > CAPTURE_MAX_RUN) {
		*error = "a run of " + std::to_string(length) + " bytes cannot be written";
		return -EINVAL;
	}
	return write_records(block_kind::run, cpu, records, length, count, true, error);
}

int capture_writer::write_run_in_place(unsigned cpu, const uint8_t *records, uint32_t length, std::string *error)
{
	// The run's framing was checked by whoever cut it: its lengths lead
	// from record to record.
	uint32_t count = 0;
	// Steps from length to length: records of 100 and 60 bytes in a run of 160 move at to 100 and
	// then 160, giving a count of 2. A length shorter than a record header stops the count, since
	// a zero would never advance.
	for (uint32_t at = 0; at + EVENT_HEADER_SIZE <= length; count++) {
		event_header h;
		std::memcpy(&h, records + at, sizeof h);
		if (h.length < EVENT_HEADER_SIZE)
			break;
		at += h.length;
	}
	return write_run_in_place(cpu, records, length, count, error);
}

int capture_writer::write_thread(int64_t tid, const thread_entry &thread, std::string *error)
{
	uint8_t ids[16];
	// Copied through a 64-bit variable so that exactly eight bytes are stored, as the reader
	// expects. Both ids are in the machine's own byte order.
	int64_t pid = thread.pid;
	std::memcpy(ids, &tid, 8);
	std::memcpy(ids + 8, &pid, 8);
	// A longer name is cut to 16 bytes. An empty one leaves a payload of just the two ids, which
	// is the smallest thread block the reader accepts.
	uint32_t n = uint32_t(thread.comm.size() < CAPTURE_MAX_COMM ? thread.comm.size() : CAPTURE_MAX_COMM);
	return write_block(block_kind::thread, CAPTURE_NO_CPU, ids, sizeof ids, thread.comm.data(), n, error);
}

int capture_writer::write_machine(const machine_info &m, std::string *error)
{
	// The header is already on disk with its format number, and the reader rejects a machine block
	// in an older format. The choice must therefore be made when the header is built, before open.
	if (format_ < CAPTURE_FORMAT_MACHINE) {
		*error = "a machine block cannot go into a file of format " + std::to_string(format_);
		return -EINVAL;
	}
	std::string payload;
	if (!encode_machine_info(m, &payload, error))
		return -EINVAL;
	return write_block(block_kind::machine, CAPTURE_NO_CPU, payload.data(), uint32_t(payload.size()), nullptr, 0,
			   error);
}

int capture_writer::write_stats(unsigned cpu, const ring_stats &stats, std::string *error)
{
	if (cpu >= ncpus_) {
		*error = "statistics of cpu " + std::to_string(cpu) + " in a capture of " + std::to_string(ncpus_) +
			 " CPUs";
		return -EINVAL;
	}
	// The order here, counters, then records, corrupt and skipped bytes, is the one
	// capture_reader::next unpacks; both must change together. With 15 counters the payload is 18
	// values of 8 bytes, 144 in all.
	uint64_t v[RING_COUNTERS + 3];
	std::memcpy(v, stats.counters, sizeof stats.counters);
	v[RING_COUNTERS] = stats.records;
	v[RING_COUNTERS + 1] = stats.corrupt;
	v[RING_COUNTERS + 2] = stats.skipped_bytes;
	if (fd_ >= 0 && error_) {
		// After a failure the records are cut off but the counters are
		// still worth a try: written straight after the last whole block,
		// and cut off again when they do not fit.
		uint8_t block[CAPTURE_BLOCK_HEADER_SIZE + sizeof v];
		capture_block_header bh = {uint16_t(block_kind::stats), uint16_t(cpu), uint32_t(sizeof v)};
		std::memcpy(block, &bh, sizeof bh);
		std::memcpy(block + sizeof bh, v, sizeof v);
		if (write_all(fd_, block, sizeof block) == 0) {
			// Moves the cut-back point past this block, so that a later statistics block that
			// fails to fit does not take this one with it.
			good_ += sizeof block;
			return 0;
		}
		if (ftruncate(fd_, off_t(good_)) == 0)
			lseek(fd_, off_t(good_), SEEK_SET);
		return fail(error_, error);
	}
	return write_block(block_kind::stats, uint16_t(cpu), v, sizeof v, nullptr, 0, error);
}

int capture_writer::close(std::string *error)
{
	if (fd_ < 0)
		return 0;
	// After an earlier failure the file has already been cut back, so only the message is needed.
	// The commit below runs in either case, and its error is reported only when writing itself
	// went well.
	int rc = error_ ? fail(error_, error) : flush(error);
	std::string commit_error;
	int crc = file_.commit(&commit_error);
	if (crc != 0 && rc == 0) {
		rc = crc;
		*error = commit_error;
	}
	fd_ = -1;
	return rc;
}

int64_t capture_whole_length(int fd)
{
	struct stat st;
	if (fstat(fd, &st) != 0)
		return -1;
	return capture_whole_length(fd, uint64_t(st.st_size));
}

// Walks the block headers without reading payloads and returns the offset after the last block
// that fits. A 64-byte header, one block with 100 bytes of payload and 5 stray bytes give 64 + 8 +
// 100 = 172. Only framing is checked: the payloads, the CPU numbers and the format version are not
// looked at.
int64_t capture_whole_length(int fd, uint64_t size)
{
	capture_file_header h;
	if (size < sizeof h || pread(fd, &h, sizeof h, 0) != ssize_t(sizeof h) ||
	    std::memcmp(h.magic, CAPTURE_MAGIC, sizeof h.magic) != 0 || h.header_size != CAPTURE_HEADER_SIZE)
		return -1;
	uint64_t at = sizeof h;
	for (;;) {
		capture_block_header bh;
		if (at + sizeof bh > size || pread(fd, &bh, sizeof bh, off_t(at)) != ssize_t(sizeof bh))
			break;
		// An unknown kind leaves the limit at 0, so the length test below ends the walk there.
		uint32_t max = 0;
		switch (block_kind(bh.kind)) {
		case block_kind::record: max = CAPTURE_MAX_RECORD; break;
		case block_kind::thread: max = 16 + CAPTURE_MAX_COMM; break;
		case block_kind::stats: max = CAPTURE_STATS_PAYLOAD; break;
		case block_kind::run: max = CAPTURE_MAX_RUN; break;
		case block_kind::machine: max = MACHINE_MAX_PAYLOAD; break;
		default: break;
		}
		if (bh.length == 0 || bh.length > max || at + sizeof bh + bh.length > size)
			break;
		at += sizeof bh + bh.length;
	}
	return int64_t(at);
}

// ---- reading ----

capture_reader::~capture_reader() { close(); }

void capture_reader::close()
{
	if (f_ && owned_)
		fclose(f_);
	f_ = nullptr;
	owned_ = false;
}

int capture_reader::open(const std::string &path, std::string *error)
{
	close();
	FILE *f = fopen(path.c_str(), "rb");
	if (!f) {
		// Saved before the message is built, since the string work may change errno.
		int e = errno;
		*error = "cannot open " + path + ": " + errno_text(e);
		return -e;
	}
	struct stat st;
	// On Linux a directory can be opened for reading and only fails at the first read, so it is
	// caught here with a clearer message.
	if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
		fclose(f);
		*error = "cannot read " + path + ": it is a directory, not a capture file";
		return -EISDIR;
	}
	// The reader keeps its own block buffer: the stream's would be a
	// second copy of every byte.
	setvbuf(f, nullptr, _IONBF, 0);
	int rc = open_stream(f, path, error);
	// Set after open_stream, which marks the stream as the caller's. It is set on failure too, so
	// that close() really closes the file.
	owned_ = true;
	if (rc != 0)
		close();
	return rc;
}

int capture_reader::open_stream(FILE *f, const std::string &name, std::string *error)
{
	f_ = f;
	owned_ = false;
	name_ = name;
	offset_ = 0;
	pos_ = end_ = 0;
	capture_file_header h;
	size_t n = fread(&h, 1, sizeof h, f_);
	if (n < sizeof h && ferror(f_)) {
		int e = errno ? errno : EIO;
		*error = "cannot read " + name + ": " + errno_text(e);
		return -e;
	}
	// Tested before the length so that a short file of some other type is named as foreign. A file
	// of 20 bytes that does start with the magic gets the message about its size instead.
	if (n >= sizeof h.magic && std::memcmp(h.magic, CAPTURE_MAGIC, sizeof h.magic) != 0) {
		*error = name + ": not an ovrel capture file (no OVRELCAP magic at the start)";
		return -EINVAL;
	}
	if (n < sizeof h) {
		*error = name + ": not an ovrel capture file (" + std::to_string(n) + " bytes, shorter than the " +
			 std::to_string(sizeof h) + "-byte header)";
		return -EINVAL;
	}
	if (h.format_version < CAPTURE_FORMAT_OLDEST || h.format_version > CAPTURE_FORMAT_VERSION) {
		*error = name + ": capture format version " + std::to_string(h.format_version) +
			 "; this build reads versions " + std::to_string(CAPTURE_FORMAT_OLDEST) + " to " +
			 std::to_string(CAPTURE_FORMAT_VERSION);
		return -EINVAL;
	}
	if (h.header_size != CAPTURE_HEADER_SIZE) {
		*error = name + ": header size " + std::to_string(h.header_size) + ", format version " +
			 std::to_string(h.format_version) + " has " + std::to_string(CAPTURE_HEADER_SIZE);
		return -EINVAL;
	}
	if (h.schema_version != OVREL_SCHEMA_VERSION) {
		*error = name + ": written with event schema " + version_text(h.schema_version) +
			 "; this build decodes schema " + version_text(OVREL_SCHEMA_VERSION) +
			 ", so its records would be misread: read it with a build of that schema";
		return -EINVAL;
	}
	if (h.ncpus == 0 || h.ncpus > CAPTURE_MAX_CPUS) {
		*error = name + ": header claims " + std::to_string(h.ncpus) + " CPUs";
		return -EINVAL;
	}
	// The text comes from the file and may fill all 24 bytes, so the last one is forced to NUL
	// before anyone reads it as a string.
	h.driver_version[sizeof h.driver_version - 1] = '\0';
	header_ = h;
	offset_ = sizeof h;
	// Drops what an earlier file may have left behind; otherwise next would carry on with its run
	// or report its truncation.
	run_pos_ = run_end_ = 0;
	run_cut_.clear();
	return 0;
}

capture_reader::status capture_reader::fail(std::string *error, uint64_t at, const std::string &what)
{
	*error = name_ + ": " + what + " at offset " + std::to_string(at);
	return status::error;
}

size_t capture_reader::refill(size_t n)
{
	// What is left of the buffer moves to its front (a block's tail:
	// short, unless the block is a long record), then the buffer is
	// filled from the stream a block at a time.
	size_t want = n > CAPTURE_IO_BLOCK ? n + CAPTURE_IO_BLOCK : CAPTURE_IO_BLOCK;
	if (cap_ < want) {
		std::unique_ptr<uint8_t[]> bigger(new uint8_t[want]);
		if (end_ > pos_)
			std::memcpy(bigger.get(), buf_.get() + pos_, end_ - pos_);
		buf_ = std::move(bigger);
		cap_ = want;
	} else if (pos_ > 0 && end_ > pos_) {
		std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
	}
	// From here the unread bytes start at index 0. Pointers into the buffer taken earlier no
	// longer hold, which is why a returned record lasts only until the next call.
	end_ -= pos_;
	pos_ = 0;
	while (end_ < n) {
		size_t got = fread_unlocked(buf_.get() + end_, 1, cap_ - end_, f_);
		end_ += got;
		if (got == 0 || feof_unlocked(f_) || ferror_unlocked(f_))
			break;
	}
	return end_;
}

capture_reader::status capture_reader::next_in_run(file_item *item, std::string *error)
{
	// A record must end inside its run: what is left after a fault is
	// not read.
	const uint64_t at = run_at_;
	record_error e = parse_record(buf_.get() + run_pos_, run_end_ - run_pos_, &item->rec);
	if (e != record_error::none) {
		run_pos_ = run_end_;
		// In a run cut by the end of the file, a last record that does not fit is the expected
		// result of the cut, so the truncation is reported rather than corruption. If 2500 of 3000
		// bytes are there and records are 1000 long, two are handed out and the 500 left over lead
		// here.
		if (!run_cut_.empty() && (e == record_error::truncated_header || e == record_error::past_available))
			return fail(error, run_cut_at_, run_cut_);
		return fail(error, at, std::string("corrupt record in a run: ") + record_error_text(e));
	}
	run_pos_ += item->rec.hdr.length;
	run_at_ += item->rec.hdr.length;
	item->kind = block_kind::record;
	item->cpu = run_cpu_;
	item->offset = at;
	return status::item;
}

capture_reader::status capture_reader::next(file_item *item, std::string *error)
{
	if (!f_) {
		*error = "no capture file open";
		return status::error;
	}
	// The current run must be finished before anything calls fill, which could move the bytes it
	// lies in.
	if (run_pos_ < run_end_)
		return next_in_run(item, error);
	// Reached when the cut fell exactly between two records: the run ended cleanly, but the file
	// did not.
	if (!run_cut_.empty())
		return fail(error, run_cut_at_, run_cut_);
	capture_block_header bh;
	const uint64_t at = offset_;
	size_t n = fill(sizeof bh);
	// No bytes at a block boundary is the one regular end of a file. A read error looks the same
	// by count, so the stream is asked.
	if (n == 0) {
		if (ferror_unlocked(f_))
			return fail(error, at, "read error (" + errno_text(errno) + ")");
		return status::end;
	}
	if (n < sizeof bh)
		return fail(error, at, "truncated block header (" + std::to_string(n) + " of 8 bytes)");
	std::memcpy(&bh, buf_.get() + pos_, sizeof bh);

	uint32_t min = 0, max = 0;
	const char *what = "";
	switch (block_kind(bh.kind)) {
	case block_kind::record:
		min = EVENT_HEADER_SIZE, max = CAPTURE_MAX_RECORD, what = "record";
		if (bh.cpu >= header_.ncpus)
			return fail(error, at, "record of cpu " + std::to_string(bh.cpu) + " in a capture of " +
						       std::to_string(header_.ncpus) + " CPUs");
		break;
	case block_kind::thread:
		min = 16, max = 16 + CAPTURE_MAX_COMM, what = "thread block";
		break;
	case block_kind::stats:
		min = max = CAPTURE_STATS_PAYLOAD, what = "statistics block";
		if (bh.cpu >= header_.ncpus)
			return fail(error, at, "statistics of cpu " + std::to_string(bh.cpu) + " in a capture of " +
						       std::to_string(header_.ncpus) + " CPUs");
		break;
	case block_kind::run:
		if (header_.format_version < CAPTURE_FORMAT_RUNS)
			return fail(error, at, "run block in a file of format version " +
						       std::to_string(header_.format_version));
		min = EVENT_HEADER_SIZE, max = CAPTURE_MAX_RUN, what = "run block";
		if (bh.cpu >= header_.ncpus)
			return fail(error, at, "run of cpu " + std::to_string(bh.cpu) + " in a capture of " +
						       std::to_string(header_.ncpus) + " CPUs");
		break;
	case block_kind::machine:
		if (header_.format_version < CAPTURE_FORMAT_MACHINE)
			return fail(error, at, "machine block in a file of format version " +
						       std::to_string(header_.format_version));
		if (bh.cpu != CAPTURE_NO_CPU)
			return fail(error, at, "machine block of cpu " + std::to_string(bh.cpu));
		min = MACHINE_FIXED, max = MACHINE_MAX_PAYLOAD, what = "machine block";
		break;
	default:
		return fail(error, at, "unknown block kind " + std::to_string(bh.kind));
	}
	// Tested before the payload is read, so that a damaged length field cannot make refill
	// allocate up to 4 GiB.
	if (bh.length < min || bh.length > max)
		return fail(error, at, std::string(what) + " of " + std::to_string(bh.length) + " bytes (allowed " +
					       std::to_string(min) + " to " + std::to_string(max) + ")");
	// The block header is already buffered, so fill returns at least its 8 bytes and the
	// subtraction cannot wrap. The call may move or replace the buffer, so the payload address is
	// worked out only afterwards.
	n = fill(sizeof bh + size_t(bh.length)) - sizeof bh;
	if (n < bh.length) {
		if (ferror_unlocked(f_))
			return fail(error, at, "read error (" + errno_text(errno) + ")");
		std::string cut = "truncated " + std::string(what) + " (" + std::to_string(n) + " of " +
				  std::to_string(bh.length) + " bytes)";
		// Other kinds are of no use in part, and a run with no payload bytes has no record to hand
		// out, so these fail at once.
		if (block_kind(bh.kind) != block_kind::run || n == 0)
			return fail(error, at, cut);
		// A capture cut short ends in a run: its whole records are
		// handed out before the fault is reported.
		run_cut_ = cut;
		run_cut_at_ = at;
		// From here on the run is as long as what was read, which keeps the positions below inside
		// the buffer.
		bh.length = uint32_t(n);
	}
	// The payload stays where it was read: valid until the next call.
	const uint8_t *payload = buf_.get() + pos_ + sizeof bh;
	pos_ += sizeof bh + bh.length;
	offset_ = at + sizeof bh + bh.length;

	item->kind = block_kind(bh.kind);
	item->cpu = bh.cpu;
	item->offset = at;
	switch (item->kind) {
	case block_kind::record: {
		record_error e = parse_record(payload, bh.length, &item->rec);
		if (e != record_error::none)
			return fail(error, at, std::string("corrupt record: ") + record_error_text(e));
		// The record carries its own length; one that ends before its block does would leave bytes
		// that belong to nothing.
		if (item->rec.hdr.length != bh.length)
			return fail(error, at, "record of " + std::to_string(item->rec.hdr.length) + " bytes in a block of " +
						       std::to_string(bh.length));
		break;
	}
	case block_kind::thread: {
		std::memcpy(&item->tid, payload, 8);
		std::memcpy(&item->thread.pid, payload + 8, 8);
		// The smallest length allowed above is 16, so this cannot go below zero; exactly 16 gives
		// an empty name.
		item->thread.comm.assign(reinterpret_cast<const char *>(payload + 16), bh.length - 16);
		break;
	}
	case block_kind::run:
		// Its records are handed out one a call, from where they lie.
		run_pos_ = size_t(payload - buf_.get());
		run_end_ = run_pos_ + bh.length;
		run_at_ = at + sizeof bh;
		run_cpu_ = bh.cpu;
		// Returns the first record right away. The item then has the kind record and the offset of
		// that record, so a caller never sees a run as such.
		return next_in_run(item, error);
	case block_kind::machine: {
		std::string why;
		if (!decode_machine_info(payload, bh.length, &item->machine, &why))
			return fail(error, at, why);
		break;
	}
	case block_kind::stats: {
		uint64_t v[RING_COUNTERS + 3];
		std::memcpy(v, payload, sizeof v);
		item->stats = ring_stats();
		std::memcpy(item->stats.counters, v, sizeof item->stats.counters);
		item->stats.records = v[RING_COUNTERS];
		item->stats.corrupt = v[RING_COUNTERS + 1];
		item->stats.skipped_bytes = v[RING_COUNTERS + 2];
		break;
	}
	}
	return status::item;
}

} // namespace ovrel::reader
