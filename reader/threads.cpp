#include "reader/threads.h"

#include <cstring>

#include "schema/vocabularies.h"

namespace ovrel::reader {
namespace {

bool is_clone_exit(uint16_t t) { return t == 223 || t == 225 || t == 227 || t == 335; }
bool is_exec_exit(uint16_t t) { return t == 293 || t == 331; }

const param_view *param_named(const record &r, const char *name)
{
	for (uint32_t i = 0; i < r.nparams; i++)
		if (std::strcmp(r.params[i].info->name, name) == 0)
			return &r.params[i];
	return nullptr;
}

bool int_of(const param_view *p, int64_t *v)
{
	if (!p || p->len == 0 || p->len > 8)
		return false;
	uint64_t u = 0;
	std::memcpy(&u, p->data, p->len);
	if (p->len < 8 && (u >> (8 * p->len - 1)) & 1)
		u |= ~uint64_t(0) << (8 * p->len);
	*v = int64_t(u);
	return true;
}

std::string_view text_of(const param_view *p)
{
	if (!p || p->len == 0)
		return {};
	size_t n = strnlen(reinterpret_cast<const char *>(p->data), p->len);
	return std::string_view(reinterpret_cast<const char *>(p->data), n);
}

uint32_t wire_flag(const name_value *table, const char *name)
{
	for (const name_value *e = table; e->name; e++)
		if (std::strcmp(e->name, name) == 0)
			return e->value;
	return 0;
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
	if (!is_clone_exit(type) && !is_exec_exit(type))
		return;
	int64_t res = 0, tid = 0, pid = -1;
	std::string_view comm = text_of(param_named(r, "comm"));
	int_of(param_named(r, "res"), &res);
	if (!int_of(param_named(r, "tid"), &tid))
		tid = int64_t(r.hdr.tid);
	int_of(param_named(r, "pid"), &pid);
	if (is_exec_exit(type)) {
		if (res == 0)
			set(tid, pid, comm);
		return;
	}
	// A clone exit is written by the parent (res = the new thread) and by
	// the child (res = 0); both carry the writer's own ids and name.
	set(tid, pid, comm);
	if (res > 0) {
		int64_t flags = 0;
		static const uint32_t clone_thread = wire_flag(clone_flags, "CLONE_THREAD");
		int_of(param_named(r, "flags"), &flags);
		bool same_process = clone_thread && (uint64_t(flags) & clone_thread);
		set(res, same_process ? pid : res, comm);
	}
}

} // namespace ovrel::reader
