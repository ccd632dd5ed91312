/*
 * Picks the backend behind the device interface; a build with OVREL_READER_NO_SIM answers a
 * request for the simulated one with null, which the caller must check for.
 */
#include "reader/device.h"

namespace ovrel::reader {

std::unique_ptr<device_backend> make_linux_backend(const backend_paths &paths);
#ifndef OVREL_READER_NO_SIM
std::unique_ptr<device_backend> make_sim_backend();
#endif

std::unique_ptr<device_backend> make_device_backend(backend_kind kind, const backend_paths &paths)
{
	if (kind == backend_kind::simulated) {
#ifdef OVREL_READER_NO_SIM
		// The shared library carries no simulated kernel.
		return nullptr;
#else
		return make_sim_backend();
#endif
	}
	return make_linux_backend(paths);
}

} // namespace ovrel::reader
