// ovrel(1) in roff, from the same table of commands as the help texts, the
// usage document and the bash completion, so that the installed manual
// page says what the installed program accepts.
#include <string>

#include "ovrel/version.h"
#include "tools/ovrel/command_table.h"

namespace ovrel::tool {
namespace {

// Text for roff: backslashes kept, hyphens as minus signs (so that option
// names copied from the page work), and no line that roff would take for a
// request.
std::string roff_escape(std::string_view s)
{
	std::string out;
	bool line_start = true;
	for (char ch : s) {
		if (line_start && (ch == '.' || ch == '\''))
			out += "\\&";
		line_start = ch == '\n';
		if (ch == '\\')
			out += "\\e";
		else if (ch == '-')
			out += "\\-";
		else
			out += ch;
	}
	return out;
}

// Paragraphs of the table's texts: a blank line starts a new one.
std::string roff_paragraphs(std::string_view text)
{
	std::string out;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find("\n\n", start);
		std::string_view para = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
		out += ".PP\n" + roff_escape(para) + "\n";
		if (end == std::string_view::npos)
			break;
		start = end + 2;
	}
	return out;
}

std::string roff_option(const option_entry &o)
{
	std::string label;
	if (o.shortname)
		label += "\\fB" + roff_escape(o.shortname) + "\\fR";
	if (o.shortname && o.longname)
		label += ", ";
	if (o.longname)
		label += "\\fB" + roff_escape(o.longname) + "\\fR";
	if (o.value)
		label += " \\fI" + roff_escape(o.value) + "\\fR";
	return ".TP\n" + label + "\n" + roff_escape(o.help) + "\n";
}

} // namespace

std::string man_page()
{
	std::string m = ".\\\" Generated from the ovrel tool's table of commands.\n"
			".TH OVREL 1 \"\" \"ovrel " OVREL_VERSION "\" \"User Commands\"\n"
			".SH NAME\n"
			"ovrel \\- capture, follow, summarise and show what tasks do at the kernel boundary\n"
			".SH SYNOPSIS\n.nf\n";
	for (const command_entry &c : commands_table())
		for (const char *u : c.usage)
			m += "\\fBovrel\\fR " + roff_escape(u) + "\n";
	m += "\\fBovrel\\fR \\-\\-help | \\-\\-version\n.fi\n.SH COMMANDS\n";
	for (const command_entry &c : commands_table()) {
		m += ".SS \"ovrel " + roff_escape(c.name) + "\"\n" + roff_escape(c.summary) + ".\n.PP\n.nf\n";
		for (const char *u : c.usage)
			m += "\\fBovrel\\fR " + roff_escape(u) + "\n";
		m += ".fi\n" + roff_paragraphs(c.description);
		if (c.filters)
			for (const option_entry &o : filter_options_table())
				m += roff_option(o);
		for (const option_entry &o : c.options)
			m += roff_option(o);
		if (c.notes)
			m += roff_paragraphs(c.notes);
	}
	m += ".SH EXIT STATUS\n"
	     "0 on success; 1 for a failure at run time (no module, no permission, a corrupt\n"
	     "file, ...); 2 for a bad command line; \\fBovrel capture \\-\\- \\fICOMMAND\\fR and \\fBovrel vm\\fR\n"
	     "exit with the command's status.\n"
	     ".SH FILES\n"
	     ".TP\n/dev/ovrel\\fIN\\fR\n"
	     "the capture devices of the loaded module, one per possible CPU (root only unless\n"
	     "a udev rule gives them to a group)\n"
	     ".TP\n/etc/default/ovrel\n"
	     "the options of the ovrel\\-capture service\n"
	     ".SH SEE ALSO\n"
	     "\\fBmodinfo\\fR(8), \\fBdkms\\fR(8); the output and capture-file formats are described in\n"
	     "/usr/share/doc/ovrel.\n";
	return m;
}

} // namespace ovrel::tool
