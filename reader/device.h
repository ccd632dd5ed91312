// The reader's door to the capture devices: open one CPU's device, map its
// ring, issue control commands, close. Two houses behind it: the real
// /dev/ovrel* nodes of a loaded module (POSIX and Linux calls only), and
// the simulated kernel's devices, which the tests and benchmarks use. The
// capture code above it is the same for both.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "ovrel/wire.h"

namespace ovrel::reader {

enum class backend_kind {
	device,    // the nodes of a loaded module
	simulated, // the simulated kernel linked into this program
};

// What a reader can learn about a thread besides the records.
struct thread_entry {
	int64_t pid = -1;  // thread-group id; -1 unknown
	std::string comm;  // command name; empty unknown
	std::string container; // reader/containers.h: "" for the host or unknown
};

class device_backend {
public:
	virtual ~device_backend() = default;

	// Number of capture device nodes ovrel0 .. ovrelN-1 (one per possible
	// CPU), 0 when there are none.
	virtual unsigned device_count() = 0;
	// Where the node of `cpu` is, for messages ("/dev/ovrel3").
	virtual std::string node_path(unsigned cpu) const = 0;
	// Is the module there at all (even when no node is)?
	virtual bool module_present() = 0;
	// The module's parameters as it shows them; 0 when unknown.
	virtual uint64_t buffer_bytes_dim() = 0;
	virtual unsigned max_consumers() = 0;

	// 0 or -errno.
	virtual int open(unsigned cpu) = 0;
	// Maps the header page read-write and the data area, 2 * dim bytes,
	// read-only (the module maps the ring twice into it). On failure
	// `*data_step` tells whether the header page was mapped and the data
	// area refused. 0 or -errno.
	virtual int map(unsigned cpu, uint64_t dim, ring_info **info, const uint8_t **data, bool *data_step) = 0;
	// A command with a value argument: its result or -errno.
	virtual long ioctl(unsigned cpu, uint32_t cmd, unsigned long value) = 0;
	// A command whose argument is the address of `len` bytes at `buf`
	// (read and written by the module).
	virtual long ioctl_buffer(unsigned cpu, uint32_t cmd, void *buf, size_t len) = 0;
	// Unmaps and closes the device of `cpu` (nothing when it is not open).
	virtual void close(unsigned cpu) = 0;
	// poll(2) of every open device for reading, for at most `timeout_ms`:
	// the number found readable, 0 on a timeout, or -errno.
	virtual int poll(int timeout_ms) = 0;

	// Thread-group id and command name of a live thread; false when the
	// thread is not known.
	virtual bool thread_info(int64_t tid, thread_entry *out) = 0;
};

struct backend_paths {
	std::string device_dir = "/dev";               // where the ovrelN nodes are
	std::string sysfs_dir = "/sys/module/ovrel";   // the module's parameters
	std::string proc_dir = "/proc";                // thread names and groups
};

std::unique_ptr<device_backend> make_device_backend(backend_kind kind, const backend_paths &paths);

} // namespace ovrel::reader
