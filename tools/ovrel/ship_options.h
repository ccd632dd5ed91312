// The options `ovrel ship` and `ovrel capture --to` share, and what they
// make: the shipper's settings and the host name rows carry.
#pragma once

#include <string>

#include "tools/ovrel/arg_reader.h"
#include "tools/ovrel/ship_sender.h"

namespace ovrel::tool {

struct ship_cli {
	std::string url, host_name, credentials_file, ca_file, spool_dir;
	uint64_t spool_bytes = 256ull << 20;
	uint64_t batch_rows = 65536;
	double batch_seconds = 1, timeout_seconds = 30;
	bool given() const { return !url.empty(); }
};

// Takes the current argument when it is one of the shipping options.
bool parse_ship_option(arg_reader &a, ship_cli *o);

// Checks the URL, reads the credentials, chooses the spool directory
// (--spool, else ~/.cache/ovrel/spool/HOST_PORT_DB.TABLE) and the host
// name (--host-name, else this machine's; `ship` puts a file's own in its
// place when the file names one). False with *error set.
bool make_ship_settings(const ship_cli &o, ship_settings *s, std::string *host, std::string *error);

// This boot's id (/proc/sys/kernel/random/boot_id), "" when unknown.
std::string current_boot_id();

// One line of counts for stderr.
std::string ship_counts_line(const ship_counts &c, const ship_settings &s);

} // namespace ovrel::tool
