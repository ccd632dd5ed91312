// Entry of the ovrel command-line program: global options and dispatch to
// the subcommands.
#include <signal.h>

#include <atomic>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "ovrel/version.h"
#include "tools/ovrel/command_table.h"
#include "tools/ovrel/commands.h"
#include "tools/ovrel/list.h"

namespace ovrel::tool {

namespace {

// Version of the tool, and of the driver interface and schema it reads:
// the driver's own version texts.
constexpr const char *tool_version = OVREL_VERSION;
constexpr const char *api_version = OVREL_API_VERSION_TEXT;
constexpr const char *schema_version = OVREL_SCHEMA_VERSION_TEXT;

// Shared between the signal handler and the running subcommand, which gets it as tool_env::stop
// and polls it; run_stats, for one, makes a last report and leaves once it is set.
std::atomic<bool> g_stop{false};

std::atomic<unsigned> g_hangups{0};

void on_signal(int) { g_stop.store(true); }
void on_hangup(int) { g_hangups.fetch_add(1); }

// run_list takes no tool_env, so this adapter gives it the signature that the subcommands table
// needs. The help and completion wrappers do the same.
int run_list_cmd(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &)
{
	return run_list(args, out, err);
}

int run_help_cmd(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &)
{
	return run_help(args, out, err);
}

int run_completion_cmd(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &)
{
	return run_completion(args, out, err);
}

// The commands' names, texts and options are in the table of
// command_table.cpp; this is what runs each.
struct subcommand {
	const char *name;
	int (*run)(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env);
};

constexpr subcommand subcommands[] = {
	{"capture", run_capture},
	{"read", run_read},
	{"ship", run_ship},
	{"top", run_top},
	{"stats", run_stats},
	{"info", run_info},
	{"procs", run_procs},
	{"list", run_list_cmd},
	{"vm", run_vm},
	{"help", run_help_cmd},
	{"completion", run_completion_cmd},
};

void usage(std::ostream &os) { print_main_help(os); }

int dispatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env)
{
	// A missing command is an error, so the help goes to err with code 2; asked for with --help,
	// it goes to out with 0.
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
		// The command's own name is dropped, so each run function sees just its options.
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
	// A capture finishes its file on a hang-up (or starts the next one);
	// the other commands keep the default.
	if (argc > 1 && std::string_view(argv[1]) == "capture") {
		sa.sa_handler = ovrel::tool::on_hangup;
		sigaction(SIGHUP, &sa, nullptr);
	}

	ovrel::tool::tool_env env;
	env.capture.backend = ovrel::reader::backend_kind::device;
	env.stop = &ovrel::tool::g_stop;
	env.hangups = &ovrel::tool::g_hangups;

	std::vector<std::string> args(argv + 1, argv + argc);
	int rc = ovrel::tool::dispatch(args, std::cout, std::cerr, env);
	std::cout.flush();
	if (!std::cout)
		return rc != 0 ? rc : 1;
	return rc;
}
