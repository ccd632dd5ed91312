#include "core/probes.h"

#include "core/recording.h"
#include "core/tracepoints.h"
#include "schema/extension_events.h"
#include "schema/ia32_map.h"
#include "schema/syscall_table.h"

namespace ovrel {
namespace {

constexpr uint32_t EV_GENERIC_X = 1;
constexpr uint32_t EV_SENDMMSG_X = PPME_SOCKET_SENDMMSG_X;
constexpr uint32_t EV_RECVMMSG_X = PPME_SOCKET_RECVMMSG_X;
constexpr uint32_t EV_SIGNALDELIVER = 232;
constexpr uint32_t EV_PAGE_FAULT = 290;
constexpr uint32_t EV_EXECVE_X = 293;
constexpr uint32_t EV_EXECVEAT_X = 331;
constexpr uint32_t EV_SWITCH = 152;
constexpr uint32_t EV_PROCEXIT = 186;
constexpr int64_t NR_EXECVE = 59;
constexpr int64_t NR_EXECVEAT = 322;
constexpr int64_t MMSG_MAX_PASSES = 1024;

void count_hit(const kp_probe_context &ctx)
{
	if (g_n_tracepoint_hit) {
		auto *c = static_cast<uint64_t *>(kp_per_cpu_ptr(g_n_tracepoint_hit, ctx.cpu));
		atomic_store_relaxed(c, atomic_load_relaxed(c) + 1);
	}
}

// One recording pass: the same source and timestamp for every consumer.
void record_for_all(uint32_t event_type, uint32_t flags, uint64_t timestamp, event_source_data *src, uint32_t tp_id)
{
	kp_rcu_read_lock();
	for (list_node *n = list_next_rcu(&g_consumer_list); n != &g_consumer_list; n = list_next_rcu(n))
		record_event_consumer(ovrel_container_of(n, capture_consumer, node), event_type, flags, timestamp, src,
				      tp_id);
	kp_rcu_read_unlock();
}

void record_pass(uint32_t event_type, uint32_t flags, event_source_data *src, uint32_t tp_id)
{
	record_for_all(event_type, flags, kp_ktime_get_real_ns(), src, tp_id);
}

// The source of a probe's passes, with the task and CPU asked once.
event_source_data source_of(const kp_probe_context &ctx)
{
	event_source_data src = {};
	src.ctx = &ctx;
	return src;
}

// Exit of a native call `nr` (0..511) with the source prepared.
void record_syscall_exit(int64_t nr, long ret, event_source_data *src)
{
	// A call no consumer selects is filtered here, before the clock is
	// read: every consumer's mask would turn it away.
	if (!g_selected_syscalls.test(uint64_t(nr)))
		return;
	const syscall_route &route = g_syscall_table[nr];
	uint32_t exit_event = route.exit_event;

	// A successful exec is recorded by the exec tracepoint's probe.
	if ((exit_event == EV_EXECVE_X || exit_event == EV_EXECVEAT_X) && ret == 0)
		return;

	if (exit_event == EV_SENDMMSG_X || exit_event == EV_RECVMMSG_X) {
		// One record per message. The filler stores the call's result in
		// mmsg_count, which bounds the passes. The last message is not
		// recorded a second time after the passes: that would count it
		// twice for every reader.
		src->mmsg_count = MMSG_MAX_PASSES;
		for (src->mmsg_index = 0; src->mmsg_index < src->mmsg_count; src->mmsg_index++)
			record_pass(exit_event, route.flags, src, TP_ID_SYS_EXIT);
		return;
	}

	if (route.flags & UF_USED)
		record_pass(exit_event, route.flags, src, TP_ID_SYS_EXIT);
	else
		record_pass(EV_GENERIC_X, UF_DROP_IN_DROPPING_MODE, src, TP_ID_SYS_EXIT);
}

// The 32-bit socket multiplexer: the operation becomes its native call, or
// for send and recv (no native call) an event of its own.
void record_socketcall_exit(struct kp_regs *regs, long ret, event_source_data *src)
{
	uint64_t args[6];
	kp_regs_syscall_args(regs, 1, args);
	socketcall_target target = socketcall_lookup(uint32_t(args[0]));
	src->socketcall = true;
	if (target.native >= 0) {
		src->id = target.native;
		record_syscall_exit(target.native, ret, src);
		return;
	}
	if (target.event >= 0) {
		src->skip_syscall_mask = true;
		record_pass(uint32_t(target.event), UF_USED, src, TP_ID_SYS_EXIT);
	}
}

// The enter of a call that some consumer may record: the catalogue's enter
// of the few calls that have one, the extension's of every call when
// `enters`.
__attribute__((noinline)) void record_syscall_enter(struct kp_regs *regs, long id, bool enters)
{
	OVREL_SET_BEFORE_USE kp_probe_context ctx;
	kp_get_probe_context(&ctx);
	event_source_data src = source_of(ctx);
	if (ctx.compat) {
		if (id >= long(SYSCALL_TABLE_SIZE))
			return;
		id = g_ia32_64_map[id];
		src.compat = true;
		if (id == -1)
			return;
	}
	const bool captured = is_entry_captured(id);
	if (!captured && (!enters || id >= long(SYSCALL_TABLE_SIZE) || !g_selected_syscalls.test(uint64_t(id))))
		return;
	count_hit(ctx);
	src.kind = SRC_SYSCALL;
	src.regs = regs;
	src.id = id;
	const syscall_route &route = g_syscall_table[id];
	if (captured && !(route.flags & UF_USED)) {
		kp_printk_deferred(KP_LOG_ERR,
			  "ovrel: Event associated to syscall ID %ld doesn't have an UF_USED flag. This is a bug, as the "
			  "syscall_enter probe is meant only for calling fillers for system calls supporting TOCTOU "
			  "mitigation through enter event generation\n",
			  id);
		return;
	}
	if (!g_selected_syscalls.test(uint64_t(id)))
		return;
	// The extension's enter and the catalogue's share the timestamp.
	const uint64_t timestamp = kp_ktime_get_real_ns();
	if (enters)
		record_for_all(PPME_SYSCALL_RAW_E, UF_DROP_IN_DROPPING_MODE, timestamp, &src, TP_ID_SYS_ENTER);
	if (captured)
		record_for_all(route.enter_event, route.flags, timestamp, &src, TP_ID_SYS_ENTER);
}

} // namespace
} // namespace ovrel

using namespace ovrel;

extern "C" {

void syscall_enter_probe(void *, struct kp_regs *regs, long id)
{
	if (id < 0)
		return;
	// Only a few calls record their enter side, unless a consumer asked
	// for the enter of every call. A call that is none of them as a native
	// number nor as a 32-bit one leaves before the task is asked which it
	// is: every other call of every task passes here, so this test stays
	// apart from the recording (no stack frame of its own to set up).
	const bool enters = atomic_load_relaxed(&g_syscall_enters_wanted) != 0;
	if (!enters &&
	    !(id < long(SYSCALL_TABLE_SIZE) && ((g_enter_candidates[uint64_t(id) / 64] >> (uint64_t(id) % 64)) & 1)))
		return;
	record_syscall_enter(regs, id, enters);
}

void syscall_exit_probe(void *, struct kp_regs *regs, long ret)
{
	int64_t nr = int32_t(uint32_t(kp_regs_syscall_nr(regs)));
	if (nr < 0)
		return;
	OVREL_SET_BEFORE_USE kp_probe_context ctx;
	kp_get_probe_context(&ctx);
	event_source_data src = source_of(ctx);
	src.kind = SRC_SYSCALL;
	src.regs = regs;
	if (ctx.compat) {
		src.compat = true;
		if (nr == IA32_NR_SOCKETCALL) {
			count_hit(ctx);
			src.id = nr;
			record_socketcall_exit(regs, ret, &src);
			return;
		}
		// A 64-bit task that exec'd a 32-bit program leaves sys_exit as a
		// 32-bit task with the native exec number still in orig_ax. Only
		// that case (a successful exec, ret 0) takes the number as native:
		// a genuine 32-bit call 322 (timerfd_create) or 59 is translated
		// like any other, so it is not mistaken for an exec.
		bool native_exec = (nr == NR_EXECVE || nr == NR_EXECVEAT) && ret == 0;
		if (!native_exec) {
			if (nr >= int64_t(SYSCALL_TABLE_SIZE))
				return;
			nr = g_ia32_64_map[nr];
			if (nr == -1)
				return;
		}
	}
	count_hit(ctx);
	if (nr >= int64_t(SYSCALL_TABLE_SIZE))
		return;
	src.id = nr;
	record_syscall_exit(nr, ret, &src);
}

void sched_switch_probe(void *, bool, struct kp_task *prev, struct kp_task *next)
{
	OVREL_SET_BEFORE_USE kp_probe_context ctx;
	kp_get_probe_context(&ctx);
	count_hit(ctx);
	event_source_data src = source_of(ctx);
	src.kind = SRC_CONTEXT_SWITCH;
	src.prev = prev;
	src.next = next;
	record_pass(EV_SWITCH, UF_DROP_IN_DROPPING_MODE | UF_NO_LOG, &src, TP_ID_SCHED_SWITCH);
}

static void page_fault(unsigned long address, struct kp_regs *regs, unsigned long error_code, uint32_t tp_id)
{
	OVREL_SET_BEFORE_USE kp_probe_context ctx;
	kp_get_probe_context(&ctx);
	count_hit(ctx);
	event_source_data src = source_of(ctx);
	src.kind = SRC_PAGE_FAULT;
	src.address = address;
	src.fault_regs = regs;
	src.error_code = error_code;
	// A kernel fault can be taken inside an NMI handler (a user-stack copy
	// of a profiler's NMI): the timestamp comes from the NMI-safe clock.
	record_for_all(EV_PAGE_FAULT, UF_DROP_IN_DROPPING_MODE, kp_ktime_get_real_ns_any_context(), &src, tp_id);
}

void page_fault_user_probe(void *, unsigned long address, struct kp_regs *regs, unsigned long error_code)
{
	page_fault(address, regs, error_code, TP_ID_PAGE_FAULT_USER);
}

void page_fault_kern_probe(void *, unsigned long address, struct kp_regs *regs, unsigned long error_code)
{
	page_fault(address, regs, error_code, TP_ID_PAGE_FAULT_KERNEL);
}

void signal_deliver_probe(void *, int sig, struct kp_siginfo *info, struct kp_sigaction *ka)
{
	OVREL_SET_BEFORE_USE kp_probe_context ctx;
	kp_get_probe_context(&ctx);
	count_hit(ctx);
	event_source_data src = source_of(ctx);
	src.kind = SRC_SIGNAL;
	src.sig = sig;
	// The kernel passes 0 or 1 instead of a record for signals sent
	// without information; neither may be read.
	uintptr_t marker = reinterpret_cast<uintptr_t>(info);
	src.info = marker <= 1 ? nullptr : info;
	src.ka = ka;
	record_pass(EV_SIGNALDELIVER, UF_USED | UF_DROP_IN_DROPPING_MODE, &src, TP_ID_SIGNAL_DELIVER);
}

void sched_proc_exec_probe(void *, struct kp_task *, int32_t, struct kp_binprm *bprm)
{
	OVREL_SET_BEFORE_USE kp_probe_context ctx;
	kp_get_probe_context(&ctx);
	count_hit(ctx);
	if (kp_task_is_kthread(ctx.task))
		return;
	event_source_data src = source_of(ctx);
	src.kind = SRC_EXEC;
	src.bprm = bprm;
	record_pass(EV_EXECVE_X, UF_KEEP_IN_DROPPING_MODE, &src, TP_ID_SCHED_PROCESS_EXEC);
}

void syscall_procexit_probe(void *, struct kp_task *p)
{
	OVREL_SET_BEFORE_USE kp_probe_context ctx;
	kp_get_probe_context(&ctx);
	count_hit(ctx);
	if (kp_task_is_kthread(ctx.task))
		return;
	event_source_data src = source_of(ctx);
	src.kind = SRC_CONTEXT_SWITCH;
	src.prev = p;
	src.next = p;
	record_pass(EV_PROCEXIT, UF_KEEP_IN_DROPPING_MODE, &src, TP_ID_SCHED_PROCESS_EXIT);
}

} // extern "C"
