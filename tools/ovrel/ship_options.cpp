#include "tools/ovrel/ship_options.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>

namespace ovrel::tool {

bool parse_ship_option(arg_reader &a, ship_cli *o)
{
	std::string v;
	if (a.option(nullptr, "--to", &v)) {
		o->url = v;
	} else if (a.option(nullptr, "--host-name", &v)) {
		o->host_name = v;
		if (!a.failed() && (v.empty() || v.size() > 255))
			a.fail("--host-name needs a name of 1 to 255 bytes");
	} else if (a.option(nullptr, "--credentials", &v)) {
		o->credentials_file = v;
	} else if (a.option(nullptr, "--ca-file", &v)) {
		o->ca_file = v;
	} else if (a.option(nullptr, "--spool", &v)) {
		o->spool_dir = v;
	} else if (a.option(nullptr, "--spool-size", &v)) {
		if (!a.failed() && (!parse_uint(v, UINT64_MAX, &o->spool_bytes) || o->spool_bytes == 0))
			a.fail("--spool-size needs a number of bytes, not '" + v + "'");
	} else if (a.option(nullptr, "--batch-rows", &v)) {
		if (!a.failed() && (!parse_uint(v, 1u << 24, &o->batch_rows) || o->batch_rows == 0))
			a.fail("--batch-rows needs a number from 1 to 16777216, not '" + v + "'");
	} else if (a.option(nullptr, "--batch-time", &v)) {
		if (!a.failed() && (!parse_seconds(v, &o->batch_seconds) || o->batch_seconds <= 0))
			a.fail("--batch-time needs seconds, not '" + v + "'");
	} else if (a.option(nullptr, "--timeout", &v)) {
		if (!a.failed() && (!parse_seconds(v, &o->timeout_seconds) || o->timeout_seconds <= 0))
			a.fail("--timeout needs seconds, not '" + v + "'");
	} else {
		return false;
	}
	return true;
}

std::string current_boot_id()
{
	std::ifstream f("/proc/sys/kernel/random/boot_id");
	std::string id;
	std::getline(f, id);
	return id;
}

bool make_ship_settings(const ship_cli &o, ship_settings *s, std::string *host, std::string *error)
{
#if !OVREL_SHIP_HTTP
	// A static build (the VM's tool) has no HTTP client.
	*error = "this ovrel was built without libcurl: it cannot ship (save with -w FILE, then 'ovrel ship FILE')";
	return false;
#endif
	ship_target t;
	if (!parse_ship_url(o.url, &t, error))
		return false;
	s->http.target = t;
	if (!load_ship_credentials(o.credentials_file, &s->http.credentials, error))
		return false;
	s->http.ca_file = o.ca_file;
	if (!o.ca_file.empty() && access(o.ca_file.c_str(), R_OK) != 0) {
		*error = "--ca-file: cannot read " + o.ca_file;
		return false;
	}
	s->http.timeout_ms = unsigned(o.timeout_seconds * 1000);
	s->batch_rows = uint32_t(o.batch_rows);
	s->batch_ms = unsigned(o.batch_seconds * 1000);
	s->spool_bytes = o.spool_bytes;
	s->spool_dir = o.spool_dir;
	if (s->spool_dir.empty()) {
		const char *home = getenv("HOME");
		if (!home || !*home) {
			*error = "no spool directory: give --spool DIR (HOME is not set)";
			return false;
		}
		s->spool_dir = std::string(home) + "/.cache/ovrel/spool/" + t.host + "_" + std::to_string(t.port) + "_" +
			       t.database + "." + t.table;
	}
	*host = o.host_name;
	if (host->empty()) {
		char name[256] = "";
		gethostname(name, sizeof name - 1);
		*host = name;
	}
	return true;
}

std::string ship_counts_line(const ship_counts &c, const ship_settings &s)
{
	std::string line = "ovrel ship: " + s.http.target.display() + ": sent " + std::to_string(c.sent) +
			   " events, resent " + std::to_string(c.resent) + " from the spool, spooled " +
			   std::to_string(c.spooled) + ", dropped " + std::to_string(c.dropped) + ", left " +
			   std::to_string(c.left) + " in the spool";
	if (c.left)
		line += " " + s.spool_dir + " (sent by the next 'ovrel ship --to' or 'capture --to' with this spool)";
	return line;
}

} // namespace ovrel::tool
