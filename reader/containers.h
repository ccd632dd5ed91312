// The container a process runs in, read from its cgroup paths (the exec
// and clone records' "cgroups" parameter) for the layouts of the common
// runtimes:
//
//   Docker          /docker/ID, /system.slice/docker-ID.scope
//   containerd      cri-containerd-ID.scope
//   CRI-O           /crio-ID, crio-ID.scope, crio-conmon-ID.scope
//   Podman          libpod-ID.scope, /libpod_parent/libpod-ID,
//                   libpod-conmon-ID.scope
//   Kubernetes      /kubepods/CLASS/podUID/ID (cgroupfs driver; the
//                   runtime is not in the path), kubepods-...-podUID.slice/
//                   RUNTIME-ID.scope (systemd driver, any runtime above)
//   systemd-nspawn  /machine.slice/systemd-nspawn@NAME.service,
//                   /machine.slice/machine-NAME.scope
//
// ID is the runtime's 64 hexadecimal digits; a container is named by its
// first 12 (as the runtimes' own tools show it), an nspawn machine by its
// name. A path of no such layout names no container ("" : the host).
#pragma once

#include <string>
#include <string_view>

namespace ovrel::reader {

struct container_info {
	std::string id;      // "" when the path is none of the layouts
	std::string runtime; // "docker", "containerd", "cri-o", "podman", "kubernetes", "systemd-nspawn"
};

// The container of one cgroup path ("/system.slice/docker-<id>.scope").
container_info container_of_path(std::string_view path);

// The container of a process from its cgroup list: NUL-separated
// "controller=path" texts (the records' form) or "0::path" lines; the
// first path that names one.
container_info container_of_cgroups(std::string_view list);

} // namespace ovrel::reader
