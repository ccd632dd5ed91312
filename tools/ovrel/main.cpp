// Entry of the ovrel command-line program: global options and dispatch to
// the subcommands.
#include <signal.h>

#include <atomic>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "ovrel/version.h"
#include "tools/ovrel/commands.h"
#include "tools/ovrel/list.h"

namespace ovrel::tool {

namespace {

// Version of the tool, and of the driver interface and schema it reads:
// the driver's own version texts.
constexpr const char *tool_version = OVREL_VERSION;
constexpr const char *api_version = OVREL_API_VERSION_TEXT;
constexpr const char *schema_version = OVREL_SCHEMA_VERSION_TEXT;

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop.store(true); }

int run_list_cmd(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &)
{
	return run_list(args, out, err);
}

struct subcommand {
	const char *name;
	int (*run)(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env);
	const char *summary;
};

constexpr subcommand subcommands[] = {
	{"capture", run_capture, "capture and print events live; save them with -w"},
	{"read", run_read, "print the events of a capture file"},
	{"stats", run_stats, "live per-CPU ring counters and losses"},
	{"info", run_info, "module version, API and schema versions, probe hits"},
	{"procs", run_procs, "the process list with CPU times"},
	{"list", run_list_cmd, "list the event catalogue, system-call routes and vocabularies"},
	{"vm", run_vm, "run a command in a VM with the module and print its events"},
};

void usage(std::ostream &os)
{
	os << "usage: ovrel [--help] [--version] COMMAND [ARGS]\n"
	      "\n"
	      "commands:\n";
	for (const subcommand &c : subcommands)
		os << "  " << c.name << std::string(12 - std::string_view(c.name).size(), ' ') << c.summary << '\n';
	os << "\n'ovrel COMMAND --help' describes a command.\n";
}

int dispatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env)
{
	if (args.empty()) {
		usage(err);
		return 2;
	}
	const std::string &first = args[0];
	if (first == "--help" || first == "-h") {
		usage(out);
		return 0;
	}
	if (first == "--version") {
		out << "ovrel " << tool_version << " (api " << api_version << ", schema " << schema_version << ")\n";
		return 0;
	}
	for (const subcommand &c : subcommands) {
		if (first == c.name)
			return c.run(std::vector<std::string>(args.begin() + 1, args.end()), out, err, env);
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
	struct sigaction sa = {};
	sa.sa_handler = ovrel::tool::on_signal;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGINT, &sa, nullptr);
	sigaction(SIGTERM, &sa, nullptr);

	ovrel::tool::tool_env env;
	env.capture.backend = ovrel::reader::backend_kind::device;
	env.stop = &ovrel::tool::g_stop;

	std::vector<std::string> args(argv + 1, argv + argc);
	int rc = ovrel::tool::dispatch(args, std::cout, std::cerr, env);
	std::cout.flush();
	if (!std::cout)
		return rc != 0 ? rc : 1;
	return rc;
}
