// The simulated kernel: host implementation of platform/kernel.h plus a
// small builder API for tests, benchmarks and fuzzers. Tasks, user memory
// with holes, CPUs coming and going, allocation failures on demand, a
// settable wall clock, RCU and a captured kernel log.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel.h"

// Saved user registers of a system call (the fields the core reads).
struct kp_regs {
	uint64_t di, si, dx, r10, r8, r9; // x86-64 argument registers
	uint64_t bx, cx, bp;              // i386 argument registers (with dx, si, di)
	uint64_t ax;                      // return value at exit
	uint64_t orig_ax;                 // system-call number
	uint64_t ip;                      // instruction pointer
};

struct kp_siginfo {
	int32_t signo;
	int32_t code;
	int32_t pid;
};

struct kp_param {
	unsigned long *arg;
};

namespace ovrel::sim {

// A task's user address space: 4 KiB pages, present or absent.
class user_memory {
public:
	static constexpr uint64_t page_size = 4096;

	// Maps [addr, addr + len) (rounded out to pages), zero-filled.
	void map(uint64_t addr, uint64_t len);
	// Unmaps the pages covering [addr, addr + len).
	void unmap(uint64_t addr, uint64_t len);
	// Writes bytes, mapping the pages they cover.
	void write(uint64_t addr, const void *src, uint64_t len);
	void write_string(uint64_t addr, const std::string &s) { write(addr, s.c_str(), s.size() + 1); }
	// Copies as much as is mapped from the start; returns bytes not copied.
	uint64_t read(void *dst, uint64_t addr, uint64_t len) const;
	// Copies a text of at most n bytes up to and including its NUL, a word
	// at a time where a word lies in a readable page (the rest of the NUL's
	// word is written as zeros, never past n), treating everything at or
	// above `limit` as unreadable. Returns
	// its length without the NUL, n when no NUL lies in the first n bytes,
	// -1 when a byte before the NUL (or among the n) cannot be read.
	long read_string(char *dst, uint64_t addr, uint64_t n, uint64_t limit) const;
	bool mapped(uint64_t addr) const;

private:
	std::map<uint64_t, std::vector<uint8_t>> pages_; // page number -> bytes
};

} // namespace ovrel::sim

// A socket as the kernel keeps it (the fields the core reads through
// kp_sock_*). Built with sim::add_socket; tests may adjust the fields of
// the returned object directly.
struct kp_sock : std::enable_shared_from_this<kp_sock> {
	int family = 0;                // 2 IPv4, 10 IPv6, 1 unix, or any other number
	bool has_sk = true;            // false: a socket file without a protocol-level socket
	uint8_t rcv_saddr[16] = {};    // network order; IPv4 in the first 4 bytes
	uint8_t saddr[16] = {};
	uint8_t daddr[16] = {};
	uint16_t sport = 0;            // network byte order, as the kernel stores ports
	uint16_t dport = 0;
	std::vector<uint8_t> unix_addr; // unix: bound address record (family u16, path); empty: unbound
	std::weak_ptr<kp_sock> peer;    // unix: the other end of a connected pair
	uint32_t ack_backlog = 0;       // listening socket: connections waiting in the accept queue
	uint32_t max_ack_backlog = 0;   // listening socket: the queue's maximum (listen backlog)
	int refs = 0;                   // file references taken by kp_sockfd_lookup and not yet put
};

namespace ovrel::sim {

// An open file description; a socket descriptor carries its socket.
struct open_file {
	std::shared_ptr<kp_sock> sock; // null: not a socket
};

// A task's descriptor table (shared by the threads of a process that
// share it, as a kernel's files_struct).
struct fd_table {
	std::map<int, std::shared_ptr<open_file>> fds;
};

// A task's process description (platform/sim/process.h).
struct process_info;

} // namespace ovrel::sim

struct kp_task {
	int32_t pid = 0;  // thread id in the initial namespace
	int32_t tgid = 0; // thread-group id
	bool compat = false; // a 32-bit task: its system calls are i386 calls
	bool kthread = false; // a kernel thread (PF_KTHREAD)
	uint64_t utime_ns = 0, stime_ns = 0; // adjusted user and system CPU times (process list)
	int32_t ns_pid = 0, ns_tgid = 0; // ids in the innermost pid namespace; 0: the initial one (pid, tgid)
	uint64_t maj_flt = 0, min_flt = 0;
	bool has_mm_figures = true; // false: no memory descriptor (kernel thread)
	kp_mm_figures mm_figures = {};
	std::shared_ptr<ovrel::sim::user_memory> mm = std::make_shared<ovrel::sim::user_memory>();
	std::shared_ptr<ovrel::sim::fd_table> files = std::make_shared<ovrel::sim::fd_table>();
	// Parent, namespaces, credentials, limits, memory areas, cgroups,
	// terminal, executable; null until sim::describe gives it one.
	std::shared_ptr<ovrel::sim::process_info> proc;
	// Exit: the exit code do_exit stored, PF_EXITING, and the process-wide
	// child-subreaper marks (read from the thread-group leader). Children
	// and threads are the tasks whose real parent / tgid name this task.
	int32_t exit_code = 0;
	bool exiting = false;
	bool is_child_subreaper = false, has_child_subreaper = false;
	// References taken with kp_task_get and not yet put. A reaped task's
	// record is freed, and its address handed to a later make_task, only
	// once none is left.
	int refs = 0;
};

namespace ovrel::sim {

// Resets the whole simulated kernel to a fresh machine with `ncpus`
// possible and online CPUs, the clock at `now_ns`, an idle task 1 current.
void reset(unsigned int ncpus = 4, uint64_t now_ns = 1'700'000'000'000'000'000ull);

// ---- tasks ----
// A new task. Its record reuses the memory of the task reaped last whose
// references are all gone, as the kernel's task allocator hands a freed
// task's memory to the next task: the same address can name another task.
kp_task *make_task(int32_t pid, int32_t tgid = 0, bool compat = false);
kp_task *find_task(int32_t pid);
// The task has exited and its parent has reaped it: it is no longer found
// by pid, and its record is freed once no reference holds it.
void reap_task(kp_task *task);
// Current task and CPU of the calling host thread.
void set_current(kp_task *task);
void set_cpu(unsigned int cpu);

// ---- CPUs ----
void set_cpu_online(unsigned int cpu, bool online);

// ---- clock ----
void set_time(uint64_t ns);
void advance_time(uint64_t ns);
uint64_t now();
// How many times the module has read the clock since the reset.
uint64_t clock_reads();
// The calling host thread runs as in NMI context (until set false or the
// next reset); reads of kp_ktime_get_real_ns made there are counted: on a
// real kernel such a read can spin for ever.
void set_in_nmi(bool in_nmi);
uint64_t nmi_unsafe_clock_reads();
// Reads by the module of an open file's fields (dentry, inode, path, mode)
// made while it held no reference of its own to the file.
uint64_t unreferenced_file_reads();

// ---- allocation failures ----
enum class alloc_kind { any, kmalloc, page, vmalloc, percpu };
// The nth allocation of `kind` from now on (1 = the next one) fails.
void fail_allocation(alloc_kind kind, unsigned int nth);
// Live allocations of each kind (for leak checks).
size_t live_allocations(alloc_kind kind);
// The memfd behind a kp_vmalloc block, or -1: lets a reader map the same
// memory as the kernel sees it.
int vmalloc_fd(const void *p, size_t *size);

// ---- kernel log ----
struct log_line {
	int level;
	std::string text;
	bool deferred = false; // printed with kp_printk_deferred
};
std::vector<log_line> log_lines();
void clear_log();
// Lines containing `needle`.
size_t log_count(const std::string &needle);
// The scheduler's run-queue lock, as held around the sched_switch
// tracepoint (fire_sched_switch takes it for its probes; a test calling
// the recording path directly can take it itself). kp_printk under it is
// what deadlocks a real kernel's console: the simulated printk counts
// such calls (and still logs the line), kp_printk_deferred is safe.
void set_scheduler_locked(bool locked);
size_t printk_calls_under_scheduler_lock();
// The text the kernel would print for %p of `p`.
std::string format_pointer(const void *p);
// The kernel's printf subset, as the simulated printk renders it.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace ovrel::sim

namespace ovrel::sim {

// ---- user address range ----
// The user-access check accepts [addr, addr + n) when it does not wrap and
// ends at or below the task's range end: the 64-bit user range ends one
// page below 2^47, a 32-bit task's at 0xffffe000 (its TASK_SIZE). Pages may
// be mapped beyond the end (user_memory does not refuse them); the check,
// not the page table, keeps a copy from reaching them.
constexpr uint64_t user_range_end_64 = 0x00007ffffffff000ull;
constexpr uint64_t user_range_end_32 = 0xffffe000ull;
uint64_t user_range_end(const kp_task *task);

// ---- descriptors and sockets ----
constexpr int family_ipv4 = 2;
constexpr int family_ipv6 = 10;
constexpr int family_unix = 1;

// One end of a socket: a numeric IPv4 or IPv6 address ("10.0.0.1",
// "fe80::1"; empty: all zero) and a port in host order. For a unix socket
// `addr` is the bound path; a leading NUL makes it an abstract name; empty
// means unbound (port unused).
struct sock_end {
	std::string addr;
	uint16_t port = 0;
};

// Installs at descriptor `fd` of `task` a socket of `family` with the given
// ends (replacing what was there). IPv4/IPv6: local sets the bound receive
// and source addresses and the local port, remote the remote address and
// port. Unix: local is the bound path, remote is ignored (see
// connect_unix). Any other family: only the family is set.
kp_sock *add_socket(kp_task *task, int fd, int family, const sock_end &local = {}, const sock_end &remote = {});
// Makes two unix sockets each other's peer.
void connect_unix(kp_sock *a, kp_sock *b);
// Installs a descriptor that is not a socket.
void add_file(kp_task *task, int fd);
void close_fd(kp_task *task, int fd);

} // namespace ovrel::sim
