// Character devices, classes, nodes, device files and user mappings of the
// simulated kernel. The file operations of every added character device
// are the capture devices' (the core's ppm_* entry points), as the kernel
// glue's file operations are.
#include "platform/sim/devices.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <functional>
#include <mutex>
#include <atomic>
#include <chrono>
#include <condition_variable>

#include "core/devices.h"
#include "core/ioctl.h"
#include "core/mmap.h"
#include "platform/sim/state.h"

// Owned by device_state::cdevs. The pointer kp_cdev_add hands out is a borrowed one that stays
// valid until kp_cdev_del or reset_devices.
struct kp_cdev {
	uint32_t dev;
};

// A class has to outlive its devices: each kp_device keeps a plain pointer to it, which
// device_nodes follows for the class name.
struct kp_class {
	std::string name;
	kp_devnode_fn devnode = nullptr;
};

struct kp_device {
	std::string name;
	kp_class *cls;
	uint32_t dev;
	unsigned short mode;
};

// Carries only the device number. It is embedded in the kp_devfile, so a pointer from file_inode
// is valid no longer than the file itself.
struct kp_inode {
	uint32_t dev;
};

struct kp_devfile {
	kp_inode inode;
	void *private_data = nullptr;
	bool writable = true;
	unsigned int refs = 1; // the descriptor, plus one per mapping
};

// Describes the range from start up to, but not including, end. It lives on mmap_device's stack
// for the length of one ppm_mmap call; only its flag word is kept afterwards, in the mapping
// entry.
struct kp_vma {
	uint64_t start;
	uint64_t end;
	unsigned long pgoff;
	unsigned long flags;
};

namespace ovrel::sim {
namespace {

constexpr size_t k_page = 4096;
constexpr unsigned long k_vm_mayread = 0x10;

struct mapping {
	size_t length;
	kp_devfile *file;
	unsigned long flags; // the vma's flag word after the mmap operation
};

// The whole simulated device layer, guarded by one non-recursive mutex. Code that calls into the
// core or a test's hook releases the lock first, because those calls may come back into functions
// here that take it.
struct device_state {
	std::mutex lock;
	std::vector<chrdev_region> regions;
	std::map<uint32_t, std::unique_ptr<kp_cdev>> cdevs;
	std::vector<std::unique_ptr<kp_class>> classes;
	std::vector<std::unique_ptr<kp_device>> devices;
	std::map<uintptr_t, mapping> mappings;
	unsigned int module_refs = 0;
	// One counter per device_op, indexed by the enum's value, so a new operation needs the array
	// enlarged. Zero means no failure is pending.
	unsigned int fail_countdown[5] = {};
	std::function<void(const std::string &)> on_created;
};

device_state &devs()
{
	static device_state s;
	return s;
}

// Caller holds the lock.
bool op_fails(device_state &s, device_op op)
{
	unsigned int &c = s.fail_countdown[int(op)];
	return c > 0 && --c == 0;
}

// The last reference to a file is gone: release it.
int release_file(kp_devfile *f)
{
	// The release operation runs while the file still exists and the module is still counted as in
	// use; the module reference goes last. The lock is not held across the call.
	int rc = ppm_release(&f->inode, f);
	delete f;
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	s.module_refs--;
	return rc;
}

// The count is changed under the lock, so only one caller sees it reach zero. The inner scope ends
// before release_file, which takes the same mutex and would otherwise deadlock.
int drop_file_ref(kp_devfile *f)
{
	{
		auto &s = devs();
		std::lock_guard<std::mutex> g(s.lock);
		if (--f->refs > 0)
			return 0;
	}
	return release_file(f);
}

} // namespace

// Like the other listing functions below, this returns a copy made under the lock, so the caller
// can go through it while devices come and go.
std::vector<chrdev_region> chrdev_regions()
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	return s.regions;
}

std::vector<device_node> device_nodes()
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	std::vector<device_node> out;
	for (auto &d : s.devices)
		out.push_back({d->name, d->cls->name, d->dev, d->mode});
	return out;
}

std::vector<std::string> device_classes()
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	std::vector<std::string> out;
	for (auto &c : s.classes)
		out.push_back(c->name);
	return out;
}

std::vector<uint32_t> cdev_numbers()
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	std::vector<uint32_t> out;
	for (auto &[dev, c] : s.cdevs)
		out.push_back(dev);
	return out;
}

unsigned int module_references()
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	return s.module_refs;
}

// Setting a new count replaces a pending one, and 0 cancels it.
void fail_device_op(device_op op, unsigned int nth)
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	s.fail_countdown[int(op)] = nth;
}

// Mappings are forgotten without being unmapped and without dropping their file references. Files
// must be closed beforehand: closing one later would decrement a module count that is already
// zero.
void reset_devices()
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	s.regions.clear();
	s.cdevs.clear();
	s.classes.clear();
	s.devices.clear();
	s.mappings.clear();
	s.module_refs = 0;
	for (auto &c : s.fail_countdown)
		c = 0;
	s.on_created = nullptr;
}

int open_device(const std::string &node, kp_devfile **out, bool writable)
{
	*out = nullptr;
	// Only a leading prefix is cut off, so "/dev/ovrel0" and "ovrel0" both look up "ovrel0".
	std::string name = node.rfind("/dev/", 0) == 0 ? node.substr(5) : node;
	auto &s = devs();
	auto *f = new kp_devfile;
	f->writable = writable;
	{
		std::lock_guard<std::mutex> g(s.lock);
		auto it = std::find_if(s.devices.begin(), s.devices.end(), [&](auto &d) { return d->name == name; });
		if (it == s.devices.end()) {
			delete f;
			return -KP_ENOENT;
		}
		// A node can exist without a character device behind its number. That gives ENXIO, while a
		// missing node gives ENOENT.
		if (!s.cdevs.count((*it)->dev)) {
			delete f;
			return -KP_ENXIO;
		}
		f->inode.dev = (*it)->dev;
		// The open file holds the module from here on.
		s.module_refs++;
	}
	// Called without the lock, with the module reference already taken. A refused open gives that
	// reference back and deletes the file without calling release.
	int rc = ppm_open(&f->inode, f);
	if (rc != 0) {
		delete f;
		std::lock_guard<std::mutex> g(s.lock);
		s.module_refs--;
		return rc;
	}
	*out = f;
	return 0;
}

int close_device(kp_devfile *file) { return drop_file_ref(file); }

long ioctl_device(kp_devfile *file, unsigned int cmd, unsigned long arg) { return ppm_ioctl(file, cmd, arg); }

namespace {
// Every waker's wait queue in one: a poller waits for any wake-up and then
// asks its files again, which is what a poll of several files does.
std::mutex g_wake_lock;
std::condition_variable g_wake_cv;
uint64_t g_wake_generation = 0;
std::atomic<uint64_t> g_kicks{0};
} // namespace

int poll_devices(kp_devfile *const *files, unsigned n, int timeout_ms, bool *ready)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
	for (;;) {
		uint64_t seen;
		{
			// The generation is noted before the files are asked. A kick that lands between the
			// poll and the wait then makes the two numbers differ, and the wait returns at once
			// instead of missing it.
			std::lock_guard<std::mutex> g(g_wake_lock);
			seen = g_wake_generation;
		}
		int count = 0;
		for (unsigned i = 0; i < n; i++) {
			ready[i] = (ppm_poll(files[i], nullptr) & KP_POLL_READABLE) != 0;
			count += ready[i];
		}
		if (count)
			return count;
		std::unique_lock<std::mutex> g(g_wake_lock);
		// Comparing generations, rather than clearing a flag, lets several pollers each notice the
		// same kick. It also filters out spurious wake-ups.
		auto woken = [&] { return g_wake_generation != seen; };
		if (timeout_ms < 0)
			g_wake_cv.wait(g, woken);
		else if (!g_wake_cv.wait_until(g, deadline, woken))
			return 0;
	}
}

uint64_t waker_kicks() { return g_kicks.load(); }

kp_inode *file_inode(kp_devfile *file) { return &file->inode; }

int mmap_device(kp_devfile *file, size_t length, int prot, unsigned long pgoff, void **addr, int map_type)
{
	*addr = nullptr;
	if (length == 0 || (map_type != MAP_SHARED && map_type != MAP_PRIVATE))
		return -KP_EINVAL;
	// A shared writable mapping needs a file opened for writing; a private
	// one only ever writes its own copies.
	if (map_type == MAP_SHARED && (prot & PROT_WRITE) && !file->writable)
		return -13; // EACCES
	// Rounds up to whole pages: a length of 5000 becomes 8192, and 4096 stays 4096. munmap_device
	// and mprotect_device round the same way, so they accept the original length.
	size_t len = (length + k_page - 1) & ~(k_page - 1);
	// Reserves an address range with no access. The device's mmap operation then replaces pages in
	// it through kp_remap_vmalloc_page; a page it leaves alone faults on access.
	void *base = mmap(nullptr, len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
	if (base == MAP_FAILED)
		return -KP_ENOMEM;
	kp_vma vma = {uint64_t(uintptr_t(base)), uint64_t(uintptr_t(base)) + len, pgoff,
		      k_vm_mayread | KP_VM_MAYEXEC};
	if (map_type == MAP_SHARED) {
		vma.flags |= KP_VM_MAYSHARE;
		if (file->writable)
			vma.flags |= KP_VM_SHARED | KP_VM_MAYWRITE;
	} else {
		vma.flags |= KP_VM_MAYWRITE;
	}
	if (prot & PROT_READ)
		vma.flags |= KP_VM_READ;
	if (prot & PROT_WRITE)
		vma.flags |= KP_VM_WRITE;
	if (prot & PROT_EXEC)
		vma.flags |= KP_VM_EXEC;
	// The operation may clear flags in vma, so the flag word is stored only after it returns. On
	// failure one munmap removes the reservation together with any pages already placed in it.
	int rc = ppm_mmap(file, &vma);
	if (rc != 0) {
		munmap(base, len);
		return rc;
	}
	auto &s = devs();
	{
		std::lock_guard<std::mutex> g(s.lock);
		// This reference keeps the file alive after close_device; munmap_device drops it and may
		// thereby be the call that releases the file.
		file->refs++;
		s.mappings[uintptr_t(base)] = {len, file, vma.flags};
	}
	*addr = base;
	return 0;
}

int mprotect_device(void *addr, size_t length, int prot)
{
	size_t len = (length + k_page - 1) & ~(k_page - 1);
	unsigned long flags;
	{
		auto &s = devs();
		std::lock_guard<std::mutex> g(s.lock);
		auto it = s.mappings.find(uintptr_t(addr));
		if (it == s.mappings.end() || it->second.length != len)
			return -KP_EINVAL;
		flags = it->second.flags;
	}
	// Checked against the flags the device's mmap operation left, so a mapping it forbade to
	// become writable or executable is refused before the host is asked.
	if (((prot & PROT_WRITE) && !(flags & KP_VM_MAYWRITE)) || ((prot & PROT_EXEC) && !(flags & KP_VM_MAYEXEC)))
		return -13; // EACCES
	return mprotect(addr, len, prot) == 0 ? 0 : -errno;
}

unsigned long mapping_flags(void *addr)
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	auto it = s.mappings.find(uintptr_t(addr));
	return it == s.mappings.end() ? 0 : it->second.flags;
}

void munmap_device(void *addr, size_t length)
{
	size_t len = (length + k_page - 1) & ~(k_page - 1);
	munmap(addr, len);
	kp_devfile *file = nullptr;
	{
		auto &s = devs();
		std::lock_guard<std::mutex> g(s.lock);
		auto it = s.mappings.find(uintptr_t(addr));
		// A partial length or unknown address matches no entry, so no file reference is dropped
		// for it.
		if (it != s.mappings.end() && it->second.length == len) {
			file = it->second.file;
			s.mappings.erase(it);
		}
	}
	if (file)
		drop_file_ref(file);
}

void on_device_created(std::function<void(const std::string &node)> hook)
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	s.on_created = std::move(hook);
}

} // namespace ovrel::sim

using namespace ovrel::sim;

extern "C" {

int kp_alloc_chrdev_region(uint32_t *first, unsigned int baseminor, unsigned int count, const char *name)
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	if (op_fails(s, device_op::chrdev_region))
		return -KP_EBUSY;
	// Dynamic majors are handed out from 254 downwards.
	for (unsigned int major = 254; major >= 234; major--) {
		bool used = std::any_of(s.regions.begin(), s.regions.end(),
					[&](const chrdev_region &r) { return kp_dev_major(r.first) == major; });
		if (used)
			continue;
		*first = kp_mkdev(major, baseminor);
		s.regions.push_back({*first, count, name});
		return 0;
	}
	return -KP_EBUSY;
}

void kp_unregister_chrdev_region(uint32_t first, unsigned int count)
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	// Only the exact range comes off; anything else stays registered, for
	// a test to see.
	auto it = std::find_if(s.regions.begin(), s.regions.end(),
			       [&](const chrdev_region &r) { return r.first == first && r.count == count; });
	if (it != s.regions.end())
		s.regions.erase(it);
}

int kp_cdev_add(struct kp_cdev **out, uint32_t dev)
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	if (op_fails(s, device_op::cdev_add))
		return -KP_ENOMEM;
	if (s.cdevs.count(dev))
		return -KP_EBUSY;
	auto c = std::make_unique<kp_cdev>();
	c->dev = dev;
	*out = c.get();
	s.cdevs[dev] = std::move(c);
	return 0;
}

void kp_cdev_del(struct kp_cdev *cdev)
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	// A null pointer, an unknown number or a different object under the same number all end in the
	// abort.
	auto it = cdev ? s.cdevs.find(cdev->dev) : s.cdevs.end();
	if (it == s.cdevs.end() || it->second.get() != cdev)
		abort(); // removing what was never added: a core bug
	s.cdevs.erase(it);
}

struct kp_class *kp_class_create(const char *name)
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	if (op_fails(s, device_op::class_create))
		return nullptr;
	for (auto &c : s.classes)
		if (c->name == name)
			return nullptr;
	auto c = std::make_unique<kp_class>();
	c->name = name;
	s.classes.push_back(std::move(c));
	return s.classes.back().get();
}

void kp_class_set_devnode(struct kp_class *cls, kp_devnode_fn devnode) { cls->devnode = devnode; }

void kp_class_destroy(struct kp_class *cls)
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	auto it = std::find_if(s.classes.begin(), s.classes.end(), [&](auto &c) { return c.get() == cls; });
	if (it == s.classes.end())
		abort();
	s.classes.erase(it);
}

struct kp_device *kp_device_create(struct kp_class *cls, uint32_t dev, const char *fmt, ...)
{
	char name[64];
	va_list ap;
	va_start(ap, fmt);
	// Names longer than 63 characters are cut to fit the buffer.
	vsnprintf(name, sizeof name, fmt, ap);
	va_end(ap);

	auto &s = devs();
	kp_devnode_fn devnode;
	{
		// The callback is copied out here and called after the lock is released. The new device is
		// not in the list yet, so nobody can open the node before its name and mode are settled.
		std::lock_guard<std::mutex> g(s.lock);
		if (op_fails(s, device_op::device_create))
			return nullptr;
		for (auto &d : s.devices)
			if (d->name == name || (d->cls == cls && d->dev == dev))
				return nullptr;
		devnode = cls->devnode;
	}
	auto d = std::make_unique<kp_device>();
	d->name = name;
	d->cls = cls;
	d->dev = dev;
	d->mode = 0600; // the kernel's default for a device node
	// The callback may change the mode through the pointer, and a non-null result replaces the
	// formatted name.
	if (devnode) {
		if (char *n = devnode(d.get(), &d->mode))
			d->name = n;
	}
	kp_device *made = d.get();
	std::function<void(const std::string &)> hook;
	{
		std::lock_guard<std::mutex> g(s.lock);
		s.devices.push_back(std::move(d));
		// The hook is copied under the lock and run without it, so it can call open_device on the
		// new node.
		hook = s.on_created;
	}
	// The node is visible from here on: a user process may open it.
	if (hook)
		hook(made->name);
	return made;
}


void kp_device_destroy(struct kp_class *cls, uint32_t dev)
{
	auto &s = devs();
	std::lock_guard<std::mutex> g(s.lock);
	auto it = std::find_if(s.devices.begin(), s.devices.end(),
			       [&](auto &d) { return d->cls == cls && d->dev == dev; });
	if (it != s.devices.end())
		s.devices.erase(it);
}

unsigned int kp_inode_minor(const struct kp_inode *inode) { return kp_dev_minor(inode->dev); }
unsigned int kp_devfile_minor(const struct kp_devfile *file) { return kp_dev_minor(file->inode.dev); }
void *kp_devfile_private(const struct kp_devfile *file) { return file->private_data; }
void kp_devfile_set_private(struct kp_devfile *file, void *data) { file->private_data = data; }

uint64_t kp_vma_start(const struct kp_vma *vma) { return vma->start; }
uint64_t kp_vma_end(const struct kp_vma *vma) { return vma->end; }
unsigned long kp_vma_pgoff(const struct kp_vma *vma) { return vma->pgoff; }
unsigned long kp_vma_flags(const struct kp_vma *vma) { return vma->flags; }
void kp_vma_forbid_write(struct kp_vma *vma) { vma->flags &= ~KP_VM_MAYWRITE; }
void kp_vma_forbid_exec(struct kp_vma *vma) { vma->flags &= ~(KP_VM_EXEC | KP_VM_MAYEXEC); }

int kp_remap_vmalloc_page(struct kp_vma *vma, uint64_t uaddr, const void *kaddr)
{
	{
		auto &s = devs();
		std::lock_guard<std::mutex> g(s.lock);
		// The countdown comes before the argument checks, so calls with bad arguments count
		// towards the nth one too.
		if (op_fails(s, device_op::remap))
			return -KP_ENOMEM;
	}
	// Both addresses must be page aligned and the whole page must lie inside the mapping. For a
	// two-page mapping, offsets 0 and 4096 pass and 8192 fails.
	if (uaddr % k_page || uintptr_t(kaddr) % k_page || uaddr < vma->start || uaddr + k_page > vma->end)
		return -KP_EINVAL;
	int fd = -1;
	off_t off = 0;
	{
		auto &m = ovrel::sim::detail::state();
		std::lock_guard<std::mutex> g(m.lock);
		// Finds the block containing kaddr; the distance from its base is also the page's offset
		// in the block's memfd.
		for (auto &[base, b] : m.vmalloc_blocks) {
			auto p = static_cast<const char *>(base), k = static_cast<const char *>(kaddr);
			if (k >= p && k < p + b.size) {
				fd = b.fd;
				off = off_t(k - p);
				break;
			}
		}
	}
	if (fd < 0)
		return -KP_EFAULT; // not vmalloc memory: no page to map
	// Without VM_MAYWRITE the page comes through a read-only descriptor, so
	// that mprotect cannot make it writable later, as in the kernel.
	int map_fd = fd;
	if (!(vma->flags & KP_VM_MAYWRITE)) {
		std::string path = "/proc/self/fd/" + std::to_string(fd);
		map_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
		if (map_fd < 0)
			return -KP_ENOMEM;
	}
	// The entries follow the mapping's own flags: a private mapping gets
	// copy-on-write entries, so its stores never reach the kernel's page,
	// and only an executable mapping executable ones.
	int prot = PROT_READ | ((vma->flags & KP_VM_WRITE) ? PROT_WRITE : 0) | ((vma->flags & KP_VM_EXEC) ? PROT_EXEC : 0);
	// Decided by VM_MAYSHARE, not VM_SHARED: a shared mapping of a file opened read-only lacks
	// VM_SHARED but must still see the kernel's writes.
	int type = (vma->flags & KP_VM_MAYSHARE) ? MAP_SHARED : MAP_PRIVATE;
	// MAP_FIXED replaces the reserved page in place. The mapping keeps the memfd open by itself,
	// so the temporary descriptor can be closed right after.
	void *p = mmap(reinterpret_cast<void *>(uintptr_t(uaddr)), k_page, prot, type | MAP_FIXED, map_fd, off);
	if (map_fd != fd)
		close(map_fd);
	return p == MAP_FAILED ? -KP_ENOMEM : 0;
}

} // extern "C"

// ---- a reader's wake-up ----
// The simulated kernel has no scheduler locks to keep out of: a kick wakes
// the pollers at once.
struct kp_waker {
	int unused;
};

extern "C" struct kp_waker *kp_waker_alloc(void) { return new kp_waker{}; }

extern "C" void kp_waker_free(struct kp_waker *w) { delete w; }

extern "C" void kp_waker_kick(struct kp_waker *)
{
	g_kicks++;
	{
		std::lock_guard<std::mutex> g(g_wake_lock);
		// Changed under the mutex so that a poller cannot check the old value and then go to sleep
		// after the notification has passed.
		g_wake_generation++;
	}
	g_wake_cv.notify_all();
}

// Nothing to register: poll_devices passes a null poll table and waits on the shared condition
// variable, which every kick notifies.
extern "C" void kp_waker_poll_wait(struct kp_waker *, struct kp_devfile *, struct kp_poll_table *) {}
