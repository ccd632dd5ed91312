// `ovrel ship --to URL FILE...`: sends the events of capture files to a
// ClickHouse table, one row per event (ship_schema.h), through the
// shipper's batches, spool and loss accounting (ship_sender.h).
// `ovrel ship --print-schema --to URL [--cluster NAME]` prints the
// statements that create the table. With no file it sends what the spool
// holds.
#include <ostream>

#include "reader/capture_file.h"
#include "reader/redact.h"
#include "tools/ovrel/command_table.h"
#include "tools/ovrel/common.h"
#include "tools/ovrel/machine_facts.h"
#include "tools/ovrel/ship_options.h"
#include "tools/ovrel/ship_schema.h"
#include "tools/ovrel/summary.h"

namespace ovrel::tool {
namespace {

// The identity of a capture file for the rows' dedup key: its header
// (start time, CPUs, versions), so that shipping the file again gives the
// same keys.
uint64_t file_capture_id(const reader::capture_file_header &h)
{
	return ship_capture_id(std::string_view(reinterpret_cast<const char *>(&h), sizeof h));
}

// The rows' host and boot id: those of the machine that made the file
// when it says (its machine block), else this machine's name and no boot
// id; --host-name names the host whatever the file says.
void set_file_origin(const std::string &path, const std::string &host_name, const std::string &this_host,
		     ship_origin *origin)
{
	reader::machine_info m;
	const bool known = read_file_machine(path, &m);
	origin->host = !host_name.empty() || !known || m.host.empty() ? this_host : m.host;
	origin->boot_id = known ? m.boot_id : "";
}

// Sends one file's events; false (message on err) when the file has a fault.
bool ship_file(const std::string &path, const std::string &host_name, const std::string &host, const ship_settings &s,
	       reader::redact_set redact, ship_counts *total, std::string *log, std::ostream &err)
{
	reader::capture_reader file;
	std::string e;
	if (file.open(path, &e) != 0) {
		err << "ovrel ship: " << e << '\n';
		return false;
	}
	warn_if_shared(err, "ship", file.fd(), path);
	// The same file gives the same capture id, host and boot id each time
	// it is shipped: its rows' keys stay the same.
	ship_origin origin{host, "", file_capture_id(file.header())};
	set_file_origin(path, host_name, host, &origin);
	ship_sender sender(s, origin);
	if (!sender.start(&e)) {
		err << "ovrel ship: " << e << '\n';
		return false;
	}
	reader::thread_table threads;
	// Redaction comes first, as in capture --to: nothing after it (the
	// thread table, the rows) sees the bytes it masks.
	reader::redactor redactor(redact);
	reader::file_item item;
	uint64_t seq = 0, last_ts = file.header().start_ns;
	bool ok = true;
	for (;;) {
		reader::capture_reader::status st = file.next(&item, &e);
		if (st == reader::capture_reader::status::end)
			break;
		if (st == reader::capture_reader::status::error) {
			err << "ovrel ship: " << e << '\n';
			ok = false;
			break;
		}
		if (item.kind == reader::block_kind::thread) {
			threads.set(item.tid, item.thread.pid, item.thread.comm);
			continue;
		}
		if (item.kind == reader::block_kind::machine)
			continue; // its host and boot id are the origin's
		if (item.kind == reader::block_kind::stats) {
			// The capture's own losses on that ring, as a loss row.
			if (uint64_t lost = lost_records(item.stats))
				sender.add_loss(last_ts, SHIP_SEQ_RING_LOSS | item.cpu, "ring", item.cpu, lost);
			continue;
		}
		redactor.apply(&item.rec);
		threads.learn(item.rec);
		sender.add_event(seq++, item.cpu, item.rec, threads.lookup(int64_t(item.rec.hdr.tid)));
		last_ts = item.rec.hdr.timestamp;
	}
	ship_counts c = sender.finish(unsigned(s.http.timeout_ms), log);
	total->sent += c.sent;
	total->resent += c.resent;
	total->spooled += c.spooled;
	total->dropped += c.dropped;
	total->left = c.left;
	total->batches += c.batches;
	return ok;
}

} // namespace

int run_ship(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &)
{
	if (help_asked(args, out, "ship"))
		return 0;
	ship_cli cli;
	bool print_schema = false;
	reader::redact_set redact = 0;
	std::string cluster, v;
	std::vector<std::string> files;
	arg_reader a(args, "ship");
	while (!a.done() && !a.failed()) {
		if (parse_ship_option(a, &cli))
			continue;
		if (a.flag(nullptr, "--print-schema")) {
			print_schema = true;
		} else if (a.option(nullptr, "--cluster", &v)) {
			cluster = v;
			if (!a.failed() && !is_ship_identifier(v))
				a.fail("--cluster needs a name of letters, digits and '_'");
		} else if (a.option(nullptr, "--redact", &v)) {
			std::string why;
			if (!a.failed() && !reader::parse_redact_list(v, &redact, &why))
				a.fail(why);
		} else if (a.peek().size() > 1 && a.peek()[0] == '-') {
			a.fail("unknown option '" + a.peek() + "'");
		} else {
			files.push_back(a.take());
		}
	}
	if (!a.failed() && !cli.given())
		a.fail("where to? --to clickhouse://HOST:PORT/DB.TABLE");
	if (!a.failed() && !cluster.empty() && !print_schema)
		a.fail("--cluster goes with --print-schema");
	if (!a.failed() && print_schema && !files.empty())
		a.fail("--print-schema prints the statements only: no file");
	ship_settings s;
	std::string host, e;
	if (!a.failed() && print_schema) {
		ship_target t;
		if (!parse_ship_url(cli.url, &t, &e))
			a.fail(e);
		if (!a.failed()) {
			out << ship_schema_sql(t, cluster);
			return 0;
		}
	}
	if (!a.failed() && !make_ship_settings(cli, &s, &host, &e))
		a.fail(e);
	if (a.failed()) {
		err << "ovrel ship: " << a.error() << "\ntry 'ovrel ship --help'\n";
		return 2;
	}

	ship_counts total;
	std::string log;
	bool ok = true;
	if (files.empty()) {
		// The spool alone: an empty file list sends what earlier runs left.
		ship_sender sender(s, ship_origin{host, "", 0});
		if (!sender.start(&e)) {
			err << "ovrel ship: " << e << '\n';
			return 1;
		}
		total = sender.finish(unsigned(s.http.timeout_ms), &log);
	}
	for (const std::string &f : files) {
		std::string flog;
		ok = ship_file(f, cli.host_name, host, s, redact, &total, &flog, err) && ok;
		log += flog;
	}
	err << log << ship_counts_line(total, s) << '\n';
	return ok && total.dropped == 0 && total.left == 0 ? 0 : 1;
}

} // namespace ovrel::tool
