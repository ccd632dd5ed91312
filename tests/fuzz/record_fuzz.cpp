// Fuzz target of the reader's decoders of outside bytes (libFuzzer; built
// with -DOVREL_FUZZ=ON and clang). The first input byte picks what the
// rest stands for:
//
//   0: the bytes between a ring's tail and head, or a capture file's
//      record area: records are parsed one after another and every
//      parameter of each is printed in both forms.
//   1: a ring's data area, mapped twice back to back as the module maps
//      it, with a PROT_NONE page on either side; a reader position and a
//      head from the input; the ring walker follows the records from the
//      position up to head (wrapping into the second copy), resynchronising
//      at head after a corrupt one, and each record is printed as a line
//      and as JSON.
//   2: a capture file, read block by block to its end or first fault,
//      and measured for its whole blocks as an unfinished file is.
//
// Every record parsed in 0 is also redacted: the masked copy must parse
// again, with the same length and parameters, and differ only by markers.
//
// Under ASan any read outside the input is a finding, and a read outside
// the double mapping faults on the guard pages; a parsed record must lie
// inside the bytes it was parsed from and its parameters inside the record.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "reader/capture_file.h"
#include "reader/event_format.h"
#include "reader/format.h"
#include "reader/record.h"
#include "reader/redact.h"
#include "reader/ring.h"

using namespace ovrel;

namespace {

void check_record(const reader::record &r, const uint8_t *lo, const uint8_t *hi)
{
	if (r.hdr.length < EVENT_HEADER_SIZE || r.raw < lo || r.raw + r.hdr.length > hi)
		std::abort();
	for (uint32_t i = 0; i < r.nparams; i++) {
		const reader::param_view &p = r.params[i];
		if (p.data < r.raw || p.data + p.len > r.raw + r.hdr.length)
			std::abort();
	}
}

void print(const reader::record &r)
{
	reader::thread_entry t{1, "comm"};
	std::string line, json;
	reader::append_event_line(line, 0, r, t);
	reader::append_event_json(json, 0, r, t);
	std::string text = reader::format_params(r);
	if (text.size() > (1u << 24) || line.size() > (1u << 25) || json.size() > (1u << 25))
		std::abort();
}

void redacted(const reader::record &r)
{
	static reader::redactor all(reader::REDACT_ENV | reader::REDACT_ARGS | reader::REDACT_PAYLOAD |
				    reader::REDACT_PATHS);
	reader::record m = r;
	if (!all.apply(&m))
		return;
	reader::record again;
	if (m.hdr.length != r.hdr.length ||
	    reader::parse_record(m.raw, m.hdr.length, &again) != reader::record_error::none)
		std::abort();
	check_record(m, m.raw, m.raw + m.hdr.length);
	for (uint32_t i = 0; i < r.hdr.length; i++)
		if (m.raw[i] != r.raw[i] && m.raw[i] != reader::REDACT_MARKER)
			std::abort();
	print(m);
}

void records(const uint8_t *data, size_t size)
{
	// An exact copy, so that reading one byte past the input is caught.
	std::unique_ptr<uint8_t[]> buf(new uint8_t[size ? size : 1]);
	if (size)
		std::memcpy(buf.get(), data, size);
	size_t pos = 0;
	while (pos < size) {
		reader::record r;
		if (reader::parse_record(buf.get() + pos, size - pos, &r) != reader::record_error::none)
			break;
		check_record(r, buf.get() + pos, buf.get() + size);
		print(r);
		redacted(r);
		pos += r.hdr.length;
	}
}

// The ring data area, twice back to back, between two guard pages.
struct double_mapping {
	static constexpr size_t dim = 16384;
	uint8_t *base = nullptr; // first guard page
	uint8_t *data = nullptr;
	int fd = -1;

	double_mapping()
	{
		fd = memfd_create("ring", 0);
		if (fd < 0 || ftruncate(fd, dim) != 0)
			std::abort();
		base = static_cast<uint8_t *>(mmap(nullptr, 2 * dim + 2 * 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
		if (base == MAP_FAILED)
			std::abort();
		data = base + 4096;
		for (int copy = 0; copy < 2; copy++)
			if (mmap(data + copy * dim, dim, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED)
				std::abort();
	}
};

void ring(const uint8_t *in, size_t size)
{
	static double_mapping m;
	if (size < 4)
		return;
	uint16_t pos, head;
	std::memcpy(&pos, in, 2);
	std::memcpy(&head, in + 2, 2);
	in += 4;
	size -= 4;
	// The input's bytes land in the ring from the reader's position on,
	// wrapping at the end as the kernel's spill copy does; the rest of
	// the ring is a fixed pattern.
	std::memset(m.data, 0xa5, m.dim);
	reader::ring_walker w;
	w.data = m.data;
	w.dim = m.dim;
	w.pos = uint32_t(pos % m.dim);
	for (size_t i = 0; i < size && i < m.dim; i++)
		m.data[(w.pos + i) % m.dim] = in[i];
	w.head = w.pos;
	if (w.set_head(head) == reader::walk_status::bad_head)
		return;
	for (unsigned steps = 0; steps < m.dim; steps++) {
		reader::record r;
		reader::record_error e = reader::record_error::none;
		uint32_t before = reader::ring_pending(w.pos, w.head, w.dim);
		reader::walk_status st = w.peek(&r, &e);
		if (st == reader::walk_status::empty)
			break;
		if (st == reader::walk_status::corrupt) {
			std::string text = reader::corrupt_record_text(0, w.pos, e, w.data + w.pos, before);
			if (w.skip_to_head() != before || w.pos != w.head || text.empty())
				std::abort();
			break;
		}
		check_record(r, w.data + w.pos, w.data + w.pos + before);
		print(r);
		w.advance(r.hdr.length);
		if (reader::ring_pending(w.pos, w.head, w.dim) != before - r.hdr.length)
			std::abort();
	}
}

void file(const uint8_t *data, size_t size)
{
	FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
	if (!f)
		return;
	reader::capture_reader r;
	std::string err;
	if (r.open_stream(f, "fuzz", &err) == 0) {
		reader::file_item item;
		while (r.next(&item, &err) == reader::capture_reader::status::item)
			if (item.kind == reader::block_kind::record)
				print(item.rec);
	}
	r.close();
	fclose(f);
	int fd = memfd_create("file", 0);
	if (fd < 0)
		return;
	if (write(fd, data, size) == ssize_t(size)) {
		int64_t whole = reader::capture_whole_length(fd);
		if (whole != -1 && (whole < int64_t(reader::CAPTURE_HEADER_SIZE) || uint64_t(whole) > size))
			std::abort();
	}
	close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	switch (data[0] % 3) {
	case 0:
		records(data + 1, size - 1);
		break;
	case 1:
		ring(data + 1, size - 1);
		break;
	default:
		file(data + 1, size - 1);
		break;
	}
	return 0;
}
