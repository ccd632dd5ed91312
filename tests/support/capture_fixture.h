// The loaded module on a fresh simulated machine, and a reader that uses
// the capture devices the way a user-space reader does: open, mmap the
// header page and the doubled data area, ioctl, and consume records by
// following head and advancing tail.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/module.h"
#include "ovrel/ioctl.h"
#include "platform/sim/devices.h"
#include "platform/sim/sim.h"
#include "support/spine_fixture.h"

namespace ovrel::test {

// Parameters as given to the module loader.
struct module_params {
	bool verbose = false;
	unsigned int max_consumers = 5;
	std::string buffer_bytes_dim = "16384"; // text for the setter; empty: the default
};

// Sets the parameters like the loader does, then calls init_module. A
// parameter the setter refuses fails the load with the setter's error.
int load_module(const module_params &p = {});
// cleanup_module, as the loader calls it once no device file is open.
void unload_module();

// One reader: the files it opened, one per CPU, and their mappings. Every
// call acts as the calling thread's current task.
class sim_reader {
public:
	explicit sim_reader(uint64_t dim = 16384) : dim_(dim) {}
	~sim_reader() { close_all(); }
	sim_reader(const sim_reader &) = delete;
	sim_reader &operator=(const sim_reader &) = delete;

	int open(unsigned int cpu);
	// Opens every possible CPU's device; the first failure is returned.
	int open_all();
	// Maps the header page read-write and the data area twice, read-only.
	int map(unsigned int cpu);
	int map_all();
	int close(unsigned int cpu);
	void close_all();
	long ioctl(unsigned int cmd, unsigned long arg = 0, unsigned int cpu = 0);

	kp_devfile *file(unsigned int cpu) { return rings_.at(cpu).file; }
	ring_info *info(unsigned int cpu) { return rings_.at(cpu).info; }
	const uint8_t *data(unsigned int cpu) { return rings_.at(cpu).data; }
	uint64_t dim() const { return dim_; }

	// The records from tail up to head, read from the mappings; then tail
	// is stored past them.
	std::vector<record_view> consume(unsigned int cpu);

private:
	struct ring {
		kp_devfile *file = nullptr;
		ring_info *info = nullptr;
		const uint8_t *data = nullptr;
	};
	void unmap(ring &r);

	uint64_t dim_;
	std::map<unsigned int, ring> rings_;
};

// A fresh machine with `ncpus` CPUs, the module loaded with `params()`,
// and a reader task 100 current on CPU 0. Teardown unloads and checks that
// no kernel memory, device or number range is left.
class capture_test : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	virtual module_params params() const { return {}; }
	virtual unsigned int ncpus() const { return 4; }

	kp_task *reader_task = nullptr;
	bool loaded = false;
};

} // namespace ovrel::test
