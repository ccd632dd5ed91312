/*
 * Versions of the driver and of the interfaces it offers readers, as the
 * module information block carries them and the control commands report
 * them. C-compatible, so that the kernel glue can take the texts for its
 * module information macros.
 *
 * A version word is major << 44 | minor << 24 | patch: 20 bits of major,
 * 20 of minor, 24 of patch. A reader that speaks API major M works with a
 * driver of the same major and a minor at least its own.
 */
#ifndef OVREL_VERSION_H
#define OVREL_VERSION_H

#include <stdint.h>

#define OVREL_VERSION "10.1.0"
#define OVREL_DRIVER_VERSION OVREL_VERSION "+driver"
#define OVREL_BUILD_COMMIT OVREL_DRIVER_VERSION
#define OVREL_API_VERSION_TEXT "10.0.0"
#define OVREL_SCHEMA_VERSION_TEXT "4.5.0"
#define OVREL_MODULE_NAME "ovrel"
#define OVREL_MODULE_LICENSE "Dual MIT/GPL"

#ifdef __cplusplus

namespace ovrel {

constexpr uint64_t version_word(uint64_t major, uint64_t minor, uint64_t patch)
{
	return major << 44 | minor << 24 | patch;
}
constexpr uint64_t version_major(uint64_t word) { return word >> 44; }
constexpr uint64_t version_minor(uint64_t word) { return (word >> 24) & 0xfffff; }
constexpr uint64_t version_patch(uint64_t word) { return word & 0xffffff; }

constexpr uint64_t OVREL_API_VERSION = version_word(10, 0, 0);
constexpr uint64_t OVREL_SCHEMA_VERSION = version_word(4, 5, 0);

// The version text reported by PPM_IOCTL_GET_VERSION_STRING, terminating
// zero included.
constexpr unsigned DRIVER_VERSION_SIZE = sizeof(OVREL_DRIVER_VERSION);

namespace version_detail {
// "M.m.p" to its version word; ~0 when the text is not of that shape.
constexpr uint64_t parse(const char *s)
{
	uint64_t part[3] = {0, 0, 0};
	for (int i = 0; i < 3; i++) {
		if (*s < '0' || *s > '9')
			return ~uint64_t(0);
		while (*s >= '0' && *s <= '9')
			part[i] = part[i] * 10 + uint64_t(*s++ - '0');
		if (i < 2 && *s++ != '.')
			return ~uint64_t(0);
	}
	return *s == '\0' ? version_word(part[0], part[1], part[2]) : ~uint64_t(0);
}
} // namespace version_detail

static_assert(OVREL_API_VERSION == 0xa00000000000ull);
static_assert(OVREL_SCHEMA_VERSION == 0x400005000000ull);
static_assert(version_detail::parse(OVREL_API_VERSION_TEXT) == OVREL_API_VERSION);
static_assert(version_detail::parse(OVREL_SCHEMA_VERSION_TEXT) == OVREL_SCHEMA_VERSION);
static_assert(version_detail::parse(OVREL_VERSION) == version_word(10, 1, 0));
static_assert(DRIVER_VERSION_SIZE == 14);

} // namespace ovrel

#endif

#endif
