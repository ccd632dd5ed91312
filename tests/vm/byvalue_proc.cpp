// Processes by value: failed execve and execveat (the description built
// from the caller's vectors), clone3 with its flags, a multi-threaded
// process whose threads exit one after the other (the reaper each one
// names), a child subreaper adopting a grandchild, a program started with
// a controlling terminal, a login uid and a cgroup of its own, and an
// unprivileged task in a user namespace executing a file it can write and
// one it cannot (the writable flag).
//
// Children wait on a pipe until the parent watches their thread ids, so
// that none of their events is missed.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/sched.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include "tests/vm/byvalue.h"

namespace {

constexpr uint32_t EXE_WRITABLE = 0x1;

bool write_file(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY);
	if (fd < 0)
		return false;
	bool ok = write(fd, text, strlen(text)) == ssize_t(strlen(text));
	close(fd);
	return ok;
}

bool copy_file(const char *from, const char *to, mode_t mode)
{
	int in = open(from, O_RDONLY), out = open(to, O_WRONLY | O_CREAT | O_TRUNC, mode);
	char buf[65536];
	ssize_t n;
	bool ok = in >= 0 && out >= 0;
	while (ok && (n = read(in, buf, sizeof buf)) > 0)
		ok = write(out, buf, size_t(n)) == n;
	if (in >= 0)
		close(in);
	if (out >= 0)
		close(out);
	return ok && chmod(to, mode) == 0;
}

// A gate: the child blocks in wait() until the parent opens it.
struct gate {
	int fd[2];
	gate() { pipe(fd); }
	void wait()
	{
		char c;
		close(fd[1]);
		read(fd[0], &c, 1);
	}
	void open_it()
	{
		close(fd[0]);
		write(fd[1], "g", 1);
		close(fd[1]);
	}
};

// The kernel's user-space encoding of a device number.
uint32_t encode_dev(dev_t d)
{
	uint32_t ma = major(d), mi = minor(d);
	return (mi & 0xff) | (ma << 8) | ((mi & ~0xffu) << 12);
}

const char *const k_argv[] = {"/nonexistent/bv-prog", "arg1", "arg two", nullptr};
const char *const k_envp[] = {"BV_A=1", "BV_B=two", nullptr};
const std::string k_args("arg1\0arg two\0", 13);
const std::string k_env("BV_A=1\0BV_B=two\0", 16);

void failed_execs()
{
	bv::context("failed execve");
	bv::mark();
	execve(k_argv[0], const_cast<char *const *>(k_argv), const_cast<char *const *>(k_envp));
	bv::call c = bv::take("execve");
	bv::num(c.exit, "res", -ENOENT);
	bv::text(c.exit, "exe", k_argv[0]);
	bv::bytes(c.exit, "args", k_args);
	bv::bytes(c.exit, "env", k_env);
	bv::text(c.exit, "filename", k_argv[0]);
	bv::num(c.exit, "tid", gettid());
	bv::num(c.exit, "pid", getpid());
	bv::num(c.exit, "ptid", getppid());
	bv::text(c.exit, "comm", "byvalue_proc");

	bv::context("failed execveat");
	int dir = open("/tmp", O_RDONLY | O_DIRECTORY);
	bv::mark();
	syscall(SYS_execveat, dir, "bv-no-such-file", k_argv, k_envp, 0);
	c = bv::take("execveat");
	bv::num(c.exit, "res", -ENOENT);
	bv::text(c.exit, "exe", k_argv[0]);
	bv::bytes(c.exit, "args", k_args);
	bv::bytes(c.exit, "env", k_env);
	bv::num(c.exit, "pid", getpid());
	close(dir);
}

// vfork without the C library: the child shares this stack, so it exits
// at once without touching it.
long raw_vfork()
{
	long r;
	asm volatile("syscall\n\t"
		     "test %%rax, %%rax\n\t"
		     "jnz 1f\n\t"
		     "mov $60, %%eax\n\t" // exit(0) in the child
		     "xor %%edi, %%edi\n\t"
		     "syscall\n\t"
		     "1:"
		     : "=a"(r)
		     : "0"(long(SYS_vfork))
		     : "rcx", "r11", "rdi", "memory");
	return r;
}

// The library's fork (a clone), the fork and vfork calls: the parent's
// event names the child, the child's own (for clone and fork) says 0.
void fork_family()
{
	bv::context("fork family");
	bv::mark();
	pid_t c = fork();
	if (c == 0)
		_exit(0);
	bv::watch(c);
	bv::call p = bv::take("clone");
	bv::num(p.exit, "res", c);
	bv::flags(p.exit, "flags", "CLONE_CHILD_CLEARTID|CLONE_CHILD_SETTID");
	bv::num(p.exit, "tid", gettid());
	waitpid(c, nullptr, 0); // the child has recorded its side
	bv::event ch = bv::next_of(c, "clone", false);
	bv::num(ch, "res", 0);
	bv::num(ch, "tid", c);
	bv::num(ch, "pid", c);
	bv::num(ch, "ptid", getpid());
	bv::text(ch, "comm", "byvalue_proc");

	bv::mark();
	long f = syscall(SYS_fork);
	if (f == 0)
		_exit(0);
	bv::watch(f);
	p = bv::take("fork");
	bv::num(p.exit, "res", f);
	bv::num(p.exit, "flags", 0);
	bv::num(p.exit, "pid", getpid());
	waitpid(pid_t(f), nullptr, 0);
	ch = bv::next_of(f, "fork", false);
	bv::num(ch, "res", 0);
	bv::num(ch, "pid", f);
	bv::num(ch, "ptid", getpid());

	bv::mark();
	long v = raw_vfork();
	p = bv::take("vfork");
	bv::num(p.exit, "res", v);
	bv::num(p.exit, "flags", 0);
	bv::num(p.exit, "ptid", getppid());
	waitpid(pid_t(v), nullptr, 0);
}

void clone3_flags()
{
	bv::context("clone3");
	pid_t ptid = 0;
	clone_args args{};
	args.flags = CLONE_FILES | CLONE_FS | CLONE_PARENT_SETTID;
	args.parent_tid = uint64_t(&ptid);
	args.exit_signal = SIGCHLD;
	bv::mark();
	long child = syscall(SYS_clone3, &args, sizeof args);
	if (child == 0)
		syscall(SYS_exit_group, 0);
	bv::call c = bv::take("clone3");
	bv::num(c.exit, "res", child);
	bv::flags(c.exit, "flags", "CLONE_FILES|CLONE_FS|CLONE_PARENT_SETTID");
	bv::num(c.exit, "tid", gettid());
	bv::num(c.exit, "pid", getpid());
	bv::num(c.exit, "ptid", getppid());
	bv::text(c.exit, "comm", "byvalue_proc");
	bv::expect(ptid == child, "parent tid stored");
	waitpid(pid_t(child), nullptr, 0);
}

// A process whose main thread exits first (thread exit only), then its
// second thread with exit_group(5). The main thread has a child, so its
// reaper is the live sibling; the sibling then holds that child and, with
// no subreaper, names the namespace's init.
struct threads_report {
	pid_t main_tid, thread_tid, grandchild;
};

struct second {
	gate *go;
	volatile pid_t tid;
};

void *second_thread(void *arg)
{
	auto *s = static_cast<second *>(arg);
	s->tid = pid_t(syscall(SYS_gettid));
	char c;
	read(s->go->fd[0], &c, 1);
	usleep(200000); // the main thread is gone by now
	syscall(SYS_exit_group, 5);
	return nullptr;
}

void threaded_exit()
{
	bv::context("threaded exit");
	int rep[2];
	pipe(rep);
	gate go;
	pid_t p = fork();
	if (p == 0) {
		pid_t g = fork();
		if (g == 0) {
			for (;;)
				pause();
		}
		second s = {&go, 0};
		pthread_t t;
		pthread_create(&t, nullptr, second_thread, &s);
		while (!s.tid)
			usleep(1000);
		threads_report r = {getpid(), s.tid, g};
		write(rep[1], &r, sizeof r);
		char c;
		read(go.fd[0], &c, 1); // the thread reads the other byte
		syscall(SYS_exit, 0);
	}
	threads_report r{};
	read(rep[0], &r, sizeof r);
	bv::watch(r.main_tid);
	bv::watch(r.thread_tid);
	bv::mark();
	write(go.fd[1], "gg", 2);
	int st = 0;
	waitpid(p, &st, 0);
	bv::expect(WIFEXITED(st) && WEXITSTATUS(st) == 5, "the process exited 5", "status 0x%x", st);
	bv::event m = bv::next_of(r.main_tid, "procexit", true);
	bv::num(m, "status", 0);
	bv::num(m, "reaper_tid", r.thread_tid);
	bv::event t = bv::next_of(r.thread_tid, "procexit", true);
	bv::num(t, "status", 5 << 8);
	bv::num(t, "ret", 5);
	bv::num(t, "sig", 0);
	bv::num(t, "core", 0);
	bv::num(t, "reaper_tid", 1);
	kill(r.grandchild, SIGKILL);
	close(rep[0]);
	close(rep[1]);
}

// This process is a child subreaper: a grandchild whose parent exits is
// adopted by it, and the exiting parent names it.
void subreaper()
{
	bv::context("subreaper");
	prctl(PR_SET_CHILD_SUBREAPER, 1);
	int rep[2];
	pipe(rep);
	gate go;
	pid_t q = fork();
	if (q == 0) {
		pid_t r = fork();
		if (r == 0) {
			for (;;)
				pause();
		}
		write(rep[1], &r, sizeof r);
		go.wait();
		_exit(7);
	}
	pid_t r = 0;
	read(rep[0], &r, sizeof r);
	bv::watch(q);
	bv::watch(r);
	bv::mark();
	go.open_it();
	waitpid(q, nullptr, 0);
	bv::event e = bv::next_of(q, "procexit", true);
	bv::num(e, "status", 7 << 8);
	bv::num(e, "ret", 7);
	bv::num(e, "reaper_tid", gettid());
	// The grandchild is ours now; killed by a signal, it names no reaper.
	kill(r, SIGKILL);
	int st = 0;
	pid_t w = waitpid(r, &st, 0);
	bv::expect(w == r && WIFSIGNALED(st), "the adopted grandchild was reaped here");
	e = bv::next_of(r, "procexit", true);
	bv::num(e, "status", SIGKILL);
	bv::num(e, "sig", SIGKILL);
	bv::num(e, "ret", 0);
	bv::num(e, "reaper_tid", 0);
	prctl(PR_SET_CHILD_SUBREAPER, 0);
	close(rep[0]);
	close(rep[1]);
}

// A program started in its own session with a pty as controlling
// terminal, a login uid and a cgroup of its own.
void session_exec()
{
	bv::context("exec with terminal, login uid and cgroup");
	mkdir("/dev/pts", 0755);
	mount("devpts", "/dev/pts", "devpts", 0, "");
	mkdir("/sys/fs/cgroup", 0755);
	bool cg = mount("cgroup2", "/sys/fs/cgroup", "cgroup2", 0, nullptr) == 0 || errno == EBUSY;
	cg = cg && write_file("/sys/fs/cgroup/cgroup.subtree_control", "+memory +pids");
	mkdir("/sys/fs/cgroup/bv-test", 0755);
	bv::expect(cg, "cgroup v2 mounted with memory and pids delegated");
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	grantpt(master);
	unlockpt(master);
	std::string pts = ptsname(master);
	struct stat ps{};
	stat(pts.c_str(), &ps);

	gate go;
	pid_t c = fork();
	if (c == 0) {
		write_file("/proc/self/loginuid", "4242");
		write_file("/sys/fs/cgroup/bv-test/cgroup.procs", "0");
		setsid();
		int tty = open(pts.c_str(), O_RDWR); // the first terminal opened becomes the controlling one
		(void)tty;
		go.wait();
		const char *argv[] = {"true", "bv-exec-arg", nullptr};
		const char *envp[] = {"BV_EXEC=1", nullptr};
		execve("/bin/busybox", const_cast<char *const *>(argv), const_cast<char *const *>(envp));
		_exit(127);
	}
	bv::watch(c);
	bv::mark();
	go.open_it();
	waitpid(c, nullptr, 0);
	bv::event e = bv::next_of(c, "execve", false);
	bv::num(e, "res", 0);
	bv::text(e, "exe", "true");
	bv::bytes(e, "args", std::string("bv-exec-arg\0", 12));
	bv::bytes(e, "env", std::string("BV_EXEC=1\0", 10));
	bv::num(e, "tty", encode_dev(ps.st_rdev));
	bv::num(e, "loginuid", 4242);
	bv::num(e, "vpgid", c);
	bv::num(e, "pgid", c);
	bv::num(e, "ptid", getpid());
	bv::text(e, "filename", "/bin/busybox");
	std::string groups = bv::raw(e, "cgroups");
	if (bv::kernel_is_rt())
		bv::on(e, groups.empty(), "cgroups: none on PREEMPT_RT", "%zu bytes", groups.size());
	else
		bv::on(e,
		       groups.find(std::string("\0memory=/bv-test\0", 17)) != std::string::npos &&
			       groups.find(std::string("\0pids=/bv-test\0", 15)) != std::string::npos &&
			       groups.rfind(std::string("cpuset=/\0", 9), 0) == 0,
		       "cgroups: the delegated controllers at /bv-test, the others at the root", "%s",
		       ovrel::reader::escape_bytes(groups).c_str());
	bv::num(e, "flags", EXE_WRITABLE);
	close(master);
	rmdir("/sys/fs/cgroup/bv-test");
	umount("/sys/fs/cgroup");
	umount("/dev/pts");
}

// A plain unprivileged task (uid 1000) executes root's `path`, which it
// cannot write: the writable test must decide that without an audited
// capability check (CAP_DAC_OVERRIDE or CAP_FOWNER through the security
// hooks), or every such exec would log a denial. A kprobe on the
// capability hook records every capability check of the task with its
// options once it runs the new program (its command name is then the
// program's), up to the exec tracepoint's own trace event: that event's
// probe was attached after the module's, so it runs after the module has
// recorded the exec, and the program's own checks come after it.
void capability_audit(const char *path)
{
	bv::context("exec of a file the task cannot write");
	constexpr unsigned CAP_OPT_NOAUDIT_BIT = 0x2; // the hook's options: no audit record
	const std::string tr = "/sys/kernel/tracing";
	mount("tracefs", tr.c_str(), "tracefs", 0, nullptr);
	// The trace buffer is shared: another user of the tracer (a test that
	// follows the probes' calls) would have its trace cut and read here.
	std::string tracer = ovrel::vmtest::read_file((tr + "/current_tracer").c_str());
	if (!tracer.empty() && tracer != "nop\n") {
		printf("# the tracer is in use (%.*s): CAP_FOWNER audit not checked\n", int(tracer.size() - 1), tracer.c_str());
		umount(tr.c_str());
		return;
	}
	const std::string ev = tr + "/events/kprobes/ovrel_bv_cap";
	int fd = open((tr + "/kprobe_events").c_str(), O_WRONLY | O_APPEND);
	bool ok = fd >= 0 && write(fd, "p:ovrel_bv_cap cap_capable cap=%dx:s32 opts=%cx:u32\n", 52) == 52;
	if (fd >= 0)
		close(fd);
	const std::string exec_ev = tr + "/events/sched/sched_process_exec/enable";
	ok = ok && write_file((ev + "/enable").c_str(), "1") && write_file(exec_ev.c_str(), "1");
	if (!bv::expect(ok, "kprobe on the capability hook"))
		return;
	// The trace starts once the child has given up root: the tracer names
	// a task by its last command name, so the checks of setgroups and
	// setresuid would be shown under the program's name too.
	gate ready, go;
	pid_t c = fork();
	if (c == 0) {
		setgroups(0, nullptr);
		if (setresgid(1000, 1000, 1000) || setresuid(1000, 1000, 1000))
			_exit(126);
		ready.open_it();
		go.wait();
		const char *argv[] = {"true", nullptr};
		execve(path, const_cast<char *const *>(argv), nullptr);
		_exit(127);
	}
	bv::watch(c);
	ready.wait();
	close(open((tr + "/trace").c_str(), O_WRONLY | O_TRUNC));
	bv::mark();
	go.open_it();
	int st = 0;
	waitpid(c, &st, 0);
	write_file((ev + "/enable").c_str(), "0");
	write_file(exec_ev.c_str(), "0");
	bv::event e = bv::next_of(c, "execve", false);
	bv::num(e, "flags", 0);
	// Lines "  true-123  [001] ..... 1.2: ovrel_bv_cap: (cap_capable+0x0/0x..) cap=3 opts=2".
	FILE *f = fopen((tr + "/trace").c_str(), "r");
	char line[512];
	int checks = 0, audited = 0;
	std::string audited_caps;
	const char *base = strrchr(path, '/');
	const std::string who = std::string(base ? base + 1 : path) + "-" + std::to_string(c) + " ";
	while (f && fgets(line, sizeof line, f)) {
		if (line[0] == '#' || !strstr(line, who.c_str()))
			continue;
		if (strstr(line, " sched_process_exec:"))
			break; // the module has recorded the exec
		const char *o = strstr(line, " opts=");
		const char *k = strstr(line, " cap=");
		if (!o || !k)
			continue;
		checks++;
		if (!(strtoul(o + 6, nullptr, 0) & CAP_OPT_NOAUDIT_BIT)) {
			audited++;
			audited_caps += " " + std::to_string(strtol(k + 5, nullptr, 0));
		}
	}
	if (f)
		fclose(f);
	bv::on(e, audited == 0, "no audited capability check at the exec",
	       "%d checks, %d audited (capabilities%s)", checks, audited, audited_caps.c_str());
	fd = open((tr + "/kprobe_events").c_str(), O_WRONLY | O_APPEND);
	if (fd >= 0) {
		write(fd, "-:ovrel_bv_cap\n", 15);
		close(fd);
	}
	umount(tr.c_str());
}

// An unprivileged task (uid 1000) in a user namespace of its own, where it
// is root, executes a copy it owns and a copy root owns, both mode 0755.
// It can write the first and not the second.
void userns_exec()
{
	bv::context("user namespace exec");
	mkdir("/tmp/bv-userns", 0755);
	const char *own = "/tmp/bv-userns/own", *roots = "/tmp/bv-userns/roots";
	bool ok = copy_file("/bin/busybox", own, 0755) && copy_file("/bin/busybox", roots, 0755) &&
		  chown(own, 1000, 1000) == 0;
	bv::expect(ok, "executables prepared");
	struct {
		const char *path;
		uint32_t flags;
	} rows[] = {{own, EXE_WRITABLE}, {roots, 0}};
	for (const auto &row : rows) {
		gate go;
		pid_t c = fork();
		if (c == 0) {
			setgroups(0, nullptr);
			// Dumpable again after giving up root, or its /proc files stay root's.
			if (setresgid(1000, 1000, 1000) || setresuid(1000, 1000, 1000) || prctl(PR_SET_DUMPABLE, 1) ||
			    unshare(CLONE_NEWUSER) ||
			    !write_file("/proc/self/setgroups", "deny") || !write_file("/proc/self/uid_map", "0 1000 1") ||
			    !write_file("/proc/self/gid_map", "0 1000 1"))
				_exit(126);
			go.wait();
			const char *argv[] = {"true", nullptr};
			execve(row.path, const_cast<char *const *>(argv), nullptr);
			_exit(127);
		}
		bv::watch(c);
		bv::mark();
		go.open_it();
		int st = 0;
		waitpid(c, &st, 0);
		bv::expect(WIFEXITED(st) && WEXITSTATUS(st) == 0, std::string(row.path) + " ran", "status 0x%x", st);
		bv::event e = bv::next_of(c, "execve", false);
		bv::text(e, "trusted_exepath", row.path);
		bv::num(e, "uid", 0);
		bv::num(e, "flags", row.flags);
	}
	capability_audit(roots);
	unlink(own);
	unlink(roots);
	rmdir("/tmp/bv-userns");
}

} // namespace

int main()
{
	signal(SIGPIPE, SIG_IGN); // a child that failed early leaves its gate without a reader
	if (!bv::start({"execve", "execveat", "clone", "fork", "vfork", "clone3"}, 80, {"sched_process_exit", "sched_process_exec"}))
		return bv::finish();
	failed_execs();
	fork_family();
	clone3_flags();
	threaded_exit();
	subreaper();
	session_exec();
	userns_exec();
	return bv::finish();
}
