/*
 * One static table describes the commands and their options, and the rest derives text or answers
 * from it: the main and per-command help, the Markdown document, the bash completion and the
 * lookups by name. table() builds it on first use, and find_command() hands out pointers into it.
 * The words vm accepts are computed in option_words() from capture's entries, less those
 * vm_refused_capture_option() turns down and a few named there. A changed entry therefore shows in
 * the help, the document and the script together. The one state that changes is g_undocumented,
 * where options missing from the table are noted.
 */
#include "tools/ovrel/command_table.h"

#include <cstring>
#include <ostream>
#include <set>

namespace ovrel::tool {
namespace {

// The fields of an entry are short name, long name, value placeholder and help. A null short name
// marks a long-only option and a null placeholder one that takes no value; option_label() and
// bash_completion() test for both. A newline in the help starts an aligned continuation line in
// the terminal and becomes a blank in the document. These entries belong to the commands whose
// filters flag is set, and option_words() adds them for vm.
const std::vector<option_entry> k_filters = {
	{"-e", "--event", "NAMES", "only these events (catalogue names or codes, see 'ovrel list')"},
	{"-s", "--syscall", "NAMES",
	 "only these system calls (names, native numbers, classes\n"
	 "%file %desc %net %process %memory %signal %ipc; !NAME or\n"
	 "!%CLASS leaves them out: -s '!close')"},
	{"-p", "--pid", "IDS", "only these processes or threads"},
	{"-c", "--comm", "NAMES", "only these command names\n(NAMES and IDS: comma-separated; an option may be repeated)"},
	{nullptr, "--container", "IDS", "only processes of these containers (ids as shown, or the full id)"},
	{"-P", "--path", "PATH", "only events that name PATH (as the call gave it)"},
	{"-Z", "--failed", nullptr, "only the exits of calls that failed"},
};

// Entries used by several commands stand alone here, so that their wording is the same wherever
// they are listed. A command that needs other words writes its own entry, as stats does for -t and
// list for --json.
const option_entry k_json = {nullptr, "--json", nullptr, "JSON lines (docs/output-format.md, docs/output.schema.json)"};
const option_entry k_tracepoint = {"-t", "--tracepoint", "NAMES",
				  "capture these tracepoints (default: sys_enter, sys_exit, sched_process_exit,\n"
				  "sched_process_exec, or what -e/-s need; 'all' for every one)"};
const option_entry k_redact = {nullptr, "--redact", "WHAT",
			      "replace these bytes by '*' of the same length in every\n"
			      "output: env, args, payload, paths (comma-separated) or all\n"
			      "(docs/output-format.md says what it leaves visible)"};
const option_entry k_buffer = {nullptr, "--buffer-size", "BYTES",
			      "ring size per CPU, when the module's parameter cannot be read"};

// The shipping options of `ship` and `capture --to`.
std::vector<option_entry> ship_options()
{
	// with_ship_options() and is_ship_option() both call this, so an option added here appears in
	// the help of ship and capture and is at the same time refused for vm.
	return {
		{nullptr, "--to", "URL",
		 "send the events to ClickHouse: clickhouse://HOST:PORT/DB.TABLE\n"
		 "(HTTP; https://... verifies the server's certificate)"},
		{nullptr, "--host-name", "NAME",
		 "the host name the rows carry (default: the one a file says\n"
		 "it was made on, else this machine's)"},
		{nullptr, "--credentials", "FILE",
		 "user=NAME and password=SECRET lines (else OVREL_SHIP_USER and\n"
		 "OVREL_SHIP_PASSWORD or OVREL_SHIP_PASSWORD_FILE; never in the URL)"},
		{nullptr, "--ca-file", "FILE", "the CAs that sign the server's certificate (https)"},
		{nullptr, "--spool", "DIR", "batches the server did not take wait here\n(default ~/.cache/ovrel/spool/HOST_PORT_DB.TABLE)"},
		{nullptr, "--spool-size", "BYTES", "the spool's bound (default 268435456); beyond it batches are dropped and counted"},
		{nullptr, "--batch-rows", "N", "rows per insert at most (default 65536)"},
		{nullptr, "--batch-time", "SECONDS", "a batch is sent once this old (default 1)"},
		{nullptr, "--timeout", "SECONDS", "for one insert (default 30)"},
	};
}

// The ship options are not in this list; the table appends them. An entry here needs a long name,
// since option_words() passes it to strcmp without a null test. A new entry is also offered for
// vm, unless option_words() or vm_refused_capture_option() leaves it out.
std::vector<option_entry> capture_options()
{
	return {
		{"-f", "--follow", "PIDS",
		 "only these processes and every process and thread they\n"
		 "create from now on (through exec and renames); the capture\n"
		 "ends when all of them have exited"},
		{nullptr, "--follow-exec", "PIDS",
		 "the same, from each one's next exec on (its events before\n"
		 "are left out)"},
		k_tracepoint,
		k_json,
		{"-S", "--summary", nullptr,
		 "per system call (calls, errors, time) and per process\n"
		 "(events, bytes) counts at the end, instead of the events"},
		{"-n", "--count", "N", "stop after N events"},
		{"-d", "--duration", "SECONDS", "stop after this long"},
		{nullptr, "--ready", "FILE",
		 "create FILE (empty, mode 0600; it must not exist) once the\n"
		 "capture is recording: a script waits for it before its workload"},
		{"-w", "--write", "FILE", "save the raw records (those the filters keep) to FILE\n"
		 "(mode 0600, put in place when complete; a symlink at FILE\n"
		 "is replaced, not followed); with rotation, a directory"},
		{nullptr, "--rotate-size", "SIZE",
		 "with -w DIR: start a new file before one would pass SIZE\n"
		 "bytes (k, M, G: powers of 1024)"},
		{nullptr, "--rotate-time", "SECONDS", "with -w DIR: start a new file every SECONDS"},
		{nullptr, "--keep", "N",
		 "with -w DIR: keep the newest N files of DIR, remove older\n"
		 "ones (default: all)"},
		{nullptr, "--no-machine-info", nullptr,
		 "with -w: leave out the file's machine block (boot id, host\n"
		 "name, descriptors open at the start): a file of format 2,\n"
		 "which readers of format 2 read"},
		{"-q", "--quiet", nullptr, "print no events (with -w)"},
		k_redact,
		{nullptr, "--snaplen", "BYTES", "payload bytes kept per buffer (module default 80, at most 65000)"},
		{nullptr, "--sampling", "RATIO", "dropping mode keeping 1/RATIO of each second (1, 2, 4, ..., 128)"},
		{"-T", "--durations", nullptr,
		 "record the enter of every call too; each exit ends with the\n"
		 "call's time <SECONDS>, calls still running are listed at the end"},
		{"-r", "--relative", nullptr, "each line's time as the time since the previous line's (+S.nnnnnnnnn)"},
		{"-y", "--fd-names", nullptr,
		 "each descriptor followed by what it names, fd=3</etc/passwd>,\n"
		 "as learned from the calls seen and, for those open at the\n"
		 "start, from /proc (docs/output-format.md)"},
		{"-yy", "--fd-sockets", nullptr, "the same, sockets with their addresses: TCP:[A->B]"},
		{nullptr, "--no-raw-calls", nullptr,
		 "calls without an event of their own as the catalogue's generic\n"
		 "event (number only), not with their arguments and result"},
		{nullptr, "--skip-failed", nullptr, "leave out the exits of system calls that failed"},
		{nullptr, "--lookahead", nullptr, "snapshot length chosen by looking at the payload"},
		{nullptr, "--port-range", "A-B", "ports whose payloads are captured in full"},
		{nullptr, "--statsd-port", "PORT", "the statsd port of the snapshot-length policy"},
		k_buffer,
		{nullptr, "--stats", nullptr, "per-CPU counters every second on stderr"},
		{nullptr, "--lost-marks", nullptr,
		 "a line (a {\"lost\":...} object with --json) in the events where\n"
		 "records were lost, with how many"},
	};
}

// The match is by long name alone, and neither side may be null, because strcmp would read through
// it. vm_refused_capture_option() tests o.longname before it calls this, and the entries of
// ship_options() all have one.
bool is_ship_option(const option_entry &o)
{
	for (const option_entry &s : ship_options())
		if (std::strcmp(s.longname, o.longname) == 0)
			return true;
	return false;
}

std::vector<option_entry> with_ship_options(std::vector<option_entry> v)
{
	for (const option_entry &o : ship_options())
		v.push_back(o);
	return v;
}

// The table is a function-local static: built on the first call, once even with several threads,
// and kept until the program exits, so the references and pointers given out stay valid. Nothing
// called while it is built may call table() or find_command(), since re-entering the
// initialisation is undefined; the option builders used here do not.
const std::vector<command_entry> &table()
{
	// The fields of a command are its name, one-line summary, usage lines, description, whether it
	// takes the filter options, its own options, and closing notes or null. The order of the
	// commands is their order in the help and the document. A command with the filters flag set
	// must not list the filters itself, or they would be printed twice.
	static const std::vector<command_entry> t = {
		{"capture", "capture and print events live; follow a command with -- CMD",
		 {"capture [OPTIONS]", "capture [OPTIONS] -- COMMAND [ARGS...]"},
		 "Captures the events of the whole machine and prints them as they come, one line\n"
		 "per event: time, CPU, command(pid/tid), > enter or < exit, event name and\n"
		 "name=value parameters. Ends (count, duration, Ctrl-C) with per-CPU counts of\n"
		 "records and losses on stderr. Needs the ovrel module and root.\n"
		 "\n"
		 "With -- COMMAND, starts COMMAND (held until the capture is ready), keeps the\n"
		 "events of COMMAND and of every process and thread it creates, stops when\n"
		 "COMMAND exits and exits with COMMAND's status (128+N when signal N killed it).\n"
		 "COMMAND keeps this terminal; the events go to stdout, or to -w FILE.\n"
		 "\n"
		 "With -w DIR and --rotate-size, --rotate-time or --keep, the records go to a\n"
		 "series of files in DIR (created 0700 if missing), named ovrel-<UTC start\n"
		 "time>.cap so that they sort by time; each is a complete capture file with\n"
		 "its own header, thread names and the counters of its own period (read it\n"
		 "with 'ovrel read --stats'), and appears under its name only when complete.\n"
		 "A line on stderr reports each completed file and its losses. A write that\n"
		 "fails (disk full, file-size limit) stops the capture: the file keeps its\n"
		 "whole records and, when they fit, its counters; the message says how many\n"
		 "records were not saved. SIGHUP starts the next file at once. For a capture\n"
		 "that runs for days: ovrel capture -q -w /var/lib/ovrel --rotate-size 100M --keep 48\n"
		 "\n"
		 "Ctrl-C and SIGTERM end the capture with its file complete and in place, as does\n"
		 "SIGHUP without rotation. Capture files are created mode 0600.",
		 true, with_ship_options(capture_options()), nullptr},
		{"read", "print the events of a capture file, a summary or a timeline",
		 {"read [OPTIONS] FILE"},
		 "Prints the events saved by 'ovrel capture -w FILE', in the same form; or their\n"
		 "summary (-S); or the capture as a Chrome trace-event file (--timeline) that\n"
		 "Perfetto's UI (ui.perfetto.dev) and chrome://tracing open.",
		 true,
		 {
			 k_json,
			 {"-n", "--count", "N", "stop after N events"},
			 {"-S", "--summary", nullptr, "per system call and per process counts instead of the events"},
			 {"-T", "--durations", nullptr,
			  "each exit ends with the call's time <SECONDS> (captures made\n"
			  "with -T or -S); calls still running at the end are listed"},
			 {"-r", "--relative", nullptr, "each line's time as the time since the previous line's"},
			 {"-y", "--fd-names", nullptr,
			  "each descriptor followed by what it names, as learned from the\n"
			  "file (its machine block names those open at its start)"},
			 {"-yy", "--fd-sockets", nullptr, "the same, sockets with their addresses"},
			 {nullptr, "--timeline", nullptr, "the events as a Chrome trace-event JSON file"},
			 {nullptr, "--stats", nullptr,
			  "only the per-CPU counters saved at the end of the capture (stderr),\n"
			  "after the host and boot id it was made on when the file says;\n"
			  "no events (with -S or --timeline: those, then the counters)"},
			 k_redact,
		 },
		 nullptr},
		{"ship", "send the events of capture files to a ClickHouse table",
		 {"ship --to URL [OPTIONS] FILE...", "ship --to URL --print-schema [--cluster NAME]"},
		 "Sends the events of capture files to a ClickHouse table over its HTTP\n"
		 "interface, one row per event, in batches. Batches the server does not take\n"
		 "wait in a spool directory and are sent, oldest first, once it answers (also by\n"
		 "a later run: with no FILE, ship sends what the spool holds); delivery is\n"
		 "at-least-once, and the table's engine removes duplicates (see\n"
		 "docs/clickhouse.md). Exits 1 when events were dropped or are left in the spool.",
		 false,
		 with_ship_options({
			 {nullptr, "--print-schema", nullptr, "print the statements that create the database and table"},
			 {nullptr, "--cluster", "NAME",
			  "with --print-schema: per-shard tables and a Distributed table\nover this cluster"},
			 k_redact,
		 }),
		 nullptr},
		{"top", "live view of the busiest processes and system calls",
		 {"top [OPTIONS]", "top [OPTIONS] FILE"},
		 "A refreshing view of the processes and system calls with the most events per\n"
		 "second, and the records lost. Live on a machine with the module loaded; with\n"
		 "FILE it replays a saved capture (ovrel capture -w, ovrel vm -w) at its recorded\n"
		 "pace.",
		 true,
		 {
			 k_tracepoint,
			 {"-i", "--interval", "SECONDS", "time between two refreshes (default 1)"},
			 {"-o", "--sort", "KEY", "the order of the rows: events (default), errors, read, written"},
			 {"-n", "--count", "N", "stop after N refreshes"},
			 {nullptr, "--speed", "FACTOR", "replay FILE this many times faster than it was recorded"},
			 k_buffer,
		 },
		 "Keys: q quits; s takes the next sort key; e, x, r and w sort by events, errors,\n"
		 "bytes read and bytes written. Without a terminal (or with -n) each refresh is\n"
		 "printed after the last."},
		{"stats", "live per-CPU ring counters and losses",
		 {"stats [OPTIONS]"},
		 "Captures as 'ovrel capture' does, but prints only the counters of each CPU's\n"
		 "ring every interval: records read, recording attempts (ev), every kind of loss\n"
		 "(dr_*), re-entries (pr) and context switches seen (cs), then the hits of the\n"
		 "probes per CPU.",
		 true,
		 {
			 {"-t", "--tracepoint", "NAMES", "tracepoints, as for 'ovrel capture'"},
			 {"-i", "--interval", "SECONDS", "time between two reports (default 1)"},
			 {"-n", "--count", "N", "stop after N reports"},
			 k_json,
			 k_buffer,
		 },
		 nullptr},
		{"info", "module version, API and schema versions, probe hits",
		 {"info [--json]"},
		 "Shows the loaded module's version, API and schema versions, ring size,\n"
		 "consumer limit, capture devices and probe hits per CPU.",
		 false,
		 {k_json},
		 nullptr},
		{"procs", "the process list with CPU times",
		 {"procs [--json]"},
		 "Lists every thread the module sees: thread id, process id, command name,\n"
		 "user and system CPU time in seconds.",
		 false,
		 {k_json},
		 nullptr},
		{"list", "list the event catalogue, system-call routes and vocabularies",
		 {"list [--json] [--all] [--filter WORD]", "list --syscalls [--json] [--all] [--filter WORD]",
		  "list --ia32 [--json] [--all]", "list --vocabularies [--json] [--filter WORD]"},
		 "Lists the event catalogue: one block per event code with its parameters\n"
		 "(name, type, print format, vocabulary or directory-descriptor position).",
		 false,
		 {
			 {nullptr, "--json", nullptr, "one JSON object per line, every code or number"},
			 {nullptr, "--all", nullptr,
			  "also list placeholder codes (events), empty routes (--syscalls) and unmapped\n"
			  "numbers (--ia32)"},
			 {nullptr, "--filter", "WORD", "keep events, routes and tables whose name contains WORD"},
			 {nullptr, "--syscalls", nullptr, "the route of each native system-call number 0 to 511"},
			 {nullptr, "--ia32", nullptr, "the native number of each i386 system-call number"},
			 {nullptr, "--vocabularies", nullptr, "the flag and value vocabularies and the dynamic tables"},
		 },
		 nullptr},
		{"vm", "run a command in a VM with the module and print its events",
		 {"vm [--kernel NAME] [--add PATH]... [-i] [-w FILE] [CAPTURE OPTIONS]\n"
		  "         [-- COMMAND [ARGS...]]"},
		 "Boots a virtual machine (qemu, Debian's kernel) with the ovrel module, runs\n"
		 "COMMAND inside under 'ovrel capture' and prints the captured events here; no\n"
		 "module is loaded into this machine's kernel. COMMAND is a program of the VM's\n"
		 "image (the busybox applets: ls, cat, sh -c '...', ...; the test programs) or\n"
		 "one that --add brings in. Without a command a short demonstration runs.\n"
		 "\n"
		 "Every event of the command's process and of all the processes it creates is\n"
		 "kept, through exec and renames, and printed here while the command runs; where\n"
		 "records were lost a line says so (--lost-marks). CAPTURE OPTIONS are those of\n"
		 "'ovrel capture' (-e, -s, -p, -c, --json, -S, --snaplen, --sampling, -n, -d,\n"
		 "...) except --follow, rotation (--rotate-size, --rotate-time, --keep) and\n"
		 "shipping (--to and its options; ship a file saved with -w instead): they\n"
		 "narrow what is shown, and are checked here before the VM boots. -d and -n\n"
		 "end the run (the command is stopped).",
		 false,
		 {
			 {nullptr, "--add", "PATH",
			  "put this machine's file or directory PATH into the\n"
			  "VM at the same path, with the shared libraries and\n"
			  "the loader its programs need (as ldd finds them; add\n"
			  "what a program opens itself too); may be repeated.\n"
			  "The command runs in this directory when it was\n"
			  "added, else in /tmp"},
			 {"-i", "--stdin", nullptr,
			  "give the command this terminal's input too (lines as\n"
			  "typed, Ctrl-D ends it; the command reads a pipe, not\n"
			  "a terminal). Input that is not a terminal always\n"
			  "goes to the command; a terminal's only with -i"},
			 {nullptr, "--no-stdin", nullptr,
			  "the command reads /dev/null, whatever stdin is (as\n"
			  "in a loop that reads its own input)"},
			 {"-w", "--write", "FILE",
			  "also save the capture to FILE here (for 'ovrel read\n"
			  "FILE'), readable by its owner only; however the run\n"
			  "ends, FILE holds what was captured until then. With\n"
			  "-q print no events"},
			 {nullptr, "--kernel", "NAME",
			  "the kernel to boot, a name of scripts/kernels.sh\n"
			  "list or latest (the newest series; default 6.1;\n"
			  "also OVREL_KERNEL)"},
			 {nullptr, "--timeout", "SECONDS",
			  "time limit of the boot (default 180; also\n"
			  "OVREL_VM_TIMEOUT): the capture and the command are\n"
			  "then stopped, the VM 20 s later if it has not ended"},
			 {nullptr, "--accel", "MODE",
			  "kvm, tcg or auto (default: KVM when it works, which\n"
			  "is remembered in ~/.cache/ovrel/kvm-probe; also\n"
			  "OVREL_VM_ACCEL)"},
			 {nullptr, "--out", "DIR",
			  "keep the run's logs (kernel.log, output.log,\n"
			  "qemu.log) in DIR; without it each run has a\n"
			  "directory of its own under build-vm/runs, removed at\n"
			  "the end unless the VM failed (also OVREL_VM_OUT)"},
		 },
		 "The events go to stdout; the command's output and the capture's counters to\n"
		 "stderr. Ctrl-C, a closed stdout (| head), -d, -n or the time limit ask the\n"
		 "guest to stop: its capture ends and saves what it holds; a second Ctrl-C\n"
		 "stops the VM at once. Exit status: the command's; 0 when -d or -n ended the\n"
		 "run; 2 for a bad command line (checked before the boot, with -w's directory\n"
		 "and --add's paths); 124 at the time limit; 126 or 127 for a command not\n"
		 "executable or not in the image (checked before the boot too); 130 after\n"
		 "Ctrl-C; 141 when stdout was closed; 125 when the VM did not report the\n"
		 "command's result; 1 when -w FILE could not be saved.\n"
		 "\n"
		 "Environment: OVREL_ROOT (the source tree, else found from this program's\n"
		 "location or as the tree it was built from), OVREL_CACHE (the kernels, default\n"
		 "~/.cache/ovrel), OVREL_VM_EXTRA (a directory whose contents go onto the VM's\n"
		 "root, as --add does for one path), OVREL_VM_TCG_THREAD and OVREL_VM_ICOUNT\n"
		 "(scripts/vm_run.sh).\n"
		 "What the VM needs (qemu, the kernel, the module, the image) is installed or\n"
		 "built on first use."},
		{"help", "the help of a command, or this usage as a document",
		 {"help [COMMAND]", "help --man"},
		 "Prints the help of COMMAND (as 'ovrel COMMAND --help' does), or of the program;\n"
		 "with --man the whole usage as the document docs/ovrel.md.",
		 false,
		 {{nullptr, "--man", nullptr, "every command and option as one Markdown document"}},
		 nullptr},
		{"completion", "the bash completion script",
		 {"completion bash"},
		 "Prints the bash completion of the ovrel commands and options. To use it:\n"
		 "  source <(ovrel completion bash)\n"
		 "or save it as /etc/bash_completion.d/ovrel.",
		 false,
		 {},
		 nullptr},
	};
	return t;
}

// An option without a short name is indented by four blanks, the width of "-n, ", so that long
// names line up: "-n", "--count" and "N" give "-n, --count N", while --json gives "    --json".
// usage_document() strips the blanks again.
std::string option_label(const option_entry &o)
{
	std::string s;
	if (o.shortname)
		s += o.shortname;
	if (o.shortname && o.longname)
		s += ", ";
	else if (!o.shortname)
		s += "    ";
	if (o.longname)
		s += o.longname;
	if (o.value) {
		s += ' ';
		s += o.value;
	}
	return s;
}

// "  -n, --count N            text", continuation lines aligned.
void print_options(std::ostream &os, const std::vector<option_entry> &opts)
{
	for (const option_entry &o : opts) {
		std::string label = "  " + option_label(o);
		std::string help = o.help;
		size_t start = 0;
		bool first = true;
		// The bound is <= so that an empty help text still passes once and prints its label. The
		// loop ends at the break, when no newline is left; a newline at the very end of a text
		// would give one more, blank line.
		while (start <= help.size()) {
			size_t nl = help.find('\n', start);
			std::string line = help.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
			if (first) {
				os << label;
				// Help starts after 27 characters. "  -n, --count N" has 15 and gets 12 blanks; "
				// --rotate-time SECONDS" has exactly 27, which leaves no gap, so it stands on a
				// line of its own with the help below it.
				if (label.size() < 27)
					os << std::string(27 - label.size(), ' ');
				else
					os << "\n" << std::string(27, ' ');
				first = false;
			} else {
				os << std::string(27, ' ');
			}
			os << line << '\n';
			if (nl == std::string::npos)
				break;
			start = nl + 1;
		}
	}
}

// The list lives as long as the process and grows through note_undocumented_option(). It has no
// lock, so notes and reads are for one thread at a time.
std::vector<std::string> g_undocumented;

// Every option word of a command, help included.
std::vector<std::string> option_words(const command_entry &c)
{
	// --help is put in by hand because no command's entries hold it, though help_asked() answers
	// to it. That function also accepts -h, which is not among these words, so asking
	// command_has_option() about -h without the long form gives false.
	std::vector<std::string> words = {"--help"};
	auto add = [&](const option_entry &o) {
		if (o.shortname)
			words.push_back(o.shortname);
		if (o.longname)
			words.push_back(o.longname);
	};
	if (c.filters)
		for (const option_entry &o : k_filters)
			add(o);
	for (const option_entry &o : c.options)
		add(o);
	// vm's own entries do not repeat the options it shares with capture, so they are added here,
	// the filters included because vm's filters flag is false. --write is skipped since vm has its
	// own entry for it and the word would come twice; the follow, rotation and shipping options
	// are not offered for vm.
	if (std::strcmp(c.name, "vm") == 0)
		if (const command_entry *cap = find_command("capture")) {
			for (const option_entry &o : k_filters)
				add(o);
			for (const option_entry &o : cap->options)
				if (std::strcmp(o.longname, "--write") != 0 && std::strcmp(o.longname, "--follow") != 0 &&
				    std::strcmp(o.longname, "--follow-exec") != 0 && !vm_refused_capture_option(o))
					add(o);
		}
	return words;
}

} // namespace

// Gives the reason to show when vm cannot take one of capture's options, or null when it can. Pass
// only capture's entries: names are all that is compared, so vm's own --timeout, the limit of the
// boot, would be taken for the shipping option of the same name and refused. The texts are
// literals, so the pointer stays valid.
const char *vm_refused_capture_option(const option_entry &o)
{
	if (!o.longname)
		return nullptr;
	if (is_ship_option(o))
		return "the VM's ovrel is built without shipping: save the capture with -w FILE, then send it "
		       "from here with 'ovrel ship --to URL FILE'";
	// The rotation options are named here by hand, unlike the shipping ones; one added to capture
	// has to be added to this list as well, or option_words() would offer it for vm.
	for (const char *r : {"--rotate-size", "--rotate-time", "--keep"})
		if (std::strcmp(o.longname, r) == 0)
			return "rotation would write its files inside the VM: save the capture with -w FILE";
	return nullptr;
}

const std::vector<command_entry> &commands_table() { return table(); }
const std::vector<option_entry> &filter_options_table() { return k_filters; }

// The name must match in full, case included. The result points into the static table and needs no
// release; null means there is no such command, and run_help() uses that as its test for a valid
// name.
const command_entry *find_command(std::string_view name)
{
	for (const command_entry &c : table())
		if (name == c.name)
			return &c;
	return nullptr;
}

void print_command_help(std::ostream &os, std::string_view command)
{
	const command_entry *c = find_command(command);
	if (!c)
		return;
	// Both prefixes are 13 characters long, so the second and later usage lines stand exactly
	// under the first.
	for (size_t i = 0; i < c->usage.size(); i++)
		os << (i ? "       ovrel " : "usage: ovrel ") << c->usage[i] << '\n';
	os << '\n' << c->description << "\n\n";
	// The two calls share the column width and have no heading between them, so the filters and
	// the command's own options read as one list. For vm just its own entries are printed, and its
	// description names the options it takes over from capture.
	if (c->filters)
		print_options(os, k_filters);
	print_options(os, c->options);
	if (c->notes)
		os << '\n' << c->notes << '\n';
}

bool help_asked(const std::vector<std::string> &args, std::ostream &os, std::string_view command)
{
	// Each word is compared wherever it stands, even as the value of another option, so "-c
	// --help" counts as asking for help. Words that belong to another program must therefore not
	// be in args. True means the help has already been written.
	for (const std::string &a : args) {
		if (a == "--help" || a == "-h") {
			print_command_help(os, command);
			return true;
		}
	}
	return false;
}

void print_main_help(std::ostream &os)
{
	os << "usage: ovrel [--help] [--version] COMMAND [ARGS]\n"
	      "\n"
	      "commands:\n";
	// Names are padded to 12 characters: "top" gets 9 blanks and "completion" 2. The test on the
	// length keeps the unsigned subtraction from going below zero; a name of 12 characters or more
	// gets one blank.
	for (const command_entry &c : table())
		os << "  " << c.name << std::string(c.name[0] && std::strlen(c.name) < 12 ? 12 - std::strlen(c.name) : 1, ' ')
		   << c.summary << '\n';
	os << "\n'ovrel COMMAND --help' describes a command; 'ovrel help --man' all of them.\n";
}

// The text depends on the table and fixed strings alone, not on the machine or the time, so it can
// be compared with docs/ovrel.md. A change to the table, even to its wording, changes it, and that
// file then has to be generated again.
std::string usage_document()
{
	std::string d = "# ovrel(1)\n\n"
			"<!-- Generated by `ovrel help --man` from the tool's table of commands; "
			"a test keeps it equal. -->\n\n"
			"## Name\n\novrel - capture, follow, summarise and show what tasks do at the kernel boundary\n\n"
			"## Synopsis\n\n```\n";
	for (const command_entry &c : table())
		for (const char *u : c.usage)
			d += std::string("ovrel ") + u + "\n";
	d += "ovrel --help | --version\n```\n\n## Commands\n";
	for (const command_entry &c : table()) {
		d += std::string("\n### ovrel ") + c.name + "\n\n" + c.summary + ".\n\n```\n";
		for (const char *u : c.usage)
			d += std::string("ovrel ") + u + "\n";
		d += "```\n\n" + std::string(c.description) + "\n";
		std::vector<option_entry> opts;
		if (c.filters)
			opts = k_filters;
		opts.insert(opts.end(), c.options.begin(), c.options.end());
		if (!opts.empty()) {
			d += "\n| Option | Meaning |\n|---|---|\n";
			for (const option_entry &o : opts) {
				// The help is copied because the table's strings are constant. A row of a Markdown
				// table is one line, so the breaks meant for the terminal become blanks.
				std::string help = o.help;
				for (char &ch : help)
					if (ch == '\n')
						ch = ' ';
				std::string label = option_label(o);
				while (!label.empty() && label[0] == ' ')
					label.erase(0, 1);
				// A bare '|' would start a new cell, so it is escaped in the help. The label goes
				// in as it is, so a value placeholder must not contain one.
				std::string escaped;
				for (char ch : help) {
					if (ch == '|')
						escaped += "\\|";
					else
						escaped += ch;
				}
				d += "| `" + label + "` | " + escaped + " |\n";
			}
		}
		if (c.notes)
			d += "\n" + std::string(c.notes) + "\n";
	}
	d += "\n## Exit status\n\n0 on success; 1 for a failure at run time (no module, no permission, a corrupt\n"
	     "file, ...); 2 for a bad command line; `ovrel capture -- COMMAND` and `ovrel vm`\n"
	     "exit with the command's status.\n\n"
	     "## See also\n\ndocs/output-format.md (the lines, JSON, summaries and timelines), "
	     "docs/capture-format.md (capture files).\n";
	return d;
}

// The script first walks the words before the cursor: after "--" it offers commands for the next
// word and files for those that follow, and otherwise it takes the first word without a dash as
// the command. Then one case, on command and previous word, deals with option values, and a
// second, on the command, offers its words. The first has to come before the second, because its
// branches return before the word list is reached.
std::string bash_completion()
{
	std::string s = "# bash completion of ovrel, generated by `ovrel completion bash`.\n"
			"_ovrel()\n"
			"{\n"
			"\tlocal cur prev cmd i\n"
			"\tcur=${COMP_WORDS[COMP_CWORD]}\n"
			"\tprev=${COMP_WORDS[COMP_CWORD-1]}\n"
			"\tcmd=\n"
			"\tfor ((i = 1; i < COMP_CWORD; i++)); do\n"
			"\t\tif [ \"${COMP_WORDS[i]}\" = -- ]; then\n"
			"\t\t\t# After '--' comes a command and its own arguments.\n"
			"\t\t\tif [ $((i + 1)) -eq \"$COMP_CWORD\" ]; then\n"
			"\t\t\t\tCOMPREPLY=($(compgen -c -- \"$cur\"))\n"
			"\t\t\telse\n"
			"\t\t\t\tCOMPREPLY=($(compgen -f -- \"$cur\"))\n"
			"\t\t\tfi\n"
			"\t\t\treturn\n"
			"\t\tfi\n"
			"\t\tif [ -z \"$cmd\" ] && [[ \"${COMP_WORDS[i]}\" != -* ]]; then\n"
			"\t\t\tcmd=${COMP_WORDS[i]}\n"
			"\t\tfi\n"
			"\tdone\n"
			"\tif [ -z \"$cmd\" ]; then\n"
			"\t\tCOMPREPLY=($(compgen -W \"";
	for (const command_entry &c : table())
		s += std::string(c.name) + " ";
	s += "--help --version\" -- \"$cur\"))\n"
	     "\t\treturn\n"
	     "\tfi\n"
	     "\tcase \"$cmd:$prev\" in\n";
	// Options whose value is a file name, then the other valued options
	// (nothing to offer), then the option words of each command.
	std::set<std::string> file_cases, value_cases;
	for (const command_entry &c : table()) {
		std::vector<option_entry> opts;
		if (c.filters)
			opts = k_filters;
		opts.insert(opts.end(), c.options.begin(), c.options.end());
		for (const option_entry &o : opts) {
			// A flag takes no value, so the word after it is left to the second case, which offers
			// the command's words.
			if (!o.value)
				continue;
			// The placeholder shown in the help also decides the completion: FILE, PATH and DIR
			// lead to file names, another word to no suggestion. For capture, "-w FILE" puts
			// capture:-w and capture:--write into file_cases, and "-n N" puts its two names into
			// value_cases. Renaming a placeholder can thus take the file names away from an
			// option.
			const bool path = std::strcmp(o.value, "FILE") == 0 || std::strcmp(o.value, "PATH") == 0 ||
					  std::strcmp(o.value, "DIR") == 0;
			auto &set = path ? file_cases : value_cases;
			if (o.shortname)
				set.insert(std::string(c.name) + ":" + o.shortname);
			if (o.longname)
				set.insert(std::string(c.name) + ":" + o.longname);
		}
	}
	// The patterns are joined by bash's alternation for one case branch: read:--count and read:-n
	// give "read:--count | read:-n". A set is sorted and holds no repeats, so the same table
	// yields the same script.
	auto join = [](const std::set<std::string> &set) {
		std::string j;
		for (const std::string &w : set)
			j += (j.empty() ? "" : " | ") + w;
		return j;
	};
	// With no pattern the branch would be a bare ")", a syntax error in bash that would spoil the
	// whole script, hence the tests on both sets.
	if (!file_cases.empty())
		s += "\t" + join(file_cases) + ")\n\t\tCOMPREPLY=($(compgen -f -- \"$cur\"))\n\t\treturn\n\t\t;;\n";
	if (!value_cases.empty())
		s += "\t" + join(value_cases) + ")\n\t\treturn\n\t\t;;\n";
	s += "\tesac\n"
	     "\tcase \"$cmd\" in\n";
	for (const command_entry &c : table()) {
		std::string words;
		for (const std::string &w : option_words(c))
			words += (words.empty() ? "" : " ") + w;
		// What completion and help take are arguments, not options, so the table has no entries
		// for them and they are appended here: "bash" for the one and the command names for the
		// other.
		if (std::strcmp(c.name, "completion") == 0)
			words += " bash";
		if (std::strcmp(c.name, "help") == 0)
			for (const command_entry &h : table())
				words += std::string(" ") + h.name;
		bool takes_file = std::strcmp(c.name, "read") == 0 || std::strcmp(c.name, "top") == 0;
		// For read and top the added piece ends one substitution and opens a second inside the
		// same array, so option words and file names are offered together; for the others it
		// closes the substitution and the array at once. The word list stands in double quotes in
		// the script, so a word must hold no double quote or '$'.
		s += std::string("\t") + c.name + ")\n\t\tCOMPREPLY=($(compgen -W \"" + words + "\" -- \"$cur\"" +
		     (takes_file ? ") $(compgen -f -- \"$cur\"))\n" : "))\n") + "\t\t;;\n";
	}
	s += "\tesac\n"
	     "}\n"
	     "complete -F _ovrel ovrel\n";
	return s;
}

// Either name may be null and is then not compared; a match of one is enough. For vm the options
// taken over from capture count too, since option_words() supplies them. An unknown command gives
// false.
bool command_has_option(std::string_view command, const char *shortname, const char *longname)
{
	const command_entry *c = find_command(command);
	if (!c)
		return false;
	for (const std::string &w : option_words(*c))
		if ((shortname && w == shortname) || (longname && w == longname))
			return true;
	return false;
}

const std::vector<std::string> &undocumented_options() { return g_undocumented; }

void note_undocumented_option(std::string_view command, const char *shortname, const char *longname)
{
	if (command_has_option(command, shortname, longname))
		return;
	// The long name is preferred, then the short one; "?" stands in when both are null, which
	// keeps a null pointer out of the concatenation. An entry reads like "capture --name".
	std::string entry = std::string(command) + " " + (longname ? longname : shortname ? shortname : "?");
	// An option is noted once however often it is met, and the list keeps the order in which the
	// options were first seen.
	for (const std::string &e : g_undocumented)
		if (e == entry)
			return;
	g_undocumented.push_back(entry);
}

// Help goes to out and returns 0. A single word that is no command, or more than one word, leaves
// out untouched, writes to err and returns 2, the status usage_document() gives for a bad command
// line. Several words are refused even when each of them names a command.
int run_help(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
	if (args.empty()) {
		print_main_help(out);
		return 0;
	}
	if (args.size() == 1 && args[0] == "--man") {
		out << usage_document();
		return 0;
	}
	if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
		print_command_help(out, "help");
		return 0;
	}
	if (args.size() == 1 && find_command(args[0])) {
		print_command_help(out, args[0]);
		return 0;
	}
	err << "ovrel help: " << (args.size() == 1 ? "no command '" + args[0] + "'" : std::string("one command only"))
	    << "\ntry 'ovrel --help'\n";
	return 2;
}

// Without an argument this is an error and not a request for help: nothing goes to out, so a shell
// that sources the output reads an empty script, and the reason appears on err with status 2.
int run_completion(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
	if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
		print_command_help(out, "completion");
		return 0;
	}
	if (args.size() == 1 && args[0] == "bash") {
		out << bash_completion();
		return 0;
	}
	err << "ovrel completion: which shell? only 'bash' is known\ntry 'ovrel completion --help'\n";
	return 2;
}

} // namespace ovrel::tool
