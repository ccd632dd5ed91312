/*
 * Prints the static schema tables, as aligned text or as one JSON object per line. run_list parses
 * the arguments into one options value, and its mode picks one of four listing functions, each of
 * which walks its tables in index order. Text rows are built from the small formatting helpers,
 * while JSON rows come from the *_json functions, which take no options and so can be used apart
 * from the command. Unknown types and formats get a numbered fallback name, so a table row never
 * stops the listing.
 */
#include "tools/ovrel/list.h"
#include "tools/ovrel/command_table.h"

#include <string.h>

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string_view>

#include "reader/schema_names.h"
#include "schema/extension_events.h"
#include "schema/filler_table.h"
#include "schema/ia32_map.h"
#include "schema/schema.h"
#include "schema/syscall_table.h"
#include "reader/json.h"

namespace ovrel::tool {

namespace {

enum class list_mode { events, syscalls, ia32, vocabularies };

struct list_options {
	list_mode mode = list_mode::events;
	bool json = false;
	bool all = false;
	// Kept apart from the word itself so that a second --filter can be refused.
	bool has_filter = false;
	std::string filter;
};

// Names in the tables are char[32] and NUL-terminated, but never read past
// the array even if one were not.
std::string_view fixed_name(const char (&name)[32])
{
	return std::string_view(name, strnlen(name, sizeof(name)));
}

// An unnamed type still shows its number: 200 without a name becomes "TYPE_200".
std::string type_text(uint32_t type)
{
	const char *name = param_type_name(type);
	return name != nullptr ? name : "TYPE_" + std::to_string(type);
}

// The result may be empty; the text listings test for that before adding a space.
std::string format_text(uint32_t fmt)
{
	const char *name = print_format_name(fmt);
	return name != nullptr ? name : "FMT_" + std::to_string(fmt);
}

// A case-sensitive substring test: "open" keeps "openat" but not "OPEN". Without a filter every
// name passes.
bool matches(const list_options &opt, std::string_view name)
{
	return !opt.has_filter || name.find(opt.filter) != std::string_view::npos;
}

// The parameter's type decides which member of `info` may be read, so the type is tested before
// the member is touched. Types that use none of them get a null, as does a table that cannot be
// found, so the "info" key is present in every object.
void append_param_json(std::string &line, const param_info &p)
{
	line += "{\"name\":";
	append_json_string(line, fixed_name(p.name));
	line += ",\"type\":";
	append_json_string(line, type_text(p.type));
	line += ",\"fmt\":";
	append_json_string(line, format_text(p.fmt));
	line += ",\"info\":";
	if (param_type_has_vocabulary(p.type)) {
		const vocabulary_entry *v = find_vocabulary(p.info.vocab);
		if (v != nullptr)
			append_json_string(line, v->table_name);
		else
			line += "null";
	} else if (p.type == PARAM_DYNAMIC) {
		const dynamic_table_entry *d = find_dynamic_table(p.info.dynamic);
		if (d != nullptr)
			append_json_string(line, d->table_name);
		else
			line += "null";
		// Only dynamic parameters carry the entry count as an extra key.
		line += ",\"ninfo\":" + std::to_string(p.ninfo);
	} else if (p.type == PARAM_RELPATH) {
		line += std::to_string(p.info.position);
	} else {
		line += "null";
	}
	line += '}';
}

// The parameter in the catalogue's notation: name, type, format when it
// has one, then the vocabulary, the dynamic table with its entry count, or
// the directory-descriptor position.
std::string param_text(const param_info &p)
{
	std::string s(fixed_name(p.name));
	s += ' ';
	s += type_text(p.type);
	std::string fmt = format_text(p.fmt);
	// Skipped when empty, or the text would have two spaces in a row.
	if (!fmt.empty())
		s += ' ' + fmt;
	if (param_type_has_vocabulary(p.type)) {
		const vocabulary_entry *v = find_vocabulary(p.info.vocab);
		s += ' ';
		s += v != nullptr ? v->table_name : "?";
	} else if (p.type == PARAM_DYNAMIC) {
		const dynamic_table_entry *d = find_dynamic_table(p.info.dynamic);
		s += ' ';
		s += d != nullptr ? d->table_name : "?";
		s += '(' + std::to_string(p.ninfo) + ')';
	} else if (p.type == PARAM_RELPATH) {
		s += " dirfd=" + std::to_string(p.info.position);
	}
	return s;
}

// One number packs a kind and optional source bits, each picked out with its own mask. The source
// is added after a comma only when its bits are set; without a name it is shown in hex, and an
// unnamed kind in decimal.
std::string category_text(uint32_t category)
{
	const char *kind = category_kind_name(category);
	std::string s = kind != nullptr ? kind : "kind_" + std::to_string(category & CATEGORY_KIND_MASK);
	if ((category & CATEGORY_SOURCE_MASK) != 0) {
		const char *source = category_source_name(category);
		std::ostringstream unknown;
		unknown << "source_0x" << std::hex << (category & CATEGORY_SOURCE_MASK);
		s += ", ";
		s += source != nullptr ? std::string(source) : unknown.str();
	}
	return s;
}

// "name (code)" of an event code, for the route and map tables.
std::string event_ref(uint32_t code)
{
	// Route tables hold plain numbers, so the code is checked before it indexes the catalogue; one
	// out of range prints as "? (N)".
	if (code >= EVENT_COUNT)
		return "? (" + std::to_string(code) + ")";
	return std::string(fixed_name(g_event_info[code].name)) + " (" + std::to_string(code) + ")";
}

// The raw number comes first, then a name for each set bit. If neither bit of 6 had a name, the
// text would be "6 bit1,bit2": the separator is a space before the first name and a comma after
// that.
std::string route_flags_text(uint32_t flags)
{
	if (flags == 0)
		return "-";
	std::string s = std::to_string(flags);
	char sep = ' ';
	// Shifting the top bit out of the 32-bit value leaves 0, which ends the loop after all 32
	// bits.
	for (uint32_t bit = 1; bit != 0; bit <<= 1) {
		if ((flags & bit) == 0)
			continue;
		const char *name = route_flag_name(bit);
		s += sep;
		s += name != nullptr ? std::string(name) : "bit" + std::to_string(__builtin_ctz(bit));
		sep = ',';
	}
	return s;
}

void list_events(const list_options &opt, std::ostream &out)
{
	// The catalogue, then the extensions a consumer may ask for.
	for (uint32_t code = 0; code < EXT_EVENT_END; code++) {
		const event_info &e = *event_info_of(code);
		if (!matches(opt, fixed_name(e.name)))
			continue;
		// JSON is written before the placeholder test, so it includes placeholders even without
		// --all; only the text form hides them.
		if (opt.json) {
			out << event_json(code) << '\n';
			continue;
		}
		if ((e.flags & EVF_PLACEHOLDER) != 0 && !opt.all)
			continue;
		// Direction is read from the code's lowest bit: even codes are enters, odd ones exits, so
		// 6 prints "enter" and 7 "exit".
		out << fixed_name(e.name) << " (" << code << ", " << ((code & 1) != 0 ? "exit" : "enter")
		    << (is_extension_event(code) ? ", extension" : "") << ") [" << category_text(e.category) << "]\n";
		// Clamped to the parameter limit so that a larger count in the table cannot lead the loop
		// past it.
		uint32_t n = e.nparams <= MAX_EVENT_PARAMS ? e.nparams : MAX_EVENT_PARAMS;
		if (n == 0)
			out << "    (none)\n";
		for (uint32_t i = 0; i < n; i++)
			out << "    " << param_text(e.params[i]) << '\n';
	}
}

void list_syscalls(const list_options &opt, std::ostream &out)
{
	if (!opt.json) {
		out << std::left << std::setw(6) << "NR" << std::setw(26) << "ENTER" << std::setw(26) << "EXIT"
		    << std::setw(30) << "FLAGS"
		    << "CODE\n";
	}
	for (uint32_t nr = 0; nr < SYSCALL_TABLE_SIZE; nr++) {
		const syscall_route &r = g_syscall_table[nr];
		bool routed = (r.flags & UF_USED) != 0;
		// The word is matched against the enter event's name only; the exit event's name is not
		// looked at.
		if (opt.has_filter) {
			// Only routed calls have event names to match.
			if (!routed || r.enter_event >= EVENT_COUNT ||
			    !matches(opt, fixed_name(g_event_info[r.enter_event].name)))
				continue;
		}
		if (opt.json) {
			out << syscall_json(nr) << '\n';
			continue;
		}
		// A row with every field zero says nothing about its number and is left out of the text
		// unless --all is given. A row with only a code is still shown.
		if (r.flags == 0 && r.syscall_code == 0 && r.enter_event == 0 && r.exit_event == 0 && !opt.all)
			continue;
		// Without UF_USED the row does not route to events, so dashes are printed instead of
		// whatever event 0 is called.
		std::string enter = routed ? event_ref(r.enter_event) : "-";
		std::string exit = routed ? event_ref(r.exit_event) : "-";
		out << std::left << std::setw(6) << nr << std::setw(26) << enter << std::setw(26) << exit
		    << std::setw(30) << route_flags_text(r.flags) << r.syscall_code << '\n';
	}
}

void list_ia32(const list_options &opt, std::ostream &out)
{
	if (!opt.json)
		out << std::left << std::setw(6) << "I386" << std::setw(8) << "NATIVE" << "EVENTS\n";
	for (uint32_t nr = 0; nr < SYSCALL_TABLE_SIZE; nr++) {
		// JSON gives every number, including those without a native call; --all matters only to
		// the text below.
		if (opt.json) {
			out << ia32_json(nr) << '\n';
			continue;
		}
		// A negative entry means the i386 number has no native counterpart.
		int32_t native = g_ia32_64_map[nr];
		if (native < 0 && !opt.all)
			continue;
		std::string events = "-";
		// The sign is tested before the cast, since -1 cast to unsigned would become a huge index.
		// With --all an unmapped row reaches this point and keeps its "-".
		if (native >= 0 && static_cast<uint32_t>(native) < SYSCALL_TABLE_SIZE) {
			const syscall_route &r = g_syscall_table[native];
			if ((r.flags & UF_USED) != 0)
				events = event_ref(r.enter_event) + ", " + event_ref(r.exit_event);
			else
				events = "generic, code " + std::to_string(r.syscall_code);
		}
		out << std::left << std::setw(6) << nr << std::setw(8) << native << events << '\n';
	}
}

// Two passes, static vocabularies and then dynamic tables, with the same filter on the table's
// name. Entry names inside a table are not searched.
void list_vocabularies(const list_options &opt, std::ostream &out)
{
	for (const vocabulary_entry &v : g_vocabularies) {
		if (!matches(opt, v.table_name))
			continue;
		if (opt.json) {
			out << vocabulary_json(v) << '\n';
			continue;
		}
		size_t n = vocabulary_size(v.table);
		size_t width = 0;
		// The longest name has to be known before the first row is printed; one more column then
		// leaves a space before the value.
		for (size_t i = 0; i < n; i++)
			width = std::max(width, strlen(v.table[i].name));
		out << v.table_name << " (" << (v.is_bits ? "bits" : "enum") << ", " << n << " entries)\n";
		for (size_t i = 0; i < n; i++) {
			out << "    " << std::left << std::setw(static_cast<int>(width + 1)) << v.table[i].name;
			// std::hex stays in force on the stream, so it is reset at once; otherwise the counts
			// and values printed later would come out in hex.
			if (v.is_bits)
				out << "0x" << std::hex << v.table[i].value << std::dec << '\n';
			else
				out << v.table[i].value << '\n';
		}
	}
	for (const dynamic_table_entry &d : g_dynamic_tables) {
		if (!matches(opt, d.table_name))
			continue;
		if (opt.json) {
			out << dynamic_table_json(d) << '\n';
			continue;
		}
		out << d.table_name << " (dynamic, " << d.count << " entries)\n";
		// The index is printed because entries have no name of their own.
		for (uint32_t i = 0; i < d.count; i++) {
			std::string fmt = format_text(d.table[i].fmt);
			out << "    " << i << ' ' << type_text(d.table[i].type);
			if (!fmt.empty())
				out << ' ' << fmt;
			out << '\n';
		}
	}
}

// Parses the arguments after "list". Returns false, with a message on
// `err`, when they are not a valid command line.
bool parse_list_args(const std::vector<std::string> &args, list_options &opt, std::ostream &err)
{
	// Counts the options seen, not distinct modes, so --ia32 given twice is refused as well.
	int modes = 0;
	for (size_t i = 0; i < args.size(); i++) {
		const std::string &a = args[i];
		if (a == "--json") {
			opt.json = true;
		} else if (a == "--all") {
			opt.all = true;
		} else if (a == "--syscalls" || a == "--ia32" || a == "--vocabularies") {
			opt.mode = a == "--syscalls" ? list_mode::syscalls
			           : a == "--ia32"   ? list_mode::ia32
			                             : list_mode::vocabularies;
			modes++;
		} else if (a == "--filter" || a.rfind("--filter=", 0) == 0) {
			if (opt.has_filter) {
				err << "ovrel list: --filter given twice\n";
				return false;
			}
			if (a == "--filter") {
				// The next argument is taken as the word whatever it looks like: "--filter --json"
				// searches for "--json" and leaves JSON off.
				if (i + 1 >= args.size()) {
					err << "ovrel list: --filter needs a word\n";
					return false;
				}
				opt.filter = args[++i];
			} else {
				opt.filter = a.substr(strlen("--filter="));
			}
			opt.has_filter = true;
		} else {
			err << "ovrel list: unknown option '" << a << "'\n";
			return false;
		}
	}
	// Checked after the loop, so an unknown option or a bad --filter anywhere on the line is
	// reported before a clash of modes.
	if (modes > 1) {
		err << "ovrel list: --syscalls, --ia32 and --vocabularies exclude each other\n";
		return false;
	}
	// The i386 listing works on numbers alone and never consults the filter, so the pair is
	// refused rather than silently ignored.
	if (opt.mode == list_mode::ia32 && opt.has_filter) {
		err << "ovrel list: --filter does not apply to --ia32\n";
		return false;
	}
	return true;
}

} // namespace

// Returns 0 after help or a listing and 2 for a bad command line. Help is looked for first because
// parse_list_args would reject --help as an unknown option.
int run_list(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
	if (help_asked(args, out, "list"))
		return 0;
	list_options opt;
	if (!parse_list_args(args, opt, err)) {
		err << "try 'ovrel list --help'\n";
		return 2;
	}
	switch (opt.mode) {
	case list_mode::events:
		list_events(opt, out);
		break;
	case list_mode::syscalls:
		list_syscalls(opt, out);
		break;
	case list_mode::ia32:
		list_ia32(opt, out);
		break;
	case list_mode::vocabularies:
		list_vocabularies(opt, out);
		break;
	}
	out.flush();
	return 0;
}

// Declared here because event_json hands extension codes to it and the definition comes later.
std::string extension_json(uint32_t code);

// Extension codes are sent off first, as they have no filler row to index. Any other code from
// EVENT_COUNT on gives an empty string, not an empty object, so a caller must check before using
// it as JSON.
std::string event_json(uint32_t code)
{
	if (is_extension_event(code))
		return extension_json(code);
	if (code >= EVENT_COUNT)
		return {};
	const event_info &e = g_event_info[code];
	std::string line = "{\"code\":" + std::to_string(code) + ",\"name\":";
	append_json_string(line, fixed_name(e.name));
	line += ",\"category\":" + std::to_string(e.category);
	line += ",\"flags\":" + std::to_string(e.flags);
	line += ",\"filler\":";
	// An event without a filler name gets an unquoted null, so it cannot be mistaken for a filler
	// called "null".
	if (g_filler_names[code] != nullptr)
		append_json_string(line, g_filler_names[code]);
	else
		line += "null";
	line += ",\"filler_id\":" + std::to_string(g_ppm_events[code].filler_id);
	line += ",\"params\":[";
	// The same clamp as in the text listing, so both forms show the same parameters.
	uint32_t n = e.nparams <= MAX_EVENT_PARAMS ? e.nparams : MAX_EVENT_PARAMS;
	for (uint32_t i = 0; i < n; i++) {
		if (i != 0)
			line += ',';
		append_param_json(line, e.params[i]);
	}
	line += "]}";
	return line;
}

// An extension event: no filler row of the catalogue; "extension":true.
std::string extension_json(uint32_t code)
{
	const event_info &e = *event_info_of(code);
	std::string line = "{\"code\":" + std::to_string(code) + ",\"name\":";
	append_json_string(line, fixed_name(e.name));
	line += ",\"category\":" + std::to_string(e.category);
	line += ",\"flags\":" + std::to_string(e.flags);
	line += ",\"extension\":true,\"params\":[";
	for (uint32_t i = 0; i < e.nparams; i++) {
		if (i != 0)
			line += ',';
		append_param_json(line, e.params[i]);
	}
	line += "]}";
	return line;
}

// Gives the row's numbers as stored, even for an unrouted call, where the text listing prints
// dashes; a reader has to test the flags first. A number outside the table gives an empty string.
std::string syscall_json(uint32_t nr)
{
	if (nr >= SYSCALL_TABLE_SIZE)
		return {};
	const syscall_route &r = g_syscall_table[nr];
	return "{\"nr\":" + std::to_string(nr) + ",\"flags\":" + std::to_string(r.flags) +
	       ",\"enter\":" + std::to_string(r.enter_event) + ",\"exit\":" + std::to_string(r.exit_event) +
	       ",\"code\":" + std::to_string(r.syscall_code) + "}";
}

// A negative map entry is written as it is, so "native" below zero means there is no native call.
// Out of range gives an empty string.
std::string ia32_json(uint32_t nr)
{
	if (nr >= SYSCALL_TABLE_SIZE)
		return {};
	return "{\"ia32\":" + std::to_string(nr) + ",\"native\":" + std::to_string(g_ia32_64_map[nr]) + "}";
}

// Values are decimal for both kinds, since JSON has no hex numbers: a bit shown as 0x10 in the
// text is 16 here. The "kind" key tells how to read them.
std::string vocabulary_json(const vocabulary_entry &vocabulary)
{
	std::string line = "{\"table\":";
	append_json_string(line, vocabulary.table_name);
	line += ",\"kind\":";
	line += vocabulary.is_bits ? "\"bits\"" : "\"enum\"";
	line += ",\"entries\":[";
	size_t n = vocabulary_size(vocabulary.table);
	for (size_t i = 0; i < n; i++) {
		if (i != 0)
			line += ',';
		line += "{\"name\":";
		append_json_string(line, vocabulary.table[i].name);
		line += ",\"value\":" + std::to_string(vocabulary.table[i].value) + "}";
	}
	line += "]}";
	return line;
}

// Entries carry no index; their place in the array is the index that the text listing prints, so
// the order must be kept.
std::string dynamic_table_json(const dynamic_table_entry &table)
{
	std::string line = "{\"table\":";
	append_json_string(line, table.table_name);
	line += ",\"dynamic\":[";
	for (uint32_t i = 0; i < table.count; i++) {
		if (i != 0)
			line += ',';
		line += "{\"type\":";
		append_json_string(line, type_text(table.table[i].type));
		line += ",\"fmt\":";
		append_json_string(line, format_text(table.table[i].fmt));
		line += '}';
	}
	line += "]}";
	return line;
}

} // namespace ovrel::tool
