// Capture files: records saved from the rings read back byte for byte,
// and every kind of damaged or foreign file rejected with a message that
// says what and where.
#include "reader/capture_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ovrel/version.h"
#include "support/reader_fixture.h"

namespace ovrel::test {
namespace {

using reader::capture_reader;
using reader::capture_writer;

std::string temp_path(const char *name) { return ::testing::TempDir() + "ovrel-" + name + "-" + std::to_string(getpid()); }

std::vector<uint8_t> slurp(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void spit(const std::string &path, const std::vector<uint8_t> &bytes)
{
	std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

struct saved_record {
	unsigned cpu;
	std::vector<uint8_t> bytes;
	bool operator==(const saved_record &) const = default;
};

class CaptureFileTest : public reader_test {
protected:
	void TearDown() override
	{
		unlink(path.c_str());
		reader_test::TearDown();
	}

	// Captures the workload and saves it: records as the ring held them,
	// one thread entry and each CPU's counters.
	std::vector<saved_record> capture_to_file()
	{
		std::vector<saved_record> seen;
		reader::capture *c = open_capture();
		if (!c)
			return seen;
		std::string err;
		for (const char *name : workload_syscalls)
			reader::capture_enable_syscall(c, name, &err);
		reader::capture_enable_tracepoint(c, TP_ID_SYS_EXIT, &err);
		reader::capture_enable_tracepoint(c, TP_ID_PAGE_FAULT_USER, &err);
		run_workload();

		capture_writer w;
		EXPECT_EQ(w.open(path, reader::make_capture_header(4, t0, OVREL_API_VERSION, "10.1.0+driver"), &err), 0)
			<< err;
		EXPECT_EQ(w.write_thread(1235, {1234, "worker"}, &err), 0);
		reader::record_event ev;
		while (reader::capture_next(c, &ev, &err) == reader::next_status::event) {
			seen.push_back({ev.cpu, std::vector<uint8_t>(ev.rec.raw, ev.rec.raw + ev.rec.hdr.length)});
			EXPECT_EQ(w.write_record(ev.cpu, ev.rec, &err), 0) << err;
		}
		reader::capture_consume(c);
		for (unsigned cpu = 0; cpu < 4; cpu++)
			EXPECT_EQ(w.write_stats(cpu, reader::capture_stats(c, cpu), &err), 0);
		EXPECT_EQ(w.close(&err), 0) << err;
		reader::capture_close(c);
		return seen;
	}

	std::string path = temp_path("file");
};

TEST_F(CaptureFileTest, SavedRecordsReadBackByteIdentical)
{
	std::vector<saved_record> seen = capture_to_file();
	ASSERT_EQ(seen.size(), workload_lines.size());

	capture_reader r;
	std::string err;
	ASSERT_EQ(r.open(path, &err), 0) << err;
	EXPECT_EQ(r.header().ncpus, 4u);
	EXPECT_EQ(r.header().schema_version, OVREL_SCHEMA_VERSION);
	EXPECT_EQ(r.header().start_ns, t0);
	EXPECT_STREQ(r.header().driver_version, "10.1.0+driver");

	std::vector<saved_record> back;
	reader::file_item item;
	capture_reader::status st;
	int threads = 0, stats = 0;
	while ((st = r.next(&item, &err)) == capture_reader::status::item) {
		switch (item.kind) {
		case reader::block_kind::record:
			back.push_back({item.cpu, std::vector<uint8_t>(item.rec.raw, item.rec.raw + item.rec.hdr.length)});
			break;
		case reader::block_kind::thread:
			threads++;
			EXPECT_EQ(item.tid, 1235);
			EXPECT_EQ(item.thread.pid, 1234);
			EXPECT_EQ(item.thread.comm, "worker");
			break;
		case reader::block_kind::stats:
			stats++;
			EXPECT_EQ(item.stats.records, item.stats.counters[0]) << "cpu " << item.cpu;
			break;
		case reader::block_kind::run:
			ADD_FAILURE() << "a run is handed out as its records";
			break;
		case reader::block_kind::machine:
			ADD_FAILURE() << "no machine block was written";
			break;
		}
	}
	EXPECT_EQ(st, capture_reader::status::end) << err;
	EXPECT_EQ(back, seen);
	EXPECT_EQ(threads, 1);
	EXPECT_EQ(stats, 4);
	// Header 64, 8 per block header.
	size_t expect = 64 + (8 + 16 + 6) + 4 * (8 + 144);
	for (const auto &s : seen)
		expect += 8 + s.bytes.size();
	EXPECT_EQ(slurp(path).size(), expect);
}

void put16(std::vector<uint8_t> &b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void put64(std::vector<uint8_t> &b, size_t at, uint64_t v) { std::memcpy(&b[at], &v, 8); }

TEST_F(CaptureFileTest, DamagedAndForeignFilesAreRejected)
{
	std::vector<saved_record> seen = capture_to_file();
	ASSERT_FALSE(seen.empty());
	const std::vector<uint8_t> good = slurp(path);
	// Block offsets: the thread block at 64, the first record after it.
	const size_t first = 64 + 8 + 22;
	const size_t second = first + 8 + seen[0].bytes.size();

	const struct {
		const char *what;
		void (*damage)(std::vector<uint8_t> &, size_t first, size_t second);
		bool at_open;    // refused by open(), else by next()
		size_t records;  // records delivered before the fault
		std::string says;
	} cases[] = {
		{"empty file", [](auto &b, size_t, size_t) { b.clear(); }, true, 0,
		 "not an ovrel capture file (0 bytes, shorter than the 64-byte header)"},
		{"other magic", [](auto &b, size_t, size_t) { b[0] = 'X'; }, true, 0,
		 "not an ovrel capture file (no OVRELCAP magic at the start)"},
		{"short header", [](auto &b, size_t, size_t) { b.resize(40); }, true, 0,
		 "not an ovrel capture file (40 bytes, shorter than the 64-byte header)"},
		{"later format", [](auto &b, size_t, size_t) { put16(b, 8, 4); }, true, 0,
		 "capture format version 4; this build reads versions 1 to 3"},
		{"header size", [](auto &b, size_t, size_t) { put16(b, 10, 72); }, true, 0, "header size 72"},
		{"another schema", [](auto &b, size_t, size_t) { put64(b, 16, version_word(4, 6, 0)); }, true, 0,
		 "written with event schema 4.6.0; this build decodes schema 4.5.0, so its records would be misread"},
		{"no CPUs", [](auto &b, size_t, size_t) { put32(b, 12, 0); }, true, 0, "header claims 0 CPUs"},
		{"unknown block", [](auto &b, size_t, size_t second) { put16(b, second, 9); }, false, 1,
		 "unknown block kind 9 at offset "},
		{"record of a CPU the capture lacks", [](auto &b, size_t, size_t second) { put16(b, second + 2, 4); },
		 false, 1, "record of cpu 4 in a capture of 4 CPUs at offset "},
		{"block shorter than a record header", [](auto &b, size_t, size_t second) { put32(b, second + 4, 20); },
		 false, 1, "record of 20 bytes (allowed 26 to "},
		{"block longer than the record",
		 [](auto &b, size_t first, size_t) {
			 uint32_t len;
			 std::memcpy(&len, &b[first + 4], 4);
			 put32(b, first + 4, len + 1);
		 },
		 false, 0, "in a block of "},
		{"slots that do not add up", [](auto &b, size_t first, size_t) { put16(b, first + 8 + 26, 7); }, false, 0,
		 "corrupt record: parameter lengths do not add up to the record length at offset "},
		{"event code outside the catalogue", [](auto &b, size_t first, size_t) { put16(b, first + 8 + 20, 999); },
		 false, 0, "corrupt record: event code outside the catalogue at offset "},
		{"truncated record", [](auto &b, size_t, size_t second) { b.resize(second + 8 + 30); }, false, 1,
		 "truncated record ("},
		{"truncated block header", [](auto &b, size_t, size_t second) { b.resize(second + 3); }, false, 1,
		 "truncated block header (3 of 8 bytes) at offset "},
		{"statistics of the wrong size", [](auto &b, size_t, size_t) { put32(b, b.size() - 144 - 4, 100); }, false,
		 7, "statistics block of 100 bytes (allowed 144 to 144)"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::vector<uint8_t> bytes = good;
		c.damage(bytes, first, second);
		spit(path, bytes);
		capture_reader r;
		std::string err;
		int rc = r.open(path, &err);
		if (c.at_open) {
			EXPECT_EQ(rc, -EINVAL);
			EXPECT_NE(err.find(c.says), std::string::npos) << err;
			EXPECT_EQ(err.rfind(path + ": ", 0), 0u) << "names the file: " << err;
			continue;
		}
		ASSERT_EQ(rc, 0) << err;
		reader::file_item item;
		size_t records = 0;
		capture_reader::status st;
		while ((st = r.next(&item, &err)) == capture_reader::status::item)
			records += item.kind == reader::block_kind::record;
		EXPECT_EQ(st, capture_reader::status::error);
		EXPECT_EQ(records, c.records);
		EXPECT_NE(err.find(c.says), std::string::npos) << err;
	}
}

} // namespace
} // namespace ovrel::test

namespace ovrel::test {
namespace {

// Write system calls this process has made (Linux's per-task I/O count).
uint64_t write_calls()
{
	std::ifstream io("/proc/self/io");
	std::string key;
	uint64_t v = 0;
	while (io >> key >> v)
		if (key == "syscw:")
			return v;
	return 0;
}

TEST_F(CaptureFileTest, WrittenInLargeBlocks)
{
	// A capture tool records its own writes: one per 4 KiB would be 1000
	// records for these 4 MiB; one per block is a handful.
	if (write_calls() == 0 && !std::ifstream("/proc/self/io"))
		GTEST_SKIP() << "no per-task I/O counts here";
	std::vector<saved_record> seen = capture_to_file();
	ASSERT_FALSE(seen.empty());
	std::string err;
	reader::record r;
	ASSERT_EQ(reader::parse_record(seen[0].bytes.data(), seen[0].bytes.size(), &r), reader::record_error::none);
	capture_writer w;
	ASSERT_EQ(w.open(path, reader::make_capture_header(4, t0, OVREL_API_VERSION, "10.1.0+driver"), &err), 0) << err;
	uint64_t before = write_calls();
	size_t bytes = 0;
	while (bytes < (4u << 20)) {
		ASSERT_EQ(w.write_record(0, r, &err), 0) << err;
		bytes += 8 + r.hdr.length;
	}
	ASSERT_EQ(w.close(&err), 0) << err;
	uint64_t calls = write_calls() - before;
	EXPECT_LE(calls, 8u) << bytes << " bytes in " << calls << " writes";
}

// A file that cannot take even the header: the failure is reported with
// its cause when the file is opened (the header is written at once).
TEST_F(CaptureFileTest, WriteFailureReportedAndKept)
{
	if (access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "no /dev/full here";
	capture_writer w;
	std::string err;
	EXPECT_EQ(w.open("/dev/full", reader::make_capture_header(1, t0, OVREL_API_VERSION, "t"), &err), -ENOSPC);
	EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
	EXPECT_NE(err.find(strerror(ENOSPC)), std::string::npos) << err;
	EXPECT_FALSE(w.is_open());
}

} // namespace
} // namespace ovrel::test

namespace ovrel::test {
namespace {

// A record of `code` whose parameters have the given lengths (bytes that
// only need to frame right).
std::vector<uint8_t> framed_record(uint16_t code, uint64_t ts, const std::vector<uint16_t> &lens)
{
	const event_info &ev = g_event_info[code];
	std::vector<uint16_t> slots(ev.nparams, 0);
	for (size_t i = 0; i < lens.size() && i < slots.size(); i++)
		slots[i] = lens[i];
	size_t length = EVENT_HEADER_SIZE + 2 * slots.size();
	for (uint16_t l : slots)
		length += l;
	std::vector<uint8_t> r(length, 'x');
	event_header h = {ts, 42, uint32_t(length), code, ev.nparams};
	std::memcpy(r.data(), &h, sizeof h);
	std::memcpy(r.data() + EVENT_HEADER_SIZE, slots.data(), 2 * slots.size());
	return r;
}

// The reader's block buffer: records that straddle a block's end, one
// longer than a whole block, and files cut short in each of them.
// Reads the file, calling check(item, i) for its i-th item (every item
// is a record); *records: how many were read before the end or a fault.
template <typename F>
capture_reader::status read_items(const std::string &path, size_t *records, std::string *err, F check)
{
	capture_reader r;
	*records = 0;
	if (r.open(path, err) != 0)
		return capture_reader::status::error;
	reader::file_item item;
	capture_reader::status st;
	while ((st = r.next(&item, err)) == capture_reader::status::item)
		check(item, (*records)++);
	return st;
}

void expect_record(const reader::file_item &item, const std::vector<uint8_t> &want, size_t i)
{
	EXPECT_TRUE(item.rec.hdr.length == want.size() && std::memcmp(item.rec.raw, want.data(), want.size()) == 0)
		<< "record " << i << " differs";
}

TEST(CaptureFileBlocks, RecordsAcrossBlockEndsAndFilesCutShort)
{
	const uint16_t write_x = 9, task_event = 430;
	ASSERT_STREQ(g_event_info[write_x].name, "write");
	ASSERT_GE(g_event_info[task_event].nparams, 20u);
	// Payloads of changing lengths put block ends at every kind of place
	// in the records; in the middle, one record of 20 full parameters.
	std::vector<std::vector<uint8_t>> recs;
	size_t bytes = 64, big = 0;
	for (uint64_t i = 0; bytes < 4 * reader::CAPTURE_IO_BLOCK; i++) {
		if (!big && bytes > 3 * reader::CAPTURE_IO_BLOCK / 2) {
			big = recs.size();
			recs.push_back(framed_record(task_event, i, std::vector<uint16_t>(20, 65535)));
		} else {
			recs.push_back(framed_record(write_x, i, {8, 8, uint16_t(i * 37 % 4001), 8}));
		}
		bytes += 8 + recs.back().size();
	}
	ASSERT_GT(recs[big].size(), reader::CAPTURE_IO_BLOCK);
	// The offset of every record's block header.
	std::vector<size_t> at;
	const std::string path = temp_path("blocks");
	{
		capture_writer w;
		std::string err;
		ASSERT_EQ(w.open(path, reader::make_capture_header(2, 0, 0, "t"), &err), 0) << err;
		size_t off = 64;
		for (size_t i = 0; i < recs.size(); i++) {
			reader::record r;
			ASSERT_EQ(reader::parse_record(recs[i].data(), recs[i].size(), &r), reader::record_error::none) << i;
			ASSERT_EQ(w.write_record(unsigned(i % 2), r, &err), 0) << err;
			at.push_back(off);
			off += 8 + recs[i].size();
		}
		ASSERT_EQ(w.close(&err), 0) << err;
	}
	const std::vector<uint8_t> good = slurp(path);
	ASSERT_EQ(good.size(), bytes);

	auto read_all = [&](size_t *records, std::string *err) {
		return read_items(path, records, err, [&](const reader::file_item &item, size_t i) {
			EXPECT_EQ(item.offset, at[i]);
			EXPECT_EQ(item.cpu, i % 2);
			expect_record(item, recs[i], i);
		});
	};
	size_t n = 0;
	std::string err;
	EXPECT_EQ(read_all(&n, &err), capture_reader::status::end) << err;
	EXPECT_EQ(n, recs.size());

	// The record whose block crosses the end of the first block read
	// after the 64-byte header.
	const size_t first_end = 64 + reader::CAPTURE_IO_BLOCK;
	size_t straddle = 0;
	while (at[straddle + 1] <= first_end)
		straddle++;
	ASSERT_LT(at[straddle] + 8, first_end);
	const struct {
		const char *what;
		size_t cut;      // file length
		size_t records;  // delivered before the fault
		std::string says;
	} cases[] = {
		{"inside the record across the block end", at[straddle] + 8 + 10, straddle,
		 "truncated record (10 of " + std::to_string(recs[straddle].size()) + " bytes) at offset " +
			 std::to_string(at[straddle])},
		{"inside the header of the record across the block end", at[straddle] + 5, straddle,
		 "truncated block header (5 of 8 bytes) at offset " + std::to_string(at[straddle])},
		{"inside the record longer than a block", at[big] + 8 + reader::CAPTURE_IO_BLOCK + 3, big,
		 "truncated record (" + std::to_string(reader::CAPTURE_IO_BLOCK + 3) + " of " +
			 std::to_string(recs[big].size()) + " bytes) at offset " + std::to_string(at[big])},
		{"after the last record's block header", at[recs.size() - 1] + 8, recs.size() - 1,
		 "truncated record (0 of " + std::to_string(recs.back().size()) + " bytes) at offset " +
			 std::to_string(at[recs.size() - 1])},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		spit(path, std::vector<uint8_t>(good.begin(), good.begin() + long(c.cut)));
		EXPECT_EQ(read_all(&n, &err), capture_reader::status::error);
		EXPECT_EQ(n, c.records);
		EXPECT_NE(err.find(c.says), std::string::npos) << err;
	}
	unlink(path.c_str());
}

// Records left in place give the same file as records copied: around the
// length at which a record stays in place, one longer than a block, their
// memory overwritten right after each sync, and a run longer than one
// gathered write holds without a sync.
TEST(CaptureFileBlocks, RecordsLeftInPlaceGiveTheSameFile)
{
	const uint16_t write_x = 9, task_event = 430;
	std::vector<std::vector<uint8_t>> recs;
	for (uint64_t i = 0; i < 3000; i++) {
		uint16_t len = uint16_t(reader::CAPTURE_IN_PLACE_MIN - 100 + i * 53 % 200);
		recs.push_back(framed_record(write_x, i, {8, 8, len, 8}));
	}
	recs.insert(recs.begin() + 500, framed_record(task_event, 0, std::vector<uint16_t>(20, 65535)));
	const size_t synced = 1000; // records before this one are synced every 100
	auto write_file = [&](const std::string &path, bool in_place) {
		std::vector<std::vector<uint8_t>> mem = recs; // what a ring would hold
		capture_writer w;
		std::string err;
		ASSERT_EQ(w.open(path, reader::make_capture_header(2, 0, 0, "t"), &err), 0) << err;
		size_t since = 0;
		for (size_t i = 0; i < mem.size(); i++) {
			reader::record r;
			ASSERT_EQ(reader::parse_record(mem[i].data(), mem[i].size(), &r), reader::record_error::none) << i;
			ASSERT_EQ(in_place ? w.write_record_in_place(unsigned(i % 2), r, &err)
					   : w.write_record(unsigned(i % 2), r, &err),
				  0)
				<< err;
			if (i < synced && i % 100 == 99) {
				ASSERT_EQ(w.sync(&err), 0) << err;
				for (; since <= i; since++)
					std::fill(mem[since].begin(), mem[since].end(), 0xee);
			}
		}
		ASSERT_EQ(w.close(&err), 0) << err;
	};
	const std::string copied = temp_path("copied"), in_place = temp_path("in-place");
	write_file(copied, false);
	write_file(in_place, true);
	const std::vector<uint8_t> want = slurp(copied), got = slurp(in_place);
	EXPECT_EQ(got.size(), want.size());
	EXPECT_TRUE(got == want) << "the files differ";
	unlink(copied.c_str());
	unlink(in_place.c_str());
}

// Run blocks are handed out as their records, in file order among single
// records, each with its CPU and its own offset; a run whose records do
// not add up, a run in a file of the first format and a file cut inside a
// run are refused after the whole records before the fault.
TEST(CaptureFileBlocks, RunsReadBackAsTheirRecords)
{
	const uint16_t write_x = 9;
	// Runs of 1, 3 and 40 records (the last written from where it lies),
	// a single record between them.
	std::vector<std::vector<uint8_t>> recs;
	for (uint64_t i = 0; i < 45; i++)
		recs.push_back(framed_record(write_x, i, {8, 8, uint16_t(i * 29 % 300), 8}));
	struct piece {
		unsigned cpu;
		size_t first, count;
		bool run;
	};
	const std::vector<piece> pieces = {{0, 0, 1, true}, {1, 1, 3, true}, {0, 4, 1, false}, {1, 5, 40, true}};
	std::vector<uint8_t> ring; // the records back to back, as in a ring
	std::vector<size_t> start;
	for (const auto &r : recs) {
		start.push_back(ring.size());
		ring.insert(ring.end(), r.begin(), r.end());
	}
	const std::string path = temp_path("runs");
	std::vector<size_t> at; // each record's offset in the file (item.offset)
	{
		capture_writer w;
		std::string err;
		ASSERT_EQ(w.open(path, reader::make_capture_header(2, 0, 0, "t"), &err), 0) << err;
		size_t off = 64;
		for (const piece &p : pieces) {
			const size_t end = p.first + p.count;
			const size_t len = (end < recs.size() ? start[end] : ring.size()) - start[p.first];
			if (p.run) {
				ASSERT_EQ(w.write_run_in_place(p.cpu, ring.data() + start[p.first], uint32_t(len), &err), 0) << err;
			} else {
				reader::record r;
				ASSERT_EQ(reader::parse_record(recs[p.first].data(), recs[p.first].size(), &r),
					  reader::record_error::none);
				ASSERT_EQ(w.write_record(p.cpu, r, &err), 0) << err;
			}
			// A run's records by their own offset, a single record by
			// its block's.
			for (size_t i = p.first; i < end; i++)
				at.push_back(p.run ? off + 8 + start[i] - start[p.first] : off);
			off += 8 + len;
		}
		EXPECT_NE(w.write_run_in_place(2, ring.data(), uint32_t(recs[0].size()), &err), 0) << "no CPU 2";
		ASSERT_EQ(w.close(&err), 0) << err;
	}
	const std::vector<uint8_t> good = slurp(path);
	ASSERT_GE(recs.back().size(), 26u);

	// The CPU of each record, by the piece it was written in.
	std::vector<unsigned> cpu_of;
	for (const piece &p : pieces)
		cpu_of.insert(cpu_of.end(), p.count, p.cpu);
	auto read_all = [&](size_t *records, std::string *err) {
		return read_items(path, records, err, [&](const reader::file_item &item, size_t i) {
			EXPECT_EQ(item.kind, reader::block_kind::record);
			EXPECT_EQ(item.offset, at[i]);
			EXPECT_EQ(item.cpu, cpu_of[i]) << "record " << i;
			expect_record(item, recs[i], i);
		});
	};
	size_t n = 0;
	std::string err;
	EXPECT_EQ(read_all(&n, &err), capture_reader::status::end) << err;
	EXPECT_EQ(n, recs.size());

	const size_t last_run = at[5] - 8, tenth = at[5 + 10];
	const struct {
		const char *what;
		std::vector<uint8_t> bytes;
		size_t records;
		std::string says;
	} cases[] = {
		{"a record that runs past its run",
		 [&] {
			 std::vector<uint8_t> b = good;
			 put32(b, tenth + 16, uint32_t(recs[15].size() + 9999));
			 return b;
		 }(),
		 15, "corrupt record in a run: record length runs past the available bytes at offset " + std::to_string(tenth)},
		{"a run in a file of the first format",
		 [&] {
			 std::vector<uint8_t> b = good;
			 put16(b, 8, 1);
			 return b;
		 }(),
		 0, "run block in a file of format version 1 at offset 64"},
		{"cut inside a run", std::vector<uint8_t>(good.begin(), good.begin() + long(tenth + 30)), 15,
		 "truncated run block (" + std::to_string(tenth + 30 - last_run - 8) + " of " +
			 std::to_string(good.size() - last_run - 8) + " bytes) at offset " + std::to_string(last_run)},
		{"cut between two records of a run", std::vector<uint8_t>(good.begin(), good.begin() + long(tenth)), 15,
		 "truncated run block (" + std::to_string(tenth - last_run - 8) + " of " +
			 std::to_string(good.size() - last_run - 8) + " bytes) at offset " + std::to_string(last_run)},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		spit(path, c.bytes);
		EXPECT_EQ(read_all(&n, &err), capture_reader::status::error);
		EXPECT_EQ(n, c.records);
		EXPECT_NE(err.find(c.says), std::string::npos) << err;
	}
	unlink(path.c_str());
}

} // namespace
} // namespace ovrel::test
