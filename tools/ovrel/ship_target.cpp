#include "tools/ovrel/ship_target.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "tools/ovrel/arg_reader.h"

namespace ovrel::tool {

bool is_ship_identifier(const std::string &name)
{
	if (name.empty() || name.size() > 64)
		return false;
	for (size_t i = 0; i < name.size(); i++) {
		char c = name[i];
		bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
		if (!alpha && !(i > 0 && c >= '0' && c <= '9'))
			return false;
	}
	return true;
}

std::string quote_identifier(const std::string &name) { return "`" + name + "`"; }

std::string ship_target::base_url() const
{
	bool v6 = host.find(':') != std::string::npos;
	return std::string(tls ? "https://" : "http://") + (v6 ? "[" + host + "]" : host) + ":" +
	       std::to_string(port) + "/";
}

std::string ship_target::quoted_table() const { return quote_identifier(database) + "." + quote_identifier(table); }
std::string ship_target::quoted_database() const { return quote_identifier(database); }

std::string ship_target::display() const
{
	bool v6 = host.find(':') != std::string::npos;
	return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/" + database + "." + table;
}

bool parse_ship_url(const std::string &url, ship_target *out, std::string *error)
{
	auto fail = [&](const std::string &what) {
		*error = "--to: " + what;
		return false;
	};
	size_t sep = url.find("://");
	if (sep == std::string::npos)
		return fail("needs a URL clickhouse://HOST:PORT/DB.TABLE (or http://, https://)");
	std::string scheme = url.substr(0, sep);
	ship_target t;
	if (scheme == "clickhouse" || scheme == "http")
		t.tls = false;
	else if (scheme == "https")
		t.tls = true;
	else
		return fail("unknown scheme '" + scheme + "': use clickhouse://, http:// or https://");
	std::string rest = url.substr(sep + 3);
	size_t slash = rest.find('/');
	std::string authority = rest.substr(0, slash);
	// What follows an '@' would be a user and a password, which every
	// local user could read in `ps`: they are taken from --credentials or
	// the environment only. The URL is not repeated in this message.
	if (authority.find('@') != std::string::npos)
		return fail("a user or password in the URL is refused (it would show in 'ps'); use --credentials FILE "
			    "or OVREL_SHIP_USER and OVREL_SHIP_PASSWORD");
	std::string port_text;
	if (!authority.empty() && authority[0] == '[') {
		size_t close = authority.find(']');
		if (close == std::string::npos || close + 1 >= authority.size() || authority[close + 1] != ':')
			return fail("an IPv6 host needs [ADDRESS]:PORT");
		t.host = authority.substr(1, close - 1);
		port_text = authority.substr(close + 2);
	} else {
		size_t colon = authority.rfind(':');
		if (colon == std::string::npos)
			return fail("needs a port: HOST:PORT (ClickHouse's HTTP port is usually 8123)");
		t.host = authority.substr(0, colon);
		port_text = authority.substr(colon + 1);
	}
	for (char c : t.host) {
		bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
			  c == '-' || c == ':' || c == '_';
		if (!ok)
			return fail("the host holds a character a host name cannot");
	}
	if (t.host.empty())
		return fail("no host");
	uint64_t port = 0;
	if (!parse_uint(port_text, 65535, &port) || port == 0)
		return fail("'" + port_text + "' is no port");
	t.port = uint16_t(port);
	if (slash == std::string::npos)
		return fail("needs /DB.TABLE after the port");
	std::string path = rest.substr(slash + 1);
	size_t dot = path.find('.');
	if (dot == std::string::npos)
		return fail("needs /DB.TABLE after the port, not /" + path);
	t.database = path.substr(0, dot);
	t.table = path.substr(dot + 1);
	if (!is_ship_identifier(t.database) || !is_ship_identifier(t.table))
		return fail("database and table names are letters, digits and '_' (not starting with a digit), "
			    "up to 64 each");
	*out = t;
	return true;
}

namespace {

bool read_secret_file(const std::string &path, std::string *text, std::string *error)
{
	std::ifstream f(path, std::ios::binary);
	if (!f) {
		*error = "cannot read the credentials file " + path;
		return false;
	}
	std::ostringstream ss;
	ss << f.rdbuf();
	*text = ss.str();
	return true;
}

std::string trim_line_end(std::string s)
{
	while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
		s.pop_back();
	return s;
}

} // namespace

bool load_ship_credentials(const std::string &file, ship_credentials *out, std::string *error)
{
	ship_credentials c;
	if (!file.empty()) {
		std::string text;
		if (!read_secret_file(file, &text, error))
			return false;
		std::istringstream in(text);
		std::string line;
		unsigned n = 0;
		while (std::getline(in, line)) {
			n++;
			line = trim_line_end(line);
			if (line.empty() || line[0] == '#')
				continue;
			if (line.compare(0, 5, "user=") == 0) {
				c.user = line.substr(5);
			} else if (line.compare(0, 9, "password=") == 0) {
				c.password = line.substr(9);
			} else {
				// The line is not quoted: it may hold the secret.
				*error = file + ":" + std::to_string(n) + ": expected user=NAME or password=SECRET";
				return false;
			}
		}
		if (c.user.empty()) {
			*error = file + ": no user=NAME line";
			return false;
		}
	} else {
		const char *u = getenv("OVREL_SHIP_USER");
		const char *p = getenv("OVREL_SHIP_PASSWORD");
		const char *pf = getenv("OVREL_SHIP_PASSWORD_FILE");
		if (u)
			c.user = u;
		if (p) {
			c.password = p;
		} else if (pf && *pf) {
			std::string text;
			if (!read_secret_file(pf, &text, error))
				return false;
			c.password = trim_line_end(text);
		}
		if (c.user.empty() && !c.password.empty()) {
			*error = "a password is set but OVREL_SHIP_USER is not";
			return false;
		}
	}
	*out = c;
	return true;
}

} // namespace ovrel::tool
