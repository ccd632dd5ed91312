#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reader/format.h"
#include "reader/json.h"
#include "reader/record.h"
#include "schema/vocabularies.h"
#include "support/spine_fixture.h"

namespace ovrel::test {
namespace {

using reader::param_view;
using reader::parse_record;
using reader::record;
using reader::record_error;

// A well-formed record of `type` with the given parameter bytes.
std::vector<uint8_t> build(uint16_t type, const std::vector<std::vector<uint8_t>> &params)
{
	std::vector<uint8_t> r(26 + 2 * params.size());
	for (size_t i = 0; i < params.size(); i++) {
		uint16_t len = uint16_t(params[i].size());
		std::memcpy(&r[26 + 2 * i], &len, 2);
		r.insert(r.end(), params[i].begin(), params[i].end());
	}
	event_header h = {1234, 99, uint32_t(r.size()), type, uint32_t(params.size())};
	std::memcpy(r.data(), &h, sizeof h);
	return r;
}

template <typename T> std::vector<uint8_t> le(T v)
{
	std::vector<uint8_t> b(sizeof(T));
	std::memcpy(b.data(), &v, sizeof(T));
	return b;
}

std::vector<uint8_t> bytes(std::initializer_list<int> l)
{
	std::vector<uint8_t> b;
	for (int v : l)
		b.push_back(uint8_t(v));
	return b;
}

std::vector<uint8_t> text(const std::string &s)
{
	std::vector<uint8_t> b(s.begin(), s.end());
	b.push_back(0);
	return b;
}

TEST(ReaderRecord, ParsesAWellFormedRecord)
{
	// 5 close exit: res ERRNO, fd FD.
	auto raw = build(5, {le<int64_t>(-9), le<int64_t>(3)});
	record r;
	ASSERT_EQ(parse_record(raw.data(), raw.size(), &r), record_error::none);
	EXPECT_EQ(r.hdr.type, 5);
	EXPECT_EQ(r.nparams, 2u);
	EXPECT_STREQ(r.event->name, "close");
	EXPECT_EQ(reader::format_params(r), "res=-9(EBADF) fd=3");
	event_header h;
	ASSERT_EQ(reader::check_record(raw.data(), raw.size(), &h), record_error::none);
	EXPECT_EQ(h.length, raw.size());
}

struct hostile_case {
	const char *what;
	size_t avail_cut; // bytes removed from the end of what may be read
	void (*mutate)(std::vector<uint8_t> &);
	record_error expected;
};

void set_u32(std::vector<uint8_t> &r, size_t off, uint32_t v) { std::memcpy(&r[off], &v, 4); }
void set_u16(std::vector<uint8_t> &r, size_t off, uint16_t v) { std::memcpy(&r[off], &v, 2); }

TEST(ReaderRecord, HostileRecordsAreReportedNeverReadPast)
{
	const hostile_case cases[] = {
		{"fewer bytes than a header", 0, [](std::vector<uint8_t> &r) { r.resize(20); }, record_error::truncated_header},
		{"code past the catalogue and its extensions", 0, [](std::vector<uint8_t> &r) { set_u16(r, 20, 456); }, record_error::bad_type},
		{"wrong parameter count", 0, [](std::vector<uint8_t> &r) { set_u32(r, 22, 3); }, record_error::bad_nparams},
		{"huge parameter count", 0, [](std::vector<uint8_t> &r) { set_u32(r, 22, 0xffffffff); }, record_error::bad_nparams},
		{"length below the slots", 0, [](std::vector<uint8_t> &r) { set_u32(r, 16, 27); }, record_error::bad_length},
		{"length past the bytes", 1, [](std::vector<uint8_t> &) {}, record_error::past_available},
		{"length of 4 GiB", 0, [](std::vector<uint8_t> &r) { set_u32(r, 16, 0xffffffff); }, record_error::past_available},
		{"slot larger than the record", 0, [](std::vector<uint8_t> &r) { set_u16(r, 26, 0xffff); }, record_error::slots_mismatch},
		{"slots short of the length", 0, [](std::vector<uint8_t> &r) { set_u16(r, 28, 4); }, record_error::slots_mismatch},
		{"slots whose 16-bit sum wraps to the length", 0,
		 [](std::vector<uint8_t> &r) {
			 set_u16(r, 26, 8 + 0x8000);
			 set_u16(r, 28, 8 + 0x8000);
		 },
		 record_error::slots_mismatch},
	};
	for (const auto &c : cases) {
		auto raw = build(5, {le<int64_t>(0), le<int64_t>(3)});
		c.mutate(raw);
		// Copy into a buffer of exactly the readable size, so ASan catches
		// any read past it.
		size_t avail = raw.size() - c.avail_cut;
		std::unique_ptr<uint8_t[]> exact(new uint8_t[avail]);
		std::memcpy(exact.get(), raw.data(), avail);
		record r;
		EXPECT_EQ(parse_record(exact.get(), avail, &r), c.expected) << c.what;
		event_header h;
		EXPECT_EQ(reader::check_record(exact.get(), avail, &h), c.expected) << c.what << " (header only)";
		EXPECT_NE(std::string(reader::record_error_text(c.expected)), "unknown error");
	}
}

// A key finds what find_param finds, in every event of the catalogue, on
// its first lookup for that event and once it is kept; a name an event
// lacks is absent there (and still found in the events that have it).
TEST(ReaderRecord, ParamKeysFindWhatTheNameFinds)
{
	std::set<std::string> names = {"no such parameter"};
	for (uint32_t t = 0; t < EVENT_COUNT; t++)
		for (uint32_t i = 0; i < g_event_info[t].nparams; i++)
			names.insert(g_event_info[t].params[i].name);
	std::vector<std::unique_ptr<reader::param_key>> keys;
	for (const std::string &n : names)
		keys.push_back(std::make_unique<reader::param_key>(n.c_str()));
	std::vector<record> records(EVENT_COUNT);
	for (uint32_t t = 0; t < EVENT_COUNT; t++) {
		record &r = records[t];
		r.hdr = {};
		r.hdr.type = uint16_t(t);
		r.event = &g_event_info[t];
		r.nparams = g_event_info[t].nparams;
		for (uint32_t i = 0; i < r.nparams; i++)
			r.params[i] = {&g_event_info[t].params[i], nullptr, 0};
	}
	size_t found = 0;
	for (int pass = 0; pass < 2; pass++) {
		size_t k = 0;
		for (const std::string &n : names) {
			for (const record &r : records) {
				const param_view *want = reader::find_param(r, n.c_str());
				ASSERT_EQ(keys[k]->in(r), want) << n << " in event " << r.hdr.type << ", pass " << pass;
				found += want != nullptr;
			}
			k++;
		}
	}
	EXPECT_GT(found, 2 * EVENT_COUNT) << "most events have parameters to find";
}

// Values as a person reads them, by parameter type.
struct format_case {
	uint32_t type;
	uint32_t fmt;
	param_ref info;
	uint8_t ninfo;
	std::vector<uint8_t> data;
	const char *text;
	const char *json;
	const char *name = "p";
};

TEST(ReaderFormat, ValuesByType)
{
	const format_case cases[] = {
		{PARAM_FD, FMT_DEC, {}, 0, le<int64_t>(-100), "AT_FDCWD", "-100"},
		{PARAM_ERRNO, FMT_DEC, {}, 0, le<int64_t>(-2), "-2(ENOENT)", "{\"raw\":-2,\"errno\":\"ENOENT\"}"},
		{PARAM_ERRNO, FMT_DEC, {}, 0, le<int64_t>(INT64_MIN), "-9223372036854775808",
		 "{\"raw\":-9223372036854775808,\"errno\":null}"},
		{PARAM_ERRNO, FMT_DEC, {}, 0, le<int64_t>(12), "12", "{\"raw\":12,\"errno\":null}"},
		{PARAM_UINT32, FMT_OCT, {}, 0, le<uint32_t>(0644), "0644", "420"},
		{PARAM_UINT64, FMT_HEX, {}, 0, le<uint64_t>(0xdead), "0xdead", "57005"},
		{PARAM_SIGNAL, FMT_DEC, {}, 0, bytes({9}), "9(SIGKILL)", "9"},
		{PARAM_FLAGS32, FMT_HEX, file_flags, 0, le<uint32_t>(0x7), "0x7(O_CREAT|O_RDWR)",
		 "{\"raw\":7,\"flags\":[\"O_CREAT\",\"O_RDWR\"]}"},
		{PARAM_FLAGS32, FMT_HEX, file_flags, 0, le<uint32_t>(0), "0x0(O_NONE)", "{\"raw\":0,\"flags\":[\"O_NONE\"]}"},
		{PARAM_FLAGS32, FMT_HEX, file_flags, 0, le<uint32_t>(0x80000002), "0x80000002(O_WRONLY|0x80000000)",
		 "{\"raw\":2147483650,\"flags\":[\"O_WRONLY\"],\"unnamed\":2147483648}"},
		{PARAM_FLAGS16, FMT_HEX, futex_operations, 0, le<uint16_t>(0x89), "0x89(FUTEX_PRIVATE_FLAG|FUTEX_WAIT_BITSET)",
		 "{\"raw\":137,\"flags\":[\"FUTEX_PRIVATE_FLAG\",\"FUTEX_WAIT_BITSET\"]}"},
		// A file type of two bits is not split by the one-bit type listed
		// before it (S_IFCHR inside S_IFBLK, S_IFREG inside S_IFSOCK).
		{PARAM_MODE, FMT_OCT, mknod_mode, 0, le<uint32_t>(060600), "060600(S_IWUSR|S_IRUSR|S_IFBLK)",
		 "{\"raw\":24960,\"flags\":[\"S_IWUSR\",\"S_IRUSR\",\"S_IFBLK\"]}"},
		{PARAM_MODE, FMT_OCT, mknod_mode, 0, le<uint32_t>(0140644), "0140644(S_IROTH|S_IRGRP|S_IWUSR|S_IRUSR|S_IFSOCK)",
		 "{\"raw\":49572,\"flags\":[\"S_IROTH\",\"S_IRGRP\",\"S_IWUSR\",\"S_IRUSR\",\"S_IFSOCK\"]}"},
		{PARAM_ENUM8, FMT_DEC, lseek_whence, 0, bytes({1}), "SEEK_CUR", "{\"raw\":1,\"name\":\"SEEK_CUR\"}"},
		{PARAM_ENUM8, FMT_DEC, lseek_whence, 0, bytes({7}), "7", "{\"raw\":7,\"name\":null}"},
		{PARAM_PATH, FMT_NONE, {}, 0, text("/etc/pass\"wd\n"), "\"/etc/pass\\\"wd\\n\"", "\"/etc/pass\\\"wd\\u000a\""},
		{PARAM_PATH, FMT_NONE, {}, 0, {}, "<NA>", "null"},
		{PARAM_BYTES, FMT_NONE, {}, 0, bytes({'G', 'E', 'T', ' ', 0, 0xff, '\r', '\n'}), "\"GET \\x00\\xff\\r\\n\"",
		 "{\"base64\":\"R0VUIAD/DQo=\"}"},
		{PARAM_BYTES, FMT_NONE, {}, 0, bytes({0xff}), "\"\\xff\"", "{\"base64\":\"/w==\"}"},
		{PARAM_BYTES, FMT_NONE, {}, 0, bytes({'o', 'k', '\t', 0xc3, 0xa9, '\n'}), "\"ok\\t\\xc3\\xa9\\n\"",
		 "\"ok\\u0009\u00e9\\u000a\""},
		// Lists of NUL-terminated texts, the last one possibly cut short.
		{PARAM_BYTES, FMT_NONE, {}, 0, bytes({'l', 's', 0, '-', 'l', 0, 0, 'a', 0xff}), "\"ls\\x00-l\\x00\\x00a\\xff\"",
		 "[\"ls\",\"-l\",\"\",\"a\\u00ff\"]", "args"},
		{PARAM_BYTES, FMT_NONE, {}, 0, text("HOME=/root"), "\"HOME=/root\\x00\"", "[\"HOME=/root\"]", "env"},
		{PARAM_BYTES, FMT_NONE, {}, 0, {}, "<NA>", "[]", "cgroups"},
		{PARAM_BYTES, FMT_NONE, {}, 0, {}, "<NA>", "null", "data"},
		{PARAM_SOCKADDR, FMT_NONE, {}, 0, bytes({2, 10, 0, 0, 1, 0x50, 0}), "10.0.0.1:80", "\"10.0.0.1:80\""},
		{PARAM_SOCKADDR, FMT_NONE, {}, 0, bytes({10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xbb, 1}),
		 "[::1]:443", "\"[::1]:443\""},
		{PARAM_SOCKADDR, FMT_NONE, {}, 0, bytes({1, '/', 't', 'm', 'p', '/', 's', 0}), "unix:/tmp/s", "\"unix:/tmp/s\""},
		{PARAM_SOCKTUPLE, FMT_NONE, {}, 0, bytes({2, 10, 0, 0, 1, 0x40, 0x9c, 10, 0, 0, 2, 0x50, 0}),
		 "10.0.0.1:40000->10.0.0.2:80", "\"10.0.0.1:40000->10.0.0.2:80\""},
		{PARAM_SOCKTUPLE, FMT_NONE, {}, 0, bytes({1, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'x', 0}),
		 "unix:0x1->0x2 x", "\"unix:0x1->0x2 x\""},
		{PARAM_SOCKTUPLE, FMT_NONE, {}, 0, bytes({2, 1, 2}), "<malformed 3 bytes>", "\"<malformed 3 bytes>\""},
		{PARAM_FDLIST, FMT_NONE, {}, 0, bytes({2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 4, 0}),
		 "[3:POLLIN -1:POLLOUT]", "\"[3:POLLIN -1:POLLOUT]\""},
		{PARAM_FDLIST, FMT_NONE, {}, 0, bytes({5, 0, 3}), "[<truncated>]", "\"[<truncated>]\""},
		{PARAM_DYNAMIC, FMT_DEC, sockopt_dynamic_param, 5, bytes({2, 0x10, 0, 0, 0}), "16", "16"},
		{PARAM_DYNAMIC, FMT_DEC, sockopt_dynamic_param, 5, bytes({9, 1}), "<bad dynamic 0901>", "\"<bad dynamic 0901>\""},
	};
	for (const auto &c : cases) {
		param_info info = {{}, c.type, c.fmt, c.info, c.ninfo};
		std::strncpy(info.name, c.name, sizeof info.name - 1);
		param_view v = {&info, c.data.data(), uint16_t(c.data.size())};
		EXPECT_EQ(reader::format_value(v), c.text) << "type " << c.type;
		std::string json;
		reader::append_json_value(json, v);
		EXPECT_EQ(json, c.json) << "type " << c.type;
	}
}

// A descriptor or error that a call returned is a negated error number
// when negative, and prints with its name; an argument keeps its bare
// value (dirfd -100 is the current directory, not ENETDOWN).
TEST(ReaderFormat, OnlyCallResultsCarryErrorNames)
{
	struct {
		int64_t fd;
		const char *text;
	} const cases[] = {
		{-2, "fd=-2(ENOENT) dirfd=AT_FDCWD name=\"x\""},
		{3, "fd=3 dirfd=AT_FDCWD name=\"x\""},
	};
	for (const auto &c : cases) {
		auto raw = build(307, {le<int64_t>(c.fd), le<int64_t>(-100), text("x"), le<uint32_t>(1), le<uint32_t>(0),
				       le<uint32_t>(0), le<uint64_t>(0)});
		record r;
		ASSERT_EQ(parse_record(raw.data(), raw.size(), &r), record_error::none);
		EXPECT_EQ(reader::format_params(r).substr(0, strlen(c.text)), c.text);
	}
	// The same descriptor as the first parameter of an enter event is an
	// argument (connect's fd).
	auto raw = build(22, {le<int64_t>(-2), {}});
	record r;
	ASSERT_EQ(parse_record(raw.data(), raw.size(), &r), record_error::none);
	EXPECT_EQ(reader::format_params(r), "fd=-2 addr=<NA>");

	// An error-typed parameter that is not the result (epoll_wait's
	// maxevents) is a number the caller passed, in text and in JSON.
	raw = build(79, {le<int64_t>(-22), le<int64_t>(-1)});
	ASSERT_EQ(parse_record(raw.data(), raw.size(), &r), record_error::none);
	EXPECT_EQ(reader::format_params(r), "res=-22(EINVAL) maxevents=-1");
	std::string json;
	reader::append_json_value(json, r.params[1]);
	EXPECT_EQ(json, "{\"raw\":-1,\"errno\":null}");
	json.clear();
	reader::append_json_value(json, r.params[0]);
	EXPECT_EQ(json, "{\"raw\":-22,\"errno\":\"EINVAL\"}");
}

// Records written by the real recording path parse and print.
class ReaderOnRingTest : public spine_test {};

TEST_F(ReaderOnRingTest, RecordsFromTheRingParseAndPrint)
{
	kp_regs regs = {};
	regs.ip = 0x401000;
	event_source_data src = {};
	src.kind = SRC_PAGE_FAULT;
	src.address = 0x7fff0000;
	src.fault_regs = &regs;
	src.error_code = 0x6;
	ASSERT_EQ(record(290, &src, TP_ID_PAGE_FAULT_USER), 1);
	reader::record r;
	ASSERT_EQ(parse_record(ring()->data, info()->head, &r), record_error::none);
	EXPECT_EQ(reader::format_params(r), "addr=0x7fff0000 ip=0x401000 error=0x16(PAGE_NOT_PRESENT|WRITE_ACCESS|USER_FAULT)");
}


// Lines are assembled in a fixed buffer handed over piece by piece: texts
// longer than a piece keep every escape and every UTF-8 sequence whole
// where they straddle a boundary, and what was already in the string stays.
TEST(ReaderFormat, LongTextsKeepTheirEscapesAcrossPieces)
{
	std::string in, text_want, json_want;
	for (int i = 0; i < 3000; i++) {
		// Two-byte sequences at odd offsets, an escape between them.
		in += "\xc3\xa9\nq";
		text_want += "\\xc3\\xa9\\nq";
		json_want += "\xc3\xa9\\u000aq";
	}
	std::string text = "keep:";
	reader::append_escaped(text, in);
	EXPECT_EQ(text, "keep:" + text_want);
	std::string json = "keep:";
	append_json_string(json, in);
	EXPECT_EQ(json, "keep:\"" + json_want + "\"");
	// A payload found to be no text only at its end, past what the writer
	// has already handed over: the line is as it was before it.
	std::string line = "keep:";
	EXPECT_FALSE(append_json_text(line, in + "\xff"));
	EXPECT_EQ(line, "keep:");
	EXPECT_TRUE(append_json_text(line, in));
	EXPECT_EQ(line, "keep:\"" + json_want + "\"");
	reader::line_writer w(json);
	EXPECT_EQ(w.size(), json.size());
	w.decimal(0);
	w.signed_decimal(INT64_MIN);
	w += ' ';
	w.decimal(UINT64_MAX);
	EXPECT_EQ(w.back(), '5');
	w.flush();
	EXPECT_EQ(json.substr(json.size() - 42), "0-9223372036854775808 18446744073709551615");
	// Every digit count's edges.
	for (uint64_t p = 1; p <= 10000000000000000000ull; p *= 10) {
		for (uint64_t v : {p - 1, p, p + 1}) {
			std::string dec;
			{
				reader::line_writer wd(dec);
				wd.decimal(v);
			}
			EXPECT_EQ(dec, std::to_string(v));
		}
		if (p == 10000000000000000000ull)
			break;
	}
	// Every digit at every place of the eight-digit blocks.
	for (uint64_t v : {12345678ull, 90817263ull, 987654321ull, 1234567890123456789ull, 9876543210987654321ull}) {
		std::string dec;
		{
			reader::line_writer wd(dec);
			wd.decimal(v);
		}
		EXPECT_EQ(dec, std::to_string(v));
	}
}

} // namespace
} // namespace ovrel::test

namespace ovrel::test {
namespace {

// Plain bytes are copied in blocks of sixteen and eight: a byte that needs
// an escape (or starts a UTF-8 sequence) at any place of a block, and in
// the last bytes that are no whole block, is written as one byte at a time
// would write it.
TEST(ReaderFormat, EscapesAtEveryPlaceOfACopiedBlock)
{
	const struct {
		std::string special, text, json; // the bytes, readable, JSON
	} cases[] = {
		{"\n", "\\n", "\\u000a"},         {"\"", "\\\"", "\\\""},
		{"\\", "\\\\", "\\\\"},           {std::string(1, '\0'), "\\x00", "\\u0000"},
		{"\x7f", "\\x7f", "\\u007f"},     {"\x1f", "\\x1f", "\\u001f"},
		{"\xc3\xa9", "\\xc3\\xa9", "\xc3\xa9"}, {"\xe2\x82\xac", "\\xe2\\x82\\xac", "\xe2\x82\xac"},
		{"\xff", "\\xff", "\\u00ff"},
	};
	for (const auto &c : cases) {
		for (size_t len = 1; len <= 40; len++) {
			for (size_t at = 0; at + c.special.size() <= len; at++) {
				const std::string head(at, 'a'), tail(len - at - c.special.size(), 'z');
				const std::string in = head + c.special + tail;
				SCOPED_TRACE("special " + c.text + " at " + std::to_string(at) + " of " + std::to_string(len));
				std::string text;
				reader::append_escaped(text, in);
				EXPECT_EQ(text, head + c.text + tail);
				std::string json;
				append_json_string(json, in);
				EXPECT_EQ(json, "\"" + head + c.json + tail + "\"");
			}
		}
	}
}

} // namespace
} // namespace ovrel::test
