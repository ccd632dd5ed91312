// By-value checks of the synchronisation, sleep, semaphore and quota calls
// on the real kernel: futex, nanosleep, semget, semop, semctl and
// quotactl (its failure path: the guest has no quota, and the records the
// call names are read whatever it returned).
#include <linux/futex.h>
#include <sys/ipc.h>
#include <sys/quota.h>
#include <sys/sem.h>
#include <time.h>

#include "tests/vm/byvalue.h"

namespace {

// Arguments keep their own types on the way to syscall(), so pointers need no cast. An error is
// folded into the result as -errno, to match an event's "res".
template <typename... A> long sc(long nr, A... a)
{
	long r = syscall(nr, a...);
	return r < 0 ? -errno : r;
}

void futex_and_sleep()
{
	uint32_t word = 5;
	bv::context("futex");
	bv::mark();
	// No thread waits on this local word, so a request to wake up to three wakes none and returns
	// 0. The operation is FUTEX_WAKE (1) with the private flag (128), hence 0x81 below.
	long r = sc(SYS_futex, &word, FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 3, nullptr, nullptr, 0);
	bv::call c = bv::take("futex");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "addr", int64_t(uintptr_t(&word)));
	bv::shown(c.exit, "op", "0x81(FUTEX_PRIVATE_FLAG|FUTEX_WAKE)");
	bv::num(c.exit, "val", 3);
	// A wait on a word that no longer holds the expected value returns at
	// once with EAGAIN.
	struct timespec tmo = {0, 1000};
	bv::mark();
	// The word is 5 and the call expects 4. FUTEX_WAIT_BITSET takes an absolute timeout, so 1000
	// ns is long past and the call would not hang even if the values matched.
	r = sc(SYS_futex, &word, FUTEX_WAIT_BITSET, 4, &tmo, nullptr, 0xffffffffu);
	c = bv::take("futex");
	bv::num(c.exit, "res", -EAGAIN);
	bv::shown(c.exit, "op", "0x9(FUTEX_WAIT_BITSET)");
	bv::num(c.exit, "val", 4);

	bv::context("nanosleep");
	// Seconds and nanoseconds are reported as one count of nanoseconds: 0 s and 2500000 ns, or 2.5
	// ms.
	struct timespec ts = {0, 2500000};
	bv::mark();
	r = sc(SYS_nanosleep, &ts, nullptr);
	c = bv::take("nanosleep");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "interval", 2500000);
	bv::mark();
	// With no request to read, the kernel returns EFAULT and the event shows an interval of 0.
	r = sc(SYS_nanosleep, nullptr, nullptr);
	c = bv::take("nanosleep");
	bv::num(c.exit, "res", -EFAULT);
	bv::num(c.exit, "interval", 0);
	(void)r;
}

void semaphores()
{
	const key_t key = 0x0bad5e11;
	bv::context("semget");
	bv::mark();
	// IPC_EXCL makes the call fail if the key exists. A semaphore set outlives its process, so one
	// left by an interrupted run ends this group at the check below.
	long id = sc(SYS_semget, key, 3, IPC_CREAT | IPC_EXCL | 0600);
	bv::call c = bv::take("semget");
	if (!bv::expect(id >= 0, "semget creates a set", "got %ld", id))
		return;
	bv::num(c.exit, "res", id);
	bv::num(c.exit, "key", key);
	bv::num(c.exit, "nsems", 3);
	bv::flags(c.exit, "semflg", "IPC_CREAT|IPC_EXCL");
	bv::mark();
	long r = sc(SYS_semget, key, 3, IPC_CREAT | IPC_EXCL | 0600);
	c = bv::take("semget");
	bv::num(c.exit, "res", -EEXIST);

	bv::context("semctl");
	bv::mark();
	// Semaphore 1 gets the value 4, which both the GETVAL check and the first semop below rely on.
	r = sc(SYS_semctl, id, 1, SETVAL, 4);
	c = bv::take("semctl");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "semid", id);
	bv::num(c.exit, "semnum", 1);
	bv::flags(c.exit, "cmd", "SETVAL");
	bv::num(c.exit, "val", 4);
	bv::mark();
	// GETVAL takes no value, so the 99 passed here must not show up: the event has val 0, and the
	// 4 set above is the result.
	r = sc(SYS_semctl, id, 1, GETVAL, 99);
	c = bv::take("semctl");
	bv::num(c.exit, "res", 4);
	bv::flags(c.exit, "cmd", "GETVAL");
	bv::num(c.exit, "val", 0);

	bv::context("semop");
	// The operations apply together or not at all. Semaphore 1 goes from 4 to 2, the other two
	// from 0 to 1, so none has to wait.
	struct sembuf ops[3] = {{1, -2, IPC_NOWAIT}, {2, 1, SEM_UNDO}, {0, 1, 0}};
	bv::mark();
	r = sc(SYS_semop, id, ops, 3);
	c = bv::take("semop");
	bv::num(c.exit, "res", 0);
	bv::num(c.exit, "nsops", 3);
	bv::num(c.exit, "sem_num_0", 1);
	bv::num(c.exit, "sem_op_0", -2);
	bv::flags(c.exit, "sem_flg_0", "IPC_NOWAIT");
	bv::num(c.exit, "sem_num_1", 2);
	bv::num(c.exit, "sem_op_1", 1);
	bv::flags(c.exit, "sem_flg_1", "SEM_UNDO");
	bv::num(c.exit, "semid", id);
	// A failed semop records empty slots.
	struct sembuf take_much = {1, -100, IPC_NOWAIT};
	bv::mark();
	r = sc(SYS_semop, id, &take_much, 1);
	c = bv::take("semop");
	bv::num(c.exit, "res", -EAGAIN);
	bv::num(c.exit, "nsops", 1);
	bv::num(c.exit, "sem_op_0", 0);

	bv::mark();
	// Removes the set from the system. Without this the key would stay taken and the next run's
	// exclusive semget would fail.
	r = sc(SYS_semctl, id, 0, IPC_RMID, 0);
	c = bv::take("semctl");
	bv::num(c.exit, "res", 0);
	bv::flags(c.exit, "cmd", "IPC_RMID");
	(void)r;
}

void quotas()
{
	bv::context("quotactl");
	struct dqblk q{};
	q.dqb_bhardlimit = 1000;
	q.dqb_bsoftlimit = 900;
	q.dqb_curspace = 12345;
	q.dqb_ihardlimit = 50;
	q.dqb_isoftlimit = 40;
	q.dqb_btime = 7;
	q.dqb_itime = 8;
	// The mask says which fields count. It leaves out the space usage and the block grace time, so
	// 12345 and 7 must be reported as 0, while the limits and the inode grace time 8 come through.
	q.dqb_valid = QIF_BLIMITS | QIF_ILIMITS | QIF_ITIME;
	bv::mark();
	long r = sc(SYS_quotactl, QCMD(Q_SETQUOTA, GRPQUOTA), "/dev/bv-noquota", 1234, &q);
	bv::call c = bv::take("quotactl");
	// Which error comes back is left open: the call has to fail, and the event has to carry the
	// same error.
	bv::expect(r < 0, "quotactl without quotas fails", "got %ld", r);
	bv::num(c.exit, "res", r);
	bv::text(c.exit, "special", "/dev/bv-noquota");
	bv::text(c.exit, "quotafilepath", "");
	bv::num(c.exit, "dqb_bhardlimit", 1000);
	bv::num(c.exit, "dqb_bsoftlimit", 900);
	bv::num(c.exit, "dqb_curspace", 0);
	bv::num(c.exit, "dqb_ihardlimit", 50);
	bv::num(c.exit, "dqb_isoftlimit", 40);
	bv::num(c.exit, "dqb_btime", 0);
	bv::num(c.exit, "dqb_itime", 8);
	bv::flags(c.exit, "cmd", "Q_SETQUOTA");
	bv::flags(c.exit, "type", "GRPQUOTA");
	bv::num(c.exit, "id", 1234);
	bv::flags(c.exit, "quota_fmt", "QFMT_NOT_USED");

	// 2 is QFMT_VFS_V0. The failing call stores no format, so the event shows the value already in
	// this variable.
	uint32_t fmt = 2;
	bv::mark();
	r = sc(SYS_quotactl, QCMD(Q_GETFMT, USRQUOTA), "/dev/bv-noquota", 0, &fmt);
	c = bv::take("quotactl");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "cmd", "Q_GETFMT");
	bv::flags(c.exit, "type", "USRQUOTA");
	bv::flags(c.exit, "quota_fmt_out", "QFMT_VFS_V0");
	bv::num(c.exit, "id", 0);

	bv::mark();
	// For Q_QUOTAON the id argument carries the quota format, so 2 is checked as quota_fmt, and
	// the last argument is a path instead of a record.
	r = sc(SYS_quotactl, QCMD(Q_QUOTAON, USRQUOTA), "/dev/bv-noquota", 2, "/aquota.user");
	c = bv::take("quotactl");
	bv::num(c.exit, "res", r);
	bv::flags(c.exit, "cmd", "Q_QUOTAON");
	bv::text(c.exit, "quotafilepath", "/aquota.user");
	bv::flags(c.exit, "quota_fmt", "QFMT_VFS_V0");
}

} // namespace

int main()
{
	if (!bv::start({"futex", "nanosleep", "semget", "semop", "semctl", "quotactl"}))
		return bv::finish();
	futex_and_sleep();
	semaphores();
	quotas();
	return bv::finish();
}
