/*
 * Runs the tool's list command in process and compares its JSON and human-readable output with
 * expected text and with the schema tables. Output is captured as status, stdout and stderr, split
 * into lines, and each JSON line is parsed into a tree that the tests look into by key. The small
 * parser is strict and is tested first, because the structural checks rest on it. An unfiltered
 * JSON listing has one line per code or number, so the tests use that number as the line index.
 * The last test starts the built program in a child process instead, to check its dispatch.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "reader/schema_names.h"
#include "schema/extension_events.h"
#include "schema/schema.h"
#include "schema/vocabularies.h"
#include "reader/json.h"
#include "tools/ovrel/list.h"

namespace ovrel::tool {
namespace {

// A strict JSON parser (RFC 8259 grammar, one value per text), enough to
// check that every line the tool writes is valid and to inspect it.
struct json_member;

// The kind decides which field counts: text for strings and numbers, items for arrays, members for
// objects. A boolean records only its kind, so true and false look alike afterwards.
struct json_value {
	enum kind_t { null, boolean, number, string, array, object } kind = null;
	std::string text; // string contents (escapes resolved to bytes) or number literal
	std::vector<json_value> items;
	// A vector of a type still incomplete here (a pair would have to be
	// complete, which clang with libstdc++ insists on).
	std::vector<json_member> members;

	const json_value &at(const std::string &key) const;
	std::vector<std::string> keys() const;
};

// The constructor lets object() build a member in place with emplace_back, which passes its
// arguments in parentheses; a plain aggregate does not accept that before C++20.
struct json_member {
	json_member(std::string k, json_value v) : first(std::move(k)), second(std::move(v)) {}
	std::string first;
	json_value second;
};

// Returns the first member with the key. A missing key records a test failure but does not throw:
// the caller gets a shared empty value of kind null, so a chained lookup such as
// at("a").items.size() yields 0 and the test goes on. It is static because a reference to it is
// returned.
const json_value &json_value::at(const std::string &key) const
{
	for (const auto &m : members) {
		if (m.first == key)
			return m.second;
	}
	static const json_value missing;
	ADD_FAILURE() << "no key " << key;
	return missing;
}

// Keys come in the order of the text, duplicates included, so comparing the result also checks the
// order in which the tool writes them.
std::vector<std::string> json_value::keys() const
{
	std::vector<std::string> k;
	for (const auto &m : members)
		k.push_back(m.first);
	return k;
}

// A recursive descent parser with one cursor, pos_. Each rule starts at the cursor and moves it
// past what it accepts; after a failure the cursor stays where it stopped, so an instance serves
// for one parse only.
class json_parser {
public:
	explicit json_parser(const std::string &s) : s_(s) {}

	// Parses the whole text; false on any deviation from the grammar.
	bool parse(json_value &v)
	{
		ws();
		if (!value(v))
			return false;
		ws();
		// Text left over after the value is an error: for {"a":1}x the cursor stops at 7 while the
		// size is 8.
		return pos_ == s_.size();
	}

private:
	// A reference, not a copy: the text must outlive the parser.
	const std::string &s_;
	size_t pos_ = 0;

	bool eof() const { return pos_ >= s_.size(); }
	// The NUL returned at the end matches no token, so callers can compare the next character
	// without testing for the end first.
	char peek() const { return eof() ? '\0' : s_[pos_]; }
	void ws()
	{
		while (!eof() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
			pos_++;
	}
	// Near the end compare() looks at fewer characters, so "nul" differs from "null" and fails.
	// What follows the word is not looked at; the caller rejects a stray character there.
	bool literal(const char *word)
	{
		std::string w(word);
		if (s_.compare(pos_, w.size(), w) != 0)
			return false;
		pos_ += w.size();
		return true;
	}
	// The first character settles the kind. Whatever starts no other value goes to number(), which
	// also turns away the end of the text and a stray bracket. Leading whitespace is not skipped
	// here, so callers do that first.
	bool value(json_value &v)
	{
		char c = peek();
		if (c == '{')
			return object(v);
		if (c == '[')
			return array(v);
		if (c == '"') {
			v.kind = json_value::string;
			return string(v.text);
		}
		if (c == 't' || c == 'f') {
			v.kind = json_value::boolean;
			return literal(c == 't' ? "true" : "false");
		}
		if (c == 'n') {
			v.kind = json_value::null;
			return literal("null");
		}
		return number(v);
	}
	// Succeeds only if at least one digit was consumed, which is what refuses "1." and "1e".
	bool digits()
	{
		size_t start = pos_;
		while (!eof() && peek() >= '0' && peek() <= '9')
			pos_++;
		return pos_ > start;
	}
	bool number(json_value &v)
	{
		size_t start = pos_;
		if (peek() == '-')
			pos_++;
		// A leading zero stands alone: in "01" just the 0 is taken, and the 1 that remains makes
		// parse() fail.
		if (peek() == '0') {
			pos_++;
		} else if (!digits()) {
			return false;
		}
		if (peek() == '.') {
			pos_++;
			if (!digits())
				return false;
		}
		if (peek() == 'e' || peek() == 'E') {
			pos_++;
			if (peek() == '+' || peek() == '-')
				pos_++;
			if (!digits())
				return false;
		}
		v.kind = json_value::number;
		// The literal is kept as written, so -2.5e3 stays "-2.5e3" and large values lose no
		// precision when compared as text.
		v.text = s_.substr(start, pos_ - start);
		return true;
	}
	// Expects the cursor on the opening quote, which both callers have checked. Decoded bytes are
	// appended to out, so it must be empty on entry. Running out of text before the closing quote
	// is a failure.
	bool string(std::string &out)
	{
		pos_++; // opening quote
		while (!eof()) {
			// Unsigned, because where char is signed a UTF-8 byte such as 0xc3 would be negative
			// and be refused below as a control character.
			unsigned char c = static_cast<unsigned char>(s_[pos_++]);
			if (c == '"')
				return true;
			if (c < 0x20)
				return false; // control characters must be escaped
			if (c != '\\') {
				out += static_cast<char>(c);
				continue;
			}
			if (eof())
				return false;
			char e = s_[pos_++];
			switch (e) {
			case '"': out += '"'; break;
			case '\\': out += '\\'; break;
			case '/': out += '/'; break;
			case 'b': out += '\b'; break;
			case 'f': out += '\f'; break;
			case 'n': out += '\n'; break;
			case 'r': out += '\r'; break;
			case 't': out += '\t'; break;
			case 'u': {
				// All four hex digits must be there before the loop reads them without further
				// checks.
				if (pos_ + 4 > s_.size())
					return false;
				unsigned cp = 0;
				for (int i = 0; i < 4; i++) {
					char h = s_[pos_++];
					// Each digit moves the earlier ones up by four bits: 0041 goes 0, 0, 4, 0x41,
					// which is 'A'.
					cp <<= 4;
					if (h >= '0' && h <= '9')
						cp |= h - '0';
					else if (h >= 'a' && h <= 'f')
						cp |= h - 'a' + 10;
					else if (h >= 'A' && h <= 'F')
						cp |= h - 'A' + 10;
					else
						return false;
				}
				// The tool only writes \u00XX; keep the byte value.
				if (cp > 0xff)
					return false;
				out += static_cast<char>(cp);
				break;
			}
			default:
				return false;
			}
		}
		return false;
	}
	bool array(json_value &v)
	{
		v.kind = json_value::array;
		pos_++;
		ws();
		// The empty array is settled before the loop, so inside it a value is required after each
		// comma and "[1,]" fails.
		if (peek() == ']') {
			pos_++;
			return true;
		}
		for (;;) {
			json_value item;
			ws();
			if (!value(item))
				return false;
			v.items.push_back(std::move(item));
			ws();
			if (peek() == ',') {
				pos_++;
				continue;
			}
			if (peek() == ']') {
				pos_++;
				return true;
			}
			return false;
		}
	}
	// Follows the same pattern as array(), with a quoted key and a colon before each value. After
	// a comma the loop insists on a quote again, so {"a":1,} is refused, as is the bare key in
	// {a:1}.
	bool object(json_value &v)
	{
		v.kind = json_value::object;
		pos_++;
		ws();
		if (peek() == '}') {
			pos_++;
			return true;
		}
		for (;;) {
			ws();
			if (peek() != '"')
				return false;
			std::string key;
			if (!string(key))
				return false;
			ws();
			if (peek() != ':')
				return false;
			pos_++;
			ws();
			json_value item;
			if (!value(item))
				return false;
			// Duplicate keys are not merged; both remain and show up in keys().
			v.members.emplace_back(std::move(key), std::move(item));
			ws();
			if (peek() == ',') {
				pos_++;
				continue;
			}
			if (peek() == '}') {
				pos_++;
				return true;
			}
			return false;
		}
	}
};

// Pass a fresh value: strings, items and members are added to what v already holds. The temporary
// parser lasts only for this statement, so its reference to s stays valid.
bool parse_json(const std::string &s, json_value &v)
{
	return json_parser(s).parse(v);
}

// Used both for calls in process and for the child program, where rc is -1 if the child did not
// exit normally.
struct run_result {
	int rc;
	std::string out;
	std::string err;
};

run_result list(const std::vector<std::string> &args)
{
	std::ostringstream out, err;
	int rc = run_list(args, out, err);
	return {rc, out.str(), err.str()};
}

// A newline at the end adds no empty last line, so the size can be compared directly with a
// table's size.
std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

TEST(OvrelListTest, JsonParserRejectsMalformedText)
{
	// Among these are a trailing comma, a missing comma, a raw newline inside a string, an unknown
	// escape, a leading zero and text after the value.
	const char *bad[] = {
		"", "{", "{\"a\":1,}", "[1 2]", "{\"a\" 1}", "\"a\nb\"", "\"\\x\"", "01", "{\"a\":1}x", "{a:1}", "nul",
	};
	for (const char *text : bad) {
		json_value v;
		EXPECT_FALSE(parse_json(text, v)) << text;
	}
	json_value v;
	ASSERT_TRUE(parse_json("{\"a\":[1,-2.5e3,\"x\\u0041\",null,true]}", v));
	EXPECT_EQ(v.at("a").items.size(), 5u);
	EXPECT_EQ(v.at("a").items[2].text, "xA");
}

TEST(OvrelListTest, EventJsonLines)
{
	// Whole lines are compared, so key order and spacing count too. The info field appears in its
	// different forms: null, a table name, and for openat's name the number 0, the position of
	// dirfd.
	const struct {
		uint32_t code;
		const char *line;
	} cases[] = {
		{1, "{\"code\":1,\"name\":\"syscall\",\"category\":513,\"flags\":4096,\"filler\":\"f_sys_generic\","
		    "\"filler_id\":1,\"params\":[{\"name\":\"ID\",\"type\":\"SYSCALL_ID\",\"fmt\":\"dec\",\"info\":null},"
		    "{\"name\":\"nativeID\",\"type\":\"UINT16\",\"fmt\":\"dec\",\"info\":null}]}"},
		{306, "{\"code\":306,\"name\":\"openat\",\"category\":514,\"flags\":4129,\"filler\":\"f_sys_openat_e\","
		      "\"filler_id\":92,\"params\":[{\"name\":\"dirfd\",\"type\":\"FD\",\"fmt\":\"dec\",\"info\":null},"
		      "{\"name\":\"name\",\"type\":\"RELPATH\",\"fmt\":\"\",\"info\":0},"
		      "{\"name\":\"flags\",\"type\":\"FLAGS32\",\"fmt\":\"hex\",\"info\":\"file_flags\"},"
		      "{\"name\":\"mode\",\"type\":\"UINT32\",\"fmt\":\"oct\",\"info\":null}]}"},
		// The placeholder partner of "tracer" keeps its three parameters.
		{269, "{\"code\":269,\"name\":\"NA\",\"category\":0,\"flags\":64,\"filler\":null,\"filler_id\":0,"
		      "\"params\":[{\"name\":\"id\",\"type\":\"INT64\",\"fmt\":\"dec\",\"info\":null},"
		      "{\"name\":\"tags\",\"type\":\"STRING_ARRAY\",\"fmt\":\"\",\"info\":null},"
		      "{\"name\":\"args\",\"type\":\"STRING_PAIR_ARRAY\",\"fmt\":\"\",\"info\":null}]}"},
		{453, "{\"code\":453,\"name\":\"keyctl\",\"category\":513,\"flags\":0,\"filler\":\"f_sys_keyctl_x\","
		      "\"filler_id\":166,\"params\":[{\"name\":\"res\",\"type\":\"ERRNO\",\"fmt\":\"dec\",\"info\":null},"
		      "{\"name\":\"operation\",\"type\":\"ENUM32\",\"fmt\":\"dec\",\"info\":\"keyctl_operations\"},"
		      "{\"name\":\"arg2\",\"type\":\"DYNAMIC\",\"fmt\":\"dec\",\"info\":\"keyctl_dynamic_param\",\"ninfo\":2},"
		      "{\"name\":\"arg3\",\"type\":\"DYNAMIC\",\"fmt\":\"dec\",\"info\":\"keyctl_dynamic_param\",\"ninfo\":2},"
		      "{\"name\":\"arg4\",\"type\":\"DYNAMIC\",\"fmt\":\"dec\",\"info\":\"keyctl_dynamic_param\",\"ninfo\":2},"
		      "{\"name\":\"arg5\",\"type\":\"DYNAMIC\",\"fmt\":\"dec\",\"info\":\"keyctl_dynamic_param\",\"ninfo\":2}]}"},
	};
	run_result r = list({"--json"});
	ASSERT_EQ(r.rc, 0);
	EXPECT_EQ(r.err, "");
	std::vector<std::string> lines = lines_of(r.out);
	// An assertion, since the lines are indexed by code from here on.
	ASSERT_EQ(lines.size(), EXT_EVENT_END) << "the catalogue, then the extensions";
	// The comparison covers the first 98 characters, exactly the length of the expected text. An
	// extension says "extension":true where a catalogue event has filler and filler_id.
	EXPECT_EQ(lines[PPME_SYSCALL_RAW_X].substr(0, 98),
		  "{\"code\":455,\"name\":\"syscall_raw\",\"category\":513,\"flags\":0,\"extension\":true,\"params\":[{\"name\":\"res\"");
	for (const auto &c : cases) {
		SCOPED_TRACE(c.code);
		EXPECT_EQ(lines[c.code], c.line);
	}
	// --all changes nothing in JSON form: every code is listed anyway.
	EXPECT_EQ(list({"--json", "--all"}).out, r.out);
}

// Every event line parses, has the keys in order, and each parameter's info
// has the shape its type calls for: a table name for vocabulary and dynamic
// types (so every referenced table is known by name), a position for
// RELPATH, null otherwise.
TEST(OvrelListTest, EventJsonStructure)
{
	std::vector<std::string> lines = lines_of(list({"--json"}).out);
	ASSERT_EQ(lines.size(), EXT_EVENT_END);
	// Extensions have a different set of keys from the catalogue, so they get a loop of their own.
	for (uint32_t code = EXT_EVENT_FIRST; code < EXT_EVENT_END; code++) {
		json_value v;
		ASSERT_TRUE(parse_json(lines[code], v)) << lines[code];
		EXPECT_EQ(v.keys(), (std::vector<std::string>{"code", "name", "category", "flags", "extension", "params"}));
		EXPECT_EQ(v.at("params").items.size(), event_info_of(code)->nparams);
	}
	const std::vector<std::string> event_keys = {"code", "name", "category", "flags", "filler", "filler_id", "params"};
	for (uint32_t code = 0; code < EVENT_COUNT; code++) {
		SCOPED_TRACE(code);
		json_value v;
		ASSERT_TRUE(parse_json(lines[code], v)) << lines[code];
		ASSERT_EQ(v.keys(), event_keys);
		EXPECT_EQ(v.at("code").text, std::to_string(code));
		EXPECT_EQ(v.at("name").text, g_event_info[code].name);
		const json_value &params = v.at("params");
		ASSERT_EQ(params.kind, json_value::array);
		// Must hold before the loop below, which uses one index for both the parsed parameters and
		// the schema's.
		ASSERT_EQ(params.items.size(), g_event_info[code].nparams);
		for (size_t i = 0; i < params.items.size(); i++) {
			const json_value &p = params.items[i];
			const param_info &pi = g_event_info[code].params[i];
			// The pointer stays valid because p belongs to v, which lives until the end of this
			// iteration.
			const char *fmt = p.at("fmt").text.c_str();
			EXPECT_TRUE(std::string(fmt) == "" || std::string(fmt) == "dec" || std::string(fmt) == "hex" ||
			            std::string(fmt) == "oct")
			    << fmt;
			const json_value &info = p.at("info");
			// Dynamic parameters come first because they alone carry a fifth key, ninfo, and would
			// fail the four-key check further down.
			if (pi.type == PARAM_DYNAMIC) {
				EXPECT_EQ(p.keys(), (std::vector<std::string>{"name", "type", "fmt", "info", "ninfo"}));
				EXPECT_EQ(info.kind, json_value::string);
				EXPECT_EQ(p.at("ninfo").text, std::to_string(pi.ninfo));
				continue;
			}
			EXPECT_EQ(p.keys(), (std::vector<std::string>{"name", "type", "fmt", "info"}));
			if (param_type_has_vocabulary(pi.type))
				EXPECT_EQ(info.kind, json_value::string) << p.at("name").text;
			else if (pi.type == PARAM_RELPATH)
				EXPECT_EQ(info.kind, json_value::number);
			else
				EXPECT_EQ(info.kind, json_value::null);
		}
	}
}

TEST(OvrelListTest, SyscallIa32AndVocabularyJsonLines)
{
	std::vector<std::string> sys = lines_of(list({"--syscalls", "--json"}).out);
	ASSERT_EQ(sys.size(), SYSCALL_TABLE_SIZE);
	// The three rows that follow differ in kind: 257 has events and a code, 13 has a code but no
	// events, 182 has neither. Zero stands for what is absent.
	EXPECT_EQ(sys[257], "{\"nr\":257,\"flags\":3,\"enter\":306,\"exit\":307,\"code\":197}");
	EXPECT_EQ(sys[13], "{\"nr\":13,\"flags\":0,\"enter\":0,\"exit\":0,\"code\":107}");
	EXPECT_EQ(sys[182], "{\"nr\":182,\"flags\":0,\"enter\":0,\"exit\":0,\"code\":0}");
	EXPECT_EQ(sys[511], "{\"nr\":511,\"flags\":0,\"enter\":0,\"exit\":0,\"code\":0}");

	std::vector<std::string> ia32 = lines_of(list({"--ia32", "--json"}).out);
	ASSERT_EQ(ia32.size(), SYSCALL_TABLE_SIZE);
	EXPECT_EQ(ia32[5], "{\"ia32\":5,\"native\":2}");
	// No native counterpart is written as -1, since 0 is itself a valid system call number.
	EXPECT_EQ(ia32[7], "{\"ia32\":7,\"native\":-1}");
	EXPECT_EQ(ia32[0], "{\"ia32\":0,\"native\":219}");

	std::vector<std::string> voc = lines_of(list({"--vocabularies", "--json"}).out);
	ASSERT_EQ(voc.size(), VOCABULARY_COUNT + DYNAMIC_TABLE_COUNT);
	ASSERT_EQ(VOCABULARY_COUNT, 55u);
	ASSERT_EQ(DYNAMIC_TABLE_COUNT, 4u);
	// Entries keep the order of the table and are not sorted by value: LOCK_NONE, 0, comes last
	// here, and SEEK_END, 2, comes first in the next one.
	EXPECT_EQ(voc[42], "{\"table\":\"flock_flags\",\"kind\":\"bits\",\"entries\":[{\"name\":\"LOCK_SH\",\"value\":1},"
	                   "{\"name\":\"LOCK_EX\",\"value\":2},{\"name\":\"LOCK_NB\",\"value\":4},"
	                   "{\"name\":\"LOCK_UN\",\"value\":8},{\"name\":\"LOCK_NONE\",\"value\":0}]}");
	EXPECT_EQ(voc[43], "{\"table\":\"lseek_whence\",\"kind\":\"enum\",\"entries\":[{\"name\":\"SEEK_END\",\"value\":2},"
	                   "{\"name\":\"SEEK_CUR\",\"value\":1},{\"name\":\"SEEK_SET\",\"value\":0}]}");
	EXPECT_EQ(voc[55], "{\"table\":\"sockopt_dynamic_param\",\"dynamic\":[{\"type\":\"BYTES\",\"fmt\":\"hex\"},"
	                   "{\"type\":\"ERRNO\",\"fmt\":\"dec\"},{\"type\":\"UINT32\",\"fmt\":\"dec\"},"
	                   "{\"type\":\"UINT64\",\"fmt\":\"dec\"},{\"type\":\"RELTIME\",\"fmt\":\"dec\"}]}");
	EXPECT_EQ(voc[58], "{\"table\":\"bpf_dynamic_param\",\"dynamic\":[{\"type\":\"FD\",\"fmt\":\"dec\"},"
	                   "{\"type\":\"ERRNO\",\"fmt\":\"dec\"}]}");

	// Every line of every listing is valid JSON; tables come in table order.
	for (const auto *set : {&sys, &ia32, &voc}) {
		for (const std::string &line : *set) {
			json_value v;
			EXPECT_TRUE(parse_json(line, v)) << line;
			EXPECT_EQ(v.kind, json_value::object);
		}
	}
	// Stops before the dynamic tables, which have a "dynamic" key instead of "entries".
	for (size_t i = 0; i < VOCABULARY_COUNT; i++) {
		json_value v;
		ASSERT_TRUE(parse_json(voc[i], v));
		EXPECT_EQ(v.at("table").text, g_vocabularies[i].table_name);
		EXPECT_EQ(v.at("entries").items.size(), vocabulary_size(g_vocabularies[i].table));
	}
}

TEST(OvrelListTest, JsonStringEscaping)
{
	const struct {
		std::string in;
		const char *out;
	} cases[] = {
		{"plain", "\"plain\""},
		{"a\"b\\c", "\"a\\\"b\\\\c\""},
		{std::string("\n\t\x01\x1f\x7f", 5), "\"\\u000a\\u0009\\u0001\\u001f\\u007f\""},
		{std::string("nul\0end", 7), "\"nul\\u0000end\""},
		{"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
		// Bytes that are no well-formed UTF-8: stray, truncated, overlong,
		// surrogate, past U+10FFFF.
		{"\xff", "\"\\u00ff\""},
		{"x\xc3", "\"x\\u00c3\""},
		{"\xc0\xaf", "\"\\u00c0\\u00af\""},
		{"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
		{"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
	};
	for (const auto &c : cases) {
		std::string quoted = json_string(c.in);
		EXPECT_EQ(quoted, c.out);
		json_value v;
		ASSERT_TRUE(parse_json(quoted, v)) << quoted;
		EXPECT_EQ(v.kind, json_value::string);
	}
	// Escapes resolve back to the original bytes where the input was text.
	json_value v;
	ASSERT_TRUE(parse_json(json_string("q\"\\\n\x02"), v));
	EXPECT_EQ(v.text, "q\"\\\n\x02");
}

TEST(OvrelListTest, HumanEventListing)
{
	run_result r = list({"--filter", "openat"});
	ASSERT_EQ(r.rc, 0);
	// For a RELPATH the listing resolves the position to a name: dirfd=0 means parameter 0, called
	// dirfd.
	EXPECT_NE(r.out.find("openat (306, enter) [file, syscall]\n"
	                     "    dirfd FD dec\n"
	                     "    name RELPATH dirfd=0\n"
	                     "    flags FLAGS32 hex file_flags\n"
	                     "    mode UINT32 oct\n"),
	          std::string::npos)
	    << r.out;
	// The filter matches part of a name, so openat2 is listed as well.
	EXPECT_NE(r.out.find("openat2 (327, exit)"), std::string::npos);
	for (const std::string &line : lines_of(r.out)) {
		// Parameter lines are indented by four spaces; the others are event headings, and those
		// must contain the filter's text.
		if (line.rfind("    ", 0) != 0) {
			EXPECT_NE(line.find("openat"), std::string::npos) << line;
		}
	}

	std::string keyctl = list({"--filter=keyctl"}).out;
	EXPECT_NE(keyctl.find("keyctl (453, exit) [misc, syscall]\n"
	                      "    res ERRNO dec\n"
	                      "    operation ENUM32 dec keyctl_operations\n"
	                      "    arg2 DYNAMIC dec keyctl_dynamic_param(2)\n"),
	          std::string::npos)
	    << keyctl;

	// Placeholders only with --all; an event without parameters says so.
	size_t placeholders = 0;
	// Counted from the schema's flags, so the expected number follows the table when events are
	// added.
	for (uint32_t code = 0; code < EVENT_COUNT; code++)
		placeholders += (g_event_info[code].flags & EVF_PLACEHOLDER) != 0;
	auto count_na = [](const std::string &text) {
		size_t n = 0;
		// rfind with position 0 tests for a prefix, so only headings that begin with "NA (" are
		// counted.
		for (const std::string &line : lines_of(text))
			n += line.rfind("NA (", 0) == 0;
		return n;
	};
	std::string plain = list({}).out;
	std::string all = list({"--all"}).out;
	EXPECT_EQ(count_na(plain), 0u);
	EXPECT_EQ(count_na(all), placeholders);
	EXPECT_NE(all.find("NA (17, exit) [none]\n    (none)\n"), std::string::npos);
	EXPECT_NE(all.find("NA (269, exit) [none]\n    id INT64 dec\n"), std::string::npos);
	EXPECT_NE(plain.find("procexit (16, enter) [process, kernel]\n    (none)\n"), std::string::npos);

	// The JSON form takes the filter too.
	std::vector<std::string> json = lines_of(list({"--json", "--filter", "keyctl"}).out);
	// With a filter the line index is no longer the code: event 453 is at index 0.
	ASSERT_EQ(json.size(), 1u);
	EXPECT_EQ(json[0].rfind("{\"code\":453,", 0), 0u);
	EXPECT_EQ(list({"--filter", "no_such_event"}).out, "");
}

TEST(OvrelListTest, HumanRouteMapAndVocabularyTables)
{
	std::vector<std::string> sys = lines_of(list({"--syscalls"}).out);
	ASSERT_FALSE(sys.empty());
	EXPECT_EQ(sys[0].rfind("NR", 0), 0u);
	// The human table has a heading and leaves rows out, so rows are found by their first column.
	// The space in "5 " keeps 50 or 511 from matching, and an empty result means the row is not
	// listed.
	auto row = [](const std::vector<std::string> &lines, const std::string &first) -> std::string {
		for (const std::string &line : lines) {
			if (line.rfind(first, 0) == 0)
				return line;
		}
		return "";
	};
	std::string openat = row(sys, "257 ");
	EXPECT_NE(openat.find("openat (306)"), std::string::npos) << openat;
	EXPECT_NE(openat.find("openat (307)"), std::string::npos) << openat;
	EXPECT_NE(openat.find("3 used,keep_in_dropping_mode"), std::string::npos) << openat;
	EXPECT_EQ(openat.substr(openat.size() - 4), " 197");
	std::string sigaction = row(sys, "13 ");
	EXPECT_NE(sigaction.find(" - "), std::string::npos) << sigaction;
	EXPECT_EQ(sigaction.substr(sigaction.size() - 4), " 107");
	// A number without route or code shows only with --all.
	EXPECT_EQ(row(sys, "182 "), "");
	EXPECT_NE(row(lines_of(list({"--syscalls", "--all"}).out), "182 "), "");
	// The extra line is the heading.
	EXPECT_EQ(lines_of(list({"--syscalls", "--all"}).out).size(), SYSCALL_TABLE_SIZE + 1);

	std::vector<std::string> ia32 = lines_of(list({"--ia32"}).out);
	EXPECT_NE(row(ia32, "5 ").find("open (2), open (3)"), std::string::npos);
	EXPECT_EQ(row(ia32, "7 "), "");
	EXPECT_NE(row(lines_of(list({"--ia32", "--all"}).out), "7 ").find("-1"), std::string::npos);

	std::string voc = list({"--vocabularies", "--filter", "flock"}).out;
	// Bit tables print hex values, padded to the longest name, LOCK_NONE; an enum table prints
	// decimal, as the SEEK_END check below shows.
	EXPECT_EQ(voc, "flock_flags (bits, 5 entries)\n"
	               "    LOCK_SH   0x1\n"
	               "    LOCK_EX   0x2\n"
	               "    LOCK_NB   0x4\n"
	               "    LOCK_UN   0x8\n"
	               "    LOCK_NONE 0x0\n");
	EXPECT_EQ(list({"--vocabularies", "--filter", "ptrace_dyn"}).out,
	          "ptrace_dynamic_param (dynamic, 2 entries)\n"
	          "    0 UINT64 hex\n"
	          "    1 SIGNAL dec\n");
	EXPECT_NE(list({"--vocabularies", "--filter", "lseek"}).out.find("    SEEK_END 2\n"), std::string::npos);
}

TEST(OvrelListTest, CommandLineErrors)
{
	// In turn: an unknown option, a stray word, a missing value, a repeated option, two listings
	// at once, and a filter on a listing that takes none.
	const std::vector<std::vector<std::string>> bad = {
		{"--bogus"},
		{"syscalls"},
		{"--filter"},
		{"--filter", "a", "--filter", "b"},
		{"--syscalls", "--ia32"},
		{"--ia32", "--filter", "open"},
	};
	for (const auto &args : bad) {
		run_result r = list(args);
		SCOPED_TRACE(args[0]);
		EXPECT_EQ(r.rc, 2);
		EXPECT_EQ(r.out, "");
		EXPECT_NE(r.err, "");
	}
	EXPECT_NE(list({"--bogus"}).err.find("'--bogus'"), std::string::npos);
	// Asked-for help goes to stdout and is no failure.
	for (const auto &args : std::vector<std::vector<std::string>>{{"--help"}, {"--json", "-h"}}) {
		run_result r = list(args);
		EXPECT_EQ(r.rc, 0);
		EXPECT_EQ(r.out.rfind("usage: ovrel list", 0), 0u) << r.out;
		EXPECT_EQ(r.err, "");
	}
}

// The program itself, when the build has made it beside the test binary:
// global options and subcommand dispatch.
TEST(OvrelListTest, ProgramDispatch)
{
	char self[4096];
	ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
	ASSERT_GT(n, 0);
	// readlink() writes no terminating NUL, so the string is built from the returned length.
	std::string dir(self, static_cast<size_t>(n));
	dir = dir.substr(0, dir.rfind('/'));
	std::string tool = dir + "/tools/ovrel";
	if (access(tool.c_str(), X_OK) != 0)
		GTEST_SKIP() << "ovrel not built at " << tool;

	// The arguments are taken by value because argv needs pointers to writable characters, and
	// these copies live until the call returns.
	auto run = [&](std::vector<std::string> args) -> run_result {
		// Temporary files, unlike pipes, cannot fill up and block the child while the parent is
		// still waiting for it to exit.
		FILE *out = tmpfile();
		FILE *err = tmpfile();
		pid_t pid = fork();
		if (pid == 0) {
			dup2(fileno(out), 1);
			dup2(fileno(err), 2);
			std::vector<char *> argv;
			argv.push_back(tool.data());
			for (std::string &a : args)
				argv.push_back(a.data());
			argv.push_back(nullptr);
			execv(tool.c_str(), argv.data());
			// Reached only if execv() fails. _exit() leaves without running the test process's
			// exit handlers or flushing its copied stdio buffers a second time.
			_exit(127);
		}
		int status = 0;
		waitpid(pid, &status, 0);
		auto slurp = [](FILE *f) {
			std::string s;
			// Parent and child share the file offset, which stands at the end of the child's
			// output after it has written.
			rewind(f);
			// An int, so that EOF stays distinct from the byte 0xff.
			for (int c; (c = fgetc(f)) != EOF;)
				s += static_cast<char>(c);
			fclose(f);
			return s;
		};
		return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
	};

	// No arguments at all is an error with the usage on stderr; the same text asked for with
	// --help goes to stdout with status 0.
	const struct {
		std::vector<std::string> args;
		const char *err_has;
	} bad[] = {
		{{}, "usage: ovrel"},
		{{"frobnicate"}, "unknown command 'frobnicate'"},
		{{"--frob"}, "unknown option '--frob'"},
		{{"list", "--nope"}, "unknown option '--nope'"},
		{{"capture", "--nope"}, "unknown option '--nope'"},
	};
	for (const auto &c : bad) {
		run_result r = run(c.args);
		EXPECT_EQ(r.rc, 2) << c.err_has;
		EXPECT_EQ(r.out, "");
		EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
	}
	// The empty string stands for the program without a command, for which the expected prefix is
	// just "usage: ovrel"; for list it is "usage: ovrel list".
	for (const char *cmd : {"", "list", "capture", "read", "stats", "info", "procs"}) {
		std::vector<std::string> args;
		if (*cmd)
			args.push_back(cmd);
		args.push_back("--help");
		run_result h = run(args);
		EXPECT_EQ(h.rc, 0) << cmd;
		EXPECT_EQ(h.out.rfind(std::string("usage: ovrel") + (*cmd ? " " : "") + cmd, 0), 0u) << h.out;
		EXPECT_EQ(h.err, "");
	}
	run_result v = run({"--version"});
	EXPECT_EQ(v.rc, 0);
	EXPECT_EQ(v.out.rfind("ovrel ", 0), 0u) << v.out;

	run_result json = run({"list", "--ia32", "--json"});
	EXPECT_EQ(json.rc, 0);
	EXPECT_EQ(lines_of(json.out).size(), SYSCALL_TABLE_SIZE);
}

} // namespace
} // namespace ovrel::tool
