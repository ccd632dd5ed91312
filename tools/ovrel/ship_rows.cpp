#include "tools/ovrel/ship_rows.h"

#include <cstring>

#include "reader/event_format.h"
#include "reader/format.h"
#include "reader/syscall_names.h"

namespace ovrel::tool {
namespace {

void put_u16(std::string &out, uint16_t v)
{
	char b[2] = {char(v), char(v >> 8)};
	out.append(b, 2);
}

void put_u64(std::string &out, uint64_t v)
{
	char b[8];
	for (int i = 0; i < 8; i++)
		b[i] = char(v >> (8 * i));
	out.append(b, 8);
}

char *leb128(char *d, uint64_t v)
{
	while (v >= 0x80) {
		*d++ = char(v | 0x80);
		v >>= 7;
	}
	*d++ = char(v);
	return d;
}

void put_length(std::string &out, uint64_t n)
{
	char b[10];
	out.append(b, size_t(leb128(b, n) - b));
}

void put_string(std::string &out, std::string_view s)
{
	put_length(out, s.size());
	out.append(s.data(), s.size());
}

// Appends a String whose bytes `fill` appends: one length byte is held for
// it and widened afterwards for a long value.
template <typename F> void put_string_by(std::string &out, F fill)
{
	size_t at = out.size();
	out += '\0';
	fill(out);
	size_t n = out.size() - at - 1;
	if (n < 0x80) {
		out[at] = char(n);
		return;
	}
	char b[10];
	size_t w = size_t(leb128(b, n) - b);
	out.insert(at + 1, w - 1, '\0');
	std::memcpy(&out[at], b, w);
}

} // namespace

std::string_view ship_container_of(const reader::thread_entry &thread) { return thread.container; }

uint64_t ship_capture_id(std::string_view identity)
{
	// FNV-1a, then a final mix so that near identities spread.
	uint64_t h = 0xcbf29ce484222325ull;
	for (unsigned char c : identity) {
		h ^= c;
		h *= 0x100000001b3ull;
	}
	h ^= h >> 33;
	h *= 0xff51afd7ed558ccdull;
	h ^= h >> 33;
	return h;
}

// Records come here already redacted: capture --to and ship apply
// --redact when they take a record, before the thread table learns from it.
void ship_row_encoder::append_event(std::string &out, uint64_t seq, unsigned cpu, const reader::record &r,
				    const reader::thread_entry &thread)
{
	put_u64(out, r.hdr.timestamp);
	put_string(out, origin_.host);
	put_string(out, origin_.boot_id);
	put_u64(out, origin_.capture);
	put_u64(out, seq);
	put_u16(out, uint16_t(cpu));
	put_u64(out, uint64_t(thread.pid));
	put_u64(out, r.hdr.tid);
	put_string(out, thread.comm);
	put_string(out, ship_container_of(thread));
	put_u16(out, r.hdr.type);
	put_string(out, reader::is_enter_event(r.hdr.type) ? ">" : "<");
	put_string(out, std::string_view(r.event->name, strnlen(r.event->name, sizeof r.event->name)));
	int nr = reader::record_syscall(r);
	const char *call = nr >= 0 ? reader::syscall_name(uint32_t(nr)) : nullptr;
	put_string(out, call ? std::string_view(call) : std::string_view());
	int64_t res = 0;
	const bool has_result = reader::record_result(r, &res);
	if (has_result) {
		out += '\0';
		put_u64(out, uint64_t(res));
	} else {
		out += '\1';
	}
	// The errno name as `ovrel read --json` gives it.
	if (has_result && res < 0) {
		const char *name = res > INT64_MIN ? reader::errno_name(-res) : nullptr;
		if (name)
			put_string(out, name);
		else
			put_string(out, "E" + (res == INT64_MIN ? std::to_string(res) : std::to_string(uint64_t(-res))));
	} else {
		out += '\0';
	}
	put_length(out, r.nparams);
	for (uint32_t i = 0; i < r.nparams; i++) {
		const auto &name = r.params[i].info->name;
		put_string(out, std::string_view(name, strnlen(name, sizeof name)));
	}
	put_length(out, r.nparams);
	for (uint32_t i = 0; i < r.nparams; i++)
		put_string_by(out, [&](std::string &o) { reader::append_value(o, r.params[i]); });
}

void ship_row_encoder::append_loss(std::string &out, uint64_t time_ns, uint64_t seq, std::string_view source,
				   unsigned cpu, uint64_t records)
{
	put_u64(out, time_ns);
	put_string(out, origin_.host);
	put_string(out, origin_.boot_id);
	put_u64(out, origin_.capture);
	put_u64(out, seq);
	put_u16(out, uint16_t(cpu));
	put_u64(out, uint64_t(-1)); // pid
	put_u64(out, 0);            // tid
	out += '\0';                // comm
	out += '\0';                // container
	put_u16(out, 0xffff);       // code: none of the catalogue's
	put_string(out, "<");
	put_string(out, "loss");
	out += '\0'; // syscall
	out += '\0'; // result: 0, not null
	put_u64(out, 0);
	out += '\0'; // errno
	put_length(out, 2);
	put_string(out, "source");
	put_string(out, "records");
	put_length(out, 2);
	put_string(out, source);
	put_string(out, std::to_string(records));
}

} // namespace ovrel::tool
