// `ovrel vm`: boots the test VM of the source tree with the module, runs
// one command inside under `ovrel capture` and prints its events here. The
// tree's scripts/vm_capture.sh builds what is missing and runs the VM;
// this command checks the command line before any of that, gives the run
// a directory of its own with the channels to the guest (vm_session.h),
// copies the events and the command's output while the VM runs, and saves
// the capture file (-w) when it is over.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <ftw.h>
#include <time.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <ostream>

#include "tools/ovrel/commands.h"
#include "tools/ovrel/command_table.h"
#include "tools/ovrel/arg_reader.h"
#include "tools/ovrel/vm_session.h"

namespace ovrel::tool {
namespace {

constexpr const char *script_rel = "scripts/vm_capture.sh";
// How long the guest has to end its capture and power off once asked to
// (Ctrl-C, a closed output): under emulation, a few seconds.
constexpr unsigned k_stop_grace_secs = 15;

void vm_usage(std::ostream &os) { print_command_help(os, "vm"); }

bool is_file(const std::string &p)
{
	struct stat st;
	return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// PATH made absolute against the working directory, with its "." and ".."
// parts resolved as names (symbolic links are kept: the guest gets the
// path that was given).
std::string absolute_path(const std::string &path)
{
	std::string full = path;
	if (path.empty() || path[0] != '/') {
		char cwd[PATH_MAX];
		full = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + path;
	}
	std::vector<std::string> parts;
	size_t i = 0;
	while (i <= full.size()) {
		size_t slash = full.find('/', i);
		if (slash == std::string::npos)
			slash = full.size();
		std::string part = full.substr(i, slash - i);
		if (part == "..") {
			if (!parts.empty())
				parts.pop_back();
		} else if (!part.empty() && part != ".") {
			parts.push_back(part);
		}
		i = slash + 1;
	}
	std::string out;
	for (const std::string &p : parts)
		out += "/" + p;
	return out.empty() ? "/" : out;
}

// The directory FILE will be written in must exist and take a new file.
bool check_write_path(const std::string &file, std::string *error)
{
	size_t slash = file.find_last_of('/');
	std::string dir = slash == 0 ? "/" : file.substr(0, slash);
	struct stat st;
	if (stat(dir.c_str(), &st) != 0) {
		*error = "-w " + file + ": no directory " + dir + " (" + strerror(errno) + ")";
		return false;
	}
	if (!S_ISDIR(st.st_mode)) {
		*error = "-w " + file + ": " + dir + " is not a directory";
		return false;
	}
	if (access(dir.c_str(), W_OK | X_OK) != 0) {
		*error = "-w " + file + ": cannot write in " + dir + " (" + strerror(errno) + ")";
		return false;
	}
	if (stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
		*error = "-w " + file + ": it is a directory";
		return false;
	}
	return true;
}

// The value of "--opt VALUE" or "--opt=VALUE" at args[*i], or false when
// args[*i] is not that option.
bool take_value(const std::vector<std::string> &args, size_t *i, const char *shortname, const char *longname,
		std::string *value, bool *missing)
{
	const std::string &a = args[*i];
	std::string eq = std::string(longname) + "=";
	if (a.rfind(eq, 0) == 0) {
		*value = a.substr(eq.size());
		*missing = value->empty();
		return true;
	}
	if (a != longname && (!shortname || a != shortname))
		return false;
	*missing = *i + 1 >= args.size() || args[*i + 1].empty();
	if (!*missing)
		*value = args[++*i];
	return true;
}

// Why ARG, an option of `ovrel capture`, is refused here (nullptr: it
// passes to the guest's capture).
const char *refused_capture_option(const std::string &arg)
{
	const command_entry *capture = find_command("capture");
	if (!capture || arg.size() < 2 || arg[0] != '-')
		return nullptr;
	for (const option_entry &o : capture->options) {
		const bool named = (o.longname && (arg == o.longname || arg.rfind(std::string(o.longname) + "=", 0) == 0)) ||
				   (o.shortname && arg == o.shortname);
		if (named)
			return vm_refused_capture_option(o);
	}
	return nullptr;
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
		std::string v;
		bool missing = false;
		if (take_value(args, &i, nullptr, "--timeout", &v, &missing)) {
			uint64_t secs = 0;
			if (missing || !parse_uint(v, 86400, &secs) || secs == 0) {
				*error = "--timeout needs a number of seconds (1 to 86400)";
				return false;
			}
			req->timeout = unsigned(secs);
			continue;
		}
		if (take_value(args, &i, nullptr, "--kernel", &v, &missing)) {
			// Any name scripts/kernels.sh lists; checked there. It names
			// directories of the build tree: no path in it.
			if (missing || v[0] == '-' || v.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
									  "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") !=
							       std::string::npos || v[0] == '.') {
				*error = "--kernel needs a kernel name (one of scripts/kernels.sh list, or latest)";
				return false;
			}
			req->kernel = v;
			continue;
		}
		if (take_value(args, &i, nullptr, "--accel", &v, &missing)) {
			if (missing || (v != "auto" && v != "kvm" && v != "tcg")) {
				*error = "--accel needs auto, kvm or tcg";
				return false;
			}
			req->accel = v;
			continue;
		}
		if (take_value(args, &i, nullptr, "--out", &v, &missing)) {
			if (missing) {
				*error = "--out needs a directory";
				return false;
			}
			req->out_dir = absolute_path(v);
			continue;
		}
		if (take_value(args, &i, nullptr, "--add", &v, &missing)) {
			if (missing) {
				*error = "--add needs a file or a directory of this machine";
				return false;
			}
			std::string path = absolute_path(v);
			struct stat st;
			if (stat(path.c_str(), &st) != 0) {
				*error = "--add " + v + ": " + strerror(errno);
				return false;
			}
			if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
				*error = "--add " + v + ": neither a file nor a directory";
				return false;
			}
			if (path == "/" || path.find('\n') != std::string::npos) {
				*error = "--add " + v + ": not a path the guest can take";
				return false;
			}
			req->add_paths.push_back(path);
			continue;
		}
		if (a == "-i" || a == "--stdin") {
			req->stdin_always = true;
			continue;
		}
		if (a == "--no-stdin") {
			req->stdin_never = true;
			continue;
		}
		if (take_value(args, &i, "-w", "--write", &v, &missing)) {
			if (missing) {
				*error = a + " needs a file name";
				return false;
			}
			req->write_path = absolute_path(v);
			if (!check_write_path(req->write_path, error))
				return false;
			continue;
		}
		if (a == "-f" || a == "--follow" || a == "--follow-exec" || a.rfind("--follow=", 0) == 0 ||
		    a.rfind("--follow-exec=", 0) == 0) {
			*error = a + " is not available here: the command's processes are followed";
			return false;
		}
		// Rotation and shipping have no place in the guest (its tool
		// writes its own files and is built without shipping).
		if (const char *why = refused_capture_option(a)) {
			*error = a.substr(0, a.find('=')) + " is not available here: " + why;
			return false;
		}
		// Capture options and their values pass through; a word that
		// starts the list is a command written without '--'.
		if (req->capture_args.empty() && !a.empty() && a[0] != '-') {
			*error = "a command goes after '--': ovrel vm [OPTIONS] -- COMMAND [ARGS]";
			return false;
		}
		req->capture_args.push_back(a);
	}
	if (req->stdin_always && req->stdin_never) {
		*error = "-i and --no-stdin: choose one";
		return false;
	}
	// The capture options as the guest's capture will get them, checked
	// now rather than after a boot (empty filter values included).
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

namespace {

int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

// Runs under BASE that ended without cleaning up (a killed ovrel vm): no
// run holds their lock. Their logs go too once they are a week old.
void prune_runs(const std::string &base)
{
	DIR *d = opendir(base.c_str());
	if (!d)
		return;
	std::vector<std::string> gone;
	while (struct dirent *ent = readdir(d)) {
		if (std::strncmp(ent->d_name, "run-", 4) != 0)
			continue;
		std::string dir = base + "/" + ent->d_name;
		struct stat st;
		// A run that is being made takes its lock within a moment.
		if (stat(dir.c_str(), &st) != 0 || time(nullptr) - st.st_mtime < 60)
			continue;
		int fd = open((dir + "/lock").c_str(), O_RDWR | O_CLOEXEC);
		if (fd < 0)
			continue; // being made: its lock comes next
		bool idle = flock(fd, LOCK_EX | LOCK_NB) == 0;
		close(fd);
		bool kept = stat((dir + "/keep").c_str(), &st) == 0;
		if (idle && (!kept || time(nullptr) - st.st_mtime > 7 * 24 * 3600))
			gone.push_back(dir);
	}
	closedir(d);
	for (const std::string &dir : gone)
		nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// The run's directory: DIR of --out (made when missing, refused while
// another run holds it), else a new one under the tree's build-vm/runs.
// *LOCK holds it for this run.
bool make_run_dir(const vm_request &req, const std::string &root, std::string *dir, int *lock, std::string *error)
{
	if (req.out_dir.empty()) {
		std::string base = root + "/build-vm";
		mkdir(base.c_str(), 0755);
		base += "/runs";
		mkdir(base.c_str(), 0755);
		prune_runs(base);
		std::string tmpl = base + "/run-XXXXXX";
		if (!mkdtemp(tmpl.data())) {
			*error = "cannot create a run directory in " + base + ": " + strerror(errno);
			return false;
		}
		*dir = tmpl;
	} else {
		*dir = req.out_dir;
		if (mkdir(dir->c_str(), 0755) != 0 && errno != EEXIST) {
			*error = "--out " + *dir + ": " + strerror(errno);
			return false;
		}
	}
	*lock = open((*dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
	if (*lock < 0 || flock(*lock, LOCK_EX | LOCK_NB) != 0) {
		*error = *lock < 0 ? "--out " + *dir + ": " + strerror(errno) : "another ovrel vm run uses " + *dir;
		return false;
	}
	// What a previous run in the same --out directory left.
	for (const char *name : {"events", "cmdout", "ctl.in", "ctl.out", "stdin.sock", "capture.ovrel", "booted", "keep"})
		unlink((*dir + "/" + name).c_str());
	return true;
}

bool stdin_usable()
{
	struct stat st;
	return fstat(0, &st) == 0;
}

} // namespace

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
	const std::string root = script.substr(0, script.size() - std::strlen(script_rel) - 1);

	if (const char *o = getenv("OVREL_VM_OUT"); req.out_dir.empty() && o && *o)
		req.out_dir = absolute_path(o);
	std::string run_dir;
	int lock = -1;
	if (!make_run_dir(req, root, &run_dir, &lock, &e)) {
		if (lock >= 0)
			close(lock);
		err << "ovrel vm: " << e << '\n';
		return 2;
	}
	// The host's stdin goes to the command unless it is this terminal
	// (then only with -i: a command that does not read it would hold
	// nothing, one that does would take the keys typed for Ctrl-C).
	const bool forward_stdin = stdin_usable() && !req.stdin_never && (req.stdin_always || !isatty(0));
	int rc = 1;
	{
		vm_channels ch;
		if (!vm_open_channels(run_dir, forward_stdin, &ch, &e)) {
			err << "ovrel vm: " << e << '\n';
			close(lock);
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
		std::string adds;
		for (const std::string &p : req.add_paths)
			adds += p + "\n";

		out.flush();
		err.flush();
		std::cout.flush();
		std::cerr.flush();
		pid_t pid = fork();
		if (pid < 0) {
			err << "ovrel vm: fork: " << strerror(errno) << '\n';
			close(lock);
			return 1;
		}
		if (pid == 0) {
			// The script traps the signals itself; stdin reaches the
			// guest through the run's socket, never the script.
			signal(SIGINT, SIG_DFL);
			signal(SIGTERM, SIG_DFL);
			signal(SIGPIPE, SIG_DFL);
			int null = open("/dev/null", O_RDONLY);
			if (null >= 0 && null != 0) {
				dup2(null, 0);
				close(null);
			}
			auto set = [](const char *name, const std::string &value) {
				if (value.empty())
					unsetenv(name);
				else
					setenv(name, value.c_str(), 1);
			};
			set("OVREL_VM_RUN", run_dir);
			set("OVREL_VM_STDIN", forward_stdin ? "1" : "");
			set("OVREL_VM_ADD", adds);
			set("OVREL_VM_WRITE", req.write_path.empty() ? "" : "1");
			if (req.timeout)
				set("OVREL_VM_TIMEOUT", std::to_string(req.timeout));
			if (!req.kernel.empty())
				set("OVREL_KERNEL", req.kernel);
			if (!req.accel.empty())
				set("OVREL_VM_ACCEL", req.accel);
			execv(script.c_str(), argv.data());
			int saved = errno;
			std::cerr << "ovrel vm: cannot run " << script << ": " << strerror(saved) << '\n';
			std::cerr.flush();
			_exit(126);
		}
		vm_forward_result r = vm_forward(ch, pid, out, err, forward_stdin ? 0 : -1, k_stop_grace_secs,
					       isatty(2) ? run_dir + "/progress-done" : std::string());
		if (WIFEXITED(r.status))
			rc = WEXITSTATUS(r.status);
		else if (WIFSIGNALED(r.status))
			rc = 128 + WTERMSIG(r.status);
		if (!req.write_path.empty()) {
			std::string note;
			if (vm_save_capture(run_dir + "/capture.ovrel", req.write_path, &note, &e)) {
				err << "ovrel vm: " << note << '\n';
			} else {
				err << "ovrel vm: " << e << '\n';
				if (rc == 0)
					rc = 1;
			}
		}
		if (r.output_closed) {
			err << "ovrel vm: the output was closed; the VM was stopped\n";
			rc = 128 + SIGPIPE;
		}
	}
	// Nothing of the run stays but its logs when the script kept them
	// (a VM that failed) or when they were asked for (--out).
	for (const char *name : {"events", "cmdout", "ctl.in", "ctl.out", "stdin.sock", "capture.ovrel", "booted"})
		unlink((run_dir + "/" + name).c_str());
	if (req.out_dir.empty() && access((run_dir + "/keep").c_str(), F_OK) != 0)
		nftw(run_dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
	close(lock);
	return rc;
}

} // namespace ovrel::tool
