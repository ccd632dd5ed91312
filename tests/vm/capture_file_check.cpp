// Checks a capture file written by `ovrel capture -w` block by block, with
// its own reading of the format (not the reader library's): the file
// header, every block's kind, CPU and length, every record's framing
// against the event catalogue (in a run block, each of its records, the
// last ending at the block's end), and, for every ring, that the statistics
// block at the end counts at least as many records read as the file holds
// and no more than the ring's attempts less its losses, with no corrupt
// record and no byte given up. Prints the per-ring counters.
//
// FILE may be a FIFO that the capture is writing: it is then read as the
// capture goes, in large pieces only (see input below).
//
// Usage: capture_file_check FILE [--expect-drops]
//   --expect-drops   the rings must have lost records for lack of space
// Prints "ok - ..." / "not ok - ..." lines; exits 1 if any failed.
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ovrel/wire.h"
#include "tests/vm/record_check.h"

namespace {

int g_failed = 0;

void check(bool ok, const std::string &name, const std::string &why = "")
{
	printf("%s - %s%s%s\n", ok ? "ok" : "not ok", name.c_str(), ok || why.empty() ? "" : ": ", ok ? "" : why.c_str());
	g_failed += !ok;
}

// The file's layout (little-endian, packed).
constexpr char MAGIC[8] = {'O', 'V', 'R', 'E', 'L', 'C', 'A', 'P'};
constexpr uint32_t HEADER_SIZE = 64, BLOCK_HEADER_SIZE = 8;
constexpr uint16_t KIND_RECORD = 1, KIND_THREAD = 2, KIND_STATS = 3, KIND_RUN = 4, KIND_MACHINE = 5;
// Format 2 adds run blocks (one ring's records back to back) of at most
// 4 MiB; format 1 has none. Format 3 adds the machine block (where the
// capture was made, what was open at its start: at most 1 MiB, of no CPU),
// whose contents the reader library's tests check.
constexpr uint16_t FORMAT_FIRST = 1, FORMAT_RUNS = 2, FORMAT_MACHINE = 3;
constexpr uint32_t RUN_MAX = 4u << 20;
constexpr uint32_t MACHINE_MIN = 16, MACHINE_MAX = 1u << 20;
constexpr uint32_t RING_COUNTER_COUNT = 15;
constexpr uint32_t STATS_SIZE = (RING_COUNTER_COUNT + 3) * 8;
constexpr uint32_t THREAD_MIN = 16, THREAD_MAX = 16 + 16;
// Counter positions in a statistics block: the ring_info counters from ev
// on, then the reader's own three.
enum stat_slot : unsigned { S_EV = 0, S_DR_BUF = 1, S_DR_PF = 12, S_PR = 13, S_RECORDS = 15, S_CORRUPT = 16, S_SKIPPED = 17 };

// The file's bytes in order. A FIFO is enlarged and read only once it holds
// half a mebibyte (or its writer is gone): every read of this program is
// itself recorded by the capture it checks, with its payload up to the
// snapshot length, and small reads would feed nearly all the bytes back
// into the capture, which would then never catch up with itself.
class input {
public:
	bool open(const char *path)
	{
		fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
		struct stat st;
		if (fd_ < 0 || fstat(fd_, &st) != 0)
			return false;
		fifo_ = S_ISFIFO(st.st_mode);
		if (fifo_) {
			// Half of what the pipe holds, so that a writer blocked on a
			// full pipe always finds this reader reading.
			fcntl(fd_, F_SETPIPE_SZ, int(PIPE_SIZE));
			const int size = fcntl(fd_, F_GETPIPE_SZ);
			read_at_ = size > 0 ? std::min(PIPE_SIZE, size_t(size)) / 2 : 1;
		}
		buf_.resize(PIPE_SIZE);
		return true;
	}
	~input()
	{
		if (fd_ >= 0)
			close(fd_);
	}
	// Copies n bytes; the count copied (short only at the end).
	size_t get(void *dst, size_t n)
	{
		size_t done = 0;
		while (done < n) {
			if (pos_ == len_ && !fill())
				break;
			const size_t k = std::min(n - done, len_ - pos_);
			memcpy(static_cast<uint8_t *>(dst) + done, buf_.data() + pos_, k);
			pos_ += k;
			done += k;
		}
		return done;
	}

private:
	static constexpr size_t PIPE_SIZE = 1u << 20;
	bool fill()
	{
		if (fifo_) {
			for (;;) {
				int avail = 0;
				pollfd p = {fd_, POLLIN, 0};
				const bool hup = poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
				if (ioctl(fd_, FIONREAD, &avail) != 0 || size_t(avail) >= read_at_ || hup)
					break;
				usleep(20000);
			}
		}
		const ssize_t n = read(fd_, buf_.data(), buf_.size());
		pos_ = 0;
		len_ = n > 0 ? size_t(n) : 0;
		return len_ > 0;
	}
	int fd_ = -1;
	bool fifo_ = false;
	size_t read_at_ = 1;
	std::vector<uint8_t> buf_;
	size_t pos_ = 0, len_ = 0;
};

struct per_ring {
	uint64_t records = 0;
	bool has_stats = false;
	uint64_t stats[RING_COUNTER_COUNT + 3] = {};
};

} // namespace

int main(int argc, char **argv)
{
	setvbuf(stdout, nullptr, _IOLBF, 0);
	if (argc < 2) {
		fprintf(stderr, "usage: capture_file_check FILE [--expect-drops]\n");
		return 2;
	}
	const bool expect_drops = argc > 2 && strcmp(argv[2], "--expect-drops") == 0;
	input f;
	if (!f.open(argv[1])) {
		check(false, "open the capture file", argv[1]);
		return 1;
	}
	uint8_t hdr[HEADER_SIZE];
	uint16_t version = 0, header_size = 0;
	uint32_t ncpus = 0;
	const bool got = f.get(hdr, sizeof hdr) == sizeof hdr;
	if (got) {
		memcpy(&version, hdr + 8, 2);
		memcpy(&header_size, hdr + 10, 2);
		memcpy(&ncpus, hdr + 12, 4);
	}
	const bool header_ok = got && memcmp(hdr, MAGIC, 8) == 0 && version >= FORMAT_FIRST && version <= FORMAT_MACHINE &&
			       header_size == HEADER_SIZE && ncpus >= 1 && ncpus <= 65535;
	check(header_ok, "file header", "format " + std::to_string(version) + ", " + std::to_string(ncpus) + " CPUs");
	if (!header_ok)
		return 1;

	std::vector<per_ring> rings(ncpus);
	std::vector<uint8_t> buf;
	uint64_t offset = HEADER_SIZE, blocks = 0, records = 0, threads = 0, bytes = 0, first_record = 0;
	uint64_t machine_blocks = 0;
	std::string fault;
	for (;;) {
		uint8_t bh[BLOCK_HEADER_SIZE];
		const size_t n = f.get(bh, sizeof bh);
		if (n == 0)
			break;
		uint16_t kind, cpu;
		uint32_t length;
		memcpy(&kind, bh, 2);
		memcpy(&cpu, bh + 2, 2);
		memcpy(&length, bh + 4, 4);
		const std::string at = "block at " + std::to_string(offset) + ": ";
		if (n != sizeof bh) {
			fault = at + "cut short";
			break;
		}
		const bool bounded = (kind == KIND_RECORD && length >= ovrel::EVENT_HEADER_SIZE && cpu < ncpus) ||
				     (kind == KIND_THREAD && length >= THREAD_MIN && length <= THREAD_MAX && cpu == 0xffff) ||
				     (kind == KIND_STATS && length == STATS_SIZE && cpu < ncpus) ||
				     (kind == KIND_RUN && version >= FORMAT_RUNS && length >= ovrel::EVENT_HEADER_SIZE &&
				      length <= RUN_MAX && cpu < ncpus) ||
				     (kind == KIND_MACHINE && version >= FORMAT_MACHINE && length >= MACHINE_MIN &&
				      length <= MACHINE_MAX && cpu == 0xffff);
		if (!bounded) {
			fault = at + "kind " + std::to_string(kind) + ", cpu " + std::to_string(cpu) + ", " +
				std::to_string(length) + " bytes";
			break;
		}
		buf.resize(length);
		if (f.get(buf.data(), length) != length) {
			fault = at + "payload cut short";
			break;
		}
		if (kind == KIND_RECORD || kind == KIND_RUN) {
			// A record block holds one record exactly; a run, records
			// back to back up to its end.
			uint32_t pos = 0;
			while (fault.empty() && pos < length) {
				uint32_t rlen = 0;
				std::string why;
				if (!ovrel::vmtest::check_record(buf.data() + pos, length - pos, &rlen, &why) ||
				    (kind == KIND_RECORD && rlen != length)) {
					fault = at + (why.empty() ? "record of " + std::to_string(rlen) + " bytes in a block of " +
									    std::to_string(length)
								  : why + " (at " + std::to_string(pos) + " of the block)");
					break;
				}
				if (records == 0)
					first_record = offset;
				rings[cpu].records++;
				records++;
				pos += rlen;
			}
			if (!fault.empty())
				break;
			bytes += length;
		} else if (kind == KIND_THREAD) {
			threads++;
		} else if (kind == KIND_MACHINE) {
			machine_blocks++;
		} else {
			rings[cpu].has_stats = true;
			memcpy(rings[cpu].stats, buf.data(), STATS_SIZE);
		}
		blocks++;
		offset += BLOCK_HEADER_SIZE + length;
	}
	check(fault.empty(), "every block and record of the file is well formed (" + std::to_string(records) +
				     " records, " + std::to_string(bytes) + " bytes, " + std::to_string(threads) +
				     " threads)",
	      fault);
	if (version >= FORMAT_MACHINE)
		check(machine_blocks <= 1, "a file of format 3 holds at most one machine block",
		      std::to_string(machine_blocks) + " of them");

	if (records)
		printf("# first record block at %llu\n", (unsigned long long)first_record);

	// Per ring: what the file holds and what the ring counted. The reader
	// read `records`; the file holds those the tool kept (it leaves out its
	// own events). ev counts every attempt that got past the re-entry
	// guard; what was neither read nor counted lost is what the reader had
	// not taken when it stopped (and records a filler chose to skip).
	printf("# ring  in file     read          ev      dr_buf       dr_pf          pr  not read\n");
	bool stats_match = true, stats_all = true;
	uint64_t dr_buf = 0;
	std::string mismatch;
	for (uint32_t cpu = 0; cpu < ncpus; cpu++) {
		const per_ring &r = rings[cpu];
		if (!r.has_stats) {
			stats_all = r.records == 0 ? stats_all : false;
			continue;
		}
		const uint64_t *s = r.stats;
		const uint64_t lost = s[S_DR_BUF] + s[S_DR_PF];
		printf("# %4u %8llu %8llu %11llu %11llu %11llu %11llu %9lld\n", cpu, (unsigned long long)r.records,
		       (unsigned long long)s[S_RECORDS], (unsigned long long)s[S_EV], (unsigned long long)s[S_DR_BUF],
		       (unsigned long long)s[S_DR_PF], (unsigned long long)s[S_PR],
		       (long long)(s[S_EV] - s[S_RECORDS] - lost));
		dr_buf += s[S_DR_BUF];
		if (r.records > s[S_RECORDS] || s[S_CORRUPT] != 0 || s[S_SKIPPED] != 0 || s[S_RECORDS] + lost > s[S_EV]) {
			stats_match = false;
			mismatch += "ring " + std::to_string(cpu) + ": " + std::to_string(r.records) + " in the file, " +
				    std::to_string(s[S_RECORDS]) + " read, " + std::to_string(s[S_CORRUPT]) +
				    " corrupt, " + std::to_string(s[S_SKIPPED]) + " bytes skipped, ev " +
				    std::to_string(s[S_EV]) + "; ";
		}
	}
	check(stats_all, "every ring with records has its statistics block");
	check(stats_match, "each ring's statistics agree with the records in the file", mismatch);
	if (expect_drops)
		check(dr_buf > 0, "the rings filled and lost records (dr_buf " + std::to_string(dr_buf) + ")");
	return g_failed ? 1 : 0;
}
