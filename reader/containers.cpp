/*
 * Turns cgroup path text into a short container id and a runtime name by pure string matching,
 * with no file access. A list is split into entries and each entry's path goes to the path
 * matcher, until one yields an id. The matcher cuts the path into components and tests them from
 * the last to the first. The pieces are views into the caller's text, and only the result owns its
 * strings.
 */
#include "reader/containers.h"

#include <vector>

namespace ovrel::reader {
namespace {

constexpr size_t k_full_id = 64;
constexpr size_t k_short_id = 12;

bool is_hex_id(std::string_view s)
{
	// The length must be exactly 64 and the digits lower case, so ordinary names with hexadecimal
	// letters in them do not pass as ids.
	if (s.size() != k_full_id)
		return false;
	for (char c : s)
		if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
			return false;
	return true;
}

std::vector<std::string_view> components(std::string_view path)
{
	std::vector<std::string_view> parts;
	size_t start = 0;
	while (start <= path.size()) {
		size_t slash = path.find('/', start);
		if (slash == std::string_view::npos)
			slash = path.size();
		// Empty pieces are dropped, so "/a//b/" gives "a" and "b".
		if (slash > start)
			parts.push_back(path.substr(start, slash - start));
		start = slash + 1;
	}
	return parts;
}

bool strip(std::string_view *s, std::string_view prefix, std::string_view suffix)
{
	// The length test comes first, so prefix and suffix cannot overlap and the later subtractions
	// cannot wrap. A text that does not match is left unchanged.
	if (s->size() < prefix.size() + suffix.size() || s->substr(0, prefix.size()) != prefix ||
	    s->substr(s->size() - suffix.size()) != suffix)
		return false;
	*s = s->substr(prefix.size(), s->size() - prefix.size() - suffix.size());
	return true;
}

// A systemd unit "PREFIX-ID.scope" of one of the runtimes.
const char *scope_runtime(std::string_view part, std::string_view *id)
{
	static const struct {
		const char *prefix, *runtime;
	} scopes[] = {
		{"docker-", "docker"},         {"cri-containerd-", "containerd"}, {"crio-conmon-", "cri-o"},
		{"crio-", "cri-o"},            {"libpod-conmon-", "podman"},      {"libpod-", "podman"},
	};
	for (const auto &s : scopes) {
		std::string_view v = part;
		// The whole rest must be an id, so "crio-conmon-ID.scope" cannot pass under "crio-":
		// "conmon-ID" is not hexadecimal.
		if (strip(&v, s.prefix, ".scope") && is_hex_id(v)) {
			*id = v;
			return s.runtime;
		}
	}
	return nullptr;
}

} // namespace

container_info container_of_path(std::string_view path)
{
	const std::vector<std::string_view> parts = components(path);
	const bool kube = !parts.empty() && (parts[0] == "kubepods" || parts[0].substr(0, 8) == "kubepods");
	container_info out;
	auto found = [&](std::string_view id, const char *runtime) {
		out.id = std::string(id.substr(0, k_short_id));
		// Under a kubepods root the answer is "kubernetes" even when the scope's prefix tells the
		// runtime.
		out.runtime = kube ? "kubernetes" : runtime;
		return out;
	};
	// The innermost component that names a container decides (a container
	// of a pod, a runtime's scope under a service).
	for (size_t i = parts.size(); i-- > 0;) {
		std::string_view part = parts[i], id;
		if (const char *rt = scope_runtime(part, &id))
			return found(id, rt);
		if (is_hex_id(part) && i > 0) {
			std::string_view parent = parts[i - 1];
			if (parent == "docker")
				return found(part, "docker");
			if (parent.substr(0, 3) == "pod" || kube)
				return found(part, "containerd");
		}
		std::string_view v = part;
		if (strip(&v, "libpod-", "") && is_hex_id(v))
			return found(v, "podman");
		v = part;
		if (strip(&v, "crio-", "") && is_hex_id(v))
			return found(v, "cri-o");
		if (i > 0 && parts[i - 1] == "machine.slice") {
			v = part;
			if (strip(&v, "systemd-nspawn@", ".service") && !v.empty()) {
				// A machine name is kept whole, not cut to 12 characters like an id.
				out.id = std::string(v);
				out.runtime = "systemd-nspawn";
				return out;
			}
			v = part;
			if (strip(&v, "machine-", ".scope") && !v.empty()) {
				out.id = std::string(v);
				out.runtime = "systemd-nspawn";
				return out;
			}
		}
	}
	return out;
}

container_info container_of_cgroups(std::string_view list)
{
	size_t start = 0;
	while (start < list.size()) {
		// The explicit length 2 keeps the NUL in the separator set; a plain literal would end at
		// it and be empty.
		size_t end = list.find_first_of(std::string_view("\0\n", 2), start);
		if (end == std::string_view::npos)
			end = list.size();
		std::string_view entry = list.substr(start, end - start);
		// "controller=path" or "N:controllers:path".
		size_t at = entry.find('=');
		if (at == std::string_view::npos)
			at = entry.rfind(':');
		// For "0::/docker/ID" the last colon is at 2, so the path is "/docker/ID"; an entry
		// without a separator is taken as a path itself.
		std::string_view path = at == std::string_view::npos ? entry : entry.substr(at + 1);
		container_info c = container_of_path(path);
		if (!c.id.empty())
			return c;
		start = end + 1;
	}
	return {};
}

} // namespace ovrel::reader
