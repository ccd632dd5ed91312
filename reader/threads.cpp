#include "reader/threads.h"

#include <cstring>

#include "reader/containers.h"
#include "reader/event_codes.h"
#include "schema/vocabularies.h"

namespace ovrel::reader {
namespace {

uint32_t wire_flag(const name_value *table, const char *name)
{
	for (const name_value *e = table; e->name; e++)
		if (std::strcmp(e->name, name) == 0)
			return e->value;
	return 0;
}

// The fields the table learns from; looked up in every clone and exec.
const param_key k_res("res"), k_option("option"), k_arg2_str("arg2_str"), k_comm("comm"), k_tid("tid"),
	k_pid("pid"), k_flags("flags"), k_cgroups("cgroups");

// The container the record's cgroup list names ("" for none).
std::string container_in(const record &r)
{
	const param_view *p = k_cgroups.in(r);
	if (!p || p->len == 0)
		return {};
	return container_of_cgroups(std::string_view(reinterpret_cast<const char *>(p->data), p->len)).id;
}

} // namespace

const thread_entry *thread_table::find(int64_t tid) const
{
	auto it = map_.find(tid);
	return it == map_.end() ? nullptr : &it->second;
}

const thread_entry &thread_table::lookup(int64_t tid)
{
	auto it = map_.find(tid);
	if (it != map_.end())
		return it->second;
	thread_entry e;
	bool known = resolve_ && resolve_(tid, &e);
	auto &slot = map_[tid];
	if (known) {
		slot = e;
		if (observe_)
			observe_(tid, slot);
	}
	return slot;
}

void thread_table::set_container(int64_t tid, const std::string &container)
{
	thread_entry &e = map_[tid];
	if (e.container != container) {
		e.container = container;
		if (observe_)
			observe_(tid, e);
	}
}

void thread_table::set(int64_t tid, int64_t pid, std::string_view comm)
{
	thread_entry &e = map_[tid];
	bool changed = false;
	if (pid >= 0 && e.pid != pid) {
		e.pid = pid;
		changed = true;
	}
	if (!comm.empty() && e.comm != comm) {
		e.comm.assign(comm);
		changed = true;
	}
	if (changed && observe_)
		observe_(tid, e);
}

void thread_table::learn(const record &r)
{
	uint16_t type = r.hdr.type;
	if (type == EV_PRCTL_X) {
		// PR_SET_NAME renames the calling thread; the kernel keeps the
		// first 15 bytes.
		static const uint32_t set_name = wire_flag(prctl_options, "PR_SET_NAME");
		int64_t res = -1, option = -1;
		param_int(k_res.in(r), &res);
		param_int(k_option.in(r), &option);
		std::string_view name = param_text(k_arg2_str.in(r));
		if (res == 0 && option == int64_t(set_name) && !name.empty())
			set(int64_t(r.hdr.tid), -1, name.substr(0, MAX_COMM_LEN));
		return;
	}
	if (!is_clone_exit(type) && !is_exec_exit(type))
		return;
	int64_t res = 0, tid = 0, pid = -1;
	std::string_view comm = param_text(k_comm.in(r));
	param_int(k_res.in(r), &res);
	if (!param_int(k_tid.in(r), &tid))
		tid = int64_t(r.hdr.tid);
	param_int(k_pid.in(r), &pid);
	const std::string container = container_in(r);
	if (is_exec_exit(type)) {
		if (res == 0) {
			set(tid, pid, comm);
			set_container(tid, container);
		}
		return;
	}
	// A clone exit is written by the parent (res = the new thread) and by
	// the child (res = 0); both carry the writer's own ids and name.
	set(tid, pid, comm);
	set_container(tid, container);
	if (res > 0) {
		int64_t flags = 0;
		static const uint32_t clone_thread = wire_flag(clone_flags, "CLONE_THREAD");
		param_int(k_flags.in(r), &flags);
		bool same_process = clone_thread && (uint64_t(flags) & clone_thread);
		set(res, same_process ? pid : res, comm);
		set_container(res, container);
	}
}

} // namespace ovrel::reader
