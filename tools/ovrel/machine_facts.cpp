/*
 * Takes one reading of the host and its open descriptors when a capture starts, masks it, and
 * hands it to the descriptor names and to the output file. The other two functions work on the
 * saved side: one fetches the block back from a finished file, the other prints it as text or as a
 * JSON line.
 */
#include "tools/ovrel/machine_facts.h"

#include <unistd.h>

#include <ostream>

#include "reader/capture_file.h"
#include "reader/json.h"

namespace ovrel::tool {

void start_machine_info(const tool_env &env, uint8_t redact, capture_output *writer, reader::fd_names *fds)
{
	const bool to_file = writer->is_open() && writer->machine_block();
	if (!to_file && !fds)
		return;
	// A copy, because env is const and the limits below are for this capture alone.
	reader::machine_source src = env.machine;
	src.self = int64_t(getpid());
	// The room left in the file can only lower the limit. The descriptor names are seeded from the
	// same, possibly shorter, reading.
	if (to_file && writer->machine_room() < src.max_bytes)
		src.max_bytes = uint32_t(writer->machine_room());
	// What --redact masks never reaches the file, nor the lines.
	auto read = [src, redact] {
		// The lambda holds its settings by value, as the writer keeps it after this function has
		// returned.
		reader::machine_info m = reader::read_machine_info(src);
		reader::redact_machine_info(&m, redact);
		return m;
	};
	const reader::machine_info m = read();
	if (fds)
		reader::seed_fd_names(m, fds);
	if (to_file) {
		writer->write_machine(m);
		writer->set_machine_source(read);
	}
}

bool read_file_machine(const std::string &path, reader::machine_info *m)
{
	reader::capture_reader file;
	reader::file_item item;
	std::string e;
	if (file.open(path, &e) != 0 || file.header().format_version < reader::CAPTURE_FORMAT_MACHINE)
		return false;
	// Only thread blocks may come before it.
	while (file.next(&item, &e) == reader::capture_reader::status::item) {
		if (item.kind == reader::block_kind::machine) {
			*m = std::move(item.machine);
			return true;
		}
		// The first block of another kind ends the search, so a long file without a machine block
		// is not read through.
		if (item.kind != reader::block_kind::thread)
			break;
	}
	return false;
}

void print_machine_facts(std::ostream &os, const reader::machine_info &m, bool json)
{
	if (json) {
		std::string line = "{\"machine\":{\"host\":";
		append_json_string(line, m.host);
		line += ",\"boot_id\":";
		append_json_string(line, m.boot_id);
		line += ",\"fds\":" + std::to_string(m.fds.size()) + ",\"fds_left_out\":" +
			std::to_string(m.fds_left_out) + ",\"procs_unreadable\":" + std::to_string(m.procs_unreadable) +
			"}}\n";
		os << line;
		return;
	}
	os << "made on " << (m.host.empty() ? "an unnamed host" : m.host) << ", boot "
	   << (m.boot_id.empty() ? "unknown" : m.boot_id) << "; " << m.fds.size() << " descriptors open at its start";
	if (m.fds_left_out)
		os << " (" << m.fds_left_out << " more not listed: past the bounds)";
	if (m.procs_unreadable)
		os << "; " << m.procs_unreadable << " processes whose descriptors could not be read";
	os << '\n';
}

} // namespace ovrel::tool
