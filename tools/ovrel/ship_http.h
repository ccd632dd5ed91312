// Inserting into ClickHouse over its HTTP interface through libcurl: one
// POST per batch to /?query=INSERT INTO `db`.`table` (columns) FORMAT
// RowBinary, the rows as the body. One connection, kept alive between
// batches. Credentials go as HTTP basic authentication, never in the URL;
// https verifies the server's certificate and host name (against the
// system's CAs, or --ca-file) and fails when it cannot.
#pragma once

#include <stdint.h>

#include <string>

#include "tools/ovrel/ship_target.h"

namespace ovrel::tool {

struct ship_http_options {
	ship_target target;
	ship_credentials credentials;
	std::string ca_file;        // empty: the system's CA store
	unsigned timeout_ms = 30000; // for a whole insert
	unsigned connect_timeout_ms = 3000;
};

class ship_http {
public:
	explicit ship_http(ship_http_options o);
	~ship_http();
	ship_http(const ship_http &) = delete;
	ship_http &operator=(const ship_http &) = delete;

	// POSTs the rows. True when the server answered 200; otherwise false
	// with *error saying why (transport error or the server's message,
	// cut short; never the credentials).
	bool insert(const std::string &rows, std::string *error);
	// Runs one statement and gives its answer (for checks and tests).
	bool query(const std::string &sql, std::string *answer, std::string *error);

private:
	bool post(const std::string &url, const std::string &body, std::string *answer, std::string *error);
	ship_http_options o_;
	void *curl_ = nullptr;
	std::string insert_url_;
};

} // namespace ovrel::tool
