// The container a cgroup path names, for the common runtimes' layouts.
#include <gtest/gtest.h>

#include <string>

#include "reader/containers.h"

namespace ovrel::test {
namespace {

// Checks that a container's short id and runtime are read out of cgroup paths. The first test runs
// a table of single paths through container_of_path, and the second gives container_of_cgroups
// whole lists of controllers. Both build their paths around one 64-digit id and expect its first
// 12 digits back, or empty strings where no container is named.
const std::string ID = "3f1b2c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f809";

TEST(ContainersTest, TheRuntimesLayoutsNameTheirContainers)
{
	// A Kubernetes pod in the path outranks the runtime's own prefix: cri-containerd- gives
	// containerd under /system.slice but kubernetes under /kubepods.slice. The path must hold the
	// id at full length, so the 12 digits expected as a result name nothing when they stand in the
	// path themselves.
	const struct {
		std::string path;
		const char *id, *runtime;
	} cases[] = {
		{"/docker/" + ID, "3f1b2c4d5e6f", "docker"},
		{"/system.slice/docker-" + ID + ".scope", "3f1b2c4d5e6f", "docker"},
		{"/system.slice/cri-containerd-" + ID + ".scope", "3f1b2c4d5e6f", "containerd"},
		{"/crio-" + ID, "3f1b2c4d5e6f", "cri-o"},
		{"/system.slice/crio-" + ID + ".scope", "3f1b2c4d5e6f", "cri-o"},
		{"/machine.slice/libpod-" + ID + ".scope", "3f1b2c4d5e6f", "podman"},
		{"/user.slice/user-1000.slice/user@1000.service/user.slice/libpod-" + ID + ".scope/container",
		 "3f1b2c4d5e6f", "podman"},
		{"/libpod_parent/libpod-" + ID, "3f1b2c4d5e6f", "podman"},
		{"/kubepods/besteffort/pod1f2e3d4c-0000-4000-8000-000000000001/" + ID, "3f1b2c4d5e6f", "kubernetes"},
		{"/kubepods.slice/kubepods-burstable.slice/kubepods-burstable-pod1f2e3d4c_0000.slice/cri-containerd-" +
			 ID + ".scope",
		 "3f1b2c4d5e6f", "kubernetes"},
		{"/kubepods.slice/kubepods-pod1f2e.slice/crio-" + ID + ".scope", "3f1b2c4d5e6f", "kubernetes"},
		{"/machine.slice/systemd-nspawn@web.service", "web", "systemd-nspawn"},
		{"/machine.slice/machine-web.scope", "web", "systemd-nspawn"},
		{"/machine.slice/systemd-nspawn@web.service/payload/system.slice", "web", "systemd-nspawn"},
		// Not containers: the host, a short or non-hex name, a user's session.
		{"/", "", ""},
		{"/system.slice/sshd.service", "", ""},
		{"/docker/3f1b2c4d5e6f", "", ""},
		{"/docker/" + std::string(64, 'g'), "", ""},
		{"/user.slice/user-1000.slice/session-2.scope", "", ""},
		{"/machine.slice/systemd-nspawn@.service", "", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.path);
		reader::container_info info = reader::container_of_path(c.path);
		EXPECT_EQ(info.id, c.id);
		EXPECT_EQ(info.runtime, c.runtime);
	}
}

TEST(ContainersTest, AListOfControllersGivesItsFirstContainer)
{
	// Each NUL is added as a char, because a literal with one inside would end there when made a
	// string. The root path of cpuset names no container, so the search has to go on to memory.
	std::string list = std::string("cpuset=/") + '\0' + "memory=/docker/" + ID + '\0' + "pids=/docker/" + ID;
	reader::container_info c = reader::container_of_cgroups(list);
	EXPECT_EQ(c.id, "3f1b2c4d5e6f");
	EXPECT_EQ(c.runtime, "docker");
	// The text form of /proc/PID/cgroup is taken too, and its closing newline is no part of the
	// path.
	EXPECT_EQ(reader::container_of_cgroups("0::/system.slice/docker-" + ID + ".scope\n").id, "3f1b2c4d5e6f");
	EXPECT_EQ(reader::container_of_cgroups(std::string("cpu=/") + '\0' + "memory=/").id, "");
	EXPECT_EQ(reader::container_of_cgroups("").id, "");
}

} // namespace
} // namespace ovrel::test
