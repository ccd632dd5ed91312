// Cost of the recording path against a floor that writes the same bytes.
//
// BM_record_switch_real_filler (the headline): one 6-parameter fixed-size
// event (switch, 152) recorded into one consumer's ring by
// record_event_consumer with its real filler, which writes each parameter
// through the encoder. BM_record_event_consumer: the same with a tight
// hand-written filler, which shows the spine's own share. BM_floor: the
// same 74 bytes written by bench/floors.cpp (compiled as the core is): the
// re-entry guard, the free-space test, the copy, head published.
// BM_record_getppid_enter_exit: a call without arguments as the kernel's
// two system-call tracepoints see it, through the probes and the real
// fillers: sys_enter (the call's enter side is not recorded), then sys_exit,
// recorded as the generic exit for one consumer. BM_record_getppid_extensions:
// the same for a consumer that asked for the call extensions.
// All run as their own reader: tail follows head, so the ring never fills.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/floors.h"
#include "core/consumer.h"
#include "core/probes.h"
#include "core/recording.h"
#include "core/tracepoints.h"
#include "platform/sim/sim.h"
#include "schema/filler_table.h"

using namespace ovrel;

namespace ovrel::bench {

constexpr long NR_GETPPID = 110;

// One getppid between the two tracepoints, as the kernel calls the probes.
__attribute__((noinline)) void getppid_enter_exit(kp_regs *regs)
{
	syscall_enter_probe(nullptr, regs, NR_GETPPID);
	syscall_exit_probe(nullptr, regs, long(regs->ax));
}

} // namespace ovrel::bench

namespace {

constexpr uint32_t EV_SWITCH = 152;

// Writes the six parameters the way a tight filler does: the record's
// cursor is read once and stored once, so the spine's own cost shows.
// (The encoder's per-parameter cost is measured in encoder_bench.)
int switch_filler(filler_args *a)
{
	constexpr uint16_t lens[6] = {8, 8, 8, 4, 4, 4};
	constexpr uint32_t total = 36;
	if (a->data_room < total)
		return FILLER_BUFFER_FULL;
	uint8_t *slots = a->buffer;
	uint8_t *data = a->buffer + a->data_offset;
	const uint64_t big[3] = {4321, 7, 1234};
	const uint32_t small[3] = {10000, 2000, 0};
	std::memcpy(slots, lens, sizeof(lens));
	std::memcpy(data, big, sizeof(big));
	std::memcpy(data + sizeof(big), small, sizeof(small));
	a->data_offset += total;
	a->data_room -= total;
	a->curarg = 6;
	return FILLER_OK;
}

filler_entry g_table[EVENT_COUNT];

struct bench_env {
	capture_consumer *consumer = nullptr;
	bench_env()
	{
		sim::reset(1);
		kp_task *t = sim::make_task(1234);
		sim::set_current(t);
		g_buffer_bytes_dim = 1 << 20;
		std::memcpy(g_table, g_ppm_events, sizeof(g_table));
		g_table[EV_SWITCH].filler = switch_filler;
		g_filler_table = g_table;
		create_consumer(t, &consumer);
		consumer->tp_set = ~0u;
		// Ring 0 open, as a reader's open of its device leaves it: a
		// closed ring is not recorded into.
		ring_buffer *ring = consumer_ring(consumer, 0);
		ring->open = true;
		atomic_store_release(&ring->keep_out, false);
	}
	~bench_env()
	{
		destroy_consumer(consumer);
		g_filler_table = g_ppm_events;
	}
};

// Records switch events with `filler` for as long as the benchmark runs.
void run_switch_records(benchmark::State &state, filler_fn filler)
{
	bench_env env;
	g_table[EV_SWITCH].filler = filler;
	ring_buffer *ring = consumer_ring(env.consumer, 0);
	event_source_data src = {};
	src.kind = SRC_CONTEXT_SWITCH;
	kp_task *t = kp_current();
	src.prev = t;
	src.next = t;
	uint64_t ts = sim::now();
	for (auto _ : state) {
		ring->info->tail = ring->info->head;
		benchmark::DoNotOptimize(record_event_consumer(env.consumer, EV_SWITCH, UF_DROP_IN_DROPPING_MODE, ts++, &src,
							       TP_ID_SCHED_SWITCH));
	}
	if (ring->info->dr_buf != 0 || ring->record_count == 0)
		state.SkipWithError("records were not written");
	state.SetItemsProcessed(state.iterations());
}

void BM_record_switch_real_filler(benchmark::State &state) { run_switch_records(state, g_ppm_events[EV_SWITCH].filler); }
BENCHMARK(BM_record_switch_real_filler);

void BM_record_event_consumer(benchmark::State &state) { run_switch_records(state, switch_filler); }
BENCHMARK(BM_record_event_consumer);

void BM_floor(benchmark::State &state)
{
	bench_env env;
	ring_buffer *ring = consumer_ring(env.consumer, 0);
	const uint32_t dim = uint32_t(env.consumer->buffer_bytes_dim);
	uint8_t record[74] = {};
	for (uint32_t i = 0; i < sizeof(record); i++)
		record[i] = uint8_t(i);
	for (auto _ : state) {
		ring->info->tail = ring->info->head;
		benchmark::DoNotOptimize(bench::floor_record(ring, dim, record, sizeof(record)));
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_floor);

void BM_record_getppid_enter_exit(benchmark::State &state)
{
	bench_env env;
	// Set up as module load and a reader's commands leave it: the consumer
	// listed, the hit counters allocated, both tracepoints and the call
	// selected.
	g_n_tracepoint_hit = kp_alloc_percpu(sizeof(uint64_t), alignof(uint64_t));
	env.consumer->node = {};
	list_add_tail_rcu(&env.consumer->node, &g_consumer_list);
	env.consumer->tp_set = (1u << TP_ID_SYS_ENTER) | (1u << TP_ID_SYS_EXIT);
	select_syscall(env.consumer, bench::NR_GETPPID);
	ring_buffer *ring = consumer_ring(env.consumer, 0);
	kp_regs regs = {};
	regs.orig_ax = uint64_t(bench::NR_GETPPID);
	regs.ax = 1;
	for (auto _ : state) {
		ring->info->tail = ring->info->head;
		bench::getppid_enter_exit(&regs);
		benchmark::ClobberMemory();
	}
	if (ring->info->dr_buf != 0 || ring->record_count != state.iterations())
		state.SkipWithError("records were not written");
	list_del_rcu(&env.consumer->node);
	kp_synchronize_rcu();
	kp_free_percpu(g_n_tracepoint_hit);
	g_n_tracepoint_hit = nullptr;
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_record_getppid_enter_exit);

// The same call for a consumer that asked for the call extensions: its
// result and raw arguments (Arg 1: a syscall_raw exit in place of the
// generic one), and also its enter (Arg 3: a syscall_raw enter too).
void BM_record_getppid_extensions(benchmark::State &state)
{
	const bool enters = state.range(0) & 2;
	bench_env env;
	g_n_tracepoint_hit = kp_alloc_percpu(sizeof(uint64_t), alignof(uint64_t));
	env.consumer->node = {};
	list_add_tail_rcu(&env.consumer->node, &g_consumer_list);
	env.consumer->tp_set = (1u << TP_ID_SYS_ENTER) | (1u << TP_ID_SYS_EXIT);
	env.consumer->syscall_results = true;
	env.consumer->syscall_enters = enters;
	g_syscall_enters_wanted = enters ? 1 : 0;
	select_syscall(env.consumer, bench::NR_GETPPID);
	ring_buffer *ring = consumer_ring(env.consumer, 0);
	kp_regs regs = {};
	regs.orig_ax = uint64_t(bench::NR_GETPPID);
	regs.ax = 1;
	for (auto _ : state) {
		ring->info->tail = ring->info->head;
		bench::getppid_enter_exit(&regs);
		benchmark::ClobberMemory();
	}
	if (ring->info->dr_buf != 0 || ring->record_count != state.iterations() * (enters ? 2 : 1))
		state.SkipWithError("records were not written");
	list_del_rcu(&env.consumer->node);
	kp_synchronize_rcu();
	g_syscall_enters_wanted = 0;
	kp_free_percpu(g_n_tracepoint_hit);
	g_n_tracepoint_hit = nullptr;
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_record_getppid_extensions)->Arg(1)->Arg(3);

} // namespace

namespace ovrel::bench {

constexpr long NR_PREAD64 = 17;
constexpr long NR_OPENAT = 257;
constexpr long NR_CLOSE = 3;
constexpr uint64_t USER_BUF = 0x10000;
constexpr uint64_t USER_PATH = 0x20000;
constexpr int BENCH_FD = 3;

// The kernel's two tracepoints around a call whose exit (and enter, for
// the calls that record one) is recorded.
__attribute__((noinline)) void call_enter_exit(kp_regs *regs, long nr)
{
	syscall_enter_probe(nullptr, regs, nr);
	syscall_exit_probe(nullptr, regs, long(regs->ax));
}

} // namespace ovrel::bench

namespace {

// A consumer listed and selecting every call, its own task's descriptor 3
// open, 80 bytes at USER_BUF and a 40-character path at USER_PATH.
struct syscall_env : bench_env {
	explicit syscall_env(bool results)
	{
		g_n_tracepoint_hit = kp_alloc_percpu(sizeof(uint64_t), alignof(uint64_t));
		consumer->node = {};
		list_add_tail_rcu(&consumer->node, &g_consumer_list);
		consumer->tp_set = (1u << TP_ID_SYS_ENTER) | (1u << TP_ID_SYS_EXIT);
		consumer->syscall_results = results;
		for (unsigned n = 0; n < SYSCALL_TABLE_SIZE; n++)
			select_syscall(consumer, n);
		kp_task *t = kp_current();
		sim::add_file(t, bench::BENCH_FD);
		uint8_t data[80];
		for (unsigned i = 0; i < sizeof(data); i++)
			data[i] = uint8_t('a' + i % 26);
		t->mm->write(bench::USER_BUF, data, sizeof(data));
		t->mm->write_string(bench::USER_PATH, "/tmp/bench-path/0123456789/0123456789/ab");
	}
	~syscall_env()
	{
		list_del_rcu(&consumer->node);
		kp_synchronize_rcu();
		kp_free_percpu(g_n_tracepoint_hit);
		g_n_tracepoint_hit = nullptr;
	}
	// Fails the benchmark unless every round made `per_round` records.
	void check(benchmark::State &state, uint64_t per_round)
	{
		ring_buffer *ring = consumer_ring(consumer, 0);
		if (ring->info->dr_buf != 0 || ring->info->dr_pf != 0 ||
		    ring->record_count != uint64_t(state.iterations()) * per_round)
			state.SkipWithError("records were not written");
		state.SetItemsProcessed(state.iterations());
	}
};

// pread(3, buf, 80, 0) returning 80: one exit record with the 80 bytes.
void BM_record_pread_exit(benchmark::State &state)
{
	syscall_env env(true);
	ring_buffer *ring = consumer_ring(env.consumer, 0);
	kp_regs regs = {};
	regs.orig_ax = uint64_t(bench::NR_PREAD64);
	regs.di = bench::BENCH_FD, regs.si = bench::USER_BUF, regs.dx = 80, regs.r10 = 0;
	regs.ax = 80;
	for (auto _ : state) {
		ring->info->tail = ring->info->head;
		bench::call_enter_exit(&regs, bench::NR_PREAD64);
		benchmark::ClobberMemory();
	}
	env.check(state, 1);
}
BENCHMARK(BM_record_pread_exit);

// openat(AT_FDCWD, path, O_RDONLY) returning 3, then close(3): the open's
// enter and exit, the close's exit.
void BM_record_open_close(benchmark::State &state)
{
	syscall_env env(true);
	ring_buffer *ring = consumer_ring(env.consumer, 0);
	kp_regs open = {};
	open.orig_ax = uint64_t(bench::NR_OPENAT);
	open.di = uint64_t(-100), open.si = bench::USER_PATH, open.dx = 0, open.r10 = 0;
	open.ax = bench::BENCH_FD;
	kp_regs close = {};
	close.orig_ax = uint64_t(bench::NR_CLOSE);
	close.di = bench::BENCH_FD;
	close.ax = 0;
	for (auto _ : state) {
		ring->info->tail = ring->info->head;
		bench::call_enter_exit(&open, bench::NR_OPENAT);
		bench::call_enter_exit(&close, bench::NR_CLOSE);
		benchmark::ClobberMemory();
	}
	env.check(state, 3);
}
BENCHMARK(BM_record_open_close);

} // namespace
