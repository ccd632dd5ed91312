/* Tasks, their memory figures, saved system-call registers and signals. */
#include <linux/sched.h>
#include <linux/sched/task.h>
#include <linux/mm.h>
#include <linux/mm_types.h>
#include <linux/thread_info.h>
#include <asm/syscall.h>

#include "glue.h"

/* Hands the core plain values read from the kernel's task_struct, pt_regs and siginfo, which the
   kp_ pointers stand for by cast. kp_task_get and kp_task_put are the pair that holds a task; the
   readers take no reference, so the caller must keep the task alive while they run. A context
   switch is sampled through kp_task_switch_figures, which builds on kp_task_mm_figures. */
struct kp_task *kp_current(void)
{
	return (struct kp_task *)current;
}

void kp_get_probe_context(struct kp_probe_context *ctx)
{
	struct task_struct *task = current;

	ctx->task = (struct kp_task *)task;
	ctx->tid = task->pid;
	/* The raw form skips the debug check for preemption, so the number can be stale if the caller
	   may migrate. */
	ctx->cpu = raw_smp_processor_id();
	ctx->compat = kp_task_is_compat(ctx->task);
}

int32_t kp_task_pid(const struct kp_task *t)
{
	return glue_task(t)->pid;
}

int32_t kp_task_tgid(const struct kp_task *t)
{
	return glue_task(t)->tgid;
}

/* The task is inside a 32-bit system call (TS_COMPAT, set at its entry). */
int kp_task_is_compat(const struct kp_task *t)
{
#ifdef CONFIG_IA32_EMULATION
	return (task_thread_info(glue_task(t))->status & TS_COMPAT) != 0;
#else
	return 0;
#endif
}

void kp_task_get(struct kp_task *t)
{
	get_task_struct(glue_task(t));
}

void kp_task_put(struct kp_task *t)
{
	put_task_struct(glue_task(t));
}

int kp_task_is_kthread(const struct kp_task *t)
{
	return (glue_task(t)->flags & PF_KTHREAD) != 0;
}

uint64_t kp_task_maj_flt(const struct kp_task *t)
{
	return glue_task(t)->maj_flt;
}

uint64_t kp_task_min_flt(const struct kp_task *t)
{
	return glue_task(t)->min_flt;
}

int kp_task_mm_figures(const struct kp_task *t, struct kp_mm_figures *out)
{
	struct mm_struct *mm = READ_ONCE(glue_task(t)->mm);
	s64 file, anon, shmem, swap;

	/* Kernel threads and tasks that have dropped their mm end here, with out left unwritten. */
	if (!mm)
		return 0;
	out->total_vm = READ_ONCE(mm->total_vm);
	ovrel_mm_rss_counters(mm, &file, &anon, &shmem, &swap);
	out->rss_file = file;
	out->rss_anon = anon;
	out->rss_shmem = shmem;
	out->swap = swap;
	return 1;
}

void kp_task_switch_figures(const struct kp_task *prev, const struct kp_task *next, struct kp_switch_figures *out)
{
	const struct task_struct *p = glue_task(prev);

	out->next_tid = glue_task(next)->pid;
	out->maj_flt = p->maj_flt;
	out->min_flt = p->min_flt;
	/* On 0 nothing was stored in out->mm, so the zeroes below keep stale figures from being
	   reported. */
	if (kp_task_mm_figures(prev, &out->mm))
		return;
	out->mm.total_vm = 0;
	out->mm.rss_file = 0;
	out->mm.rss_anon = 0;
	out->mm.rss_shmem = 0;
	out->mm.swap = 0;
}

void kp_regs_syscall_args(const struct kp_regs *regs, int compat, uint64_t args[6])
{
	const struct pt_regs *r = glue_regs(regs);

	if (compat) {
		args[0] = r->bx;
		args[1] = r->cx;
		args[2] = r->dx;
		args[3] = r->si;
		args[4] = r->di;
		args[5] = r->bp;
	} else {
		args[0] = r->di;
		args[1] = r->si;
		args[2] = r->dx;
		/* The fourth argument is in r10 because the syscall instruction overwrites rcx with the
		   return address. */
		args[3] = r->r10;
		args[4] = r->r8;
		args[5] = r->r9;
	}
}

int64_t kp_regs_return_value(const struct kp_regs *regs)
{
	return (int64_t)(long)glue_regs(regs)->ax;
}

uint64_t kp_regs_syscall_nr(const struct kp_regs *regs)
{
	/* ax is overwritten by the return value; orig_ax still holds the number at exit. */
	return glue_regs(regs)->orig_ax;
}

uint64_t kp_regs_ip(const struct kp_regs *regs)
{
	return glue_regs(regs)->ip;
}

int32_t kp_siginfo_pid(const struct kp_siginfo *info)
{
	return glue_siginfo(info)->si_pid;
}

int32_t kp_siginfo_code(const struct kp_siginfo *info)
{
	return glue_siginfo(info)->si_code;
}
