// Fuzz target of the parameter encoder (libFuzzer; built with -DOVREL_FUZZ=ON
// and clang, see CMakeLists.txt).
//
// Each input describes one record: an event whose parameter types come
// from the input (the types the encoder writes, the ones it rejects,
// dynamic tables with any entries, or a real catalogue event), the room the
// ring offers, a user address space with holes (including the pages at the
// end of the task's user range and one beyond it), a 64- or 32-bit task, a
// consumer and a socket for the snapshot-length policy, then a sequence of
// val_to_ring / push_empty_param calls with arbitrary values, lengths,
// memories and dynamic indexes.
//
// After every call the record invariants are checked, and a violation
// aborts:
// - nothing is written outside the offered room (guard bytes after it, the
//   header and the parameters already written stay untouched);
// - the result is FILLER_OK, FILLER_BUFFER_FULL or FILLER_INTERNAL_ERROR;
// - on success curarg grew by one, data_offset grew by the new length slot
//   and data_room shrank by it, the slot is at most 65000, and the slots
//   add up to what data_offset advanced from 2 × nargs;
// - on failure curarg is unchanged, so the record can never be completed
//   (the recording path drops it), and data_offset + data_room still equals
//   the room;
// - the bytes written match their source: fixed-width values, kernel
//   texts, user texts (against a byte-by-byte model of the 4-byte steps over
//   the page map), user and kernel buffers.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/consumer.h"
#include "fillers/support/snaplen.h"
#include "platform/sim/sim.h"
#include "schema/encoder.h"

using namespace ovrel;

namespace {

#define CHECK(cond)                                                                                   \
	do {                                                                                          \
		if (!(cond)) {                                                                        \
			std::fprintf(stderr, "encoder invariant failed: %s (%s:%d)\n", #cond, __FILE__, \
				     __LINE__);                                                       \
			std::abort();                                                                 \
		}                                                                                     \
	} while (0)

constexpr uint64_t USER_BASE = 0x40000000;
constexpr uint32_t USER_PAGES = 8;
constexpr uint64_t PAGE = sim::user_memory::page_size;
constexpr uint32_t GUARD = 64;
constexpr uint32_t KERNEL_BYTES = 70000;
constexpr int SOCK_FD = 3;

// Events whose codes steer compute_snaplen's unconnected-socket rules.
constexpr uint32_t EVENTS[] = {7, 31, 35, 49, 53, 0};

struct state {
	kp_task *task = nullptr;
	capture_consumer consumer{};
	event_info table[EVENT_COUNT] = {};
	param_info dynamic[4][8] = {};
	std::vector<uint8_t> kernel; // kernel memory: texts and buffers, ends in NUL
	std::vector<uint8_t> record;
	std::vector<uint8_t> snapshot;
};

state &world()
{
	static state *s = [] {
		auto *w = new state;
		sim::reset(1);
		w->task = sim::make_task(1234);
		sim::set_current(w->task);
		w->kernel.resize(KERNEL_BYTES + 1);
		return w;
	}();
	return *s;
}

uint32_t pick_type(FuzzedDataProvider &in)
{
	// Mostly the types the encoder writes, sometimes anything.
	static constexpr uint32_t written[] = {
		PARAM_INT8,    PARAM_INT16,    PARAM_INT32,    PARAM_INT64,   PARAM_UINT8,      PARAM_UINT16,
		PARAM_UINT32,  PARAM_UINT64,   PARAM_STRING,   PARAM_BYTES,   PARAM_ERRNO,      PARAM_SOCKADDR,
		PARAM_SOCKTUPLE, PARAM_FD,     PARAM_PID,      PARAM_FDLIST,  PARAM_PATH,       PARAM_SYSCALL_ID,
		PARAM_SIGNAL,  PARAM_RELTIME,  PARAM_ABSTIME,  PARAM_DYNAMIC, PARAM_FLAGS8,     PARAM_FLAGS16,
		PARAM_FLAGS32, PARAM_UID,      PARAM_GID,      PARAM_SIGSET,  PARAM_MODE,       PARAM_RELPATH,
		PARAM_ENUM8,   PARAM_ENUM16,   PARAM_ENUM32,
	};
	if (in.ConsumeIntegralInRange<int>(0, 9) == 0)
		return in.ConsumeIntegralInRange<uint32_t>(0, 60);
	return written[in.ConsumeIntegralInRange<size_t>(0, sizeof(written) / sizeof(written[0]) - 1)];
}

// The event whose record is written: a real catalogue event, or one made
// up from the input at one of the codes compute_snaplen looks at.
uint32_t make_event(state &w, FuzzedDataProvider &in)
{
	if (in.ConsumeBool()) {
		g_encoder_events = g_event_info;
		return in.ConsumeIntegralInRange<uint32_t>(0, EVENT_COUNT - 1);
	}
	uint32_t ev = EVENTS[in.ConsumeIntegralInRange<size_t>(0, sizeof(EVENTS) / sizeof(EVENTS[0]) - 1)];
	event_info &e = w.table[ev];
	e = {};
	std::strcpy(e.name, "fuzzed");
	for (auto &table : w.dynamic)
		for (auto &entry : table)
			entry = {"", pick_type(in), 0, {}, 0};
	e.nparams = in.ConsumeIntegralInRange<uint32_t>(0, MAX_EVENT_PARAMS);
	for (uint32_t i = 0; i < e.nparams; i++) {
		param_info &p = e.params[i];
		std::strcpy(p.name, "p");
		p.type = pick_type(in);
		if (p.type == PARAM_DYNAMIC && in.ConsumeIntegralInRange<int>(0, 7) != 0) {
			p.info = param_ref(w.dynamic[in.ConsumeIntegralInRange<size_t>(0, 3)]);
			p.ninfo = in.ConsumeIntegralInRange<uint8_t>(0, 8);
		}
	}
	g_encoder_events = w.table;
	return ev;
}

// Fills the user address space: the pages from USER_BASE, each mapped or
// not, and the last two pages of the task's user range plus the first page
// beyond it (mapped, but outside what the user-access check accepts).
void make_user_memory(state &w, FuzzedDataProvider &in, uint64_t range_end)
{
	*w.task->mm = sim::user_memory();
	uint8_t present = in.ConsumeIntegral<uint8_t>();
	uint32_t seed = in.ConsumeIntegral<uint32_t>() | 1;
	uint8_t nul_every = in.ConsumeIntegralInRange<uint8_t>(1, 255);
	uint8_t page[PAGE];
	auto fill = [&](uint64_t addr) {
		for (auto &b : page) {
			seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
			b = seed % nul_every == 0 ? 0 : uint8_t(seed >> 8);
		}
		w.task->mm->write(addr, page, PAGE);
	};
	for (uint32_t p = 0; p < USER_PAGES; p++)
		if ((present >> p) & 1)
			fill(USER_BASE + p * PAGE);
	for (uint64_t addr : {range_end - 2 * PAGE, range_end - PAGE, range_end})
		if (in.ConsumeBool())
			fill(addr);
}

uint64_t pick_user_address(FuzzedDataProvider &in, uint64_t range_end)
{
	switch (in.ConsumeIntegralInRange<int>(0, 5)) {
	case 0:
		return 0;
	case 1:
		return range_end - in.ConsumeIntegralInRange<uint64_t>(0, 2 * PAGE);
	case 2:
		return in.ConsumeIntegral<uint64_t>();
	case 3: // near a page boundary
		return USER_BASE + in.ConsumeIntegralInRange<uint64_t>(1, USER_PAGES) * PAGE -
		       in.ConsumeIntegralInRange<uint64_t>(0, 40);
	default:
		return USER_BASE + in.ConsumeIntegralInRange<uint64_t>(0, USER_PAGES * PAGE);
	}
}

void make_socket_and_consumer(state &w, FuzzedDataProvider &in, filler_args &args)
{
	static constexpr uint16_t ports[] = {0, 53, 80, 3306, 5432, 8125, 27017, 40000};
	auto port = [&] {
		return in.ConsumeBool() ? ports[in.ConsumeIntegralInRange<size_t>(0, 7)] : in.ConsumeIntegral<uint16_t>();
	};
	w.task->files->fds.clear();
	static constexpr int families[] = {sim::family_ipv4, sim::family_ipv6, sim::family_unix, 16};
	int family = families[in.ConsumeIntegralInRange<size_t>(0, 3)];
	uint16_t sport = port(), dport = port();
	kp_sock *s = sim::add_socket(w.task, SOCK_FD, family, {"", sport}, {"", dport});
	s->has_sk = in.ConsumeIntegralInRange<int>(0, 7) != 0;
	if (in.ConsumeBool())
		sim::add_file(w.task, SOCK_FD + 1);

	capture_consumer &c = w.consumer;
	c = {};
	c.snaplen = in.ConsumeBool() ? DEFAULT_SNAPLEN : in.ConsumeIntegralInRange<uint32_t>(0, MAX_PARAM_SIZE);
	c.lookahead_snaplen = in.ConsumeBool();
	c.fullcapture_port_range_start = port();
	c.fullcapture_port_range_end = port();
	c.statsd_port = in.ConsumeBool() ? DEFAULT_STATSD_PORT : port();

	static constexpr int fds[] = {SOCK_FD, -1, SOCK_FD + 1, 0};
	args.fd = fds[in.ConsumeIntegralInRange<size_t>(0, 3)];
}

// Per byte: inside the user range and on a mapped page.
bool user_readable(const state &w, uint64_t addr, uint64_t range_end)
{
	return addr < range_end && w.task->mm->mapped(addr);
}

// What ppm_strncpy_from_user must answer, worked out byte by byte: the
// 4-byte steps up to the one holding the first NUL must all be readable.
long model_strncpy(const state &w, uint64_t from, uint32_t n, uint64_t range_end)
{
	uint32_t i = 0;
	for (; i < n; i++) {
		if (from + i < from || !user_readable(w, from + i, range_end))
			break;
		uint8_t b;
		w.task->mm->read(&b, from + i, 1);
		if (b == 0)
			break;
	}
	bool nul_found = i < n && from + i >= from && user_readable(w, from + i, range_end);
	uint64_t need = nul_found ? (uint64_t(i) / STRNCPY_CHUNK + 1) * STRNCPY_CHUNK : n;
	if (need > n)
		need = n;
	for (uint64_t k = 0; k < need; k++)
		if (from + k < from || !user_readable(w, from + k, range_end))
			return -1;
	return nul_found ? long(i) + 1 : long(n);
}

uint16_t slot(const filler_args &a, uint32_t i)
{
	uint16_t v;
	std::memcpy(&v, a.buffer + 2 * i, 2);
	return v;
}

// The value written for a parameter whose effective type is `type`,
// against its source.
void check_content(const state &w, const filler_args &a, uint32_t type, const uint8_t *dst, uint32_t len,
		   uint64_t value, uint32_t value_len, bool from_user, uint32_t max, uint64_t range_end)
{
	auto user_bytes = [&](uint64_t addr, uint32_t n) {
		std::vector<uint8_t> v(n);
		CHECK(w.task->mm->read(v.data(), addr, n) == 0);
		return v;
	};
	switch (type) {
	case PARAM_INT8: case PARAM_UINT8: case PARAM_SIGNAL: case PARAM_FLAGS8: case PARAM_ENUM8:
		CHECK(len == 1 && dst[0] == uint8_t(value));
		break;
	case PARAM_INT16: case PARAM_UINT16: case PARAM_SYSCALL_ID: case PARAM_FLAGS16: case PARAM_ENUM16:
		CHECK(len == 2 && std::memcmp(dst, &value, 2) == 0);
		break;
	case PARAM_INT32: case PARAM_UINT32: case PARAM_FLAGS32: case PARAM_UID: case PARAM_GID:
	case PARAM_SIGSET: case PARAM_MODE: case PARAM_ENUM32:
		CHECK(len == 4 && std::memcmp(dst, &value, 4) == 0);
		break;
	case PARAM_INT64: case PARAM_UINT64: case PARAM_ERRNO: case PARAM_FD: case PARAM_PID:
	case PARAM_RELTIME: case PARAM_ABSTIME:
		CHECK(len == 8 && std::memcmp(dst, &value, 8) == 0);
		break;
	case PARAM_STRING: case PARAM_PATH: case PARAM_RELPATH: {
		if (value == 0 || max == 0) {
			CHECK(len == 0);
			break;
		}
		if (!from_user) {
			const char *src = reinterpret_cast<const char *>(uintptr_t(value));
			uint32_t n = uint32_t(strnlen(src, max - 1));
			CHECK(len == n + 1 && std::memcmp(dst, src, n) == 0 && dst[n] == 0);
			break;
		}
		long expected = model_strncpy(w, value, max, range_end);
		CHECK(len == (expected < 0 ? 0 : uint32_t(expected)));
		if (len > 0) {
			std::vector<uint8_t> src = user_bytes(value, len);
			CHECK(std::memcmp(dst, src.data(), len - 1) == 0);
			CHECK(dst[len - 1] == 0);
		}
		break;
	}
	case PARAM_SOCKADDR: case PARAM_SOCKTUPLE: case PARAM_FDLIST:
	case PARAM_BYTES:
		CHECK(len <= value_len && len <= max);
		if (value == 0) {
			CHECK(len == 0);
			break;
		}
		if (type != PARAM_BYTES) {
			// Prepared bytes: all of them, or none when user memory fails.
			bool readable = true;
			for (uint64_t k = 0; from_user && readable && k < value_len; k++)
				readable = value + k >= value && user_readable(w, value + k, range_end);
			CHECK(len == (readable ? value_len : 0));
		} else if (!from_user && !a.apply_snaplen) {
			CHECK(len == value_len);
		}
		if (len == 0)
			break;
		if (from_user) {
			std::vector<uint8_t> src = user_bytes(value, len);
			CHECK(std::memcmp(dst, src.data(), len) == 0);
		} else {
			CHECK(std::memcmp(dst, reinterpret_cast<const void *>(uintptr_t(value)), len) == 0);
		}
		break;
	default:
		CHECK(!"an invalid type was written");
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	state &w = world();
	FuzzedDataProvider in(data, size);
	sim::clear_log();

	w.task->compat = in.ConsumeBool();
	const uint64_t range_end = sim::user_range_end(w.task);
	const uint32_t event_type = make_event(w, in);
	const uint32_t nargs = g_encoder_events[event_type].nparams;
	make_user_memory(w, in, range_end);

	uint32_t data_room;
	switch (in.ConsumeIntegralInRange<int>(0, 3)) {
	case 0:
		data_room = in.ConsumeIntegralInRange<uint32_t>(0, 32);
		break;
	case 1:
		data_room = in.ConsumeIntegralInRange<uint32_t>(0, 2000);
		break;
	case 2:
		data_room = in.ConsumeIntegralInRange<uint32_t>(60000, 70000);
		break;
	default:
		data_room = in.ConsumeIntegralInRange<uint32_t>(0, 300);
		break;
	}
	const uint32_t room = 2 * nargs + data_room;
	w.record.assign(EVENT_HEADER_SIZE + room + GUARD, 0xa5);
	for (uint32_t i = 0; i < EVENT_HEADER_SIZE; i++)
		w.record[i] = uint8_t(i);
	std::memset(w.record.data() + EVENT_HEADER_SIZE, 0, 2 * nargs);

	filler_args args{};
	args.consumer = &w.consumer;
	args.buffer = w.record.data() + EVENT_HEADER_SIZE;
	args.buffer_room = room;
	args.event_type = event_type;
	args.nargs = nargs;
	args.data_offset = 2 * nargs;
	args.data_room = data_room;
	args.compat = w.task->compat;
	args.record_count = in.ConsumeIntegral<uint32_t>();
	make_socket_and_consumer(w, in, args);
	args.args[1] = pick_user_address(in, range_end);
	args.args[4] = pick_user_address(in, range_end);
	if (in.ConsumeBool() && args.args[1] + 64 > args.args[1] && args.args[4] + 64 > args.args[4]) {
		// A well-formed call: a socket address at args[4], and at args[1]
		// a message header (of the task's layout) naming it.
		uint8_t addr[28] = {};
		uint16_t port = in.ConsumeIntegral<uint16_t>();
		addr[0] = in.ConsumeBool() ? 2 : 10;
		addr[2] = uint8_t(port >> 8), addr[3] = uint8_t(port);
		w.task->mm->write(args.args[4], addr, in.ConsumeBool() ? 16 : 28);
		uint8_t hdr[56] = {};
		uint64_t name = args.args[4];
		std::memcpy(hdr, &name, w.task->compat ? 4 : 8);
		w.task->mm->write(args.args[1], hdr, w.task->compat ? 28 : 56);
	}

	// Kernel memory: bytes from the input, NULs here and there, a NUL at the end.
	std::vector<uint8_t> kbytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 256));
	std::memset(w.kernel.data(), 'k', w.kernel.size());
	if (!kbytes.empty())
		std::memcpy(w.kernel.data(), kbytes.data(), kbytes.size());
	w.kernel[KERNEL_BYTES] = 0;

	const uint32_t calls = nargs + 1;
	for (uint32_t call = 0; call < calls && in.remaining_bytes() > 0; call++) {
		const uint32_t curarg = args.curarg, offset = args.data_offset, avail = args.data_room;
		w.snapshot.assign(w.record.begin(), w.record.begin() + EVENT_HEADER_SIZE + offset);

		const bool empty = in.ConsumeIntegralInRange<int>(0, 9) == 0;
		const bool from_user = in.ConsumeBool();
		uint64_t value;
		uint32_t value_len;
		switch (in.ConsumeIntegralInRange<int>(0, 3)) {
		case 0:
			value = in.ConsumeIntegral<uint64_t>();
			value_len = in.ConsumeIntegral<uint32_t>();
			if (!from_user) // a kernel address must be real memory
				value = 0;
			break;
		case 1:
			value = 0;
			value_len = in.ConsumeIntegralInRange<uint32_t>(0, 100);
			break;
		default:
			if (from_user) {
				value = pick_user_address(in, range_end);
				value_len = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 64)
							     : in.ConsumeIntegralInRange<uint32_t>(0, 3 * PAGE);
			} else {
				uint32_t off = in.ConsumeIntegralInRange<uint32_t>(0, KERNEL_BYTES);
				value = uint64_t(uintptr_t(w.kernel.data() + off));
				value_len = in.ConsumeIntegralInRange<uint32_t>(0, KERNEL_BYTES - off);
			}
			break;
		}
		if (!from_user && value != 0 && value_len > 0) {
			// Keep a kernel buffer inside the kernel memory.
			uint64_t base = uint64_t(uintptr_t(w.kernel.data()));
			CHECK(value >= base && value + value_len <= base + KERNEL_BYTES + 1);
		}
		const uint8_t dyn_index = in.ConsumeIntegralInRange<uint8_t>(0, 9);
		args.apply_snaplen = in.ConsumeBool();

		int r = empty ? push_empty_param(&args) : val_to_ring(&args, value, value_len, from_user, dyn_index);

		// Nothing outside the room, nothing already written, changes.
		for (uint32_t i = 0; i < GUARD; i++)
			CHECK(w.record[EVENT_HEADER_SIZE + room + i] == 0xa5);
		CHECK(std::memcmp(w.record.data(), w.snapshot.data(), EVENT_HEADER_SIZE + 2 * curarg) == 0);
		CHECK(std::memcmp(w.record.data() + EVENT_HEADER_SIZE + 2 * nargs,
				  w.snapshot.data() + EVENT_HEADER_SIZE + 2 * nargs, offset - 2 * nargs) == 0);
		CHECK(r == FILLER_OK || r == FILLER_BUFFER_FULL || r == FILLER_INTERNAL_ERROR);
		CHECK(args.data_offset + args.data_room == room);

		if (curarg >= nargs) {
			CHECK(r == FILLER_INTERNAL_ERROR);
			CHECK(std::memcmp(w.record.data(), w.snapshot.data(), w.snapshot.size()) == 0);
			CHECK(sim::log_count("too many arguments") == 1);
		}
		if (r != FILLER_OK) {
			// The record cannot be completed; the filler returns r and the
			// recording path drops it.
			CHECK(args.curarg == curarg);
			CHECK(args.data_offset - offset <= 1); // at most a dynamic index byte
			break;
		}

		CHECK(args.curarg == curarg + 1);
		const uint32_t len = slot(args, curarg);
		CHECK(len <= MAX_PARAM_SIZE);
		CHECK(args.data_offset == offset + len && args.data_room == avail - len);
		uint32_t sum = 0;
		for (uint32_t i = 0; i < args.curarg; i++)
			sum += slot(args, i);
		CHECK(sum == args.data_offset - 2 * nargs);
		if (empty) {
			CHECK(len == 0);
			continue;
		}

		const param_info &p = g_encoder_events[event_type].params[curarg];
		uint32_t type = p.type;
		const uint8_t *dst = args.buffer + offset;
		uint32_t vlen = len, max = avail < MAX_PARAM_SIZE ? avail : MAX_PARAM_SIZE;
		if (type == PARAM_DYNAMIC) {
			CHECK(p.info.dynamic && dyn_index < p.ninfo && len >= 1 && dst[0] == dyn_index);
			type = p.info.dynamic[dyn_index].type;
			dst++, vlen--, max--;
		}
		check_content(w, args, type, dst, vlen, value, value_len, from_user, max, range_end);
	}
	return 0;
}
