// Records of the constant schema tables: event descriptions, filler rows,
// system-call routes and vocabulary entries. The tables themselves are
// constexpr data defined in schema/*.cpp and shared with user-space readers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ovrel/schema_types.h"
#include "ovrel/wire.h"

namespace ovrel {

// One entry of a vocabulary table; a table ends with {nullptr, 0}.
struct name_value {
	const char *name;
	uint32_t value;
};

struct param_info;

// `info` of a parameter: a vocabulary for flag, mode and enum types, a
// dynamic table for PARAM_DYNAMIC, the directory-descriptor position for
// PARAM_RELPATH, nothing otherwise. Pointer-sized.
union param_ref {
	const name_value *vocab;
	const param_info *dynamic;
	uintptr_t position;

	constexpr param_ref() : position(0) {}
	constexpr param_ref(const name_value *v) : vocab(v) {}
	constexpr param_ref(const param_info *d) : dynamic(d) {}
	static constexpr param_ref dirfd_at(uintptr_t pos) {
		param_ref r;
		r.position = pos;
		return r;
	}
};
static_assert(sizeof(param_ref) == sizeof(void *));

struct param_info {
	char name[32];
	uint32_t type; // PARAM_*
	uint32_t fmt;  // FMT_*
	param_ref info;
	uint8_t ninfo; // PARAM_DYNAMIC: entries of the dynamic table
};

struct event_info {
	char name[32];
	uint32_t category; // CAT_* kind | at most one source bit
	uint32_t flags;    // EVF_*
	uint32_t nparams;  // 0..32
	param_info params[MAX_EVENT_PARAMS];
};

struct filler_args;
using filler_fn = int (*)(filler_args *args);

// Argument ids of autofill_arg.
constexpr int16_t AUTOFILL_RETVAL = -1;
constexpr int16_t AUTOFILL_DEFAULT = -2;

struct __attribute__((packed)) autofill_arg {
	int16_t id;
	int64_t default_value;
};
static_assert(sizeof(autofill_arg) == 10);

struct __attribute__((packed)) filler_entry {
	filler_fn filler; // null: the module never produces this code
	uint32_t filler_id;
	uint16_t n_autofill_args;
	uint32_t autofill_kind;
	autofill_arg autofill_args[4];
};
static_assert(sizeof(filler_entry) == 8 + 4 + 2 + 4 + 40);

// Recording flags (syscall_route.flags and the probes' drop_flags).
enum recording_flag : uint32_t {
	UF_USED = 1,
	UF_KEEP_IN_DROPPING_MODE = 2,
	UF_DROP_IN_DROPPING_MODE = 4,
	UF_NO_LOG = 16,
};

struct syscall_route {
	uint32_t flags;
	uint32_t enter_event;
	uint32_t exit_event;
	uint32_t syscall_code;
};

// Well-known event codes used by the capture core.
enum event_code : uint16_t {
	PPME_GENERIC_E = 0,
	PPME_GENERIC_X = 1,
	PPME_SYSCALL_CLOSE_X = 5,
	PPME_SOCKET_BIND_X = 21,
	PPME_SOCKET_SENDMMSG_X = 51,
	PPME_SOCKET_RECVMMSG_X = 55,
	PPME_SYSCALL_FCNTL_X = 151,
	PPME_DROP_E = 148,
	PPME_DROP_X = 149,
	PPME_CPU_HOTPLUG_E = 244,
};

extern const event_info g_event_info[EVENT_COUNT];
extern const filler_entry g_ppm_events[EVENT_COUNT];

} // namespace ovrel
