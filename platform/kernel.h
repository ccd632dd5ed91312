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
/* The same for the recording path (printk_deferred): the line is stored
 * at once and handed to the consoles later, so it is safe where printk is
 * not, above all in a context switch's probe, which runs while the
 * scheduler holds its run-queue lock and where printk's console wake-up
 * could deadlock. */
void kp_printk_deferred(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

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
/* The same clock where the caller may run in NMI context (a page fault
 * taken inside an NMI handler): there the NMI-safe accessor is read,
 * which never waits for a timekeeping update the NMI may have
 * interrupted on this CPU; elsewhere kp_ktime_get_real_ns. Recording path. */
uint64_t kp_ktime_get_real_ns_any_context(void);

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
/* Where a probe runs, asked once per recording pass: the current task, its
 * thread id (initial namespace), whether it is in a 32-bit system call
 * (kp_task_is_compat of the task) and the CPU, which stays the same while a
 * probe runs (preemption is off). */
struct kp_probe_context {
	struct kp_task *task;
	int32_t tid;
	unsigned int cpu;
	int compat;
};
void kp_get_probe_context(struct kp_probe_context *ctx); /* recording path */
int32_t kp_task_pid(const struct kp_task *t);        /* thread id, initial ns */
int32_t kp_task_tgid(const struct kp_task *t);
int kp_task_is_compat(const struct kp_task *t);      /* 32-bit system call in progress */
int kp_task_is_kthread(const struct kp_task *t);     /* PF_KTHREAD */
uint64_t kp_task_maj_flt(const struct kp_task *t);   /* major page faults */
uint64_t kp_task_min_flt(const struct kp_task *t);   /* minor page faults */
/* A counted reference to a task (get_task_struct / put_task_struct): the
 * task's record, and so its address, is not freed or reused while it is
 * held, even after the task has exited. Process context. */
void kp_task_get(struct kp_task *t);
void kp_task_put(struct kp_task *t);

/* Page counts of a task's memory descriptor; the resident and swap
 * counters are signed as the kernel keeps them. */
struct kp_mm_figures {
	uint64_t total_vm;  /* mapped pages */
	int64_t rss_file;   /* file-backed resident pages */
	int64_t rss_anon;   /* anonymous resident pages */
	int64_t rss_shmem;  /* shared-memory resident pages */
	int64_t swap;       /* swapped-out pages */
};
/* Fills *out and returns 1; returns 0 for a task without a memory
 * descriptor (a kernel thread). */
int kp_task_mm_figures(const struct kp_task *t, struct kp_mm_figures *out);
/* What a context-switch record needs of its two tasks, in one call: the
 * thread id (initial namespace) of the task switched in, the page-fault
 * counts of the task switched out and its memory figures as
 * kp_task_mm_figures gives them, all 0 for a task without a memory
 * descriptor. */
struct kp_switch_figures {
	int32_t next_tid;
	uint64_t maj_flt;
	uint64_t min_flt;
	struct kp_mm_figures mm;
};
void kp_task_switch_figures(const struct kp_task *prev, const struct kp_task *next,
			    struct kp_switch_figures *out); /* recording path */

/* ---- registers of a system call ---- */
/* The six arguments by the rule of the task's mode: 64-bit di si dx r10 r8
 * r9; 32-bit bx cx dx si di bp. All six are written. */
void kp_regs_syscall_args(const struct kp_regs *regs, int compat, uint64_t args[6]);
int64_t kp_regs_return_value(const struct kp_regs *regs);
uint64_t kp_regs_syscall_nr(const struct kp_regs *regs); /* orig_ax */
uint64_t kp_regs_ip(const struct kp_regs *regs);         /* instruction pointer */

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
/* Stores `value` in the parameter's variable (the setter has parsed and
 * checked it). */
void kp_param_store_ulong(const struct kp_param *kp, unsigned long value);

/* ---- user memory (page faults disabled; recording path) ---- */
/* Returns the number of bytes NOT copied (0 on success). */
unsigned long kp_copy_from_user(void *dst, uint64_t user_src, unsigned long n);
/* Copies a NUL-terminated text of at most n bytes, a machine word per step
 * where it can. Returns the text's length without its NUL (the NUL is
 * copied) when a NUL lies in the first n bytes, n when none does, and a
 * negative value when a byte before the NUL (or among the n) cannot be
 * read or lies above the largest user address of any task. Bytes of dst
 * past the NUL, up to n, may be written. */
long kp_strncpy_from_user(char *dst, uint64_t user_src, long n);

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

/* ==== socket lifecycle and data transfer ====
 * What the socket fillers ask beyond the addresses above. A Linux glue
 * answers this with the protocol-level socket's sk_ack_backlog and
 * sk_max_ack_backlog, read without the socket lock as a momentary sample.
 * Recording path. */

/* The accept queue of a listening socket: its current length and its
 * maximum (the listen backlog). Returns 0 with both set, or -1 with both
 * 0 when the socket has no protocol-level socket. */
int kp_sock_accept_queue(const struct kp_sock *sock, uint32_t *queuelen, uint32_t *queuemax);

/* ==== devices, user mappings, process list ====
 * The capture devices and what their open, release, ioctl and mmap
 * operations ask of the kernel. A Linux glue answers these with
 * alloc_chrdev_region and unregister_chrdev_region; cdev_init, cdev_add
 * and cdev_del with file operations of its own that call ppm_open,
 * ppm_release, ppm_ioctl and ppm_mmap and name the module as owner;
 * class_create, the class's devnode and class_destroy; device_create and
 * device_destroy; iminor and file->private_data; the vm_area_struct fields
 * and remap_pfn_range of vmalloc_to_pfn; copy_to_user and copy_from_user;
 * for_each_process_thread with task_cputime_adjusted; find_pid_ns and
 * pid_task in init_pid_ns, and __task_pid_nr_ns in the namespace of the
 * task's pid. All of these run in process context and may sleep, except
 * where a comment says otherwise. */

struct kp_cdev;    /* a character-device registration */
struct kp_class;   /* a device class */
struct kp_device;  /* a device of a class, shown as a node in /dev */
struct kp_inode;   /* the inode of an opened device node */
struct kp_devfile; /* an open file of a capture device */
struct kp_vma;     /* a user mapping being set up by mmap */

/* Device numbers in the kernel's encoding: 12 bits of major, 20 of minor. */
#define KP_MINORBITS 20
static inline uint32_t kp_mkdev(unsigned int major, unsigned int minor)
{
	return (uint32_t)major << KP_MINORBITS | minor;
}
static inline unsigned int kp_dev_major(uint32_t dev) { return dev >> KP_MINORBITS; }
static inline unsigned int kp_dev_minor(uint32_t dev) { return dev & ((1u << KP_MINORBITS) - 1); }

/* Reserves `count` device numbers from minor `baseminor` with a
 * dynamically allocated major; the first number goes to *first. 0 or
 * -errno. */
int kp_alloc_chrdev_region(uint32_t *first, unsigned int baseminor, unsigned int count, const char *name);
void kp_unregister_chrdev_region(uint32_t first, unsigned int count);

/* Sets up a character device with the capture devices' file operations
 * (open, release, native ioctl, mmap and poll: ppm_open, ppm_release,
 * ppm_ioctl, ppm_mmap, ppm_poll; no read, write or 32-bit ioctl entry;
 * every open file holds a reference to the module) and adds it for the one
 * number `dev`.
 * 0 and the registration in *out, or -errno. */
int kp_cdev_add(struct kp_cdev **out, uint32_t dev);
void kp_cdev_del(struct kp_cdev *cdev);

/* A class's node callback: sets *mode when mode is non-null and returns
 * the node's name, or null to leave the name to the kernel. */
typedef char *(*kp_devnode_fn)(const struct kp_device *dev, unsigned short *mode);
struct kp_class *kp_class_create(const char *name); /* null on failure */
void kp_class_set_devnode(struct kp_class *cls, kp_devnode_fn devnode);
void kp_class_destroy(struct kp_class *cls);
/* Creates the device (and its node) named by fmt for number `dev` in the
 * class, without parent or private data; null on failure. */
struct kp_device *kp_device_create(struct kp_class *cls, uint32_t dev, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));
void kp_device_destroy(struct kp_class *cls, uint32_t dev);

/* The minor number of an opened node, and of the node an open file is on. */
unsigned int kp_inode_minor(const struct kp_inode *inode);
unsigned int kp_devfile_minor(const struct kp_devfile *file);
/* The open file's private data (null until set). */
void *kp_devfile_private(const struct kp_devfile *file);
void kp_devfile_set_private(struct kp_devfile *file, void *data);

/* A reader's wake-up: a wait queue that a device's poll waits on, and the
 * deferred work (irq_work) that wakes it, so that a recording, which may
 * run under the scheduler's own locks, asks for the wake-up without taking
 * any. A Linux glue answers with init_waitqueue_head, init_irq_work,
 * irq_work_queue, wake_up_interruptible_all, irq_work_sync and poll_wait. */
struct kp_waker;
struct kp_poll_table; /* the poll_table a device's poll is given */
struct kp_waker *kp_waker_alloc(void);  /* may sleep; null: out of memory */
void kp_waker_free(struct kp_waker *w); /* after a wake-up in flight has run */
void kp_waker_kick(struct kp_waker *w); /* recording path, any context */
void kp_waker_poll_wait(struct kp_waker *w, struct kp_devfile *file, struct kp_poll_table *pt);
/* Poll masks in the kernel's bits: readable (EPOLLIN | EPOLLRDNORM), and
 * what a file without a poll entry reports (DEFAULT_POLLMASK). */
#define KP_POLL_READABLE 0x41u
#define KP_POLL_DEFAULT 0x145u

/* The mapping's flag word uses the kernel's bits. */
#define KP_VM_READ 0x1ul
#define KP_VM_WRITE 0x2ul
#define KP_VM_EXEC 0x4ul
#define KP_VM_SHARED 0x8ul
#define KP_VM_MAYWRITE 0x20ul
#define KP_VM_MAYEXEC 0x40ul
/* Set on every MAP_SHARED mapping, also one of a read-only file, whose
 * VM_SHARED the kernel clears; never on a MAP_PRIVATE one. */
#define KP_VM_MAYSHARE 0x80ul
uint64_t kp_vma_start(const struct kp_vma *vma);
uint64_t kp_vma_end(const struct kp_vma *vma); /* one past the last byte */
unsigned long kp_vma_pgoff(const struct kp_vma *vma);
unsigned long kp_vma_flags(const struct kp_vma *vma);
/* Clears VM_MAYWRITE: the mapping can never be made writable later. */
void kp_vma_forbid_write(struct kp_vma *vma);
/* Clears VM_EXEC and VM_MAYEXEC (and takes execute out of the mapping's
 * page protection): the mapping is not executable and mprotect cannot
 * make it so later. */
void kp_vma_forbid_exec(struct kp_vma *vma);
/* Maps the page of vmalloc memory that holds `kaddr` (page aligned) at
 * user address `uaddr` of the mapping, straight onto the kernel's page
 * (remap_pfn_range of vmalloc_to_pfn), with the page protection of the
 * mapping's own flags and the no-execute bit: writable entries only for
 * a shared mapping asked writable. 0 or -errno. */
int kp_remap_vmalloc_page(struct kp_vma *vma, uint64_t uaddr, const void *kaddr);

/* Copies between kernel memory and the current task's user memory in
 * process context (faults are served). Return the bytes NOT copied. */
unsigned long kp_copy_to_user(uint64_t user_dst, const void *src, unsigned long n);
unsigned long kp_copy_from_user_sleepable(void *dst, uint64_t user_src, unsigned long n);

/* Calls fn for every thread of every process except the kernel's initial
 * idle task: processes in the order of the kernel's task list, threads in
 * the order of each process's thread list. The caller holds the RCU read
 * lock; fn must not sleep. */
void kp_for_each_process_thread(void (*fn)(struct kp_task *t, void *priv), void *priv);
/* The task's adjusted user and system CPU times in ns
 * (task_cputime_adjusted). Under the RCU read lock or with the task pinned. */
void kp_task_cputime_adjusted(const struct kp_task *t, uint64_t *utime_ns, uint64_t *stime_ns);
/* The task whose thread id in the initial pid namespace is `pid`; null
 * when the id has no pid object or no task. The caller holds the RCU read
 * lock, which keeps the result valid. */
struct kp_task *kp_find_task_by_pid(int32_t pid);
/* The task's thread id and thread-group id as numbered in the innermost
 * pid namespace of its pid (the namespace it was created in). */
int32_t kp_task_pid_innermost(const struct kp_task *t);
int32_t kp_task_tgid_innermost(const struct kp_task *t);

/* ==== process description ====
 * What the process-creation and exec events tell about the current task
 * and its executable: parent, pid namespaces, credentials and capability
 * sets, audit login uid, the open-files limit, the memory descriptor's
 * argument and environment areas and executable file, cgroups by
 * controller, the controlling terminal, files and directory entries,
 * paths, the descriptor table and the program-loading record.
 *
 * A Linux glue answers these with task->real_parent, task->start_time,
 * task->comm and task_rlimit(RLIMIT_NOFILE); init_pid_ns,
 * task_active_pid_ns, nsproxy->pid_ns_for_children, __task_pid_nr_ns and
 * the namespace's child_reaper; get_current_cred and put_cred (the last
 * holder releases through __put_cred), from_kuid_munged, from_kgid_munged
 * and from_kuid in cred->user_ns, cap_inheritable / cap_permitted /
 * cap_effective and audit_get_loginuid; task->mm and its arg_start,
 * arg_end, env_start, env_end and exe_file (read under RCU, pinned with
 * an increment of a live f_count and read again), fput; the cgroup subsystem index
 * of a controller name on the running kernel, task_css_set, the subsystem
 * state's cgroup and kernfs_path_from_node; signal->tty, tty->index,
 * tty->driver, driver->major and driver->minor_start read with
 * copy_from_kernel_nofault; f_path.dentry, file_inode, d_inode, d_sb,
 * s_magic, s_dev, d_parent, d_name, the overlay inode's upper dentry,
 * i_ino, i_ctime, i_mtime, inode_permission (MAY_WRITE | MAY_NOT_BLOCK)
 * and inode_owner_or_capable in cred->user_ns, d_path; the descriptor
 * table read under RCU (files_lookup_fd_raw, each file pinned as the
 * kernel's own RCU lookup pins it); bprm->filename.
 * Everything here runs on the recording path: nothing sleeps, and no lock
 * is taken that sleeps on PREEMPT_RT. */

struct kp_pid_ns; /* a pid namespace */
struct kp_cred;   /* a task's credentials */
struct kp_mm;     /* a memory descriptor */
struct kp_file;   /* an open file */
struct kp_dentry; /* a directory entry */

/* ---- tasks ---- */
int32_t kp_task_real_parent_pid(const struct kp_task *t); /* thread id (initial ns); 0: no parent */
uint64_t kp_task_start_time(const struct kp_task *t);     /* monotonic start time, ns */
const char *kp_task_comm(const struct kp_task *t);        /* command name, NUL within 16 bytes */
uint64_t kp_task_nofile_limit(const struct kp_task *t);   /* soft RLIMIT_NOFILE */

/* ---- pid namespaces ---- */
enum kp_pid_type { KP_PIDTYPE_PID = 0, KP_PIDTYPE_TGID = 1, KP_PIDTYPE_PGID = 2 };
const struct kp_pid_ns *kp_init_pid_ns(void);
/* The namespace of the task's pid (null when the task has none). */
const struct kp_pid_ns *kp_task_active_pid_ns(const struct kp_task *t);
/* The namespace the task's future children will be created in (null when
 * the task has no namespace set any more). */
const struct kp_pid_ns *kp_task_pid_ns_for_children(const struct kp_task *t);
/* The task's thread id, thread-group id or process-group id as numbered
 * in `ns` (not null); 0 when it is not visible there. */
int32_t kp_task_pid_nr_ns(const struct kp_task *t, enum kp_pid_type type, const struct kp_pid_ns *ns);
/* The init task of the namespace; null when it has none. */
struct kp_task *kp_pid_ns_child_reaper(const struct kp_pid_ns *ns);

/* ---- credentials ---- */
/* A counted reference to the current task's credentials, never null. */
const struct kp_cred *kp_get_current_cred(void);
void kp_put_cred(const struct kp_cred *cred);
/* Effective ids mapped into the credentials' user namespace; an id with
 * no mapping there gives the kernel's overflow uid / gid. */
uint32_t kp_cred_euid(const struct kp_cred *cred);
uint32_t kp_cred_egid(const struct kp_cred *cred);
/* The task's audit login uid mapped into the user namespace of `cred`,
 * with no overflow substitution: unset or unmapped gives 4294967295. */
uint32_t kp_task_loginuid(const struct kp_task *t, const struct kp_cred *cred);
/* Capability sets as 64-bit masks, bit n = capability n. */
struct kp_cap_sets {
	uint64_t inheritable;
	uint64_t permitted;
	uint64_t effective;
};
void kp_cred_cap_sets(const struct kp_cred *cred, struct kp_cap_sets *out);

/* ---- memory descriptor ---- */
/* Null for a task without one (a kernel thread). */
const struct kp_mm *kp_task_mm(const struct kp_task *t);
/* User addresses of the argument and environment areas. */
struct kp_mm_areas {
	uint64_t arg_start, arg_end;
	uint64_t env_start, env_end;
};
void kp_mm_arg_env_areas(const struct kp_mm *mm, struct kp_mm_areas *out);
/* A counted reference to the memory descriptor's executable file, taken
 * under RCU the way kp_fd_get takes one: the pointer is read again after
 * the count is raised, so that a file replaced and reused meanwhile is
 * never taken for the executable. Null when there is none or it kept
 * changing. Released with kp_fput. */
struct kp_file *kp_mm_get_exe_file(const struct kp_mm *mm);

/* ---- files and directory entries ---- */
/* Drops a reference taken by kp_fd_get or kp_mm_get_exe_file; the last
 * one's release is deferred by the kernel (never run in the probe). */
void kp_fput(struct kp_file *f);
/* The dentry of the file's path; null when none. */
const struct kp_dentry *kp_file_dentry(const struct kp_file *f);
/* The file's inode number; 0 (and *ino untouched) when it has no inode. */
int kp_file_ino(const struct kp_file *f, uint64_t *ino);
/* Device number of the super block of the file's inode, in the kernel's
 * encoding (major << 20 | minor); 0 when there is no inode or no super
 * block. */
int kp_file_sb_dev(const struct kp_file *f, uint32_t *dev);
/* Status-change and modification times of the file's inode (all 0 when
 * it has none). */
struct kp_inode_times {
	int64_t ctime_sec, ctime_nsec;
	int64_t mtime_sec, mtime_nsec;
};
void kp_file_inode_times(const struct kp_file *f, struct kp_inode_times *out);
/* Non-zero when the holder of `cred` may write the file's inode (the
 * permission test asked without blocking), or owns it or is capable over
 * it, each in the user namespace of `cred`. 0 when there is no inode. */
int kp_file_inode_may_write(const struct kp_file *f, const struct kp_cred *cred);
int kp_file_inode_owner_or_capable(const struct kp_file *f, const struct kp_cred *cred);
/* The file's path as the kernel resolves it, built at the end of
 * buf[0 .. buflen) and NUL-terminated; the result points into buf, or is
 * null when the path cannot be built. */
const char *kp_d_path(const struct kp_file *f, char *buf, int buflen);
/* Super block magic of the dentry's file system; 0 when the dentry has
 * no super block. */
int kp_dentry_sb_magic(const struct kp_dentry *d, uint64_t *magic);
/* The dentry's inode number; 0 (and *ino untouched) when it has no inode. */
int kp_dentry_ino(const struct kp_dentry *d, uint64_t *ino);
/* Overlay file systems: the upper-layer dentry of the overlay inode of
 * the dentry's inode; null when it has none. Asked only for a dentry with
 * an inode on an overlay file system. */
const struct kp_dentry *kp_dentry_ovl_upper(const struct kp_dentry *d);
/* The parent entry (the dentry itself for the root of a mount) and the
 * entry's name. */
const struct kp_dentry *kp_dentry_parent(const struct kp_dentry *d);
const char *kp_dentry_name(const struct kp_dentry *d);

/* ---- descriptor table of the current task ---- */
/* A counted reference to the file at descriptor fd (0 or more) of the
 * current task; null when the task has no table, fd is not below the
 * table's size, the slot is empty or its file is being torn down. The
 * table is read under RCU, as the kernel's own lockless lookup reads it:
 * the file's count is raised only while it is live, and the slot is read
 * again afterwards, since a file closed meanwhile may already be another
 * one (files are reused under RCU from 6.7). A file is used only while
 * such a reference holds it: pseudo files (pipes, sockets, anonymous
 * inodes) free their inode and dentry at the last put, without waiting
 * for a grace period. Every non-null result is released with kp_fput. */
struct kp_file *kp_fd_get(int fd);

/* ---- cgroups ---- */
/* The subsystem index of the controller called `name` ("cpuset", "cpu",
 * ...) on the running kernel; -1 when it has no such controller. */
int kp_cgroup_subsys_id(const char *name);
/* The cgroup of subsystem `subsys_id` in the task's cgroup set; the caller
 * holds the RCU read lock. 0 when the task has no subsystem state for it
 * or the state no cgroup. Otherwise 1, with the cgroup's path from its
 * hierarchy's root written at buf (at most buflen bytes with the NUL) and
 * *path_len set to the length of the whole path (buflen or more: the text
 * in buf was cut) or to a negative error when no path could be made. */
int kp_task_cgroup_path(const struct kp_task *t, int subsys_id, char *buf, int buflen, int *path_len);
/* The same cgroup as an identity only, never dereferenced by the caller:
 * two subsystems bound to one cgroup (the unified hierarchy) give the same
 * value, and so the same path. Null where kp_task_cgroup_path returns 0. */
const void *kp_task_cgroup(const struct kp_task *t, int subsys_id);

/* ---- controlling terminal ---- */
/* The terminal's index and its driver's major and first minor number. */
struct kp_tty_id {
	int32_t index;
	uint32_t major;
	uint32_t minor_start;
};
/* 0 when the task has no signal structure. Otherwise 1, with each field
 * read fault-tolerantly and 0 when the read failed or a pointer on the way
 * (the terminal, its driver) is null. */
int kp_task_tty(const struct kp_task *t, struct kp_tty_id *out);

/* ---- program loading ---- */
/* The file name the program was started with (kernel memory). */
const char *kp_binprm_filename(const struct kp_binprm *bprm);

/* ==== file, I/O and descriptor calls ====
 * What the open, read/write and descriptor fillers ask about an open file
 * beyond the process description above. A Linux glue answers this with
 * file->f_mode. Recording path: called with a reference on the file
 * (kp_fd_get); never sleeps. */

/* The open file's mode word (f_mode) with the kernel's bits: among them
 * 0x100000, set on a file that the open which made it also created. */
uint32_t kp_file_f_mode(const struct kp_file *f);

/* ==== process exit ====
 * What the procexit event tells about an exiting task: its exit code and
 * the task that will adopt its children, found the way the kernel itself
 * picks a new parent for orphans. A Linux glue answers these with
 * task->exit_code, task->children, for_each_thread and PF_EXITING,
 * task_pid()->level, task->real_parent, &init_task and the signal
 * structure's is_child_subreaper and has_child_subreaper marks.
 * Recording path: nothing sleeps or locks; the task-list lock is not
 * taken, so the answers are a momentary view. Functions returning a task
 * need the caller's RCU read-side section, which keeps the result valid. */

/* The exit code as do_exit stored it (status << 8, or the signal number
 * with 0x80 for a core dump). */
int32_t kp_task_exit_code(const struct kp_task *t);
/* Non-zero when the task has children of its own. */
int kp_task_has_children(const struct kp_task *t);
/* The first thread of the task's thread group, in the group's list order,
 * that is not exiting (PF_EXITING clear); null when there is none. */
struct kp_task *kp_task_first_live_thread(const struct kp_task *t);
/* The nesting level of the pid namespace of the task's pid (0: the
 * initial one); -1 when the task has no pid any more. */
int kp_task_pid_level(const struct kp_task *t);
/* The task's real parent; null when it has none. */
struct kp_task *kp_task_real_parent(const struct kp_task *t);
/* Non-zero for the system's initial task (the first idle task). */
int kp_task_is_init_task(const struct kp_task *t);
/* The process-wide marks of the task's signal structure: the process is
 * a child subreaper (PR_SET_CHILD_SUBREAPER), and some ancestor of the
 * process was one when it was created. 0 without a signal structure. */
int kp_task_is_child_subreaper(const struct kp_task *t);
int kp_task_has_child_subreaper(const struct kp_task *t);

#ifdef __cplusplus
}
#endif

#endif
