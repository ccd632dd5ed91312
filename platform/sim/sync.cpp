// Mutexes and RCU of the simulated kernel. RCU read sections take a shared
// lock (only the outermost one of a thread); a grace period takes the lock
// exclusively once, which waits for every read section that began before.
#include <shared_mutex>

#include "platform/sim/state.h"

namespace {
std::shared_mutex g_rcu;
thread_local int t_rcu_depth = 0;
} // namespace

struct kp_mutex {
	std::mutex m;
};

extern "C" {

struct kp_mutex *kp_mutex_create(void) { return new kp_mutex; }
void kp_mutex_destroy(struct kp_mutex *m) { delete m; }
void kp_mutex_lock(struct kp_mutex *m) { m->m.lock(); }
void kp_mutex_unlock(struct kp_mutex *m) { m->m.unlock(); }

void kp_rcu_read_lock(void)
{
	if (t_rcu_depth++ == 0)
		g_rcu.lock_shared();
}

void kp_rcu_read_unlock(void)
{
	if (--t_rcu_depth == 0)
		g_rcu.unlock_shared();
}

void kp_synchronize_rcu(void)
{
	g_rcu.lock();
	g_rcu.unlock();
}

} // extern "C"
