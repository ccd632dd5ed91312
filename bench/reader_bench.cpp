// Reading the capture: how many records per second the reader walks and
// decodes, and how many lines it formats.
//
// The ring holds a realistic mix of records encoded by the catalogue:
// reads and writes with 80-byte payloads, socket sends and receives with
// IPv4 tuples, openat with paths and flags, close, stat, context
// switches, page faults, generic system calls and getuid. It is a 1 MiB
// data area mapped twice back to back, filled from a position near its
// end so that the walk wraps.
//
// BM_ring_walk:           records parsed and checked (framing, catalogue)
// BM_ring_walk_text:      parsed and formatted as readable lines
// BM_ring_walk_json:      parsed and formatted as JSON lines
// BM_capture_next/N/B:   the capture API on the simulated devices, N CPUs'
//                         rings merged by timestamp (parse only), B of
//                         them holding records
// BM_ovrel_capture_write/N: `ovrel capture -q -w FILE` draining N CPUs'
//                         rings of the mix into a capture file (/1: one
//                         busy CPU; /2: two whose records alternate)
// BM_ovrel_read_text / _json: `ovrel read` of a capture file holding the
//                         mix, its lines written to a new file (_devnull:
//                         to /dev/null)
#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/consumer.h"
#include "core/module.h"
#include "core/ring.h"
#include "platform/sim/devices.h"
#include "platform/sim/sim.h"
#include "reader/capture.h"
#include "reader/capture_file.h"
#include "reader/event_format.h"
#include "reader/ring.h"
#include "schema/schema.h"
#include "tools/ovrel/commands.h"
#include "bench/synthetic_records.h"

#include <fstream>
#include <sstream>

using namespace ovrel;

namespace {

constexpr uint32_t k_dim = 1 << 20;

// Records of the mix back to back, `bytes` of them at most.
std::vector<uint8_t> make_mix(size_t bytes, unsigned seed, uint64_t ts0, size_t *count)
{
	std::mt19937 rng(seed);
	std::vector<uint8_t> out;
	*count = 0;
	for (uint64_t ts = ts0;; ts += 1000) {
		uint16_t code = pick_from_mix(rng);
		std::vector<uint8_t> r = make_synthetic_record(code, ts, 1000 + rng() % 50, rng);
		if (out.size() + r.size() > bytes)
			break;
		out.insert(out.end(), r.begin(), r.end());
		++*count;
	}
	return out;
}

// A data area mapped twice back to back, filled with the mix from a
// position 1000 bytes before its end.
struct ring_fixture {
	uint8_t *data = nullptr;
	uint32_t start = k_dim - 1000, head = 0;
	size_t records = 0, bytes = 0;

	ring_fixture()
	{
		int fd = memfd_create("ring", 0);
		if (fd < 0 || ftruncate(fd, k_dim) != 0)
			std::abort();
		auto *base = static_cast<uint8_t *>(mmap(nullptr, 2 * k_dim, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
		for (int copy = 0; copy < 2; copy++)
			if (mmap(base + copy * k_dim, k_dim, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED)
				std::abort();
		data = base;
		std::vector<uint8_t> mix = make_mix(k_dim - 4096, 1, 1'700'000'000'000'000'000ull, &records);
		bytes = mix.size();
		for (size_t i = 0; i < mix.size(); i++)
			data[(start + i) % k_dim] = mix[i];
		head = uint32_t((start + mix.size()) % k_dim);
	}
};

ring_fixture &ring()
{
	static ring_fixture r;
	return r;
}

template <typename F> void walk(benchmark::State &state, F per_record)
{
	ring_fixture &f = ring();
	reader::record rec;
	reader::record_error e;
	for (auto _ : state) {
		reader::ring_walker w;
		w.data = f.data;
		w.dim = k_dim;
		w.pos = f.start;
		w.head = f.head;
		size_t n = 0;
		while (w.peek(&rec, &e) == reader::walk_status::record) {
			per_record(rec);
			w.advance(rec.hdr.length);
			n++;
		}
		if (n != f.records)
			state.SkipWithError("walk stopped early");
		benchmark::DoNotOptimize(n);
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.records));
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes));
}

void BM_ring_walk(benchmark::State &state)
{
	walk(state, [](const reader::record &r) { benchmark::DoNotOptimize(r.params[0].len); });
}
BENCHMARK(BM_ring_walk);

void BM_ring_walk_text(benchmark::State &state)
{
	setenv("TZ", "UTC", 1);
	reader::thread_entry t{1000, "nginx"};
	std::string line;
	walk(state, [&](const reader::record &r) {
		line.clear();
		reader::append_event_line(line, 3, r, t);
		benchmark::DoNotOptimize(line.data());
	});
}
BENCHMARK(BM_ring_walk_text);

void BM_ring_walk_json(benchmark::State &state)
{
	reader::thread_entry t{1000, "nginx"};
	std::string line;
	walk(state, [&](const reader::record &r) {
		line.clear();
		reader::append_event_json(line, 3, r, t);
		benchmark::DoNotOptimize(line.data());
	});
}
BENCHMARK(BM_ring_walk_json);

// The capture API over the simulated devices: each round writes a batch
// of the mix into every CPU's ring (as the kernel would, then publishes
// head), untimed; the timed part merges and parses them all.
// The merge of the CPUs' rings, for state.range(0) CPUs, each holding its
// share of the mix.
// A fresh simulated machine of ncpu CPUs with the module loaded, its
// reader the current task; nullptr (the benchmark skipped) when the
// module does not load.
kp_task *load_module(benchmark::State &state, unsigned ncpu)
{
	sim::reset(ncpu);
	sim::reset_devices();
	kp_task *reader_task = sim::make_task(100);
	sim::set_current(reader_task);
	sim::set_cpu(0);
	g_buffer_bytes_dim = k_dim;
	if (init_module() != 0) {
		state.SkipWithError("module load failed");
		return nullptr;
	}
	return reader_task;
}

// A quarter ring of the mix for each of ncpu CPUs, their timestamps
// interleaved; *records: how many in all.
std::vector<std::vector<uint8_t>> cpu_batches(unsigned ncpu, size_t *records)
{
	std::vector<std::vector<uint8_t>> batch(ncpu);
	*records = 0;
	for (unsigned cpu = 0; cpu < ncpu; cpu++) {
		size_t n = 0;
		batch[cpu] = make_mix(k_dim / 4, cpu + 7, 1'700'000'000'000'000'000ull + cpu * 250, &n);
		*records += n;
	}
	return batch;
}

void BM_capture_next(benchmark::State &state)
{
	const unsigned ncpu = unsigned(state.range(0)), busy = unsigned(state.range(1));
	kp_task *reader_task = load_module(state, ncpu);
	if (!reader_task)
		return;
	reader::capture_options o;
	o.backend = reader::backend_kind::simulated;
	reader::capture *c = nullptr;
	std::string err;
	if (reader::capture_open(o, &c, &err) != 0) {
		state.SkipWithError(err.c_str());
		cleanup_module();
		return;
	}
	size_t per_round = 0;
	const std::vector<std::vector<uint8_t>> batch = cpu_batches(busy, &per_round);
	capture_consumer *k = find_consumer(reader_task);
	uint64_t bytes = 0;
	reader::record_event ev;
	for (auto _ : state) {
		state.PauseTiming();
		for (unsigned cpu = 0; cpu < busy; cpu++) {
			ring_buffer *r = consumer_ring(k, cpu);
			uint32_t h = r->head;
			for (size_t i = 0; i < batch[cpu].size(); i++)
				r->data[(h + i) % k_dim] = batch[cpu][i];
			r->head = uint32_t((h + batch[cpu].size()) % k_dim);
			__atomic_store_n(&r->info->head, r->head, __ATOMIC_RELEASE);
			bytes += batch[cpu].size();
		}
		state.ResumeTiming();
		size_t n = 0;
		while (reader::capture_next(c, &ev, &err) == reader::next_status::event)
			n++;
		reader::capture_consume(c);
		if (n != per_round)
			state.SkipWithError("records missing");
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(per_round));
	state.SetBytesProcessed(int64_t(bytes));
	reader::capture_close(c);
	cleanup_module();
	g_buffer_bytes_dim = DEFAULT_BUFFER_BYTES_DIM;
}
BENCHMARK(BM_capture_next)->Args({4, 4})->Args({64, 64})->Args({64, 1});

// `ovrel capture -q -w FILE -d 0` on state.range(0) simulated CPUs whose
// rings hold the mix when the capture starts: the tool's whole drain per
// record (merge, thread table, own-record check, file writing), setup
// included but spread over the ring's records.
void BM_ovrel_capture_write(benchmark::State &state)
{
	const unsigned ncpu = unsigned(state.range(0));
	std::string path = "/tmp/ovrel-bench-cap-XXXXXX";
	int fd = mkstemp(path.data());
	if (fd >= 0)
		close(fd);
	size_t per_round = 0;
	const std::vector<std::vector<uint8_t>> batch = cpu_batches(ncpu, &per_round);
	for (auto _ : state) {
		state.PauseTiming();
		kp_task *reader_task = load_module(state, ncpu);
		if (!reader_task)
			break;
		tool::tool_env env;
		env.capture.backend = reader::backend_kind::simulated;
		// The records arrive once the capture is set up, as from the
		// kernel after its selection.
		env.on_started = [&] {
			capture_consumer *k = find_consumer(reader_task);
			for (unsigned cpu = 0; cpu < ncpu; cpu++) {
				ring_buffer *r = consumer_ring(k, cpu);
				for (size_t i = 0; i < batch[cpu].size(); i++)
					r->data[(r->head + i) % k_dim] = batch[cpu][i];
				r->head = uint32_t((r->head + batch[cpu].size()) % k_dim);
				__atomic_store_n(&r->info->head, r->head, __ATOMIC_RELEASE);
			}
		};
		std::ostringstream out, err;
		state.ResumeTiming();
		int rc = tool::run_capture({"-q", "-w", path, "-d", "0"}, out, err, env);
		state.PauseTiming();
		if (rc != 0)
			state.SkipWithError(("ovrel capture failed: " + err.str()).c_str());
		cleanup_module();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(per_round));
	unlink(path.c_str());
	g_buffer_bytes_dim = DEFAULT_BUFFER_BYTES_DIM;
}
BENCHMARK(BM_ovrel_capture_write)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The mix written once to a capture file, with the command name of its
// thread, and a file the lines go to.
struct capture_file_fixture {
	std::string path = "/tmp/ovrel-bench-XXXXXX";
	std::string out_path;
	size_t records = 0;
	capture_file_fixture()
	{
		int fd = mkstemp(path.data());
		if (fd >= 0)
			close(fd);
		out_path = path + ".out";
		ring_fixture &f = ring();
		reader::capture_writer w;
		std::string e;
		if (w.open(path, reader::make_capture_header(1, 0, 0, "bench"), &e) != 0 ||
		    w.write_thread(1000, reader::thread_entry{1000, "nginx"}, &e) != 0)
			return;
		reader::ring_walker walker;
		walker.data = f.data;
		walker.dim = k_dim;
		walker.pos = f.start;
		walker.head = f.head;
		reader::record rec;
		reader::record_error re;
		while (walker.peek(&rec, &re) == reader::walk_status::record) {
			if (w.write_record(0, rec, &e) != 0)
				return;
			records++;
			walker.advance(rec.hdr.length);
		}
		w.close(&e);
	}
	~capture_file_fixture()
	{
		unlink(path.c_str());
		unlink(out_path.c_str());
	}
};

// Where the lines go. A new file each run, as `ovrel read CAP > FILE`
// writes one: the kernel's copy into the page cache and its new pages are
// part of the cost, while removing the previous run's file (freeing its
// pages) is not timed. Truncating one file run after run instead made
// each run wait for the write-back of the last one's pages, which no
// single `ovrel read` does. /dev/null shows the user-space share alone.
enum class target { new_file, dev_null };

void ovrel_read(benchmark::State &state, std::vector<std::string> args, target t)
{
	setenv("TZ", "UTC", 1);
	static capture_file_fixture f;
	args.push_back(f.path);
	tool::tool_env env;
	const std::string out_path = t == target::new_file ? f.out_path : "/dev/null";
	for (auto _ : state) {
		if (t == target::new_file) {
			state.PauseTiming();
			unlink(out_path.c_str());
			state.ResumeTiming();
		}
		std::ofstream out(out_path, std::ios::trunc);
		std::ostringstream err;
		if (!out || tool::run_read(args, out, err, env) != 0)
			state.SkipWithError("ovrel read failed");
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.records));
}

void BM_ovrel_read_text(benchmark::State &state) { ovrel_read(state, {}, target::new_file); }
BENCHMARK(BM_ovrel_read_text)->Unit(benchmark::kMillisecond);
void BM_ovrel_read_json(benchmark::State &state) { ovrel_read(state, {"--json"}, target::new_file); }
BENCHMARK(BM_ovrel_read_json)->Unit(benchmark::kMillisecond);
void BM_ovrel_read_text_devnull(benchmark::State &state) { ovrel_read(state, {}, target::dev_null); }
BENCHMARK(BM_ovrel_read_text_devnull)->Unit(benchmark::kMillisecond);
void BM_ovrel_read_json_devnull(benchmark::State &state) { ovrel_read(state, {"--json"}, target::dev_null); }
BENCHMARK(BM_ovrel_read_json_devnull)->Unit(benchmark::kMillisecond);

} // namespace
