// ovrel(1) is generated from the command table: every command and option
// of the table is on the page, and no line of text can be taken by roff for
// a request.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tools/ovrel/command_table.h"

namespace ovrel::tool {
namespace {

std::string roff_words(std::string s)
{
	std::string out;
	for (char ch : s) {
		if (ch == '-')
			out += "\\-";
		else
			out += ch;
	}
	return out;
}

TEST(ManPage, HoldsEveryCommandAndOption)
{
	const std::string page = man_page();
	ASSERT_EQ(page.rfind(".\\\" ", 0), 0u);
	EXPECT_NE(page.find(".TH OVREL 1 "), std::string::npos);
	for (const command_entry &c : commands_table()) {
		EXPECT_NE(page.find(".SS \"ovrel " + std::string(c.name) + "\"\n"), std::string::npos) << c.name;
		for (const option_entry &o : c.options) {
			const char *name = o.longname ? o.longname : o.shortname;
			EXPECT_NE(page.find("\\fB" + roff_words(name) + "\\fR"), std::string::npos) << c.name << " " << name;
		}
	}
	for (const option_entry &o : filter_options_table())
		EXPECT_NE(page.find("\\fB" + roff_words(o.longname) + "\\fR"), std::string::npos) << o.longname;
}

TEST(ManPage, TextLinesAreNotRequests)
{
	// The requests the generator writes; any other line starting with a
	// dot or quote is text that roff would swallow.
	const std::set<std::string> requests = {".\\\"", ".TH", ".SH", ".SS", ".PP", ".TP", ".nf", ".fi"};
	std::istringstream in(man_page());
	std::string line;
	while (std::getline(in, line)) {
		if (line.empty() || (line[0] != '.' && line[0] != '\''))
			continue;
		std::string word = line.substr(0, line.find(' '));
		EXPECT_TRUE(requests.count(word)) << line;
	}
}

} // namespace
} // namespace ovrel::tool
