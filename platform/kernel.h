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
struct kp_tracepoint; /* a kernel tracepoint */
struct kp_sigaction; /* the kernel's signal action record */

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
int kp_task_is_kthread(const struct kp_task *t);     /* PF_KTHREAD */

/* ---- registers of a system call ---- */
/* The six arguments by the rule of the task's mode: 64-bit di si dx r10 r8
 * r9; 32-bit bx cx dx si di bp. */
void kp_regs_syscall_args(const struct kp_regs *regs, int compat, uint64_t args[6]);
int64_t kp_regs_return_value(const struct kp_regs *regs);
uint64_t kp_regs_syscall_nr(const struct kp_regs *regs); /* orig_ax */

/* ---- signals ---- */
int32_t kp_siginfo_pid(const struct kp_siginfo *info);  /* sender's pid */
int32_t kp_siginfo_code(const struct kp_siginfo *info); /* si_code */

/* ---- tracepoints ---- */
/* Calls fct for every tracepoint of the kernel (for_each_kernel_tracepoint). */
void kp_for_each_kernel_tracepoint(void (*fct)(struct kp_tracepoint *tp, void *priv), void *priv);
const char *kp_tracepoint_name(const struct kp_tracepoint *tp);
/* probe is a function of the tracepoint's probe shape; returns 0 or -errno. */
int kp_tracepoint_probe_register(struct kp_tracepoint *tp, void *probe, void *data);
int kp_tracepoint_probe_unregister(struct kp_tracepoint *tp, void *probe, void *data);
/* Waits until no probe can still run: tracepoint SRCU, then RCU grace period. */
void kp_tracepoint_synchronize_unregister(void);

/* ---- module parameters ---- */
/* The kernel's standard unsigned-long setter (parses and stores). */
int kp_param_set_ulong(const char *val, const struct kp_param *kp);

/* ---- user memory (page faults disabled; recording path) ---- */
/* Returns the number of bytes NOT copied (0 on success). */
unsigned long kp_copy_from_user(void *dst, uint64_t user_src, unsigned long n);

/* ==== user address range, descriptors and sockets ====
 * The user-access check of the current task, and the sockets behind its
 * descriptors. A Linux glue answers these with access_ok and TASK_SIZE,
 * sockfd_lookup and fput, and the fields of the protocol-level socket
 * (sk_family, inet_sport, skc_dport, skc_rcv_saddr, ...). All of them run
 * on the recording path: no sleeping, no locks beyond what the kernel's
 * own descriptor lookup does under RCU. */

struct kp_sock; /* a socket reached through a descriptor, pinned by a file reference */

/* Non-zero when [user_addr, user_addr + n) does not wrap around and lies
 * within the current task's user address range (which ends lower for a
 * 32-bit task). n may be 0. */
int kp_access_ok(uint64_t user_addr, uint64_t n);

/* The socket behind descriptor fd of the current task, with a reference
 * taken on its file; null when fd is not an open descriptor or not a
 * socket. Every non-null result is released with kp_sock_put. */
struct kp_sock *kp_sockfd_lookup(int fd);
void kp_sock_put(struct kp_sock *sock);

/* Non-zero when the socket has a protocol-level socket object; the
 * getters below answer 0 (or nothing) for a socket without one. */
int kp_sock_has_sk(const struct kp_sock *sock);
/* Address family of the protocol-level socket (2 IPv4, 10 IPv6, 1 unix,
 * any other number as the kernel numbers it). */
int kp_sock_family(const struct kp_sock *sock);

/* IPv4 and IPv6 state, addresses and ports in network byte order as the
 * kernel keeps them. IPv4 addresses fill the first 4 bytes of each area. */
struct kp_sock_inet {
	uint8_t rcv_saddr[16]; /* bound receive address (skc_rcv_saddr / skc_v6_rcv_saddr) */
	uint8_t saddr[16];     /* source address (inet_saddr / the IPv6 info's saddr) */
	uint8_t daddr[16];     /* remote address (skc_daddr / skc_v6_daddr) */
	uint16_t sport;        /* local port (inet_sport) */
	uint16_t dport;        /* remote port (skc_dport), 0 when not connected */
};
/* Fills `out` for an IPv4 or IPv6 socket and returns 0; -1 (out zeroed)
 * for any other family. */
int kp_sock_inet_state(const struct kp_sock *sock, struct kp_sock_inet *out);

/* Unix sockets: the bound address record of the socket (peer 0) or of its
 * peer (peer non-zero), family u16 first: copies min(recorded length, cap)
 * bytes to `out` and returns the recorded length; 0 when there is no bound
 * address or no peer. */
unsigned int kp_sock_unix_addr(const struct kp_sock *sock, int peer, void *out, unsigned int cap);
/* Identity of the protocol-level socket object (its kernel address) of the
 * socket (peer 0) or of its peer; 0 when there is none. */
uint64_t kp_sock_identity(const struct kp_sock *sock, int peer);

#ifdef __cplusplus
}
#endif

#endif
