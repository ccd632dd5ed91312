// Reading a subcommand's command line: options with and without values,
// and the numbers, durations and lists they take.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace ovrel::tool {

// Walks a command line: "-x VALUE", "--long VALUE" and "--long=VALUE".
class arg_reader {
public:
	arg_reader(const std::vector<std::string> &args, std::string command) : args_(args), cmd_(std::move(command)) {}
	bool done() const { return i_ >= args_.size(); }
	const std::string &peek() const { return args_[i_]; }
	// The current argument is this option without a value.
	bool flag(const char *shortname, const char *longname);
	// The current argument is this option; its value goes to *value. False
	// with an error noted when the value is missing.
	bool option(const char *shortname, const char *longname, std::string *value);
	// Takes the current argument as a positional one.
	std::string take() { return args_[i_++]; }
	bool failed() const { return !error_.empty(); }
	const std::string &error() const { return error_; }
	void fail(const std::string &what)
	{
		if (error_.empty())
			error_ = what;
	}

private:
	const std::vector<std::string> &args_;
	std::string cmd_;
	size_t i_ = 0;
	std::string error_;
};

bool parse_uint(const std::string &text, uint64_t max, uint64_t *out);
bool parse_seconds(const std::string &text, double *out);
// "a,b,c" (empty parts dropped).
std::vector<std::string> split_list(const std::string &text);

} // namespace ovrel::tool
