/*
 * Records, runs and thread names go through one writer into the current file; a size check in
 * record() and run(), or tick(), replaces that file through rotate(), which is close_file() and
 * then open_file(). open() comes first and finish() last. Writer results pass through note(),
 * which keeps the first error; from then on ok() is false, later records are counted as dropped
 * and rotation opens no new file. The counters at a file's start stay in base_ until close_file()
 * subtracts them.
 */
#include "tools/ovrel/capture_output.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "reader/private_file.h"
#include "tools/ovrel/arg_reader.h"
#include "tools/ovrel/ring_counters.h"

namespace ovrel::tool {

uint64_t wall_clock_ns()
{
	struct timespec ts;
	clock_gettime(CLOCK_REALTIME, &ts);
	return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

namespace {

bool digits(const std::string &s, size_t at, size_t n)
{
	for (size_t i = at; i < at + n; i++)
		if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i])))
			return false;
	return true;
}

// The counters of a file's period: now less what they were at its start.
reader::ring_stats period(const reader::ring_stats &now, const reader::ring_stats &base)
{
	// Starting from a copy keeps the fields not subtracted here at their present value. A counter
	// at 1000 when the file began and 1500 now gives 500.
	reader::ring_stats d = now;
	for (unsigned i = 0; i < RING_COUNTERS; i++)
		d.counters[i] = now.counters[i] - base.counters[i];
	d.records = now.records - base.records;
	d.corrupt = now.corrupt - base.corrupt;
	d.skipped_bytes = now.skipped_bytes - base.skipped_bytes;
	return d;
}

} // namespace

bool parse_size(const std::string &text, uint64_t *out)
{
	// The first character must be a digit, which refuses a sign, a leading space and a lone "K".
	if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
		return false;
	std::string num = text;
	uint64_t unit = 1;
	switch (std::toupper(static_cast<unsigned char>(text.back()))) {
	case 'K': unit = 1ull << 10; break;
	case 'M': unit = 1ull << 20; break;
	case 'G': unit = 1ull << 30; break;
	case 'T': unit = 1ull << 40; break;
	default: break;
	}
	if (unit != 1)
		num.pop_back();
	uint64_t v = 0;
	// The bound passed on is the largest count whose product with unit still fits 64 bits: for "G"
	// it is 17179869183. "64k" leaves "64" and gives 65536; zero is refused.
	if (!parse_uint(num, UINT64_MAX / unit, &v) || v == 0)
		return false;
	*out = v * unit;
	return true;
}

// UTC and zero-padded fields of fixed width make the order of names the order of times. 1500000000
// becomes ovrel-19700101T000001.500000000Z.cap.
std::string rotated_name(uint64_t ns)
{
	time_t secs = time_t(ns / 1000000000ull);
	struct tm tm;
	gmtime_r(&secs, &tm);
	char when[32];
	strftime(when, sizeof when, "%Y%m%dT%H%M%S", &tm);
	char name[64];
	std::snprintf(name, sizeof name, "ovrel-%s.%09lluZ.cap", when, (unsigned long long)(ns % 1000000000ull));
	return name;
}

// The shape is tested, not whether the date exists. The size test comes first so that n[14] and
// n[21] are in range. recover() and prune() rely on this to leave other files of the directory
// alone.
bool is_rotated_name(const std::string &n)
{
	// ovrel-YYYYMMDDTHHMMSS.NNNNNNNNNZ.cap
	return n.size() == 36 && n.compare(0, 6, "ovrel-") == 0 && digits(n, 6, 8) && n[14] == 'T' &&
	       digits(n, 15, 6) && n[21] == '.' && digits(n, 22, 9) && n.compare(31, 5, "Z.cap") == 0;
}

int capture_output::open(const output_options &o, uint32_t ncpus, uint64_t api_version,
			 const std::string &driver_version, stats_fn stats, const reader::thread_table *threads,
			 std::ostream *log, std::string *error)
{
	o_ = o;
	ncpus_ = ncpus;
	api_ = api_version;
	driver_ = driver_version;
	stats_ = std::move(stats);
	threads_ = threads;
	log_ = log;
	error_.clear();
	saved_ = dropped_ = 0;
	if (o_.rotate && reader::make_private_dir(o_.path, error) != 0)
		return 1;
	// Leftovers are dealt with before open_file(), so the scan does not meet this capture's own
	// file and the new name avoids the recovered ones.
	if (o_.rotate)
		recover();
	return open_file(error);
}

void capture_output::recover()
{
	DIR *d = opendir(o_.path.c_str());
	if (!d)
		return;
	// Names are gathered before anything is renamed or unlinked, because readdir does not define
	// what it returns for entries changed during a scan.
	std::vector<std::string> temps;
	while (struct dirent *de = readdir(d))
		if (is_rotated_name(reader::temp_target(de->d_name)))
			temps.push_back(de->d_name);
	closedir(d);
	for (const std::string &t : temps) {
		const std::string temp = o_.path + "/" + t, target = o_.path + "/" + reader::temp_target(t);
		int fd = reader::open_abandoned_temp(temp);
		if (fd < 0)
			continue; // another capture is writing it
		// A file cut short by a kill or a crash: its whole blocks are
		// kept under its name; one without even a header goes.
		int64_t whole = reader::capture_whole_length(fd);
		struct stat st;
		if (whole < 0) {
			unlink(temp.c_str());
			::close(fd);
			continue;
		}
		// The steps stop at the first that fails. An existing target is not replaced, and the cut
		// and the fsync come before the rename, so the final name goes to a file already cut to
		// whole blocks; otherwise the temporary stays.
		bool moved = lstat(target.c_str(), &st) != 0 && ftruncate(fd, whole) == 0 && fsync(fd) == 0 &&
			     rename(temp.c_str(), target.c_str()) == 0;
		::close(fd);
		if (moved && log_)
			*log_ << "ovrel capture: recovered " << target
			      << " (left unfinished by an earlier capture; its counters are missing)\n";
	}
}

int capture_output::open_file(std::string *error)
{
	uint64_t ns = wall_clock_ns();
	if (o_.rotate) {
		// Names stay in order even if the clock steps back, and never
		// name a file that exists.
		ns = std::max(ns, last_name_ns_ + 1);
		struct stat st;
		while (lstat((o_.path + "/" + rotated_name(ns)).c_str(), &st) == 0)
			ns++;
		last_name_ns_ = ns;
		file_path_ = o_.path + "/" + rotated_name(ns);
	} else {
		file_path_ = o_.path;
	}
	auto header = reader::make_capture_header(ncpus_, ns, api_, driver_, o_.machine_block);
	if (writer_.open(file_path_, header, error) != 0)
		return 1;
	std::vector<bool> present;
	base_.clear();
	if (stats_)
		stats_(&base_, &present);
	// close_file() indexes base_ by CPU up to ncpus_, so it gets that length even without a stats
	// function.
	base_.resize(ncpus_);
	file_threads_.clear();
	file_start_ = std::chrono::steady_clock::now();
	rotate_asked_ = false;
	return 0;
}

void capture_output::note(int rc, const std::string &e)
{
	if (rc != 0 && error_.empty())
		error_ = e;
}

void capture_output::thread(int64_t tid, const reader::thread_entry &t)
{
	if (!writer_.is_open() || !ok())
		return;
	std::string e;
	note(writer_.write_thread(tid, t, &e), e);
	if (o_.rotate)
		file_threads_.insert(tid);
}

void capture_output::record(unsigned cpu, const reader::record &r, bool in_place)
{
	if (!writer_.is_open() || !ok()) {
		dropped_++;
		return;
	}
	if (o_.rotate) {
		// The file ends before the record that would take it past the
		// size, with room left for its statistics.
		if (o_.rotate_size && writer_.records_saved() > 0 &&
		    writer_.size() + reader::CAPTURE_BLOCK_HEADER_SIZE + r.hdr.length + stats_room() > o_.rotate_size) {
			rotate();
			if (!ok()) {
				dropped_++;
				return;
			}
		}
		ensure_thread(int64_t(r.hdr.tid));
	}
	std::string e;
	note(in_place ? writer_.write_record_in_place(cpu, r, &e) : writer_.write_record(cpu, r, &e), e);
}

void capture_output::run(unsigned cpu, const uint8_t *p, uint32_t length, uint32_t count)
{
	if (!writer_.is_open() || !ok()) {
		dropped_ += count;
		return;
	}
	if (o_.rotate) {
		if (o_.rotate_size && writer_.records_saved() > 0 &&
		    writer_.size() + reader::CAPTURE_BLOCK_HEADER_SIZE + length + stats_room() > o_.rotate_size) {
			rotate();
			if (!ok()) {
				dropped_ += count;
				return;
			}
		}
		// The names of the run's threads that this file lacks go before
		// it. (The run's framing was checked: its headers can be read.)
		int64_t last = -1;
		for (uint32_t at = 0; at + EVENT_HEADER_SIZE <= length;) {
			event_header h;
			std::memcpy(&h, p + at, sizeof h);
			if (int64_t(h.tid) != last) {
				last = int64_t(h.tid);
				ensure_thread(last);
			}
			// A length below the header's size cannot lead to a next record, and zero would loop
			// forever.
			if (h.length < EVENT_HEADER_SIZE)
				break;
			at += h.length;
		}
	}
	std::string e;
	note(writer_.write_run_in_place(cpu, p, length, count, &e), e);
}

// The id goes into the set even when the table knows nothing of it, so the table is asked once per
// thread and file; a name learnt later arrives through thread().
void capture_output::ensure_thread(int64_t tid)
{
	// Each file names the threads of its own records.
	if (!file_threads_.insert(tid).second || !threads_)
		return;
	if (const reader::thread_entry *t = threads_->find(tid); t && (t->pid >= 0 || !t->comm.empty())) {
		std::string e;
		note(writer_.write_thread(tid, *t, &e), e);
	}
}

void capture_output::sync()
{
	if (writer_.is_open() && ok()) {
		std::string e;
		note(writer_.sync(&e), e);
	}
}

void capture_output::tick()
{
	if (!o_.rotate || !writer_.is_open() || !ok())
		return;
	// The file's age is measured on the steady clock, so setting the system time neither hastens
	// nor delays a rotation.
	if (rotate_asked_ ||
	    (o_.rotate_time > 0 &&
	     std::chrono::steady_clock::now() - file_start_ >= std::chrono::duration<double>(o_.rotate_time)))
		rotate();
}

int capture_output::close_file()
{
	std::vector<reader::ring_stats> now;
	std::vector<bool> present;
	if (stats_)
		stats_(&now, &present);
	now.resize(ncpus_);
	present.resize(ncpus_, false);
	// The records go out first: when they meet a full disk, the file is
	// cut back and the counters may still fit in what that freed.
	std::string fe;
	note(writer_.flush_all(&fe), fe);
	std::vector<reader::ring_stats> mine(ncpus_);
	for (unsigned cpu = 0; cpu < ncpus_; cpu++) {
		mine[cpu] = period(now[cpu], base_[cpu]);
		if (present[cpu] && writer_.write_failure() == 0) {
			std::string e;
			note(writer_.write_stats(cpu, mine[cpu], &e), e);
		} else if (present[cpu]) {
			std::string ignored; // the first failure is the one reported
			writer_.write_stats(cpu, mine[cpu], &ignored);
		}
	}
	std::string e;
	int rc = writer_.close(&e);
	note(rc, e);
	// The totals are added once the writer is closed, when records_saved() and records_dropped()
	// no longer add the writer's own counts to them.
	uint64_t saved = writer_.records_saved(), dropped = writer_.records_dropped();
	saved_ += saved;
	dropped_ += dropped;
	if (!error_.empty() && dropped)
		error_ += "; writing stopped: " + file_path_ + " holds " + std::to_string(saved) + " records, " +
			  std::to_string(dropped) + " read after them are not saved";
	if (o_.rotate && log_)
		*log_ << "ovrel capture: saved " << file_path_ << " (" << saved << " records; "
		      << total_summary_words(mine, present) << ")\n";
	if (o_.rotate)
		prune();
	// An earlier write error makes this 1 even when the close went well, and rotate() then opens
	// no further file.
	return rc == 0 && error_.empty() ? 0 : 1;
}

void capture_output::write_machine(const reader::machine_info &m)
{
	if (!o_.machine_block || !writer_.is_open() || !ok())
		return;
	std::string e;
	note(writer_.write_machine(m, &e), e);
}

void capture_output::rotate()
{
	if (close_file() != 0)
		return;
	std::string e;
	if (open_file(&e) != 0) {
		note(1, e);
		return;
	}
	// Each file says what was open at its own start: a file is read alone.
	if (machine_source_)
		write_machine(machine_source_());
}

void capture_output::prune()
{
	if (!o_.keep)
		return;
	DIR *d = opendir(o_.path.c_str());
	if (!d)
		return;
	std::vector<std::string> names;
	while (struct dirent *de = readdir(d)) {
		std::string n = de->d_name;
		struct stat st;
		if (is_rotated_name(n) && lstat((o_.path + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode))
			names.push_back(n);
	}
	closedir(d);
	std::sort(names.begin(), names.end());
	// With 5 files and keep 3, i = 0 and 1 are removed, and at i = 2 the sum reaches 5 and the
	// loop ends. Adding to i, not subtracting from the size, avoids wrapping below zero when there
	// are fewer files than keep.
	for (size_t i = 0; i + o_.keep < names.size(); i++) {
		std::string p = o_.path + "/" + names[i];
		if (unlink(p.c_str()) != 0 && log_)
			*log_ << "ovrel capture: cannot remove " << p << ": " << std::strerror(errno) << '\n';
	}
}

int capture_output::finish()
{
	// A rotation that failed has already closed the writer, so its outcome is all that is left to
	// report.
	if (!writer_.is_open())
		return error_.empty() ? 0 : 1;
	return close_file();
}

} // namespace ovrel::tool
