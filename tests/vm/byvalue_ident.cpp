// Identity and limits by value: the set-id calls and the id reads, capset
// with the sets the task holds afterwards (from /proc/self/status), setns
// and unshare with their namespace flags, prctl by option, getrlimit,
// setrlimit and prlimit with the limits the kernel reports, setpgid and
// seccomp. Runs as root and gives up nothing it needs afterwards.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include "tests/vm/byvalue.h"

namespace {

// A failed call comes back as its negated error number, for example -1 with errno EPERM as -EPERM,
// the form in which the checks compare an event's "res". Arguments are plain longs, so callers
// cast pointers, and the ones left out go to the kernel as 0.
long sys(long nr, long a = 0, long b = 0, long c = 0, long d = 0)
{
	long r = syscall(nr, a, b, c, d, 0L, 0L);
	return r < 0 ? -errno : r;
}

// A capability line of /proc/self/status ("CapEff:\t000001ffffffffff").
uint64_t status_caps(const char *key)
{
	FILE *f = fopen("/proc/self/status", "r");
	char line[256];
	// All ones is the answer when the file cannot be opened or no line starts with the key, so a
	// failed read does not pass for an empty set.
	uint64_t v = ~0ull;
	while (f && fgets(line, sizeof line, f))
		if (strncmp(line, key, strlen(key)) == 0)
			v = strtoull(line + strlen(key) + 1, nullptr, 16);
	if (f)
		fclose(f);
	return v;
}

// The set calls ask only for id 0 or -1 (leave unchanged), so a root caller keeps its ids and the
// privileges the later groups need.
void ids()
{
	bv::context("ids");
	struct {
		const char *call;
		long nr;
		long a, b, c;
		const char *params[3];
	} rows[] = {
		{"setuid", SYS_setuid, 0, 0, 0, {"uid"}},
		{"setgid", SYS_setgid, 0, 0, 0, {"gid"}},
		{"setresuid", SYS_setresuid, -1, 0, -1, {"ruid", "euid", "suid"}},
		{"setresgid", SYS_setresgid, 0, -1, 0, {"rgid", "egid", "sgid"}},
		{"setreuid", SYS_setreuid, -1, 0, 0, {"ruid", "euid"}},
		{"setregid", SYS_setregid, 0, -1, 0, {"rgid", "egid"}},
	};
	for (const auto &row : rows) {
		bv::mark();
		long r = sys(row.nr, row.a, row.b, row.c);
		bv::call c = bv::take(row.call);
		bv::num(c.exit, "res", r);
		const long args[3] = {row.a, row.b, row.c};
		// The names end at the first null entry: setuid's row has one name and checks one
		// argument, setresuid's has three and checks them all.
		for (int i = 0; i < 3 && row.params[i]; i++)
			// Ids are 32-bit: -1 (unchanged) is 4294967295.
			bv::num(c.exit, row.params[i], int64_t(uint32_t(args[i])));
	}
	// The expected ids are read while the table is built, before the first mark(), so these extra
	// id calls do not fall between a mark() and its take().
	struct {
		const char *call;
		long nr;
		const char *param;
		long expected;
	} reads[] = {{"getuid", SYS_getuid, "uid", long(getuid())},
		     {"geteuid", SYS_geteuid, "euid", long(geteuid())},
		     {"getgid", SYS_getgid, "gid", long(getgid())},
		     {"getegid", SYS_getegid, "egid", long(getegid())}};
	for (const auto &row : reads) {
		bv::mark();
		long r = sys(row.nr);
		bv::call c = bv::take(row.call);
		bv::num(c.exit, row.param, r);
		bv::on(c.exit, r == row.expected, std::string(row.param) + " is the caller's");
	}
	// The id reads show the ids the kernel stored.
	uid_t ru, eu, su;
	getresuid(&ru, &eu, &su);
	bv::mark();
	// The marked call writes into the same three variables, so the values compared below are the
	// ones this call stored.
	long r = sys(SYS_getresuid, long(&ru), long(&eu), long(&su));
	bv::call c = bv::take("getresuid");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "ruid", ru);
	bv::num(c.exit, "euid", eu);
	bv::num(c.exit, "suid", su);
	gid_t rg, eg, sg;
	bv::mark();
	r = sys(SYS_getresgid, long(&rg), long(&eg), long(&sg));
	c = bv::take("getresgid");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "rgid", rg);
	bv::num(c.exit, "egid", eg);
	bv::num(c.exit, "sgid", sg);

	bv::mark();
	// Pid 0 means the caller and pgid 0 means its own pid. The event must show the zeros as
	// passed, not the ids they resolve to. The call also makes the caller a group leader, which
	// the setsid check below depends on.
	r = sys(SYS_setpgid, 0, 0);
	c = bv::take("setpgid");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "pid", 0);
	bv::num(c.exit, "pgid", 0);
	// A process-group leader cannot start a session.
	bv::mark();
	r = sys(SYS_setsid);
	c = bv::take("setsid");
	bv::num(c.exit, "res", -EPERM);
	bv::mark();
	// setpgid answers ESRCH for a pid that is neither the caller nor one of its children.
	r = sys(SYS_setpgid, 999999, 0);
	c = bv::take("setpgid");
	bv::num(c.exit, "res", -ESRCH);
	bv::num(c.exit, "pid", 999999);
}

// capset drops CAP_SYS_BOOT from the effective set, then raises it again:
// each event shows the sets held after its call.
void caps()
{
	bv::context("capset");
	// Version 3 splits each set into two 32-bit words, hence the two data elements. Pid 0
	// addresses the calling thread.
	__user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
	__user_cap_data_struct data[2] = {};
	syscall(SYS_capget, &hdr, data);
	__user_cap_data_struct dropped[2] = {data[0], data[1]};
	// CAP_SYS_BOOT is capability 22, so its bit 0x400000 lies in the first word. Only the
	// effective set loses it: the permitted set must keep it, or the second capset could not raise
	// it again.
	dropped[0].effective &= ~(1u << CAP_SYS_BOOT);
	// The order matters: the reduced sets go first and the saved ones last, so the loop ends with
	// the task's original capabilities.
	for (auto *set : {dropped, data}) {
		bv::mark();
		long r = sys(SYS_capset, long(&hdr), long(set));
		bv::call c = bv::take("capset");
		bv::num(c.exit, "res", r);
		// The status file is read before the next capset, so it still describes the sets this call
		// left.
		bv::num(c.exit, "cap_effective", int64_t(status_caps("CapEff:")));
		bv::num(c.exit, "cap_permitted", int64_t(status_caps("CapPrm:")));
		bv::num(c.exit, "cap_inheritable", int64_t(status_caps("CapInh:")));
	}
	bv::expect((status_caps("CapEff:") >> CAP_SYS_BOOT) & 1, "CAP_SYS_BOOT back in the effective set");
}

void namespaces()
{
	bv::context("namespaces");
	bv::mark();
	long r = sys(SYS_unshare, CLONE_NEWUTS);
	bv::call c = bv::take("unshare");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "flags", "CLONE_NEWUTS");

	bv::mark();
	// Bit 0 is no namespace flag, so unshare refuses it with EINVAL and changes nothing.
	r = sys(SYS_unshare, 0x1);
	c = bv::take("unshare");
	bv::num(c.exit, "res", -EINVAL);

	// Opened before the mark, so that only setns lies between mark() and take(). The descriptor
	// names the UTS namespace of pid 1, which the task joins in place of the one it has just
	// unshared.
	int fd = open("/proc/1/ns/uts", O_RDONLY);
	bv::mark();
	r = sys(SYS_setns, fd, CLONE_NEWUTS);
	c = bv::take("setns");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "fd", fd);
	bv::flags(c.exit, "nstype", "CLONE_NEWUTS");
	// A namespace descriptor of another type than the one named fails.
	bv::mark();
	r = sys(SYS_setns, fd, CLONE_NEWNS);
	c = bv::take("setns");
	bv::num(c.exit, "res", -EINVAL);
	bv::flags(c.exit, "nstype", "CLONE_NEWNS");
	close(fd);
}

void prctls()
{
	bv::context("prctl");
	// A task name takes at most 16 bytes with its NUL, which is what PR_GET_NAME needs room for.
	// The name is put back once the event has been taken.
	char old[16] = {};
	prctl(PR_GET_NAME, old);
	bv::mark();
	long r = sys(SYS_prctl, PR_SET_NAME, long("bv-renamed"));
	bv::call c = bv::take("prctl");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "option", "PR_SET_NAME");
	bv::text(c.exit, "arg2_str", "bv-renamed");
	prctl(PR_SET_NAME, old);

	bv::mark();
	// Here the second argument is a number, so it is checked as arg2_int, where PR_SET_NAME has
	// arg2_str.
	r = sys(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1);
	c = bv::take("prctl");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "option", "PR_SET_CHILD_SUBREAPER");
	bv::num(c.exit, "arg2_int", 1);
	prctl(PR_SET_CHILD_SUBREAPER, 0);

	bv::mark();
	// This option returns the dumpable state itself, so "res" is compared with whatever the call
	// gave rather than with 0.
	r = sys(SYS_prctl, PR_GET_DUMPABLE);
	c = bv::take("prctl");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "option", "PR_GET_DUMPABLE");
}

void limits()
{
	bv::context("limits");
	rlimit rl{};
	bv::mark();
	long r = sys(SYS_getrlimit, RLIMIT_NOFILE, long(&rl));
	bv::call c = bv::take("getrlimit");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "cur", int64_t(rl.rlim_cur));
	bv::num(c.exit, "max", int64_t(rl.rlim_max));
	bv::flags(c.exit, "resource", "RLIMIT_NOFILE");

	rlimit core{};
	getrlimit(RLIMIT_CORE, &core);
	// Only the soft limit changes. The hard limit is passed back as it was, because an
	// unprivileged task could not raise it again once lowered. An infinite limit is all ones and
	// compares as -1 after the cast to int64_t.
	rlimit set = {4096, core.rlim_max};
	bv::mark();
	r = sys(SYS_setrlimit, RLIMIT_CORE, long(&set));
	c = bv::take("setrlimit");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "cur", 4096);
	bv::num(c.exit, "max", int64_t(set.rlim_max));
	bv::flags(c.exit, "resource", "RLIMIT_CORE");

	// prlimit: the new limit given and the old one the kernel returned.
	rlimit nl = {rl.rlim_cur - 1, rl.rlim_max}, ol{};
	// One below the current soft limit keeps old and new apart: with a limit of 1024 the event
	// must show newcur 1023 and oldcur 1024, so swapped fields would be noticed.
	bv::mark();
	r = sys(SYS_prlimit64, 0, RLIMIT_NOFILE, long(&nl), long(&ol));
	c = bv::take("prlimit");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "newcur", int64_t(nl.rlim_cur));
	bv::num(c.exit, "newmax", int64_t(nl.rlim_max));
	bv::num(c.exit, "oldcur", int64_t(ol.rlim_cur));
	bv::num(c.exit, "oldmax", int64_t(ol.rlim_max));
	bv::num(c.exit, "pid", 0);
	bv::flags(c.exit, "resource", "RLIMIT_NOFILE");
	bv::expect(ol.rlim_cur == rl.rlim_cur, "prlimit returned the limit getrlimit saw");
	// Reading only (no new limit record): the old limit still shows.
	bv::mark();
	// This overwrites ol with the core limit, whose soft value is the 4096 set above. The limits
	// are therefore restored only after this read.
	r = sys(SYS_prlimit64, 0, RLIMIT_CORE, 0, long(&ol));
	c = bv::take("prlimit");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "oldcur", int64_t(ol.rlim_cur));
	setrlimit(RLIMIT_CORE, &core);
	setrlimit(RLIMIT_NOFILE, &rl);
}

void seccomp_calls()
{
	bv::context("seccomp");
	uint32_t action = SECCOMP_RET_KILL_PROCESS;
	bv::mark();
	// The operation only asks whether the kernel knows the action. It installs no filter, so the
	// process is not restricted by it.
	long r = sys(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, long(&action));
	bv::call c = bv::take("seccomp");
	bv::num(c.exit, "res", r);
	bv::num(c.exit, "op", SECCOMP_GET_ACTION_AVAIL);
	bv::num(c.exit, "flags", 0);
	bv::mark();
	// 77 is no seccomp operation. The call fails with EINVAL, yet both numbers must still appear
	// in the event as passed.
	r = sys(SYS_seccomp, 77, 5, 0);
	c = bv::take("seccomp");
	bv::num(c.exit, "res", -EINVAL);
	bv::num(c.exit, "op", 77);
	bv::num(c.exit, "flags", 5);
}

} // namespace

int main()
{
	// The list has the system call's name prlimit64, while limits() takes its events under the
	// name prlimit.
	if (!bv::start({"getuid", "geteuid", "getgid", "getegid", "setsid", "setuid", "setgid", "setresuid", "setresgid", "setreuid", "setregid", "getresuid", "getresgid",
			"setpgid", "capset", "unshare", "setns", "prctl", "getrlimit", "setrlimit", "prlimit64",
			"seccomp"}))
		return bv::finish();
	ids();
	caps();
	namespaces();
	prctls();
	limits();
	seccomp_calls();
	return bv::finish();
}
