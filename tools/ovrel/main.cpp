// Entry of the ovrel command-line program: global options and dispatch to
// the subcommands.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "ovrel/version.h"
#include "tools/ovrel/list.h"

namespace ovrel::tool {

namespace {

// Version of the tool, and of the driver interface and schema it reads:
// the driver's own version texts.
constexpr const char *tool_version = OVREL_VERSION;
constexpr const char *api_version = OVREL_API_VERSION_TEXT;
constexpr const char *schema_version = OVREL_SCHEMA_VERSION_TEXT;

struct subcommand {
	const char *name;
	int (*run)(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);
	const char *summary;
};

constexpr subcommand subcommands[] = {
	{"list", run_list, "list the event catalogue, system-call routes and vocabularies"},
};

void usage(std::ostream &err)
{
	err << "usage: ovrel [--help] [--version] COMMAND [ARGS]\n"
	       "\n"
	       "commands:\n";
	for (const subcommand &c : subcommands)
		err << "  " << c.name << std::string(12 - std::string_view(c.name).size(), ' ') << c.summary << '\n';
	err << "\n'ovrel COMMAND --help' describes a command.\n";
}

int dispatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
	if (args.empty()) {
		usage(err);
		return 2;
	}
	const std::string &first = args[0];
	if (first == "--help" || first == "-h") {
		usage(err);
		return 2;
	}
	if (first == "--version") {
		out << "ovrel " << tool_version << " (api " << api_version << ", schema " << schema_version << ")\n";
		return 0;
	}
	for (const subcommand &c : subcommands) {
		if (first == c.name)
			return c.run(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
	}
	if (first.rfind("-", 0) == 0)
		err << "ovrel: unknown option '" << first << "'\n";
	else
		err << "ovrel: unknown command '" << first << "'\n";
	err << "try 'ovrel --help'\n";
	return 2;
}

} // namespace

} // namespace ovrel::tool

int main(int argc, char **argv)
{
	std::vector<std::string> args(argv + 1, argv + argc);
	int rc = ovrel::tool::dispatch(args, std::cout, std::cerr);
	std::cout.flush();
	if (!std::cout)
		return rc != 0 ? rc : 1;
	return rc;
}
