// Calls that reach into another task or into the kernel, by value: ptrace
// (attach, a peek of a child's word, a poke, a failed peek, continue with
// a signal, detach), process_vm_readv and process_vm_writev on the child,
// pidfd_open and pidfd_getfd, keyctl, bpf, failing init_module,
// finit_module and delete_module, and kill, tkill and tgkill.
#include <fcntl.h>
#include <linux/bpf.h>
#include <linux/keyctl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/wait.h>

#include "tests/vm/byvalue.h"

namespace {

// Makes system calls that act on a forked child or on the kernel and compares each recorded exit
// event with what the caller passed and got back. Each check follows one order: bv::mark(), the
// call, bv::take() with the call's name, then comparisons on c.exit. The child only pauses. Since
// fork copies the address space, &g_word and g_text in the parent are also valid addresses in the
// child, which is how the ptrace and process_vm checks know where to reach.
volatile uint64_t g_word = 0x1122334455667788ull;
char g_text[32] = "text in the child";

// Returns the result the way the kernel reports it: syscall() gives -1 and sets errno, so a
// missing process becomes -ESRCH and can be compared directly with the event's field. Arguments
// left out are passed as 0, which the keyctl checks rely on.
long sys(long nr, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0)
{
	long r = syscall(nr, a, b, c, d, e, f);
	return r < 0 ? -errno : r;
}

// No zero padding: 0xabcdef gives "0xabcdef". The longest result, "0x" with 16 digits and the NUL,
// takes 19 of the 24 bytes.
std::string hex(uint64_t v)
{
	char b[24];
	snprintf(b, sizeof b, "0x%" PRIx64, v);
	return b;
}

// Must leave the child detached and running: while it is traced, a signal sent by the later checks
// would stop it instead of being delivered.
void tracing(pid_t child)
{
	bv::context("ptrace");
	bv::mark();
	long r = sys(SYS_ptrace, PTRACE_ATTACH, child, 0, 0);
	bv::call c = bv::take("ptrace");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "request", "PTRACE_ATTACH");
	bv::num(c.exit, "pid", child);
	int st;
	// Attaching only sends a stop; the peeks and pokes below fail with ESRCH until the child has
	// actually stopped.
	waitpid(child, &st, 0);

	uint64_t word = 0;
	bv::mark();
	// The raw call stores the word through its last argument and returns 0, unlike the C library's
	// ptrace(), which returns the word. The event is expected to show the word read, not the
	// pointer to it.
	r = sys(SYS_ptrace, PTRACE_PEEKDATA, child, long(&g_word), long(&word));
	c = bv::take("ptrace");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "request", "PTRACE_PEEKDATA");
	bv::shown(c.exit, "addr", hex(uint64_t(&g_word)));
	bv::shown(c.exit, "data", hex(0x1122334455667788ull));
	bv::expect(word == 0x1122334455667788ull, "the peek read the child's word");

	bv::mark();
	// Changes the child's copy of g_word only; the parent's keeps its initial value.
	r = sys(SYS_ptrace, PTRACE_POKEDATA, child, long(&g_word), 0xabcdef);
	c = bv::take("ptrace");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "request", "PTRACE_POKEDATA");
	bv::shown(c.exit, "data", hex(0xabcdef));

	// A peek at an unmapped address fails: addr and data are 0.
	bv::mark();
	r = sys(SYS_ptrace, PTRACE_PEEKDATA, child, 16, long(&word));
	c = bv::take("ptrace");
	bv::num(c.exit, "res", r);
	bv::on(c.exit, r < 0, "failed peek refused");
	bv::shown(c.exit, "addr", "0x0");
	bv::shown(c.exit, "data", "0x0");

	bv::mark();
	// For PTRACE_CONT the data argument is the signal to deliver, so it is expected as a number
	// with its name.
	r = sys(SYS_ptrace, PTRACE_CONT, child, 0, SIGCONT);
	c = bv::take("ptrace");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "request", "PTRACE_CONT");
	bv::shown(c.exit, "data", "18(SIGCONT)");
	// Detaching needs a stopped tracee, so the child is stopped again and waited for. Detaching
	// with signal 0 then drops the SIGSTOP and the child runs on.
	kill(child, SIGSTOP);
	waitpid(child, &st, 0);
	r = sys(SYS_ptrace, PTRACE_DETACH, child, 0, 0);
	bv::expect(r == 0, "detached");
}

void cross_memory(pid_t child)
{
	bv::context("process_vm");
	char buf[32] = {};
	// The copy ends at the shorter side: 32 bytes local against 17 remote moves 17, the text
	// without its NUL.
	iovec local = {buf, sizeof buf}, remote = {g_text, 17};
	bv::mark();
	long r = sys(SYS_process_vm_readv, child, long(&local), 1, long(&remote), 1);
	bv::call c = bv::take("process_vm_readv");
	bv::num(c.exit, "res", 17);
	bv::num(c.exit, "pid", child);
	bv::bytes(c.exit, "data", "text in the child");
	bv::expect(r == 17, "process_vm_readv read 17 bytes", "got %ld", r);

	char out[] = "written by parent";
	iovec lw = {out, 17};
	bv::mark();
	r = sys(SYS_process_vm_writev, child, long(&lw), 1, long(&remote), 1);
	c = bv::take("process_vm_writev");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "pid", child);
	bv::bytes(c.exit, "data", "written by parent");

	// Nothing moved: data is empty.
	iovec none = {buf, 0};
	bv::mark();
	r = sys(SYS_process_vm_readv, child, long(&none), 1, long(&remote), 1);
	c = bv::take("process_vm_readv");
	bv::num(c.exit, "res", r);
	bv::bytes(c.exit, "data", "");
}

void pidfds(pid_t child)
{
	bv::context("pidfd");
	bv::mark();
	// PIDFD_NONBLOCK has the same value as O_NONBLOCK.
	long pfd = sys(SYS_pidfd_open, child, O_NONBLOCK);
	bv::call c = bv::take("pidfd_open");
	bv::num(c.exit, "fd", pfd);
	bv::num(c.exit, "pid", child);
	bv::flags(c.exit, "flags", "PIDFD_NONBLOCK");
	// The child holds descriptor 0 (its standard input, from the parent).
	bv::mark();
	long got = sys(SYS_pidfd_getfd, pfd, 0, 0);
	c = bv::take("pidfd_getfd");
	bv::num(c.exit, "fd", got);
	bv::on(c.exit, got >= 0, "a descriptor was taken", "%ld", got);
	bv::num(c.exit, "pid_fd", pfd);
	bv::num(c.exit, "target_fd", 0);
	bv::num(c.exit, "flags", 0);
	bv::mark();
	long bad = sys(SYS_pidfd_getfd, pfd, 999, 0);
	c = bv::take("pidfd_getfd");
	bv::num(c.exit, "fd", bad);
	bv::num(c.exit, "target_fd", 999);
	bv::mark();
	long none = sys(SYS_pidfd_open, 999999, 0);
	c = bv::take("pidfd_open");
	bv::num(c.exit, "fd", none);
	bv::num(c.exit, "flags", 0);
	if (got >= 0)
		close(int(got));
	close(int(pfd));
}

void signals(pid_t child)
{
	bv::context("signals");
	bv::mark();
	// SIGCONT does nothing to a running child without a handler, so it stays in its pause loop for
	// the next checks.
	long r = sys(SYS_kill, child, SIGCONT);
	bv::call c = bv::take("kill");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "pid", child);
	bv::num(c.exit, "sig", SIGCONT);
	bv::mark();
	// Signal 0 only tests whether the process exists; nothing is delivered.
	r = sys(SYS_kill, 999999, 0);
	c = bv::take("kill");
	bv::num(c.exit, "res", -ESRCH);
	bv::num(c.exit, "sig", 0);
	bv::mark();
	r = sys(SYS_tkill, child, SIGCONT);
	c = bv::take("tkill");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "tid", child);
	bv::num(c.exit, "sig", SIGCONT);
	bv::mark();
	// The child has a single thread, so its process id and thread id are equal.
	r = sys(SYS_tgkill, child, child, SIGCONT);
	c = bv::take("tgkill");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "pid", child);
	bv::num(c.exit, "tid", child);
	bv::num(c.exit, "sig", SIGCONT);
}

void keys()
{
	bv::context("keyctl");
	bv::mark();
	// The last argument, 1, asks for the keyring to be created if there is none.
	long r = sys(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_PROCESS_KEYRING, 1);
	bv::call c = bv::take("keyctl");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "operation", "KEYCTL_GET_KEYRING_ID");
	bv::shown(c.exit, "arg2", std::to_string(KEY_SPEC_PROCESS_KEYRING));
	bv::shown(c.exit, "arg3", "1");
	bv::shown(c.exit, "arg4", "0");
	bv::mark();
	// For a search, arg3 and arg4 point to text and are expected quoted; arg5, the destination
	// keyring, stays a number, and 0 means no link is made.
	r = sys(SYS_keyctl, KEYCTL_SEARCH, KEY_SPEC_PROCESS_KEYRING, long("user"), long("bv-no-such-key"), 0);
	c = bv::take("keyctl");
	bv::num(c.exit, "res", -ENOKEY);
	bv::flags(c.exit, "operation", "KEYCTL_SEARCH");
	bv::shown(c.exit, "arg3", "\"user\"");
	bv::shown(c.exit, "arg4", "\"bv-no-such-key\"");
	bv::shown(c.exit, "arg5", "0");
}

void kernel_calls()
{
	bv::context("bpf");
	// Zeroed because the kernel rejects a command whose unused attribute bytes are not 0.
	bpf_attr attr{};
	attr.map_type = BPF_MAP_TYPE_ARRAY;
	attr.key_size = 4;
	attr.value_size = 8;
	attr.max_entries = 4;
	bv::mark();
	long fd = sys(SYS_bpf, BPF_MAP_CREATE, long(&attr), sizeof attr);
	bv::call c = bv::take("bpf");
	bv::num(c.exit, "fd", fd);
	bv::flags(c.exit, "cmd", "BPF_MAP_CREATE");
	if (fd >= 0)
		close(int(fd));
	bv::mark();
	long bad = sys(SYS_bpf, 9999, long(&attr), sizeof attr);
	c = bv::take("bpf");
	bv::num(c.exit, "fd", bad);
	bv::on(c.exit, bad < 0, "an unknown command fails");

	bv::context("modules");
	static const char image[] = "not an ELF image, just bytes";
	bv::mark();
	// The length leaves out the NUL: 28 bytes, the same as the text compared with img.
	long r = sys(SYS_init_module, long(image), sizeof image - 1, long("answer=42"));
	c = bv::take("init_module");
	bv::num(c.exit, "res", r);
	bv::on(c.exit, r < 0, "a bad image is refused");
	bv::bytes(c.exit, "img", image);
	bv::num(c.exit, "length", sizeof image - 1);
	bv::text(c.exit, "uargs", "answer=42");

	int file = open("/init", O_RDONLY);
	bv::mark();
	// Flags 3 is 1 | 2, the two ignore flags expected below.
	r = sys(SYS_finit_module, file, long("a=b"), 3);
	c = bv::take("finit_module");
	bv::num(c.exit, "res", r);
	bv::on(c.exit, r < 0, "a file that is not a module is refused");
	bv::num(c.exit, "fd", file);
	bv::text(c.exit, "uargs", "a=b");
	bv::flags(c.exit, "flags", "MODULE_INIT_IGNORE_MODVERSIONS|MODULE_INIT_IGNORE_VERMAGIC");
	close(file);

	bv::mark();
	r = sys(SYS_delete_module, long("bv_no_such_module"), O_NONBLOCK | O_TRUNC);
	c = bv::take("delete_module");
	bv::num(c.exit, "res", -ENOENT);
	bv::text(c.exit, "name", "bv_no_such_module");
	bv::flags(c.exit, "flags", "O_NONBLOCK|O_TRUNC");
}

} // namespace

int main()
{
	if (!bv::start({"ptrace", "process_vm_readv", "process_vm_writev", "pidfd_open", "pidfd_getfd", "kill", "tkill",
			"tgkill", "keyctl", "bpf", "init_module", "finit_module", "delete_module"}))
		return bv::finish();
	pid_t child = fork();
	if (child == 0) {
		for (;;)
			pause();
	}
	tracing(child);
	cross_memory(child);
	pidfds(child);
	signals(child);
	keys();
	kernel_calls();
	// The child's loop has no exit, so it must be killed before it can be waited for.
	kill(child, SIGKILL);
	waitpid(child, nullptr, 0);
	return bv::finish();
}
