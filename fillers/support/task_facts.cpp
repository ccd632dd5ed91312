/*
 * Gathers facts about the current task and its files for event parameters, using the kp_ and ppm_
 * kernel calls. Both argument-vector entry points share one walk that differs only in pointer
 * width. The descriptor lookup takes a file reference, hands the file to the by-file routine,
 * which also asks for the overlay layer, and then drops the reference. Failed lookups end in a
 * default value or leave the caller's outputs untouched.
 */
#include "fillers/support/task_facts.h"

#include "core/util.h"
#include "schema/encoder.h"

namespace ovrel {
namespace {

// Bits of the minor number in a kernel device number.
constexpr uint32_t KERNEL_MINOR_BITS = 20;

// The walk of a pointer vector; `compat` vectors hold 4-byte pointers and
// live below 4 GiB.
int accumulate(uint64_t vector, char *buf, bool compat)
{
	if (compat)
		vector = uint32_t(vector);
	if (vector == 0) {
		buf[0] = '\0';
		return 0;
	}
	const uint32_t width = compat ? 4 : 8;
	uint32_t len = 0;
	for (uint32_t entry = 0; entry < ARG_VECTOR_MAX_ENTRIES; entry++) {
		uint64_t text = 0;
		if (compat) {
			uint32_t p = 0;
			if (ppm_copy_from_user(&p, vector, 4) != 0)
				break;
			text = p; // zero-extended
		} else if (ppm_copy_from_user(&text, vector, 8) != 0) {
			break;
		}
		if (text == 0)
			break;
		// An unreadable text adds nothing; the next one follows directly.
		long copied = ppm_strncpy_from_user(buf + len, text, ARG_AREA_SIZE - len);
		if (copied > 0)
			len += uint32_t(copied);
		// Stopping here keeps len at most 4095 at the top of the loop, so the next copy has room
		// for at least one byte. A full area loses its last byte to the NUL.
		if (len > ARG_AREA_SIZE - 1) {
			buf[ARG_AREA_SIZE - 1] = '\0';
			return int(ARG_AREA_SIZE);
		}
		// A compat pointer wraps at 32 bits: 0xfffffffc + 4 becomes 0, which ends the walk below.
		vector = compat ? uint32_t(vector + width) : vector + width;
		if (vector == 0)
			break;
	}
	if (len == 0) {
		buf[0] = '\0';
		return 0;
	}
	buf[len - 1] = '\0';
	return int(len);
}

} // namespace

int append_cgroup(const char *name, int subsys_id, char *buf, int *available)
{
	int path_len = -1;
	if (*available < 0 || !kp_task_cgroup_path(kp_current(), subsys_id, buf, *available, &path_len))
		return 1;
	const uint64_t name_len = string_length(name);
	if (path_len < 0)
		return append_cgroup_entry(name, name_len, "NA", 2, buf, available);
	// The path already lies at buf and is moved up behind the name: "cpu" with "/a" becomes
	// "cpu=/a" and takes 3 + 2 + 2 = 7 bytes.
	return append_cgroup_entry(name, name_len, buf, uint64_t(path_len), buf, available);
}

int accumulate_argv_or_env(uint64_t vector, char *buf) { return accumulate(vector, buf, false); }

int compat_accumulate_argv_or_env(uint64_t vector, char *buf) { return accumulate(vector, buf, true); }

uint32_t ppm_get_tty()
{
	kp_tty_id tty = {};
	if (!kp_task_tty(kp_current(), &tty))
		return 0;
	// Major 136, first minor 0 and index 3 give 0x8800003, encoded as 0x8803.
	uint32_t kernel_dev = ((tty.major << KERNEL_MINOR_BITS) | tty.minor_start) + uint32_t(tty.index);
	return encode_user_dev(kernel_dev);
}

kp_file *ppm_get_mm_exe_file(const kp_mm *mm)
{
	if (!mm)
		return nullptr;
	return kp_mm_get_exe_file(mm);
}

int ppm_get_overlay_layer(const kp_file *file)
{
	if (!file)
		return LAYER_NONE;
	const kp_dentry *dentry = kp_file_dentry(file);
	uint64_t magic = 0;
	if (!dentry || !kp_dentry_sb_magic(dentry, &magic) || magic != OVERLAYFS_SUPER_MAGIC)
		return LAYER_NONE;
	uint64_t ino = 0;
	if (!kp_dentry_ino(dentry, &ino))
		return LAYER_LOWER;
	const kp_dentry *upper = kp_dentry_ovl_upper(dentry);
	uint64_t upper_ino = 0;
	// An upper inode numbered 0 counts as absent, so the file is reported as lower.
	if (!upper || !kp_dentry_ino(upper, &upper_ino) || upper_ino == 0)
		return LAYER_LOWER;
	return LAYER_UPPER;
}

void get_dev_ino_overlay_of_file(const kp_file *file, uint32_t *dev, uint64_t *ino, int *layer)
{
	*layer = ppm_get_overlay_layer(file);
	uint64_t number = 0;
	uint32_t kernel_dev = 0;
	// The device is stored only once the inode number was found; the layer is always stored.
	if (kp_file_ino(file, &number)) {
		*ino = number;
		if (kp_file_sb_dev(file, &kernel_dev))
			*dev = encode_user_dev(kernel_dev);
	}
}

void get_dev_ino_overlay_from_fd(int fd, uint32_t *dev, uint64_t *ino, int *layer)
{
	if (fd < 0)
		return;
	// The reference keeps the file, its dentry and inode while they are read.
	if (kp_file *file = kp_fd_get(fd)) {
		get_dev_ino_overlay_of_file(file, dev, ino, layer);
		kp_fput(file);
	}
}

} // namespace ovrel
