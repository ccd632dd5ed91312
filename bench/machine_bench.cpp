// What a capture's start costs in reading /proc (reader/machine_info.h):
// this machine's own /proc, and a made-up tree of 200000 descriptors, where
// the bound (16384 listed, the rest only counted) keeps the time and the
// block small.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "reader/machine_info.h"

namespace {

using ovrel::reader::machine_info;
using ovrel::reader::machine_source;

void BM_machine_info_this_proc(benchmark::State &state)
{
	machine_source src;
	size_t fds = 0;
	for (auto _ : state) {
		machine_info m = ovrel::reader::read_machine_info(src);
		fds = m.fds.size() + m.fds_left_out;
		benchmark::DoNotOptimize(m);
	}
	state.counters["fds"] = double(fds);
}
BENCHMARK(BM_machine_info_this_proc)->Unit(benchmark::kMillisecond);

// 20 processes of 10000 descriptors each, made once.
const std::string &many_fds_tree()
{
	static const std::string root = [] {
		std::string dir = "/tmp/ovrel-bench-proc-XXXXXX";
		if (!mkdtemp(dir.data()))
			return std::string();
		for (int pid = 100; pid < 120; pid++) {
			const std::string fd_dir = dir + "/" + std::to_string(pid) + "/fd";
			mkdir((dir + "/" + std::to_string(pid)).c_str(), 0700);
			mkdir(fd_dir.c_str(), 0700);
			for (int fd = 0; fd < 10000; fd++)
				(void)!symlink(("/data/part-" + std::to_string(fd)).c_str(), (fd_dir + "/" + std::to_string(fd)).c_str());
		}
		return dir;
	}();
	return root;
}

void BM_machine_info_200k_fds(benchmark::State &state)
{
	machine_source src;
	src.proc = many_fds_tree();
	src.host = "bench";
	std::string payload, e;
	for (auto _ : state) {
		machine_info m = ovrel::reader::read_machine_info(src);
		ovrel::reader::encode_machine_info(m, &payload, &e);
		state.counters["listed"] = double(m.fds.size());
		state.counters["left_out"] = double(m.fds_left_out);
	}
	state.counters["block_bytes"] = double(payload.size());
}
BENCHMARK(BM_machine_info_200k_fds)->Unit(benchmark::kMillisecond);

} // namespace
