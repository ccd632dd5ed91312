/*
 * Turns the resolved event filter into a set of tracepoint bits and a set of system calls, and
 * switches these on in an open capture. The selection is first computed from the filter or from
 * tracepoint names given by hand, then possibly widened by the add_ functions, which only ever add
 * bits, and last applied. Because widening brings in extra records, selection_produces can test a
 * record against a selection and tell whether that selection alone would have yielded it. Nothing
 * here touches the kernel until apply_selection runs.
 */
#include "tools/ovrel/kernel_selection.h"

#include "reader/event_codes.h"
#include "reader/follow.h"
#include "reader/syscall_names.h"
#include "schema/schema.h"

namespace ovrel::tool {
namespace {

// One bit per tracepoint in a 32-bit word, so an id must be below 32.
constexpr uint32_t tp_bit(uint32_t id) { return 1u << id; }
constexpr uint32_t k_default_tps = tp_bit(TP_ID_SYS_ENTER) | tp_bit(TP_ID_SYS_EXIT) |
				   tp_bit(TP_ID_SCHED_PROCESS_EXIT) | tp_bit(TP_ID_SCHED_PROCESS_EXEC);

using namespace reader; // the event codes the reader names

// Tracepoints and calls that produce event `code`.
void select_for_event(uint32_t code, kernel_selection *sel)
{
	// Cases that return come from a tracepoint of their own and need no system call. The exec
	// exits break instead, because they need their call and sys_exit as well.
	switch (code) {
	case EV_PROCEXIT:
		sel->tp_set |= tp_bit(TP_ID_SCHED_PROCESS_EXIT);
		return;
	case EV_SWITCH:
		sel->tp_set |= tp_bit(TP_ID_SCHED_SWITCH);
		return;
	case EV_SIGNALDELIVER:
		sel->tp_set |= tp_bit(TP_ID_SIGNAL_DELIVER);
		return;
	case EV_PAGE_FAULT:
		sel->tp_set |= tp_bit(TP_ID_PAGE_FAULT_USER) | tp_bit(TP_ID_PAGE_FAULT_KERNEL);
		return;
	case EV_EXECVE_X:
	case EV_EXECVEAT_X:
		// Successful execs come from the exec tracepoint, failed ones
		// from the system-call exit.
		sel->tp_set |= tp_bit(TP_ID_SCHED_PROCESS_EXEC);
		break;
	default:
		break;
	}
	if (code == PPME_SYSCALL_RAW_E) {
		sel->syscalls.set();
	} else if (code == PPME_GENERIC_E || code == PPME_GENERIC_X || code == PPME_SYSCALL_RAW_X) {
		// These events stand for the calls without a route of their own, so every number not
		// marked UF_USED is selected.
		for (uint32_t nr = 0; nr < SYSCALL_TABLE_SIZE; nr++)
			if (!(g_syscall_table[nr].flags & UF_USED))
				sel->syscalls.set(nr);
	} else {
		// A negative number means no call produces the event. Returning here keeps sys_enter and
		// sys_exit from being switched on for nothing.
		int nr = reader::event_syscall(code);
		if (nr < 0)
			return;
		sel->syscalls.set(size_t(nr));
	}
	sel->tp_set |= reader::is_enter_event(uint16_t(code)) ? tp_bit(TP_ID_SYS_ENTER) : tp_bit(TP_ID_SYS_EXIT);
}

} // namespace

// When both -s and -e are given, the calls come from -s and the tracepoints from what the events
// need. On failure *out may be partly filled and should not be used.
bool select_kernel(const event_filter &filter, const std::vector<std::string> &tracepoints, kernel_selection *out,
		   std::string *error)
{
	*out = kernel_selection();
	kernel_selection from_events;
	if (filter.by_event)
		for (uint32_t c = 0; c < EXT_EVENT_END; c++)
			if (filter.codes.test(c))
				select_for_event(c, &from_events);

	if (filter.by_syscall) {
		out->syscalls = filter.syscalls;
		out->tp_set = tp_bit(TP_ID_SYS_ENTER) | tp_bit(TP_ID_SYS_EXIT);
		static const int execve_nr = reader::syscall_number("execve");
		static const int execveat_nr = reader::syscall_number("execveat");
		// A successful exec is written by the exec tracepoint, so sys_exit alone would miss it.
		if (filter.syscalls.test(size_t(execve_nr)) || filter.syscalls.test(size_t(execveat_nr)))
			out->tp_set |= tp_bit(TP_ID_SCHED_PROCESS_EXEC);
	} else if (filter.by_event) {
		out->syscalls = from_events.syscalls;
	} else {
		out->syscalls.set();
		out->tp_set = k_default_tps;
	}
	if (filter.by_event)
		out->tp_set = from_events.tp_set;

	// Tracepoints named by hand replace the implied set instead of adding to it; the selected
	// calls stay as they are.
	if (!tracepoints.empty()) {
		out->tp_set = 0;
		for (const std::string &name : tracepoints) {
			if (name == "all") {
				// Sets the low TP_ID_COUNT bits: a count of 4 would give binary 1111. The loop
				// goes on, so a bad name after "all" is still refused.
				out->tp_set = (1u << TP_ID_COUNT) - 1;
				continue;
			}
			int id = reader::tracepoint_id(name);
			if (id < 0) {
				*error = "unknown tracepoint '" + name +
					 "' (sys_enter, sys_exit, sched_process_exit, sched_switch, page_fault_user, "
					 "page_fault_kernel, signal_deliver, sched_process_fork, sched_process_exec, all)";
				return false;
			}
			out->tp_set |= tp_bit(uint32_t(id));
		}
	}
	return true;
}

void add_follow_needs(kernel_selection *sel)
{
	const reader::follow_needs &n = reader::follow_requirements();
	for (uint32_t nr : n.syscalls)
		sel->syscalls.set(nr);
	sel->tp_set |= n.tp_set;
}

// Meant for the selection as it was before widening; a widened one would also accept the records
// added for following.
bool selection_produces(const kernel_selection &sel, const reader::record &r)
{
	const uint16_t type = r.hdr.type;
	if (type == EV_PROCEXIT)
		return sel.tp_set & tp_bit(TP_ID_SCHED_PROCESS_EXIT);
	// `res` starts at -1, so an exec exit whose result cannot be read is treated as failed and
	// judged by its call and sys_exit below.
	if (reader::is_exec_exit(type)) {
		// A successful exec is written by the exec tracepoint.
		int64_t res = -1;
		reader::param_int(reader::find_param(r, "res"), &res);
		if (res == 0)
			return sel.tp_set & tp_bit(TP_ID_SCHED_PROCESS_EXEC);
	}
	int nr = reader::record_syscall(r);
	if (nr < 0)
		return true; // not a system call: nothing the follower adds
	uint32_t tp = reader::is_enter_event(type) ? TP_ID_SYS_ENTER : TP_ID_SYS_EXIT;
	return sel.syscalls.test(size_t(nr)) && (sel.tp_set & tp_bit(tp));
}

// Calls are enabled before tracepoints, so the set of calls is complete when the first tracepoint
// goes on. The first failure ends the work and its code is returned; what was enabled before it
// stays enabled.
int apply_selection(reader::capture *c, const kernel_selection &sel, std::string *error)
{
	for (uint32_t nr = 0; nr < SYSCALL_TABLE_SIZE; nr++)
		if (sel.syscalls.test(nr))
			if (int rc = reader::capture_enable_syscall(c, nr, error))
				return rc;
	for (uint32_t id = 0; id < TP_ID_COUNT; id++)
		if (sel.tp_set & tp_bit(id))
			if (int rc = reader::capture_enable_tracepoint(c, id, error))
				return rc;
	return 0;
}

// Only tracepoints are turned off; the selected system calls stay enabled.
void stop_tracepoints(reader::capture *c, const kernel_selection &sel, std::string *error)
{
	for (uint32_t id = 0; id < TP_ID_COUNT; id++)
		if (sel.tp_set & tp_bit(id))
			reader::capture_disable_tracepoint(c, id, error);
}

void add_fd_needs(kernel_selection *sel)
{
	static const char *const calls[] = {
		"open", "openat", "openat2", "creat", "open_by_handle_at", "socket", "socketpair", "connect", "bind",
		"accept", "accept4", "pipe", "pipe2", "memfd_create", "eventfd", "eventfd2", "signalfd", "signalfd4",
		"timerfd_create", "inotify_init", "inotify_init1", "epoll_create", "epoll_create1", "userfaultfd",
		"pidfd_open", "io_uring_setup", "dup", "dup2", "dup3", "fcntl", "close", "close_range"};
	// A name without a number in the call table is skipped, so the list may hold calls this
	// platform lacks.
	for (const char *c : calls)
		if (int nr = reader::syscall_number(c); nr >= 0)
			sel->syscalls.set(size_t(nr));
	// A new descriptor's number is the result of its call, which is known only at the exit.
	sel->tp_set |= tp_bit(TP_ID_SYS_EXIT);
	add_follow_needs(sel);
}

} // namespace ovrel::tool
