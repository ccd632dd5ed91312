// What the process and file fillers read about the current task and its
// files beyond the system-call arguments: the cgroup of a controller, the
// texts of an argument or environment vector, the controlling terminal,
// the executable file of a memory descriptor, a file's overlay layer, and
// the device, inode and layer behind a descriptor.
//
// Nothing here sleeps or allocates: user memory is read page-fault-safe,
// texts are gathered in the caller's scratch page, and kernel records that
// may be torn down concurrently are read through the door's fault-tolerant
// or reference-counted queries.
#pragma once

#include <stdint.h>

#include "core/util.h"
#include "platform/kernel.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {

// An argument or environment area: the texts, each with its NUL, back to
// back; never longer than this, and a non-empty area ends in NUL.
constexpr uint32_t ARG_AREA_SIZE = 4096;

// Pointers of a vector examined at most. Every readable text adds at least
// its NUL, so a vector of readable texts has filled the area by then; only
// vectors padded with unreadable texts are cut short by this bound, which
// keeps a hostile vector from holding the CPU in the walk.
constexpr uint32_t ARG_VECTOR_MAX_ENTRIES = ARG_AREA_SIZE;

// Super block magic of overlay file systems.
constexpr uint64_t OVERLAYFS_SUPER_MAGIC = 0x794c7630;

// Overlay layer of a file.
enum overlay_layer : int {
	LAYER_NONE = 0,  // not on an overlay file system, or no file
	LAYER_UPPER = 1, // copied up: an upper-layer inode with a number
	LAYER_LOWER = 2, // on an overlay file system, lower layers only
};
static_assert(LAYER_UPPER == OVERLAY_LAYER_UPPER && LAYER_LOWER == OVERLAY_LAYER_LOWER);

// A kernel device number (major << 20 | minor) in the encoding user space
// sees: minor bits 0-7, then 12 bits of major, then minor bits 8-19.
constexpr uint32_t encode_user_dev(uint32_t kernel_dev)
{
	uint32_t major = kernel_dev >> 20;
	uint32_t minor = kernel_dev & 0xfffff;
	return (minor & 0xff) | (major << 8) | ((minor & ~0xffu) << 12);
}

// Appends "name=path" and a NUL at `buf` for controller `name` (subsystem
// index `subsys_id` on the running kernel) of the current task; lowers
// *available by the bytes appended. 0 when appended; 1 when the task has
// no cgroup for the controller or the entry does not fit in *available
// (bytes may then have been written at `buf`, beyond the list). A path
// the kernel cannot produce is written "NA". The caller holds the RCU
// read lock.
int append_cgroup(const char *name, int subsys_id, char *buf, int *available);
// Appends "name=text" and a NUL at `buf` as append_cgroup does, with the
// text given (`text_len` bytes; it may lie at `buf` itself) and the name's
// length (`name_len`). 0 when appended; 1, with *available unchanged, when
// it does not fit. Inline: a list of controllers that share one cgroup
// writes every entry after the first through it.
inline int append_cgroup_entry(const char *name, uint64_t name_len, const char *text, uint64_t text_len, char *buf,
			       int *available)
{
	// A cut path is as long as the room or longer, so it never fits.
	if (*available < 0 || name_len + text_len + 2 > uint64_t(*available))
		return 1;
	// The text first: it may be at buf itself.
	move_bytes(buf + name_len + 1, text, text_len);
	copy_bytes(buf, name, name_len);
	buf[name_len] = '=';
	buf[name_len + 1 + text_len] = '\0';
	*available -= int(name_len + text_len + 2);
	return 0;
}

// Gathers the texts of the vector of user pointers at `vector` into `buf`
// (ARG_AREA_SIZE bytes): 8-byte pointers, or 4-byte ones for the compat
// form. Returns the area's length, 0 to ARG_AREA_SIZE. Unreadable texts
// are skipped, an unreadable pointer or a null one ends the vector.
int accumulate_argv_or_env(uint64_t vector, char *buf);
int compat_accumulate_argv_or_env(uint64_t vector, char *buf);

// The current task's controlling terminal in the user-space device
// encoding; 0 when it has none.
uint32_t ppm_get_tty();

// A counted reference to the executable file of `mm` (null: none); the
// caller drops it with kp_fput.
kp_file *ppm_get_mm_exe_file(const kp_mm *mm);

// LAYER_NONE, LAYER_UPPER or LAYER_LOWER for `file` (null allowed).
int ppm_get_overlay_layer(const kp_file *file);

// For descriptor fd of the current task: the file system's device number
// (user-space encoding), the inode number and the overlay layer, each
// stored only when it can be found.
void get_dev_ino_overlay_from_fd(int fd, uint32_t *dev, uint64_t *ino, int *layer);
// The same for a file the caller holds (a reference or the table's lock).
void get_dev_ino_overlay_of_file(const kp_file *file, uint32_t *dev, uint64_t *ino, int *layer);

} // namespace ovrel
