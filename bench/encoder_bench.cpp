// Cost of the parameter encoder against floors that write the same bytes.
//
// BM_user_payload_80: an 80-byte payload in the traced task's memory
// written as the "data" parameter of read exit (7) with the snapshot length
// applied (consumer snaplen 80, lookahead policy off): a 16-byte first step,
// the policy, then the remaining 64 bytes. BM_user_payload_80_lookahead: the
// same with the lookahead policy on and descriptor 3 a connected TCP socket
// (a socket lookup and the walk of the rules).
// BM_user_path_40: a 40-character path (41 bytes with the NUL) in the
// task's memory written as the "name" parameter of open enter (2), in
// the result of 4-byte steps.
// BM_floor_payload_80: the same bytes copied with memcpy from ordinary
// memory into the same place, the length slot and the offsets updated;
// BM_floor_user_payload_80: the same with one copy from the task's memory
// through the door; BM_floor_path_40: the text scanned for its NUL and
// copied; BM_floor_user_path_40: one string copy of it from the task's memory
// through the door (the path's floor: any recorder of the text must make
// that copy). The floors live in bench/floors.cpp, compiled as the core is.
// BM_sim_copy_80 / _41 / _4: one kp_copy_from_user of those bytes (or of
// one 4-byte text step), the simulated kernel's price of a single user copy
// (a page lookup), which the encoder pays twice for the payload and once
// per 4-byte step for the path.
// BM_sim_strncpy_41: one kp_strncpy_from_user of the 40-character path.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/floors.h"
#include "core/consumer.h"
#include "platform/sim/sim.h"
#include "schema/encoder.h"

using namespace ovrel;

namespace {

constexpr uint64_t USER = 0x10000000;
constexpr uint32_t EV_OPEN_E = 2;  // name PATH, flags, mode
constexpr uint32_t EV_READ_X = 7;  // res, data BYTES, fd, size
constexpr uint32_t ROOM = 4096;

struct bench_env {
	capture_consumer consumer{};
	uint8_t record[EVENT_HEADER_SIZE + ROOM] = {};
	filler_args args{};
	uint8_t source[128];

	bench_env(uint32_t event_type, uint32_t position)
	{
		sim::reset(1);
		kp_task *t = sim::make_task(1234);
		sim::set_current(t);
		consumer.snaplen = DEFAULT_SNAPLEN;
		consumer.statsd_port = DEFAULT_STATSD_PORT;
		for (uint32_t i = 0; i < sizeof(source); i++)
			source[i] = uint8_t('a' + i % 26);
		args.consumer = &consumer;
		args.buffer = record + EVENT_HEADER_SIZE;
		args.buffer_room = ROOM;
		args.event_type = event_type;
		args.nargs = g_event_info[event_type].nparams;
		args.fd = 3;
		args.apply_snaplen = true;
		start(position);
	}

	// The record as it stands before parameter `position` is written.
	void start(uint32_t position)
	{
		args.curarg = position;
		args.data_offset = 2 * args.nargs;
		args.data_room = ROOM - 2 * args.nargs;
	}
};

void BM_user_payload_80(benchmark::State &state)
{
	bench_env env(EV_READ_X, 1);
	kp_current()->mm->write(USER, env.source, 80);
	for (auto _ : state) {
		env.start(1);
		benchmark::DoNotOptimize(val_to_ring(&env.args, USER, 80, true, 0));
		benchmark::ClobberMemory();
	}
	if (env.args.data_offset != 2 * env.args.nargs + 80)
		state.SkipWithError("payload not written whole");
	state.SetBytesProcessed(int64_t(state.iterations()) * 80);
}
BENCHMARK(BM_user_payload_80);

void BM_user_payload_80_lookahead(benchmark::State &state)
{
	bench_env env(EV_READ_X, 1);
	env.consumer.lookahead_snaplen = true;
	sim::add_socket(kp_current(), 3, sim::family_ipv4, {"10.0.0.1", 40000}, {"10.0.0.2", 8080});
	kp_current()->mm->write(USER, env.source, 80);
	for (auto _ : state) {
		env.start(1);
		benchmark::DoNotOptimize(val_to_ring(&env.args, USER, 80, true, 0));
		benchmark::ClobberMemory();
	}
	if (env.args.data_offset != 2 * env.args.nargs + 80)
		state.SkipWithError("payload not written whole");
	state.SetBytesProcessed(int64_t(state.iterations()) * 80);
}
BENCHMARK(BM_user_payload_80_lookahead);

void BM_floor_payload_80(benchmark::State &state)
{
	bench_env env(EV_READ_X, 1);
	for (auto _ : state) {
		env.start(1);
		bench::floor_bytes(&env.args, env.source, 80);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * 80);
}
BENCHMARK(BM_floor_payload_80);

void BM_floor_user_payload_80(benchmark::State &state)
{
	bench_env env(EV_READ_X, 1);
	kp_current()->mm->write(USER, env.source, 80);
	for (auto _ : state) {
		env.start(1);
		bench::floor_user_bytes(&env.args, USER, 80);
		benchmark::ClobberMemory();
	}
	if (env.args.data_offset != 2 * env.args.nargs + 80)
		state.SkipWithError("payload not written whole");
	state.SetBytesProcessed(int64_t(state.iterations()) * 80);
}
BENCHMARK(BM_floor_user_payload_80);

void BM_user_path_40(benchmark::State &state)
{
	bench_env env(EV_OPEN_E, 0);
	const std::string path = "/usr/lib/x86_64-linux-gnu/libc.so.6.conf"; // 40 characters
	kp_current()->mm->write_string(USER, path);
	for (auto _ : state) {
		env.start(0);
		benchmark::DoNotOptimize(val_to_ring(&env.args, USER, 0, true, 0));
		benchmark::ClobberMemory();
	}
	if (path.size() != 40 || env.args.data_offset != 2 * env.args.nargs + 41)
		state.SkipWithError("path not written whole");
	state.SetBytesProcessed(int64_t(state.iterations()) * 41);
}
BENCHMARK(BM_user_path_40);

void BM_floor_path_40(benchmark::State &state)
{
	bench_env env(EV_OPEN_E, 0);
	const char *path = "/usr/lib/x86_64-linux-gnu/libc.so.6.conf";
	for (auto _ : state) {
		env.start(0);
		benchmark::DoNotOptimize(path);
		bench::floor_text(&env.args, path);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * 41);
}
BENCHMARK(BM_floor_path_40);

void BM_floor_user_path_40(benchmark::State &state)
{
	bench_env env(EV_OPEN_E, 0);
	const std::string path = "/usr/lib/x86_64-linux-gnu/libc.so.6.conf";
	kp_current()->mm->write_string(USER, path);
	for (auto _ : state) {
		env.start(0);
		bench::floor_user_text(&env.args, USER);
		benchmark::ClobberMemory();
	}
	if (env.args.data_offset != 2 * env.args.nargs + 41)
		state.SkipWithError("path not written whole");
	state.SetBytesProcessed(int64_t(state.iterations()) * 41);
}
BENCHMARK(BM_floor_user_path_40);

void sim_copy(benchmark::State &state, unsigned long n)
{
	bench_env env(EV_READ_X, 1);
	kp_current()->mm->write(USER, env.source, n);
	for (auto _ : state) {
		benchmark::DoNotOptimize(kp_copy_from_user(env.args.buffer + env.args.data_offset, USER, n));
		benchmark::ClobberMemory();
	}
}
void BM_sim_copy_80(benchmark::State &state) { sim_copy(state, 80); }
void BM_sim_copy_41(benchmark::State &state) { sim_copy(state, 41); }
void BM_sim_copy_4(benchmark::State &state) { sim_copy(state, 4); }
BENCHMARK(BM_sim_copy_80);
BENCHMARK(BM_sim_copy_41);
BENCHMARK(BM_sim_copy_4);

void BM_sim_strncpy_41(benchmark::State &state)
{
	bench_env env(EV_OPEN_E, 0);
	kp_current()->mm->write_string(USER, "/usr/lib/x86_64-linux-gnu/libc.so.6.conf");
	char *to = reinterpret_cast<char *>(env.args.buffer + env.args.data_offset);
	for (auto _ : state) {
		benchmark::DoNotOptimize(kp_strncpy_from_user(to, USER, 4096));
		benchmark::ClobberMemory();
	}
}
BENCHMARK(BM_sim_strncpy_41);

} // namespace
