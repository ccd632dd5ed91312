// The real capture devices: /dev/ovrelN opened read-write (the header page
// is mapped writable so that the reader can store `tail`), mapped with one
// shared header mapping and one read-only data mapping of twice the ring
// size, into which the module maps the ring's pages twice in a row.
#include <fcntl.h>
#include <poll.h>
#include <vector>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "reader/device.h"

namespace ovrel::reader {
namespace {

constexpr size_t k_page = 4096;

// Reads a small text file; false when it cannot be read.
bool read_small_file(const std::string &path, std::string *out)
{
	int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	char buf[4096];
	// One read only: whatever lies beyond the first 4096 bytes is not returned.
	ssize_t n = ::read(fd, buf, sizeof buf);
	::close(fd);
	if (n < 0)
		return false;
	out->assign(buf, size_t(n));
	return true;
}

// Reads the leading digits and stops at the first other character, so "42\n" gives 42 and a text
// without digits gives 0. The bound is tested before each step: a value below 2^60 times ten plus
// nine still fits in 64 bits.
uint64_t parse_decimal(const std::string &s)
{
	uint64_t v = 0;
	size_t i = 0;
	while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < (1ull << 60))
		v = v * 10 + uint64_t(s[i++] - '0');
	return i == 0 ? 0 : v;
}

// Keeps one entry in rings_ per open CPU, made by open and erased by close. The calls in between
// look the entry up and answer -EBADF when the CPU is not open.
class linux_backend final : public device_backend {
public:
	explicit linux_backend(const backend_paths &p) : paths_(p) {}
	~linux_backend() override
	{
		// Each close erases its entry, so the first one is fetched anew every time and no iterator
		// outlives the erase.
		while (!rings_.empty())
			close(rings_.begin()->first);
	}

	std::string node_path(unsigned cpu) const override { return paths_.device_dir + "/ovrel" + std::to_string(cpu); }

	unsigned device_count() override
	{
		unsigned n = 0;
		struct stat st;
		// Counting ends at the first missing node: with ovrel0, ovrel1 and ovrel3 present the
		// answer is 2.
		while (n < 65536 && ::stat(node_path(n).c_str(), &st) == 0)
			n++;
		return n;
	}

	bool module_present() override
	{
		struct stat st;
		return ::stat(paths_.sysfs_dir.c_str(), &st) == 0;
	}

	uint64_t buffer_bytes_dim() override { return param("g_buffer_bytes_dim"); }
	unsigned max_consumers() override { return unsigned(param("max_consumers")); }

	int open(unsigned cpu) override
	{
		// A second open would overwrite the stored descriptor, which could then never be closed.
		if (rings_.count(cpu))
			return -EBUSY;
		int fd = ::open(node_path(cpu).c_str(), O_RDWR | O_CLOEXEC);
		if (fd < 0)
			return -errno;
		rings_[cpu].fd = fd;
		return 0;
	}

	int map(unsigned cpu, uint64_t dim, ring_info **info, const uint8_t **data, bool *data_step) override
	{
		*data_step = false;
		auto it = rings_.find(cpu);
		if (it == rings_.end())
			return -EBADF;
		ring &r = it->second;
		void *h = ::mmap(nullptr, k_page, PROT_READ | PROT_WRITE, MAP_SHARED, r.fd, 0);
		if (h == MAP_FAILED)
			return -errno;
		*data_step = true;
		// Both mappings start at offset 0 and differ in length and protection; a dim of 8192 maps
		// 16384 bytes here.
		void *d = ::mmap(nullptr, size_t(2 * dim), PROT_READ, MAP_SHARED, r.fd, 0);
		if (d == MAP_FAILED) {
			// errno is saved first because munmap may change it.
			int e = errno;
			::munmap(h, k_page);
			return -e;
		}
		// The entry is filled only once both mappings exist, so close never meets a half-made
		// pair.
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
			return -EBADF;
		long rc = ::ioctl(it->second.fd, cmd, value);
		return rc < 0 ? -errno : rc;
	}

	long ioctl_buffer(unsigned cpu, uint32_t cmd, void *buf, size_t) override
	{
		// The module reads and writes the caller's buffer directly through its address, so the
		// length is not needed.
		return ioctl(cpu, cmd, reinterpret_cast<unsigned long>(buf));
	}

	int poll(int timeout_ms) override
	{
		std::vector<pollfd> fds;
		for (auto &[cpu, r] : rings_)
			fds.push_back(pollfd{r.fd, POLLIN, 0});
		int rc = ::poll(fds.data(), nfds_t(fds.size()), timeout_ms);
		// A wait interrupted by a signal counts as a timeout and returns 0, so callers need not
		// treat it as an error.
		return rc < 0 ? (errno == EINTR ? 0 : -errno) : rc;
	}

	void close(unsigned cpu) override
	{
		auto it = rings_.find(cpu);
		if (it == rings_.end())
			return;
		ring &r = it->second;
		// An entry that was opened but never mapped has null pointers here and only its descriptor
		// is closed. The pointers that map handed out are invalid afterwards.
		if (r.data)
			::munmap(const_cast<uint8_t *>(r.data), r.data_len);
		if (r.info)
			::munmap(r.info, k_page);
		::close(r.fd);
		rings_.erase(it);
	}

	bool thread_info(int64_t tid, thread_entry *out) override
	{
		if (tid <= 0)
			return false;
		std::string base = paths_.proc_dir + "/" + std::to_string(tid);
		std::string comm, status;
		// Both files must be readable; a thread that ends between the two reads counts as unknown,
		// and *out is left untouched.
		if (!read_small_file(base + "/comm", &comm) || !read_small_file(base + "/status", &status))
			return false;
		if (!comm.empty() && comm.back() == '\n')
			comm.pop_back();
		out->comm = comm;
		out->pid = -1;
		// The leading newline ties the match to the start of a line, and 6 is the length of the
		// searched text. Without a usable Tgid line the pid stays -1, yet the call succeeds with
		// the name.
		size_t at = status.find("\nTgid:");
		if (at != std::string::npos) {
			size_t i = at + 6;
			while (i < status.size() && (status[i] == ' ' || status[i] == '\t'))
				i++;
			uint64_t v = parse_decimal(status.substr(i, 20));
			if (v > 0)
				out->pid = int64_t(v);
		}
		return true;
	}

private:
	struct ring {
		int fd = -1;
		ring_info *info = nullptr;
		const uint8_t *data = nullptr;
		size_t data_len = 0;
	};

	uint64_t param(const char *name)
	{
		std::string text;
		if (!read_small_file(paths_.sysfs_dir + "/parameters/" + name, &text))
			return 0;
		return parse_decimal(text);
	}

	backend_paths paths_;
	std::map<unsigned, ring> rings_;
};

} // namespace

std::unique_ptr<device_backend> make_linux_backend(const backend_paths &paths)
{
	return std::make_unique<linux_backend>(paths);
}

} // namespace ovrel::reader
