// `ovrel vm` on this side of the VM: the command line, finding the script
// of the tree, the hand-over to it (a stand-in script records its
// arguments and ends with a chosen status; nothing boots), the channels
// of a run and the capture file it brings back.
#include "reader/capture_file.h"
#include "tools/ovrel/command_table.h"
#include "tools/ovrel/commands.h"
#include "tools/ovrel/vm_session.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace ovrel::test {
namespace {

using tool::vm_request;

TEST(VmArgs, SplitsCaptureOptionsFromTheCommand)
{
	struct row {
		std::vector<std::string> args;
		std::vector<std::string> capture, command;
		unsigned timeout;
	};
	const row rows[] = {
		{{}, {}, {}, 0},
		{{"--", "ls", "/"}, {}, {"ls", "/"}, 0},
		{{"--json", "-e", "openat", "--", "sh", "-c", "echo -w; exit 3"},
		 {"--json", "-e", "openat"},
		 {"sh", "-c", "echo -w; exit 3"},
		 0},
		// Options after '--' belong to the command.
		{{"--timeout", "60", "-n", "5", "--", "ls", "--", "-w"}, {"-n", "5"}, {"ls", "--", "-w"}, 60},
		{{"--snaplen", "200"}, {"--snaplen", "200"}, {}, 0},
		// The run's own options are not the capture's.
		{{"--accel=tcg", "--out", "/tmp/o", "-i", "--kernel=6.12", "-c", "sh", "--", "cat"}, {"-c", "sh"}, {"cat"}, 0},
	};
	for (const row &r : rows) {
		vm_request req;
		std::string e;
		ASSERT_TRUE(tool::vm_parse_args(r.args, &req, &e)) << e;
		EXPECT_EQ(req.capture_args, r.capture);
		EXPECT_EQ(req.command, r.command);
		EXPECT_EQ(req.timeout, r.timeout);
	}
}

TEST(VmArgs, RunOptionsAndPathsOfThisMachine)
{
	char tmpl[] = "/tmp/ovrel-vm-args-XXXXXX";
	std::string dir = mkdtemp(tmpl);
	std::string prog = dir + "/prog";
	std::ofstream(prog) << "x";
	vm_request req;
	std::string e;
	ASSERT_TRUE(tool::vm_parse_args({"--add", prog, "--add=" + dir + "/./sub/..", "-i", "--accel", "kvm", "--out",
					 dir + "/o", "--kernel", "7.3-rt", "--", prog},
					&req, &e))
		<< e;
	EXPECT_EQ(req.add_paths, (std::vector<std::string>{prog, dir}));
	EXPECT_TRUE(req.stdin_always);
	EXPECT_FALSE(req.stdin_never);
	EXPECT_EQ(req.accel, "kvm");
	EXPECT_EQ(req.out_dir, dir + "/o");
	EXPECT_EQ(req.kernel, "7.3-rt") << "any name scripts/kernels.sh lists";
	EXPECT_EQ(req.command, std::vector<std::string>{prog});

	// Paths of this machine that cannot serve: refused before any boot.
	struct row {
		std::vector<std::string> args;
		std::string message;
	};
	const row rows[] = {
		{{"--add", dir + "/missing"}, "--add " + dir + "/missing: No such file or directory"},
		{{"--add", "/dev/null"}, "neither a file nor a directory"},
		{{"--add"}, "--add needs a file or a directory"},
		{{"-w", dir + "/missing/x.cap"}, "-w " + dir + "/missing/x.cap: no directory " + dir + "/missing"},
		{{"-w", prog + "/x.cap"}, prog + " is not a directory"},
		{{"--write=" + dir}, "-w " + dir + ": it is a directory"},
		{{"--accel", "fast"}, "--accel needs auto, kvm or tcg"},
		{{"--kernel", "../6.1"}, "--kernel needs a kernel name"},
		{{"--kernel="}, "--kernel needs a kernel name"},
		{{"--out"}, "--out needs a directory"},
		{{"-i", "--no-stdin"}, "-i and --no-stdin: choose one"},
		// Empty filter values would filter nothing, silently.
		{{"-c", "", "--", "ls"}, "--comm needs a value"},
		{{"--event=,", "--", "ls"}, "--event needs a value"},
		{{"-p", ",,", "--", "ls"}, "--pid needs a value"},
		{{"-s", "", "--", "ls"}, "--syscall needs a value"},
	};
	for (const row &r : rows) {
		EXPECT_FALSE(tool::vm_parse_args(r.args, &req, &e)) << r.args[0];
		EXPECT_NE(e.find(r.message), std::string::npos) << e;
	}
	std::string rm = "rm -rf '" + dir + "'";
	EXPECT_EQ(system(rm.c_str()), 0);
}

TEST(VmArgs, CaptureFileGoesToTheHost)
{
	vm_request req;
	std::string e;
	ASSERT_TRUE(tool::vm_parse_args({"-w", "/tmp/out.cap", "-q", "--", "ls"}, &req, &e)) << e;
	EXPECT_EQ(req.write_path, "/tmp/out.cap");
	EXPECT_EQ(req.capture_args, std::vector<std::string>{"-q"});
	ASSERT_TRUE(tool::vm_parse_args({"--write=rel.cap"}, &req, &e)) << e;
	char cwd[4096];
	ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
	EXPECT_EQ(req.write_path, std::string(cwd) + "/rel.cap");
}

TEST(VmArgs, RefusedCommandLines)
{
	struct row {
		std::vector<std::string> args;
		const char *message;
	};
	const row rows[] = {
		{{"ls", "/"}, "after '--'"},
		{{"--quiet", "--", "ls"}, "--quiet without --write"},
		{{"-w"}, "-w needs a file name"},
		{{"--bogus", "--", "ls"}, "unknown option '--bogus'"},
		{{"-e", "nosuchevent"}, "unknown event 'nosuchevent'"},
		{{"--snaplen", "70000", "--", "ls"}, "--snaplen needs a number of bytes up to 65000"},
		{{"--follow", "3", "--", "ls"}, "--follow is not available here"},
		{{"--"}, "no command after '--'"},
		{{"--", ""}, "empty command name"},
		{{"--timeout"}, "--timeout needs"},
		{{"--timeout", "0", "--", "ls"}, "--timeout needs"},
		{{"--timeout", "x", "--", "ls"}, "--timeout needs"},
		// Rotation and shipping: not for the guest's capture.
		{{"--rotate-size", "10M", "--", "ls"}, "--rotate-size is not available here: rotation"},
		{{"--rotate-time=60", "--", "ls"}, "--rotate-time is not available here: rotation"},
		{{"-q", "--keep", "3", "--", "ls"}, "--keep is not available here: rotation"},
		{{"--to", "clickhouse://127.0.0.1:8123/a.b", "--", "ls"}, "--to is not available here: the VM's ovrel is built without shipping"},
		{{"--host-name=h"}, "--host-name is not available here"},
		{{"--credentials", "f"}, "--credentials is not available here"},
		{{"--ca-file", "f"}, "--ca-file is not available here"},
		{{"--spool", "d"}, "--spool is not available here"},
		{{"--spool-size", "1"}, "--spool-size is not available here"},
		{{"--batch-rows", "1"}, "--batch-rows is not available here"},
		{{"--batch-time", "1"}, "--batch-time is not available here"},
	};
	for (const row &r : rows) {
		vm_request req;
		std::string e;
		EXPECT_FALSE(tool::vm_parse_args(r.args, &req, &e)) << r.args[0];
		EXPECT_NE(e.find(r.message), std::string::npos) << e;
	}
	// The table agrees: vm's own --timeout, the capture options it passes,
	// none of those it refuses (its help, man page and completion).
	EXPECT_TRUE(tool::command_has_option("vm", nullptr, "--timeout"));
	EXPECT_TRUE(tool::command_has_option("vm", nullptr, "--snaplen"));
	EXPECT_TRUE(tool::command_has_option("vm", "-e", nullptr));
	for (const char *o : {"--rotate-size", "--rotate-time", "--keep", "--to", "--host-name", "--credentials",
			      "--ca-file", "--spool", "--spool-size", "--batch-rows", "--batch-time"})
		EXPECT_FALSE(tool::command_has_option("vm", nullptr, o)) << o;
	// Refused with status 2, before anything of the VM is looked for.
	std::ostringstream out, err;
	EXPECT_EQ(tool::run_vm({"--to", "clickhouse://127.0.0.1:8123/a.b", "--", "ls"}, out, err, tool::tool_env{}), 2);
	EXPECT_NE(err.str().find("--to is not available here"), std::string::npos) << err.str();
}

struct fake_tree {
	std::string root;
	fake_tree()
	{
		char tmpl[] = "/tmp/ovrel-vm-test-XXXXXX";
		root = mkdtemp(tmpl);
		mkdir((root + "/scripts").c_str(), 0755);
		mkdir((root + "/build").c_str(), 0755);
		mkdir((root + "/build/tools").c_str(), 0755);
	}
	~fake_tree()
	{
		std::string cmd = "rm -rf '" + root + "'";
		EXPECT_EQ(system(cmd.c_str()), 0);
	}
	// A stand-in for the script: writes its arguments (one a line) and
	// what it was told through the environment, says something on each
	// channel of the run, brings the capture file ROOT/capture.in back
	// when -w asked for one, then exits with STATUS.
	void script(int status)
	{
		std::string p = root + "/scripts/vm_capture.sh";
		std::ofstream f(p);
		f << "#!/bin/sh\n"
		     "R='" << root << "'\n"
		     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >\"$R/args\"\n"
		     "echo \"${OVREL_VM_TIMEOUT:-unset}\" >\"$R/timeout\"\n"
		     "echo \"${OVREL_VM_WRITE:-unset}\" >\"$R/write\"\n"
		     "printf '%s' \"${OVREL_VM_ADD:-}\" >\"$R/add\"\n"
		     "echo \"${OVREL_VM_ACCEL:-unset} ${OVREL_VM_STDIN:-0}\" >\"$R/accel\"\n"
		     "echo \"$OVREL_VM_RUN\" >\"$R/run\"\n"
		     "[ -p \"$OVREL_VM_RUN/events\" ] || exit 99\n"
		     "echo 'an event' >\"$OVREL_VM_RUN/events\"\n"
		     "echo 'the command speaks' >\"$OVREL_VM_RUN/cmdout\"\n"
		     "[ \"$OVREL_VM_WRITE\" != 1 ] || [ ! -e \"$R/capture.in\" ] || cp \"$R/capture.in\" \"$OVREL_VM_RUN/capture.ovrel\"\n"
		  << "exit " << status << "\n";
		f.close();
		chmod(p.c_str(), 0755);
	}
	std::string read(const char *name) const
	{
		std::ifstream f(root + "/" + name);
		std::stringstream ss;
		ss << f.rdbuf();
		return ss.str();
	}
};

TEST(VmScript, FoundFromTheRootOrTheExecutablesLocation)
{
	fake_tree t;
	std::string want = t.root + "/scripts/vm_capture.sh";
	EXPECT_EQ(tool::vm_find_script(nullptr, t.root + "/build/tools/ovrel"), "");
	t.script(0);
	EXPECT_EQ(tool::vm_find_script(nullptr, t.root + "/build/tools/ovrel"), want);
	EXPECT_EQ(tool::vm_find_script("", t.root + "/build/tools/ovrel"), want);
	EXPECT_EQ(tool::vm_find_script(t.root.c_str(), "/nowhere/ovrel"), want);
	// A root that is set but wrong is an error, not a fallback.
	EXPECT_EQ(tool::vm_find_script("/nonexistent", t.root + "/build/tools/ovrel"), "");
	// A build directory elsewhere: the tree it was built from.
	EXPECT_EQ(tool::vm_find_script(nullptr, "/elsewhere/build/tools/ovrel", t.root), want);
	EXPECT_EQ(tool::vm_find_script(nullptr, "/elsewhere/build/tools/ovrel", "/nonexistent"), "");
}

struct env_guard {
	std::string old;
	bool had;
	explicit env_guard(const std::string &value)
	{
		const char *o = getenv("OVREL_ROOT");
		had = o != nullptr;
		if (had)
			old = o;
		setenv("OVREL_ROOT", value.c_str(), 1);
	}
	~env_guard()
	{
		if (had)
			setenv("OVREL_ROOT", old.c_str(), 1);
		else
			unsetenv("OVREL_ROOT");
	}
};

// A small real capture file, of format 3 as the tool writes by default:
// its header, a thread block, the machine block, another thread block.
std::string make_capture_file(const std::string &path)
{
	reader::capture_writer w;
	std::string e;
	EXPECT_EQ(w.open(path, reader::make_capture_header(2, 1, 0, "test", true), &e), 0) << e;
	EXPECT_EQ(w.write_thread(7, {7, "seven"}, &e), 0) << e;
	reader::machine_info m;
	m.host = "guest";
	m.boot_id = "0d1e2f30-4152-6374-8596-a7b8c9d0e1f2";
	EXPECT_EQ(w.write_machine(m, &e), 0) << e;
	EXPECT_EQ(w.write_thread(8, {7, "eight"}, &e), 0) << e;
	EXPECT_EQ(w.close(&e), 0) << e;
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads a capture file to its end: the items, or -1 when it does not end cleanly.
int items_in(const std::string &path)
{
	reader::capture_reader r;
	std::string e;
	if (r.open(path, &e) != 0)
		return -1;
	reader::file_item item;
	int n = 0;
	for (;;) {
		auto st = r.next(&item, &e);
		if (st == reader::capture_reader::status::end)
			return n;
		if (st == reader::capture_reader::status::error)
			return -1;
		n++;
	}
}

// Stdin is /dev/null (no terminal) while it lives, as under ctest.
struct stdin_from_null {
	int saved = dup(0);
	stdin_from_null()
	{
		int null = open("/dev/null", O_RDONLY);
		dup2(null, 0);
		close(null);
	}
	~stdin_from_null()
	{
		dup2(saved, 0);
		close(saved);
	}
};

TEST(VmRun, HandsTheCommandLineToTheScriptAndCopiesItsChannels)
{
	stdin_from_null no_terminal;
	unsetenv("OVREL_VM_OUT");
	fake_tree t;
	t.script(3);
	env_guard g(t.root);
	std::string runs = t.root + "/build-vm/runs", stale = runs + "/run-stale", kept = runs + "/run-kept";
	for (const std::string &d : {t.root + "/build-vm", runs, stale, kept}) {
		mkdir(d.c_str(), 0755);
		std::ofstream(d + "/lock") << "";
	}
	std::ofstream(kept + "/keep") << "";
	struct timeval old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
	for (const std::string &d : {stale, kept})
		utimes(d.c_str(), old);
	struct stat st;
	std::ostringstream out, err;
	tool::tool_env env;
	int rc = tool::run_vm({"--timeout", "77", "--json", "--accel", "tcg", "-i", "--add", t.root + "/scripts", "--", "sh",
			       "-c", "echo 'a b'; exit 3"},
			      out, err, env);
	EXPECT_EQ(rc, 3) << err.str();
	EXPECT_EQ(t.read("args"), "--json\n--\nsh\n-c\necho 'a b'; exit 3\n");
	EXPECT_EQ(t.read("timeout"), "77\n");
	EXPECT_EQ(t.read("write"), "unset\n");
	EXPECT_EQ(t.read("add"), t.root + "/scripts\n");
	EXPECT_EQ(t.read("accel"), "tcg 1\n") << "-i: stdin goes to the guest";
	// The events on stdout, the command's output on stderr, as they came.
	EXPECT_EQ(out.str(), "an event\n");
	EXPECT_NE(err.str().find("the command speaks\n"), std::string::npos) << err.str();
	// The run had a directory of its own under the tree, gone at the end.
	// So are those of runs killed before they could clean up, but not the
	// logs a failed run kept.
	std::string run = t.read("run");
	EXPECT_NE(stat(stale.c_str(), &st), 0) << "a killed run's directory is removed";
	EXPECT_EQ(stat(kept.c_str(), &st), 0) << "a failed run's logs stay";
	EXPECT_EQ(run.rfind(t.root + "/build-vm/runs/run-", 0), 0u) << run;
	EXPECT_NE(stat(run.substr(0, run.size() - 1).c_str(), &st), 0) << run;

	// -w: the script is told to bring a file; the capture options it gets
	// do not name it; what it brought is saved, for its owner only.
	std::string saved = t.root + "/saved.cap";
	make_capture_file(t.root + "/capture.in");
	out.str("");
	rc = tool::run_vm({"-w", saved, "-q", "--", "ls"}, out, err, env);
	EXPECT_EQ(rc, 3) << err.str();
	EXPECT_EQ(t.read("args"), "-q\n--\nls\n");
	EXPECT_EQ(t.read("write"), "1\n");
	EXPECT_EQ(t.read("accel"), "unset 1\n") << "a stdin that is no terminal goes to the guest";
	ASSERT_EQ(stat(saved.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	EXPECT_EQ(items_in(saved), 3);

	// No file came (the guest failed): a run that succeeded says so.
	t.script(0);
	unlink((t.root + "/capture.in").c_str());
	std::ostringstream err2;
	EXPECT_EQ(tool::run_vm({"-w", saved, "--", "ls"}, out, err2, env), 1);
	EXPECT_NE(err2.str().find("no capture file came from the guest"), std::string::npos) << err2.str();

	// The demonstration: no '--', the script's own time limit.
	unsetenv("OVREL_VM_TIMEOUT");
	EXPECT_EQ(tool::run_vm({"--no-stdin"}, out, err, env), 0) << err.str();
	EXPECT_EQ(t.read("accel"), "unset 0\n");
	EXPECT_EQ(t.read("args"), "");
	EXPECT_EQ(t.read("timeout"), "unset\n");

	// --out: the logs stay there; a second run in it while one holds it
	// is refused.
	std::string keep = t.root + "/logs";
	EXPECT_EQ(tool::run_vm({"--out", keep, "--", "ls"}, out, err, env), 0) << err.str();
	EXPECT_EQ(t.read("run"), keep + "\n");
	EXPECT_EQ(stat(keep.c_str(), &st), 0);
	EXPECT_NE(stat((keep + "/events").c_str(), &st), 0) << "the channels go";
	int lock = open((keep + "/lock").c_str(), O_RDWR);
	ASSERT_GE(lock, 0);
	ASSERT_EQ(flock(lock, LOCK_EX), 0);
	std::ostringstream err3;
	EXPECT_EQ(tool::run_vm({"--out", keep, "--", "ls"}, out, err3, env), 2);
	EXPECT_NE(err3.str().find("another ovrel vm run uses " + keep), std::string::npos) << err3.str();
	close(lock);
}

TEST(VmSession, SavedCaptureIsCutToItsWholeBlocks)
{
	char tmpl[] = "/tmp/ovrel-vm-save-XXXXXX";
	std::string dir = mkdtemp(tmpl);
	std::string from = dir + "/from.cap", to = dir + "/to.cap";
	std::string whole = make_capture_file(from);
	std::string note, e;
	// Whole: saved as it is.
	ASSERT_TRUE(tool::vm_save_capture(from, to, &note, &e)) << e;
	EXPECT_EQ(items_in(to), 3);
	EXPECT_EQ(note.find("left out"), std::string::npos) << note;
	// Readable by its owner only; a symlink planted at the name is
	// replaced, the file it points at left as it was; no temporary stays.
	struct stat st;
	ASSERT_EQ(lstat(to.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	const std::string victim = dir + "/victim";
	std::ofstream(victim) << "keep";
	ASSERT_EQ(unlink(to.c_str()), 0);
	ASSERT_EQ(symlink(victim.c_str(), to.c_str()), 0);
	ASSERT_TRUE(tool::vm_save_capture(from, to, &note, &e)) << e;
	ASSERT_EQ(lstat(to.c_str(), &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	EXPECT_EQ(items_in(to), 3);
	std::ifstream v(victim);
	EXPECT_EQ(std::string(std::istreambuf_iterator<char>(v), {}), "keep");
	std::string listing;
	if (DIR *h = opendir(dir.c_str())) {
		while (struct dirent *d = readdir(h))
			listing += std::string(d->d_name) + " ";
		closedir(h);
	}
	EXPECT_EQ(listing.find(".to.cap."), std::string::npos) << listing;
	// Cut anywhere in its last block (a VM stopped while it wrote): the
	// whole blocks before are saved and read back to a clean end.
	for (size_t cut : {size_t(1), size_t(7), size_t(9), size_t(20)}) {
		std::ofstream(from, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() - cut);
		ASSERT_TRUE(tool::vm_save_capture(from, to, &note, &e)) << e;
		EXPECT_EQ(items_in(to), 2) << cut;
		EXPECT_NE(note.find("left out"), std::string::npos) << note;
	}
	// Nothing usable: an error, and no file.
	unlink(to.c_str());
	for (const std::string &bad : {std::string(), whole.substr(0, 40), std::string(100, 'x')}) {
		std::ofstream(from, std::ios::binary | std::ios::trunc) << bad;
		EXPECT_FALSE(tool::vm_save_capture(from, to, &note, &e));
		EXPECT_NE(stat(to.c_str(), &st), 0);
	}
	std::string rm = "rm -rf '" + dir + "'";
	EXPECT_EQ(system(rm.c_str()), 0);
}

// A stream whose writes fail: a stdout whose reader went away.
struct closed_buf : std::streambuf {
	int overflow(int) override { return EOF; }
	std::streamsize xsputn(const char *, std::streamsize) override { return 0; }
};

struct session_dir {
	std::string dir;
	session_dir()
	{
		char tmpl[] = "/tmp/ovrel-vm-session-XXXXXX";
		dir = mkdtemp(tmpl);
	}
	~session_dir()
	{
		std::string rm = "rm -rf '" + dir + "'";
		EXPECT_EQ(system(rm.c_str()), 0);
	}
	void touch(const char *name) const { std::ofstream(dir + "/" + name) << ""; }
	void put(const char *name, const std::string &text) const
	{
		int fd = open((dir + "/" + name).c_str(), O_WRONLY);
		if (fd >= 0) {
			EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
			close(fd);
		}
	}
};

TEST(VmSession, StdinReachesTheGuestToItsEnd)
{
	session_dir d;
	tool::vm_channels ch;
	std::string e;
	ASSERT_TRUE(tool::vm_open_channels(d.dir, true, &ch, &e)) << e;
	int in[2];
	ASSERT_EQ(pipe(in), 0);
	std::string text(200000, 'x');
	text += "end\n";
	pid_t writer = fork();
	if (writer == 0) {
		close(in[0]);
		size_t at = 0;
		while (at < text.size()) {
			ssize_t n = write(in[1], text.data() + at, text.size() - at);
			if (n <= 0)
				_exit(1);
			at += size_t(n);
		}
		_exit(0);
	}
	close(in[1]);
	// The VM's side: connects, reads to the end of input, reports the
	// count on the events channel.
	pid_t vm = fork();
	if (vm == 0) {
		int s = socket(AF_UNIX, SOCK_STREAM, 0);
		struct sockaddr_un sa = {};
		sa.sun_family = AF_UNIX;
		std::string path = d.dir + "/stdin.sock";
		std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
		if (connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
			_exit(2);
		size_t total = 0;
		char buf[4096];
		for (ssize_t n; (n = read(s, buf, sizeof buf)) > 0;)
			total += size_t(n);
		d.put("events", "read " + std::to_string(total) + "\n");
		_exit(0);
	}
	std::ostringstream out, err;
	tool::vm_forward_result r = tool::vm_forward(ch, vm, out, err, in[0], 5);
	close(in[0]);
	int ws = 0;
	waitpid(writer, &ws, 0);
	EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
	EXPECT_EQ(out.str(), "read " + std::to_string(text.size()) + "\n");
	EXPECT_FALSE(r.forced);
}

TEST(VmSession, ClosedOutputAsksTheGuestToStop)
{
	// A booted guest that stops when asked: its status is the result.
	{
		session_dir d;
		tool::vm_channels ch;
		std::string e;
		ASSERT_TRUE(tool::vm_open_channels(d.dir, false, &ch, &e)) << e;
		d.touch("booted");
		pid_t vm = fork();
		if (vm == 0) {
			int ctl = open((d.dir + "/ctl.in").c_str(), O_RDWR);
			d.put("events", "first\n");
			char buf[16] = {};
			ssize_t n = read(ctl, buf, sizeof buf - 1);
			_exit(n == 5 && std::string(buf) == "stop\n" ? 7 : 1);
		}
		closed_buf cb;
		std::ostream out(&cb);
		std::ostringstream err;
		tool::vm_forward_result r = tool::vm_forward(ch, vm, out, err, -1, 20);
		EXPECT_TRUE(r.output_closed);
		EXPECT_FALSE(r.forced);
		EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 7) << r.status;
	}
	// A guest that does not stop: the script is ended after the grace time.
	{
		session_dir d;
		tool::vm_channels ch;
		std::string e;
		ASSERT_TRUE(tool::vm_open_channels(d.dir, false, &ch, &e)) << e;
		d.touch("booted");
		pid_t vm = fork();
		if (vm == 0) {
			d.put("events", "first\n");
			sleep(60);
			_exit(0);
		}
		closed_buf cb;
		std::ostream out(&cb);
		std::ostringstream err;
		auto t0 = std::chrono::steady_clock::now();
		tool::vm_forward_result r = tool::vm_forward(ch, vm, out, err, -1, 1);
		EXPECT_TRUE(r.output_closed && r.forced);
		EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGTERM) << r.status;
		EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
	}
}

TEST(VmRun, ErrorsBeforeTheVm)
{
	tool::tool_env env;
	{
		std::ostringstream out, err;
		EXPECT_EQ(tool::run_vm({"--help"}, out, err, env), 0);
		EXPECT_NE(out.str().find("usage: ovrel vm"), std::string::npos);
	}
	{
		std::ostringstream out, err;
		EXPECT_EQ(tool::run_vm({"ls"}, out, err, env), 2);
		EXPECT_NE(err.str().find("after '--'"), std::string::npos);
	}
	{
		env_guard g("/nonexistent-ovrel-root");
		std::ostringstream out, err;
		EXPECT_EQ(tool::run_vm({"--", "ls"}, out, err, env), 1);
		EXPECT_NE(err.str().find("OVREL_ROOT=/nonexistent-ovrel-root"), std::string::npos) << err.str();
	}
	{
		// A script that cannot be run: 126, with the reason.
		fake_tree t;
		std::ofstream(t.root + "/scripts/vm_capture.sh") << "not executable\n";
		env_guard g(t.root);
		std::ostringstream out, err;
		EXPECT_EQ(tool::run_vm({"--", "ls"}, out, err, env), 126);
	}
}

} // namespace
} // namespace ovrel::test
