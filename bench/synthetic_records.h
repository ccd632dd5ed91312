// Records of made-up but plausible events, encoded by the catalogue as the
// kernel side writes them: for the reader benchmarks and the capture files
// of the shipping tests.
#pragma once

#include <cstring>
#include <random>
#include <vector>

#include "schema/schema.h"

namespace ovrel {

// One parameter's bytes as the encoder writes them, with plausible values;
// with binary_payloads, some payloads hold a 0xff byte (not text).
inline void encode_synthetic_param(const param_info &p, std::mt19937 &rng, std::vector<uint8_t> &out,
				   bool binary_payloads)
{
	auto put = [&](uint64_t v, size_t n) {
		for (size_t i = 0; i < n; i++)
			out.push_back(uint8_t(v >> (8 * i)));
	};
	static const char *const paths[] = {"/usr/lib/x86_64-linux-gnu/libc.so.6", "/etc/ld.so.cache",
					    "/proc/self/status", "/var/log/app/requests.log", "/tmp/x y"};
	switch (p.type) {
	case PARAM_INT8: case PARAM_UINT8: case PARAM_FLAGS8: case PARAM_ENUM8: case PARAM_SIGNAL:
		put(rng() % 4, 1);
		break;
	case PARAM_INT16: case PARAM_UINT16: case PARAM_FLAGS16: case PARAM_ENUM16: case PARAM_SYSCALL_ID:
	case PARAM_PORT:
		put(rng() % 300, 2);
		break;
	case PARAM_INT32: case PARAM_UINT32: case PARAM_FLAGS32: case PARAM_ENUM32: case PARAM_MODE: case PARAM_UID:
	case PARAM_GID: case PARAM_SIGSET:
		put(rng() % 0x1000, 4);
		break;
	case PARAM_STRING: case PARAM_PATH: case PARAM_RELPATH: {
		const char *s = paths[rng() % 5];
		out.insert(out.end(), s, s + std::strlen(s) + 1);
		break;
	}
	case PARAM_BYTES:
		for (int i = 0; i < 80; i++)
			out.push_back(i % 17 == 16 ? '\n'
				       : binary_payloads && i == 40 && rng() % 2 ? 0xff
									 : uint8_t('a' + rng() % 26));
		break;
	case PARAM_SOCKTUPLE:
		out.push_back(2);
		put(0x0100000a, 4), put(40000 + rng() % 1000, 2), put(0x0200000a, 4), put(443, 2);
		break;
	case PARAM_SOCKADDR:
		out.push_back(2);
		put(0x0200000a, 4), put(443, 2);
		break;
	case PARAM_ERRNO: case PARAM_FD: case PARAM_PID:
		put(uint64_t(int64_t(rng() % 16) - 2), 8);
		break;
	default:
		put(rng(), 8);
		break;
	}
}

// A whole record of event `code` with such parameters.
inline std::vector<uint8_t> make_synthetic_record(uint16_t code, uint64_t ts, uint64_t tid, std::mt19937 &rng,
						  bool binary_payloads = false)
{
	const event_info &ev = g_event_info[code];
	std::vector<uint8_t> params;
	std::vector<uint16_t> lens;
	for (uint32_t i = 0; i < ev.nparams; i++) {
		size_t before = params.size();
		encode_synthetic_param(ev.params[i], rng, params, binary_payloads);
		lens.push_back(uint16_t(params.size() - before));
	}
	std::vector<uint8_t> r(EVENT_HEADER_SIZE + 2 * lens.size());
	event_header h = {ts, tid, uint32_t(r.size() + params.size()), code, ev.nparams};
	std::memcpy(r.data(), &h, sizeof h);
	std::memcpy(r.data() + EVENT_HEADER_SIZE, lens.data(), 2 * lens.size());
	r.insert(r.end(), params.begin(), params.end());
	return r;
}

// A realistic mix of records, by weight.
struct weighted {
	uint16_t code;
	int weight;
};
constexpr weighted k_mix[] = {
	{7, 20},   // read exit
	{9, 15},   // write exit
	{31, 5},   // sendto exit
	{35, 5},   // recvfrom exit
	{306, 4},  // openat enter
	{307, 4},  // openat exit
	{5, 8},    // close exit
	{67, 5},   // stat exit
	{152, 12}, // switch
	{290, 5},  // page fault
	{1, 10},   // generic system call
	{203, 3},  // getuid exit
	{79, 4},   // epoll_wait exit
};

// One event code of the mix, drawn by weight.
inline uint16_t pick_from_mix(std::mt19937 &rng)
{
	int total = 0;
	for (const auto &m : k_mix)
		total += m.weight;
	int pick = int(rng() % unsigned(total));
	for (const auto &m : k_mix) {
		if (pick < m.weight)
			return m.code;
		pick -= m.weight;
	}
	return k_mix[0].code;
}

} // namespace ovrel
