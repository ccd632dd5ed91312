// `ovrel vm`: boots the test VM of the source tree with the module, runs
// one command inside under `ovrel capture` and prints its events here. The
// work is done by the tree's scripts/vm_capture.sh (which builds the
// module and the image when they are missing); this command finds the
// script, checks the command line and hands over.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <ostream>

#include "tools/ovrel/commands.h"
#include "tools/ovrel/command_table.h"
#include "tools/ovrel/common.h"

namespace ovrel::tool {
namespace {

constexpr const char *script_rel = "scripts/vm_capture.sh";

void vm_usage(std::ostream &os) { print_command_help(os, "vm"); }

bool is_file(const std::string &p)
{
	struct stat st;
	return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string vm_find_script(const char *root_env, const std::string &exe_path, const std::string &built_from)
{
	if (root_env && *root_env) {
		std::string p = std::string(root_env) + "/" + script_rel;
		return is_file(p) ? p : std::string();
	}
	// The executable sits in a build directory inside the tree
	// (build/tools/ovrel): the tree is one of its ancestors.
	std::string dir = exe_path;
	for (int up = 0; up < 6; up++) {
		size_t slash = dir.find_last_of('/');
		if (slash == std::string::npos || slash == 0)
			break;
		dir.erase(slash);
		std::string p = dir + "/" + script_rel;
		if (is_file(p))
			return p;
	}
	if (!built_from.empty() && is_file(built_from + "/" + script_rel))
		return built_from + "/" + script_rel;
	return std::string();
}

bool vm_parse_args(const std::vector<std::string> &args, vm_request *req, std::string *error)
{
	*req = vm_request();
	size_t i = 0;
	for (; i < args.size(); i++) {
		const std::string &a = args[i];
		if (a == "--")
			break;
		if (a == "--timeout") {
			uint64_t secs = 0;
			if (i + 1 >= args.size() || !parse_uint(args[i + 1], 86400, &secs) || secs == 0) {
				*error = "--timeout needs a number of seconds (1 to 86400)";
				return false;
			}
			req->timeout = unsigned(secs);
			i++;
			continue;
		}
		if (a == "--kernel" || a.rfind("--kernel=", 0) == 0) {
			std::string name = a == "--kernel" ? (i + 1 < args.size() ? args[++i] : "") : a.substr(9);
			if (name.empty() || name[0] == '-') {
				*error = "--kernel needs a kernel name (one of scripts/kernels.sh list, or latest)";
				return false;
			}
			req->kernel = name;
			continue;
		}
		if (a == "-w" || a == "--write" || a.rfind("--write=", 0) == 0) {
			std::string path = a.rfind("--write=", 0) == 0 ? a.substr(8) : (i + 1 < args.size() ? args[++i] : "");
			if (path.empty()) {
				*error = a + " needs a file name";
				return false;
			}
			if (path[0] != '/') {
				char cwd[PATH_MAX];
				if (getcwd(cwd, sizeof cwd))
					path = std::string(cwd) + "/" + path;
			}
			req->write_path = path;
			continue;
		}
		if (a == "-f" || a == "--follow" || a == "--follow-exec" || a.rfind("--follow=", 0) == 0 ||
		    a.rfind("--follow-exec=", 0) == 0) {
			*error = a + " is not available here: the command's processes are followed";
			return false;
		}
		// Capture options and their values pass through; a word that
		// starts the list is a command written without '--'.
		if (req->capture_args.empty() && !a.empty() && a[0] != '-') {
			*error = "a command goes after '--': ovrel vm [CAPTURE OPTIONS] -- COMMAND [ARGS]";
			return false;
		}
		req->capture_args.push_back(a);
	}
	// The capture options as the guest's capture will get them, checked
	// now rather than after a boot.
	std::vector<std::string> check = req->capture_args;
	if (!req->write_path.empty()) {
		check.push_back("-w");
		check.push_back(req->write_path);
	}
	if (!check_capture_args(check, error))
		return false;
	if (i < args.size()) {
		req->command.assign(args.begin() + long(i) + 1, args.end());
		if (req->command.empty()) {
			*error = "no command after '--'";
			return false;
		}
		if (req->command[0].empty()) {
			*error = "empty command name";
			return false;
		}
	}
	return true;
}

int run_vm(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &)
{
	for (const std::string &a : args) {
		if (a == "--")
			break;
		if (a == "--help" || a == "-h") {
			vm_usage(out);
			return 0;
		}
	}
	vm_request req;
	std::string e;
	if (!vm_parse_args(args, &req, &e)) {
		err << "ovrel vm: " << e << "\ntry 'ovrel vm --help'\n";
		return 2;
	}
	char exe[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
	std::string exe_path = n > 0 ? std::string(exe, size_t(n)) : std::string();
	const char *root_env = getenv("OVREL_ROOT");
#ifdef OVREL_SOURCE_DIR
	const std::string built_from = OVREL_SOURCE_DIR;
#else
	const std::string built_from;
#endif
	std::string script = vm_find_script(root_env, exe_path, built_from);
	if (script.empty()) {
		if (root_env && *root_env)
			err << "ovrel vm: no " << script_rel << " under OVREL_ROOT=" << root_env << '\n';
		else
			err << "ovrel vm: cannot find the source tree's " << script_rel
			    << " (not near this program, nor in " << (built_from.empty() ? "?" : built_from)
			    << ", the tree it was built from); set OVREL_ROOT to the tree\n";
		return 1;
	}

	std::vector<std::string> argv_s{script};
	argv_s.insert(argv_s.end(), req.capture_args.begin(), req.capture_args.end());
	if (!req.command.empty()) {
		argv_s.push_back("--");
		argv_s.insert(argv_s.end(), req.command.begin(), req.command.end());
	}
	std::vector<char *> argv;
	for (std::string &s : argv_s)
		argv.push_back(s.data());
	argv.push_back(nullptr);
	std::string timeout = std::to_string(req.timeout);

	out.flush();
	err.flush();
	std::cout.flush();
	std::cerr.flush();
	pid_t pid = fork();
	if (pid < 0) {
		err << "ovrel vm: fork: " << strerror(errno) << '\n';
		return 1;
	}
	if (pid == 0) {
		if (req.timeout)
			setenv("OVREL_VM_TIMEOUT", timeout.c_str(), 1);
		if (!req.kernel.empty())
			setenv("OVREL_KERNEL", req.kernel.c_str(), 1);
		if (!req.write_path.empty())
			setenv("OVREL_VM_WRITE", req.write_path.c_str(), 1);
		else
			unsetenv("OVREL_VM_WRITE");
		execv(script.c_str(), argv.data());
		int saved = errno;
		std::cerr << "ovrel vm: cannot run " << script << ": " << strerror(saved) << '\n';
		std::cerr.flush();
		_exit(126);
	}
	// Ctrl-C reaches the script too (same process group); it stops the VM
	// and ends, and its status is ours.
	int status = 0;
	while (waitpid(pid, &status, 0) < 0) {
		if (errno != EINTR) {
			err << "ovrel vm: waitpid: " << strerror(errno) << '\n';
			return 1;
		}
	}
	if (WIFEXITED(status))
		return WEXITSTATUS(status);
	if (WIFSIGNALED(status))
		return 128 + WTERMSIG(status);
	return 1;
}

} // namespace ovrel::tool
