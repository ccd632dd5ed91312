// Writes a capture file of N events for the shipping tests and benchmark:
//   ovrel_make_capture FILE N [SEED [HOST BOOT_ID]]
// A mix of system-call exits (reads and writes with payloads, opens with
// paths and failures, sends with socket tuples), context switches, page
// faults and generic calls, on 4 CPUs, from 40 threads of 10 processes
// with their names, a microsecond apart; the statistics at the end say
// CPU 2 lost 7 records. With HOST and BOOT_ID, a file of format 3 whose
// machine block says it was made there (no descriptors).
#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/synthetic_records.h"
#include "reader/capture_file.h"
#include "schema/schema.h"

using namespace ovrel;

int main(int argc, char **argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: ovrel_make_capture FILE N [SEED [HOST BOOT_ID]]\n");
		return 2;
	}
	uint64_t n = strtoull(argv[2], nullptr, 10);
	unsigned seed = argc > 3 ? unsigned(atoi(argv[3])) : 1;
	std::mt19937 rng(seed);
	constexpr unsigned k_cpus = 4;
	const uint64_t t0 = 1'767'225'600'000'000'000ull + uint64_t(seed) * 1'000'000'000ull; // 2026-01-01
	reader::capture_writer w;
	std::string e;
	const bool machine = argc > 5;
	if (w.open(argv[1], reader::make_capture_header(k_cpus, t0, 0, "make_capture", machine), &e) != 0) {
		fprintf(stderr, "%s\n", e.c_str());
		return 1;
	}
	if (machine) {
		reader::machine_info m;
		m.host = argv[4];
		m.boot_id = argv[5];
		if (w.write_machine(m, &e) != 0) {
			fprintf(stderr, "%s\n", e.c_str());
			return 1;
		}
	}
	for (int64_t tid = 2000; tid < 2040; tid++) {
		reader::thread_entry t{2000 + (tid - 2000) / 4 * 4, "worker-" + std::to_string((tid - 2000) / 4)};
		if (w.write_thread(tid, t, &e) != 0) {
			fprintf(stderr, "%s\n", e.c_str());
			return 1;
		}
	}
	reader::record rec;
	for (uint64_t i = 0; i < n; i++) {
		uint16_t code = pick_from_mix(rng);
		std::vector<uint8_t> r = make_synthetic_record(code, t0 + i * 1000, 2000 + rng() % 40, rng, true);
		if (reader::parse_record(r.data(), r.size(), &rec) != reader::record_error::none ||
		    w.write_record(unsigned(i % k_cpus), rec, &e) != 0) {
			fprintf(stderr, "record %llu: %s\n", (unsigned long long)i, e.c_str());
			return 1;
		}
	}
	for (unsigned cpu = 0; cpu < k_cpus; cpu++) {
		reader::ring_stats s = {};
		s.counters[0] = n / k_cpus;
		if (cpu == 2)
			s.counters[1] = 7; // dr_buf
		if (w.write_stats(cpu, s, &e) != 0) {
			fprintf(stderr, "%s\n", e.c_str());
			return 1;
		}
	}
	return w.close(&e) == 0 ? 0 : 1;
}
