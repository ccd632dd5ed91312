/*
 * The one door between the core and a kernel. C-compatible: the real-kernel
 * glue (platform/linux, C) and the simulated kernel (platform/sim, C++)
 * implement these functions; the core calls nothing else of a kernel.
 * Handles are opaque. Every function is small and named after the fact it
 * answers. Functions marked "recording path" must not sleep or take locks.
 */
#ifndef OVREL_PLATFORM_KERNEL_H
#define OVREL_PLATFORM_KERNEL_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kp_task;  /* a task (thread) */
struct kp_regs;  /* saved user registers of a task at a system call */
struct kp_siginfo; /* the kernel's signal information record */
struct kp_mutex;
struct kp_percpu; /* per-CPU storage block */
struct kp_param;  /* a module parameter's description */
struct kp_binprm; /* the kernel's program-loading record */

/* ---- errno values the core returns (x86-64 Linux numbering) ---- */
#define KP_EPERM 1
#define KP_ENOENT 2
#define KP_EINTR 4
#define KP_EIO 5
#define KP_ENXIO 6
#define KP_E2BIG 7
#define KP_EBADF 9
#define KP_EAGAIN 11
#define KP_ENOMEM 12
#define KP_EFAULT 14
#define KP_EBUSY 16
#define KP_EEXIST 17
#define KP_ENODEV 19
#define KP_EINVAL 22
#define KP_ENOSPC 28
#define KP_ENOTTY 25
#define KP_ERANGE 34
#define KP_ENOSYS 38

/* ---- logging ---- */
enum kp_log_level { KP_LOG_ERR = 3, KP_LOG_NOTICE = 5, KP_LOG_INFO = 6 };
/* printk with the kernel's formats (%p %u %d %ld %lu %llu %*ph %% ...). */
void kp_printk(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* ---- CPUs ---- */
unsigned int kp_nr_cpu_ids(void);          /* possible CPUs are 0 .. n-1 */
int kp_cpu_possible(unsigned int cpu);
int kp_cpu_online(unsigned int cpu);
unsigned int kp_smp_processor_id(void);    /* recording path */

/* ---- memory ---- */
void *kp_kzalloc(size_t size);             /* may sleep; zeroed */
void kp_kfree(void *p);
void *kp_get_zeroed_page(void);            /* one page, GFP_USER, zeroed */
void kp_free_page(void *page);
void *kp_vmalloc(size_t size);             /* virtually contiguous, page aligned */
void kp_vfree(void *p);
struct kp_percpu *kp_alloc_percpu(size_t size, size_t align); /* zeroed */
void kp_free_percpu(struct kp_percpu *p);
void *kp_per_cpu_ptr(struct kp_percpu *p, unsigned int cpu); /* recording path */

/* ---- time ---- */
uint64_t kp_ktime_get_real_ns(void);       /* wall clock, ns since the epoch */

/* ---- locking and RCU ---- */
struct kp_mutex *kp_mutex_create(void);
void kp_mutex_destroy(struct kp_mutex *m);
void kp_mutex_lock(struct kp_mutex *m);
void kp_mutex_unlock(struct kp_mutex *m);
void kp_rcu_read_lock(void);
void kp_rcu_read_unlock(void);
void kp_synchronize_rcu(void);

/* ---- tasks ---- */
struct kp_task *kp_current(void);                    /* recording path */
int32_t kp_task_pid(const struct kp_task *t);        /* thread id, initial ns */
int32_t kp_task_tgid(const struct kp_task *t);
int kp_task_is_compat(const struct kp_task *t);      /* 32-bit system call in progress */

/* ---- registers of a system call ---- */
/* The six arguments by the rule of the task's mode: 64-bit di si dx r10 r8
 * r9; 32-bit bx cx dx si di bp. */
void kp_regs_syscall_args(const struct kp_regs *regs, int compat, uint64_t args[6]);
int64_t kp_regs_return_value(const struct kp_regs *regs);

/* ---- signals ---- */
int32_t kp_siginfo_pid(const struct kp_siginfo *info);  /* sender's pid */
int32_t kp_siginfo_code(const struct kp_siginfo *info); /* si_code */

/* ---- module parameters ---- */
/* The kernel's standard unsigned-long setter (parses and stores). */
int kp_param_set_ulong(const char *val, const struct kp_param *kp);

/* ---- user memory (page faults disabled; recording path) ---- */
/* Returns the number of bytes NOT copied (0 on success). */
unsigned long kp_copy_from_user(void *dst, uint64_t user_src, unsigned long n);

#ifdef __cplusplus
}
#endif

#endif
