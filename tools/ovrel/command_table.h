// The one table of the tool's commands and options. The help of every
// command, the usage document (docs/ovrel.md) and the bash completion are
// generated from it; the option parser checks each option it knows
// against it, and the tests check the other way round, so that none of
// them can drift from what the commands accept.
#pragma once

#include <stddef.h>

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace ovrel::tool {

struct option_entry {
	const char *shortname; // "-n" or nullptr
	const char *longname;  // "--count" or nullptr
	const char *value;     // the value's placeholder ("N", "FILE"), nullptr for a flag
	const char *help;      // one or more lines of text
};

struct command_entry {
	const char *name;
	const char *summary;              // one line for the command list
	std::vector<const char *> usage;  // synopsis lines, after "ovrel "
	const char *description;          // paragraphs
	bool filters;                     // takes -e, -s, -p, -c
	std::vector<option_entry> options;
	const char *notes;                // text after the options, or nullptr
};

const std::vector<command_entry> &commands_table();
const command_entry *find_command(std::string_view name);
// The filter options shared by several commands.
const std::vector<option_entry> &filter_options_table();

// Why `ovrel vm` does not pass this option of `ovrel capture` to the
// guest's capture (rotation and shipping: the guest's tool writes its own
// files and is built without shipping); nullptr when it passes it. -w and
// --follow, which vm handles itself, are not among these.
const char *vm_refused_capture_option(const option_entry &o);

// "usage: ..." and the command's text, as --help prints it.
void print_command_help(std::ostream &os, std::string_view command);
// Is --help or -h among the arguments (anywhere on the line)? Then the
// command's help is printed on `os` and the command does nothing else.
bool help_asked(const std::vector<std::string> &args, std::ostream &os, std::string_view command);
// The list of commands, as `ovrel --help` prints it.
void print_main_help(std::ostream &os);
// docs/ovrel.md.
std::string usage_document();
// The bash completion script.
std::string bash_completion();
// ovrel(1), the manual page in roff.
std::string man_page();

// Is this option one of the command's? Used by the option parser to note
// options it takes that the table lacks.
bool command_has_option(std::string_view command, const char *shortname, const char *longname);
// Options the parser took that the table does not list ("capture --foo"),
// for the tests.
const std::vector<std::string> &undocumented_options();
void note_undocumented_option(std::string_view command, const char *shortname, const char *longname);

// `ovrel help [COMMAND | --man]` and `ovrel completion bash`.
int run_help(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);
int run_completion(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace ovrel::tool
