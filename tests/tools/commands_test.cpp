// The table of commands and options against what the commands accept,
// the help they print, the usage document and the bash completion.
#include "tools/ovrel/command_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/tool_fixture.h"
#include "tools/ovrel/list.h"

namespace ovrel::test {
namespace {

using runner = int (*)(const std::vector<std::string> &, std::ostream &, std::ostream &, const tool::tool_env &);

int list_cmd(const std::vector<std::string> &a, std::ostream &o, std::ostream &e, const tool::tool_env &)
{
	return tool::run_list(a, o, e);
}
int help_cmd(const std::vector<std::string> &a, std::ostream &o, std::ostream &e, const tool::tool_env &)
{
	return tool::run_help(a, o, e);
}
int completion_cmd(const std::vector<std::string> &a, std::ostream &o, std::ostream &e, const tool::tool_env &)
{
	return tool::run_completion(a, o, e);
}

// Every command of the table but vm, which boots a machine.
const std::vector<std::pair<const char *, runner>> k_runners = {
	{"capture", tool::run_capture}, {"read", tool::run_read},   {"ship", tool::run_ship}, {"top", tool::run_top},
	{"stats", tool::run_stats},     {"info", tool::run_info},   {"procs", tool::run_procs},
	{"list", list_cmd},             {"help", help_cmd},         {"completion", completion_cmd},
};

std::string slurp(const std::string &path)
{
	std::ifstream f(path);
	return std::string(std::istreambuf_iterator<char>(f), {});
}

class ToolCommandsTest : public tool_test {};

TEST_F(ToolCommandsTest, EveryCommandRunsItsTableEntry)
{
	ASSERT_EQ(tool::commands_table().size(), k_runners.size() + 1) << "a command without a test runner";
	const std::string bogus = "--no-such-option";
	for (const auto &[name, run_cmd] : k_runners) {
		SCOPED_TRACE(name);
		const tool::command_entry *entry = tool::find_command(name);
		ASSERT_NE(entry, nullptr);
		// --help is the table's text.
		std::ostringstream want;
		tool::print_command_help(want, name);
		tool_run h = run(run_cmd, {"--help"});
		EXPECT_EQ(h.rc, 0);
		EXPECT_EQ(h.out, want.str());

		// Every option the table lists is known to the parser: given
		// with a value that is no good, or followed by an unknown option,
		// the complaint is never about the option itself.
		std::vector<tool::option_entry> opts = entry->options;
		if (entry->filters)
			opts.insert(opts.begin(), tool::filter_options_table().begin(), tool::filter_options_table().end());
		for (const tool::option_entry &o : opts)
			for (const char *word : {o.shortname, o.longname}) {
				if (!word)
					continue;
				std::vector<std::string> args = {word};
				if (o.value)
					args.push_back(path + ".x");
				args.push_back(bogus);
				tool_run r = run(run_cmd, args, [] {});
				EXPECT_EQ(r.err.find("unknown option '" + std::string(word) + "'"), std::string::npos)
					<< word << ": " << r.err;
				EXPECT_NE(r.rc, 0) << word;
			}
		// An unknown option walks every option the parser knows: each must
		// be in the table.
		tool_run r = run(run_cmd, {bogus});
		EXPECT_EQ(r.rc, 2) << r.err;
	}
	EXPECT_EQ(tool::undocumented_options(), std::vector<std::string>{}) << "options the table does not list";

	// vm: its own options, and capture's passed through.
	tool::vm_request req;
	std::string e;
	EXPECT_TRUE(tool::vm_parse_args({"--kernel", "6.12", "--timeout", "60", "-S", "--json", "--", "ls"}, &req, &e)) << e;
	EXPECT_TRUE(tool::command_has_option("vm", nullptr, "--summary"));
	EXPECT_TRUE(tool::command_has_option("vm", "-w", "--write"));
	EXPECT_FALSE(tool::command_has_option("vm", "-f", "--follow")) << "vm follows the command itself";
}

TEST_F(ToolCommandsTest, UsageDocumentAndCompletionAreTheGeneratedOnes)
{
	EXPECT_EQ(slurp(OVREL_SOURCE_DIR "/docs/ovrel.md"), tool::usage_document())
		<< "regenerate: build/tools/ovrel help --man > docs/ovrel.md";
	EXPECT_EQ(slurp(OVREL_SOURCE_DIR "/tools/ovrel/ovrel.bash-completion"), tool::bash_completion())
		<< "regenerate: build/tools/ovrel completion bash > tools/ovrel/ovrel.bash-completion";
	for (const tool::command_entry &c : tool::commands_table())
		EXPECT_NE(tool::usage_document().find(std::string("### ovrel ") + c.name + "\n"), std::string::npos) << c.name;
}

TEST_F(ToolCommandsTest, BashCompletesCommandsOptionsFilesAndTheFollowedCommand)
{
	ASSERT_EQ(std::system("command -v bash >/dev/null"), 0);
	const struct {
		const char *words; // the line so far; the last word is completed
		const char *want;  // one of the completions
		const char *not_want;
	} cases[] = {
		{"ovrel cap", "capture", "read"},
		{"ovrel read --ti", "--timeline", "--follow"},
		{"ovrel capture -S", "-S", nullptr},
		{"ovrel top --so", "--sort", nullptr},
		{"ovrel vm --sum", "--summary", nullptr},
		{"ovrel capture -w " OVREL_SOURCE_DIR "/docs/output.sch", OVREL_SOURCE_DIR "/docs/output.schema.json", nullptr},
		{"ovrel capture -- bas", "bash", "--json"},
		{"ovrel completion ", "bash", nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.words);
		std::string script = "source " OVREL_SOURCE_DIR "/tools/ovrel/ovrel.bash-completion; COMP_WORDS=(" +
				     std::string(c.words) + (std::string(c.words).back() == ' ' ? "''" : "") +
				     "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _ovrel; printf '%s\\n' \"${COMPREPLY[@]}\"";
		std::string path_sh = path + ".sh";
		std::ofstream(path_sh) << script;
		tool_run r = {0, {}, {}};
		FILE *p = popen(("bash " + path_sh).c_str(), "r");
		ASSERT_NE(p, nullptr);
		char buf[4096];
		size_t n;
		while ((n = fread(buf, 1, sizeof buf, p)) > 0)
			r.out.append(buf, n);
		pclose(p);
		unlink(path_sh.c_str());
		EXPECT_NE(("\n" + r.out).find("\n" + std::string(c.want) + "\n"), std::string::npos) << r.out;
		if (c.not_want) {
			EXPECT_EQ(("\n" + r.out).find("\n" + std::string(c.not_want) + "\n"), std::string::npos) << r.out;
		}
	}
}

} // namespace
} // namespace ovrel::test
