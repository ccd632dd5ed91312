// Character devices, device classes and nodes, open device files and
// their user mappings in the simulated kernel.
//
// A test plays the user process: it opens a node as the calling host
// thread's current task, issues ioctls and maps the file. Mappings are
// real host mappings of the kernel's pages: a kp_vmalloc block lives in a
// memfd, and mapping a page of it maps that memfd page at the requested
// address, so the reader sees the kernel's writes and the data area can
// appear twice back to back. The ioctl argument memory is the current
// task's simulated user memory (kp_task::mm).
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/sim.h"

namespace ovrel::sim {

// ---- what the kernel holds ----
struct chrdev_region {
	uint32_t first;
	unsigned int count;
	std::string name;
};
std::vector<chrdev_region> chrdev_regions();

struct device_node {
	std::string name;       // as in /dev
	std::string class_name;
	uint32_t dev;
	unsigned int mode;      // permission bits of the node
};
std::vector<device_node> device_nodes();
std::vector<std::string> device_classes();
// Device numbers that have a character device added.
std::vector<uint32_t> cdev_numbers();
// Open files of the module's devices (each holds a module reference).
unsigned int module_references();

// The nth call of `op` from now on (1 = the next one) fails.
enum class device_op { chrdev_region, class_create, cdev_add, device_create, remap };
void fail_device_op(device_op op, unsigned int nth);

// Calls `hook` with the node's name right after each device node appears
// (the moment a user process could first open it); null: no hook.
void on_device_created(std::function<void(const std::string &node)> hook);

// Forgets every region, class, device and pending failure (a fresh
// machine). Open files and mappings are the test's to close first.
void reset_devices();

// ---- the user process's side ----
// Opens /dev/<node> ("ovrel0" or "/dev/ovrel0") as the current task,
// read-write unless `writable` is false. 0 and the file, or -errno.
int open_device(const std::string &node, kp_devfile **out, bool writable = true);
// Drops the descriptor; the file is released (and release's result
// returned) once no mapping holds it any more, else 0.
int close_device(kp_devfile *file);
long ioctl_device(kp_devfile *file, unsigned int cmd, unsigned long arg);
// poll(2) of `n` files for reading: each file's poll operation in turn,
// then, while none is readable, a wait for any wake-up until `timeout_ms`
// has passed (negative: no limit). The files found readable are set in
// `ready` (n entries); returns how many, 0 on a timeout.
int poll_devices(kp_devfile *const *files, unsigned n, int timeout_ms, bool *ready);
// Wake-ups the module has asked for (kp_waker_kick) since the machine
// started.
uint64_t waker_kicks();
// The inode of the node a file is open on, for calling a file operation
// directly (a test that plays the kernel's file layer).
kp_inode *file_inode(kp_devfile *file);
// mmap(NULL, length, prot, map_type, fd, pgoff * 4096), map_type MAP_SHARED
// or MAP_PRIVATE: 0 and the address, or -errno. The mapping's flag word is
// built as the kernel builds it: a shared mapping of a file opened
// read-only has VM_MAYSHARE but neither VM_SHARED nor VM_MAYWRITE; a
// private one has VM_MAYWRITE and no share bit. The mapping holds a
// reference to the file.
int mmap_device(kp_devfile *file, size_t length, int prot, unsigned long pgoff, void **addr,
		int map_type = MAP_SHARED);
// munmap of a whole mapping made by mmap_device.
void munmap_device(void *addr, size_t length);
// mprotect of a whole mapping made by mmap_device, refused as the kernel
// refuses it: -EACCES for write access without VM_MAYWRITE or execute
// access without VM_MAYEXEC in the mapping's flags; else 0 or -errno.
int mprotect_device(void *addr, size_t length, int prot);
// The flag word of a mapping made by mmap_device once the device's mmap
// operation has set it up; 0 for an unknown address.
unsigned long mapping_flags(void *addr);

} // namespace ovrel::sim
