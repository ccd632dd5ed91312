/*
 * Picks the simulated devices for backend_kind::simulated and the Linux ones for any other kind;
 * only the latter take the paths.
 */
#include "reader/device.h"

namespace ovrel::reader {

std::unique_ptr<device_backend> make_linux_backend(const backend_paths &paths);
std::unique_ptr<device_backend> make_sim_backend();

std::unique_ptr<device_backend> make_device_backend(backend_kind kind, const backend_paths &paths)
{
	if (kind == backend_kind::simulated)
		return make_sim_backend();
	return make_linux_backend(paths);
}

} // namespace ovrel::reader
