#include "tools/ovrel/arg_reader.h"

#include <cstdlib>
#include <cstring>

#include "tools/ovrel/command_table.h"

namespace ovrel::tool {

bool arg_reader::flag(const char *shortname, const char *longname)
{
	note_undocumented_option(cmd_, shortname, longname);
	if (done())
		return false;
	const std::string &a = args_[i_];
	if ((shortname && a == shortname) || (longname && a == longname)) {
		i_++;
		return true;
	}
	return false;
}

bool arg_reader::option(const char *shortname, const char *longname, std::string *value)
{
	note_undocumented_option(cmd_, shortname, longname);
	if (done())
		return false;
	const std::string &a = args_[i_];
	if (longname) {
		size_t n = std::strlen(longname);
		if (a.size() > n && a.compare(0, n, longname) == 0 && a[n] == '=') {
			*value = a.substr(n + 1);
			i_++;
			return true;
		}
	}
	if ((shortname && a == shortname) || (longname && a == longname)) {
		if (i_ + 1 >= args_.size()) {
			fail(a + " needs a value");
			i_++;
			return true;
		}
		*value = args_[i_ + 1];
		i_ += 2;
		return true;
	}
	return false;
}

bool parse_uint(const std::string &text, uint64_t max, uint64_t *out)
{
	if (text.empty() || text.size() > 20)
		return false;
	uint64_t v = 0;
	for (char ch : text) {
		if (ch < '0' || ch > '9')
			return false;
		uint64_t d = uint64_t(ch - '0');
		if (v > (max - d) / 10)
			return false;
		v = v * 10 + d;
	}
	*out = v;
	return true;
}

bool parse_seconds(const std::string &text, double *out)
{
	if (text.empty())
		return false;
	char *end = nullptr;
	double v = std::strtod(text.c_str(), &end);
	if (!end || *end != '\0' || !(v >= 0) || v > 1e9)
		return false;
	*out = v;
	return true;
}

std::vector<std::string> split_list(const std::string &text)
{
	std::vector<std::string> out;
	size_t start = 0;
	while (start <= text.size()) {
		size_t comma = text.find(',', start);
		if (comma == std::string::npos)
			comma = text.size();
		if (comma > start)
			out.push_back(text.substr(start, comma - start));
		start = comma + 1;
	}
	return out;
}

} // namespace ovrel::tool
