// `ovrel vm` before the VM: the command line, finding the script of the
// tree, and the hand-over to it (a stand-in script records its arguments
// and ends with a chosen status; nothing boots).
#include "tools/ovrel/commands.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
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
	};
	for (const row &r : rows) {
		vm_request req;
		std::string e;
		EXPECT_FALSE(tool::vm_parse_args(r.args, &req, &e)) << r.args[0];
		EXPECT_NE(e.find(r.message), std::string::npos) << e;
	}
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
	// the time limit it was given, then exits with STATUS.
	void script(int status)
	{
		std::string p = root + "/scripts/vm_capture.sh";
		std::ofstream f(p);
		f << "#!/bin/sh\n"
		     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >\""
		  << root << "/args\"\n"
		  << "echo \"${OVREL_VM_TIMEOUT:-unset}\" >\"" << root << "/timeout\"\n"
		  << "echo \"${OVREL_VM_WRITE:-unset}\" >\"" << root << "/write\"\n"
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

TEST(VmRun, HandsTheCommandLineToTheScriptAndReturnsItsStatus)
{
	fake_tree t;
	t.script(3);
	env_guard g(t.root);
	std::ostringstream out, err;
	tool::tool_env env;
	int rc = tool::run_vm({"--timeout", "77", "--json", "--", "sh", "-c", "echo 'a b'; exit 3"}, out, err, env);
	EXPECT_EQ(rc, 3) << err.str();
	EXPECT_EQ(t.read("args"), "--json\n--\nsh\n-c\necho 'a b'; exit 3\n");
	EXPECT_EQ(t.read("timeout"), "77\n");
	EXPECT_EQ(t.read("write"), "unset\n");

	// -w: the script is told where the capture file goes; the capture
	// options it gets do not name it.
	rc = tool::run_vm({"-w", "/tmp/vm-out.cap", "-q", "--", "ls"}, out, err, env);
	EXPECT_EQ(rc, 3) << err.str();
	EXPECT_EQ(t.read("args"), "-q\n--\nls\n");
	EXPECT_EQ(t.read("write"), "/tmp/vm-out.cap\n");

	// The demonstration: no '--', the script's own time limit.
	t.script(0);
	unsetenv("OVREL_VM_TIMEOUT");
	EXPECT_EQ(tool::run_vm({}, out, err, env), 0) << err.str();
	EXPECT_EQ(t.read("args"), "");
	EXPECT_EQ(t.read("timeout"), "unset\n");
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
