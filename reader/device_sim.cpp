// The simulated kernel's capture devices, as a user process of that kernel
// sees them: the calling host thread's current task opens, maps and
// issues commands. Command arguments that are addresses point into the
// current task's simulated user memory, so buffers are staged there.
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/consumer.h"
#include "platform/sim/devices.h"
#include "platform/sim/process.h"
#include "platform/sim/sim.h"
#include "reader/device.h"

namespace ovrel::reader {
namespace {

constexpr size_t k_page = 4096;
// Where command buffers are staged in the current task's user memory.
constexpr uint64_t k_stage = 0x6fff00000000ull;

// Does with the simulated kernel's calls what the Linux backend does with system calls, and keeps
// the same kind of table of open CPUs. Errors are the simulated kernel's negative KP_ codes.
class sim_backend final : public device_backend {
public:
	~sim_backend() override
	{
		while (!rings_.empty())
			close(rings_.begin()->first);
	}

	std::string node_path(unsigned cpu) const override { return "/dev/ovrel" + std::to_string(cpu); }

	unsigned device_count() override
	{
		unsigned n = 0;
		auto nodes = sim::device_nodes();
		// Each number is searched for in the whole node list, so the order of the list does not
		// matter; the first number without a node is the count.
		for (;;) {
			std::string name = "ovrel" + std::to_string(n);
			bool found = false;
			for (const auto &d : nodes)
				found = found || d.name == name;
			if (!found)
				return n;
			n++;
		}
	}

	bool module_present() override { return !sim::device_classes().empty(); }
	uint64_t buffer_bytes_dim() override { return g_buffer_bytes_dim; }
	unsigned max_consumers() override { return ovrel::max_consumers; }

	int open(unsigned cpu) override
	{
		// One entry per CPU: opening again would lose the file already held.
		if (rings_.count(cpu))
			return -KP_EBUSY;
		kp_devfile *f = nullptr;
		int rc = sim::open_device(node_path(cpu), &f, true);
		if (rc != 0)
			return rc;
		rings_[cpu].file = f;
		return 0;
	}

	int map(unsigned cpu, uint64_t dim, ring_info **info, const uint8_t **data, bool *data_step) override
	{
		*data_step = false;
		auto it = rings_.find(cpu);
		if (it == rings_.end())
			return -KP_EBADF;
		ring &r = it->second;
		void *h = nullptr, *d = nullptr;
		if (int rc = sim::mmap_device(r.file, k_page, PROT_READ | PROT_WRITE, 0, &h))
			return rc;
		*data_step = true;
		if (int rc = sim::mmap_device(r.file, size_t(2 * dim), PROT_READ, 0, &d)) {
			// The header mapping is undone when the data mapping fails, and the entry stays
			// unmapped, so that a later close only closes the file.
			sim::munmap_device(h, k_page);
			return rc;
		}
		r.info = static_cast<ring_info *>(h);
		r.data = static_cast<const uint8_t *>(d);
		r.data_len = size_t(2 * dim);
		*info = r.info;
		*data = r.data;
		return 0;
	}

	long ioctl(unsigned cpu, uint32_t cmd, unsigned long value) override
	{
		auto it = rings_.find(cpu);
		if (it == rings_.end())
			return -KP_EBADF;
		return sim::ioctl_device(it->second.file, cmd, value);
	}

	long ioctl_buffer(unsigned cpu, uint32_t cmd, void *buf, size_t len) override
	{
		auto it = rings_.find(cpu);
		if (it == rings_.end())
			return -KP_EBADF;
		// The staging needs a current task with user memory; a thread without one gets -KP_EFAULT
		// before anything is mapped.
		kp_task *t = kp_current();
		if (!t || !t->mm)
			return -KP_EFAULT;
		// The command sees only the simulated address, so the bytes are copied in before it and
		// back after it. The copy back happens whatever the result is, and the stage is unmapped
		// each time so that the next command can map it afresh with its own length.
		t->mm->map(k_stage, len);
		t->mm->write(k_stage, buf, len);
		long rc = sim::ioctl_device(it->second.file, cmd, k_stage);
		t->mm->read(buf, k_stage, len);
		t->mm->unmap(k_stage, len);
		return rc;
	}

	int poll(int timeout_ms) override
	{
		std::vector<kp_devfile *> files;
		for (auto &[cpu, r] : rings_)
			files.push_back(r.file);
		// The extra element keeps the array from being empty when no device is open. The single
		// flags are not looked at, only the returned result.
		std::unique_ptr<bool[]> ready(new bool[files.size() + 1]);
		return sim::poll_devices(files.data(), unsigned(files.size()), timeout_ms, ready.get());
	}

	void close(unsigned cpu) override
	{
		auto it = rings_.find(cpu);
		if (it == rings_.end())
			return;
		ring &r = it->second;
		// Mappings hold the file: unmap first so that the close releases it.
		if (r.data)
			sim::munmap_device(const_cast<uint8_t *>(r.data), r.data_len);
		// The two mappings are tested separately because a device may be closed without ever
		// having been mapped.
		if (r.info)
			sim::munmap_device(r.info, k_page);
		sim::close_device(r.file);
		rings_.erase(it);
	}

	bool thread_info(int64_t tid, thread_entry *out) override
	{
		// The upper bound guards the narrowing below: without it 4294967301 (2^32 + 5) would be
		// looked up as thread 5.
		if (tid <= 0 || tid > INT32_MAX)
			return false;
		kp_task *t = sim::find_task(int32_t(tid));
		if (!t)
			return false;
		out->pid = t->tgid;
		out->comm.clear();
		// strnlen bounds the copy to the array, so a name that fills it without a NUL is still
		// read correctly. A task without a process gives an empty name and still counts as known.
		if (t->proc)
			out->comm.assign(t->proc->comm, strnlen(t->proc->comm, sizeof t->proc->comm));
		return true;
	}

private:
	struct ring {
		kp_devfile *file = nullptr;
		ring_info *info = nullptr;
		const uint8_t *data = nullptr;
		size_t data_len = 0;
	};
	std::map<unsigned, ring> rings_;
};

} // namespace

std::unique_ptr<device_backend> make_sim_backend() { return std::make_unique<sim_backend>(); }

} // namespace ovrel::reader
