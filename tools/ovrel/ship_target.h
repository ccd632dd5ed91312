// Where `ovrel ship` and `ovrel capture --to` send events: a URL naming a
// ClickHouse server's HTTP interface and a table,
//
//   clickhouse://HOST:PORT/DB.TABLE   plain HTTP
//   http://HOST:PORT/DB.TABLE         the same
//   https://HOST:PORT/DB.TABLE        TLS, the server's certificate verified
//
// and the credentials to log in with, which never come from the command
// line or the URL (both are visible to every local user in `ps`): from a
// file named by --credentials, or from the environment.
#pragma once

#include <stdint.h>

#include <string>

namespace ovrel::tool {

struct ship_target {
	bool tls = false;
	std::string host;  // a name or an address; IPv6 literals without brackets
	uint16_t port = 0;
	std::string database, table; // checked identifiers
	// "http://HOST:PORT/" or "https://..." with an IPv6 host bracketed.
	std::string base_url() const;
	// `database`.`table`, quoted for SQL.
	std::string quoted_table() const;
	std::string quoted_database() const;
	// HOST:PORT/DB.TABLE, for messages.
	std::string display() const;
};

// Parses a --to URL. False with *error saying what is wrong; a URL with a
// user or password in it is refused.
bool parse_ship_url(const std::string &url, ship_target *out, std::string *error);

// A ClickHouse identifier this tool accepts: [A-Za-z_][A-Za-z0-9_]*, at
// most 64 characters. Names go into SQL text only when they pass.
bool is_ship_identifier(const std::string &name);
// `name` in backquotes (for a name is_ship_identifier accepted).
std::string quote_identifier(const std::string &name);

struct ship_credentials {
	std::string user, password; // both empty: the server's default user
	bool given() const { return !user.empty(); }
};

// Reads the credentials: from `file` when it is not empty (lines
// "user=NAME" and "password=SECRET"; blank lines and lines starting with
// '#' ignored), else from OVREL_SHIP_USER and OVREL_SHIP_PASSWORD (or
// OVREL_SHIP_PASSWORD_FILE naming a file that holds the password). The
// error never quotes the file's content.
bool load_ship_credentials(const std::string &file, ship_credentials *out, std::string *error);

} // namespace ovrel::tool
