/*
 * Checks the encoder that turns one value after another into the parameters of an event record: a
 * two-byte length slot per parameter at the front, then the data bytes back to back. Most tests
 * declare a one-event table, build a record with a chosen amount of data room, make one or more
 * encoding calls and compare the result code, the slots, the bytes and the cursor (curarg,
 * data_offset, data_room). The table in use is a global pointer, so it has to be set before
 * encoding and is put back to the catalogue after a test. User memory, tasks and the log are
 * simulated, and texts and buffers come either from there or from ordinary pointers, chosen by a
 * from_user flag. The last tests install fillers and go through the whole recording path, to see
 * that a good record is published and a failed one leaves the ring as it was.
 */
#include "schema/encoder.h"
#include "schema/filler_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/spine_fixture.h"

namespace ovrel::test {
namespace {

using bytes = std::vector<uint8_t>;

constexpr uint64_t USER = 0x10000000;      // a user page both 64- and 32-bit tasks can name
constexpr uint64_t PAGE = sim::user_memory::page_size;

// The NUL is part of a recorded text and counts in its length. So of("") is one zero byte, the
// recording of an empty text, while an empty `bytes` stands for a parameter with no data, which is
// what an unreadable text or a missing value gives.
bytes of(const std::string &s, bool with_nul = true)
{
	bytes b(s.begin(), s.end());
	if (with_nul)
		b.push_back(0);
	return b;
}

// The step of 7 is odd, so the values repeat only after 256 bytes and a copy from a shifted start
// shows up: pattern(3) is 1, 8, 15. Index 73 holds a zero (73 * 7 + 1 = 512), so a byte copy that
// stopped at a NUL would show up as well.
bytes pattern(uint32_t n)
{
	bytes b(n);
	for (uint32_t i = 0; i < n; i++)
		b[i] = uint8_t(i * 7 + 1);
	return b;
}

// First catalogue parameter of `type`: {event, position}.
std::pair<uint32_t, uint32_t> catalogue_param(uint32_t type)
{
	// Events are searched in order of their code and parameters in order of position, so the
	// result is the lowest event that uses the type.
	for (uint32_t e = 0; e < EVENT_COUNT; e++)
		for (uint32_t i = 0; i < g_event_info[e].nparams; i++)
			if (g_event_info[e].params[i].type == type)
				return {e, i};
	ADD_FAILURE() << "no catalogue parameter of type " << type;
	// ADD_FAILURE marks the test as failed but does not leave the function, so the caller goes on
	// with event 0, position 0.
	return {0, 0};
}

// Without `dynamic` the entry keeps a zeroed `info`, which the mismatch test uses to declare a
// dynamic parameter that has no table. `ninfo` is the number of entries in `dynamic`; an index
// equal to it is already out of range.
param_info param(uint32_t type, const param_info *dynamic = nullptr, uint8_t ninfo = 0)
{
	param_info p{};
	std::strcpy(p.name, "p");
	p.type = type;
	if (dynamic)
		p.info = param_ref(dynamic);
	p.ninfo = ninfo;
	return p;
}

// Holds one current task, one consumer and a table of a single event. Call declare() before
// record(), because record() takes the number of length slots from the declared event.
class EncoderTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		sim::reset(4);
		task = sim::make_task(1234);
		sim::set_current(task);
		// Done last so that a test can count log lines without clearing first; the dynamic
		// parameter test expects an empty log on that basis.
		sim::clear_log();
		// The members have no initialisers, so the consumer is zeroed before the two defaults go
		// in. Tests may then change snaplen freely, since GoogleTest builds a new fixture object
		// for the next test.
		consumer = {};
		consumer.snaplen = DEFAULT_SNAPLEN;
		consumer.statsd_port = DEFAULT_STATSD_PORT;
	}
	// declare() leaves the global pointing into this fixture object, which is destroyed after the
	// test. Without the reset the next user of the encoder would read a dead table.
	void TearDown() override { g_encoder_events = g_event_info; }

	// Event code 0 of a table of the test's own, with these parameters.
	void declare(std::initializer_list<param_info> params)
	{
		// Starting from zero also resets nparams, so a second declare() in the same test replaces
		// the first event instead of adding to it.
		synthetic = {};
		std::strcpy(synthetic.name, "synthetic");
		for (const param_info &p : params)
			synthetic.params[synthetic.nparams++] = p;
		// The global holds the address of the member, not a copy, and the table has one entry, so
		// 0 is the only event code valid with it.
		g_encoder_events = &synthetic;
	}
	// A record of the declared event whose parameters get `data_room` bytes.
	record_buffer record(uint32_t data_room)
	{
		// Two bytes per parameter for the length slots, then the data. With two parameters and a
		// room of 32 the buffer is 36 bytes, data_offset starts at 4 and data_room at 32.
		return record_buffer(0, synthetic.nparams, 2 * synthetic.nparams + data_room, &consumer);
	}

	// The simulated memory belongs to the task. Tests that assign a fresh user_memory to *task->mm
	// replace its contents in place, so mem() sees the new mapping.
	sim::user_memory &mem() { return *task->mm; }

	kp_task *task = nullptr;
	capture_consumer consumer;
	event_info synthetic;
};

// ---- fixed-width values ----

struct fixed_case {
	// Types that share one width and so must produce the same bytes; the size of `expected` is
	// that width.
	std::vector<uint32_t> types;
	uint64_t value;
	bytes expected;
};

// The values are wider than the narrow types, so the high bits have to be dropped: 0x1ff in one
// byte gives ff, and 0x12345 in two bytes gives 45 23. The eight-byte case uses -2 to show that a
// negative result keeps its sign bits.
TEST_F(EncoderTest, FixedWidthTypesWriteTheLowBitsLittleEndian)
{
	const fixed_case cases[] = {
		{{PARAM_INT8, PARAM_UINT8, PARAM_SIGNAL, PARAM_FLAGS8, PARAM_ENUM8}, 0x1ff, {0xff}},
		{{PARAM_INT16, PARAM_UINT16, PARAM_SYSCALL_ID, PARAM_FLAGS16, PARAM_ENUM16}, 0x12345, {0x45, 0x23}},
		{{PARAM_INT32, PARAM_UINT32, PARAM_FLAGS32, PARAM_UID, PARAM_GID, PARAM_SIGSET, PARAM_MODE, PARAM_ENUM32},
		 0x1122334455ull,
		 {0x55, 0x44, 0x33, 0x22}},
		{{PARAM_INT64, PARAM_UINT64, PARAM_ERRNO, PARAM_FD, PARAM_PID, PARAM_RELTIME, PARAM_ABSTIME},
		 uint64_t(-2),
		 {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
	};
	for (const auto &c : cases) {
		uint32_t width = uint32_t(c.expected.size());
		for (uint32_t type : c.types) {
			SCOPED_TRACE("type " + std::to_string(type));
			declare({param(type)});
			// `from_user` means nothing to a number.
			for (bool from_user : {false, true}) {
				record_buffer r = record(32);
				ASSERT_EQ(val_to_ring(&r.args, c.value, 0, from_user, 0), FILLER_OK);
				EXPECT_EQ(r.slot(0), width);
				EXPECT_EQ(r.param(0), c.expected);
				EXPECT_EQ(r.args.curarg, 1u);
				// The 2 is the single length slot. A four-byte type ends with data_offset 6 and 28
				// of the 32 bytes left.
				EXPECT_EQ(r.args.data_offset, 2 + width);
				EXPECT_EQ(r.args.data_room, 32 - width);
			}
			// One byte short of the width: the record does not fit.
			record_buffer r = record(width - 1);
			// For the one-byte types this is a room of 0. The cursor has to stay on the parameter,
			// because a refused value must not count as written.
			EXPECT_EQ(val_to_ring(&r.args, c.value, 0, false, 0), FILLER_BUFFER_FULL);
			EXPECT_EQ(r.args.curarg, 0u);
			EXPECT_TRUE(r.guard_intact());
		}
	}
}

// Several fixed-width parameters written at once give what one val_to_ring
// call per parameter gives, for every room from none to more than enough:
// the result, the cursor and every byte of the record (a failure included,
// where the record is dropped whole but the result must name the cause).
// A run that starts later in its event (a filler's) finds the parameters
// before it written by single calls, the others as empty ones.
template <const fixed_layout &L>
void expect_layout_as_single_calls(const event_info *table)
{
	// The layout is a template argument because its count sizes an array and fixed_layout_to_ring
	// takes it at compile time. Three records are built alike and filled by single calls, by the
	// layout writer and by the general writer, then compared.
	SCOPED_TRACE("event " + std::to_string(L.event));
	uint64_t values[L.count];
	// The products wrap around in 64 bits, which is harmless. Their low bytes run 0x11, 0x22, 0x33
	// and so on, so two swapped values or a wrong width change the record.
	for (uint32_t i = 0; i < L.count; i++)
		values[i] = 0x8877665544332211ull * (i + 1);
	uint32_t nargs = g_event_info[L.event].nparams;
	uint32_t before = 0; // the bytes of the parameters before the run
	// A parameter without a fixed width counts as 0 here, which agrees with the loop below that
	// pushes it as an empty parameter without data.
	for (uint32_t i = 0; i < L.first; i++)
		before += fixed_width_of(g_event_info[L.event].params[i].type);
	// Stepping the room one byte at a time makes the run fail at each of its parameters in turn,
	// and in the last steps fit exactly and with 1 and 2 bytes to spare.
	for (uint32_t room = 0; room <= L.total() + 2; room++) {
		SCOPED_TRACE("room " + std::to_string(room));
		g_encoder_events = table;
		// The parameters before the run use up `before` bytes, so exactly `room` bytes are left
		// when the run starts.
		const uint32_t size = 2 * nargs + before + room;
		record_buffer want(L.event, nargs, size), got(L.event, nargs, size), got_general(L.event, nargs, size);
		// The ASSERT returns from this function only, with the global still set to `table`;
		// TearDown puts the catalogue back in that case.
		for (record_buffer *r : {&want, &got, &got_general})
			for (uint32_t i = 0; i < L.first; i++)
				ASSERT_EQ(fixed_width_of(g_event_info[L.event].params[i].type)
						  ? val_to_ring(&r->args, 0, 0, false, 0)
						  : push_empty_param(&r->args),
					  FILLER_OK);
		int expected = FILLER_OK;
		// Stops at the first failure, so `expected` keeps the cause and `want` keeps the cursor on
		// the refused parameter. For widths 8 and 4 and a room of 10, the first is written, the
		// second gives FILLER_BUFFER_FULL, and data_room stays at 2.
		for (uint32_t i = 0; i < L.count && expected == FILLER_OK; i++)
			expected = val_to_ring(&want.args, values[i], 0, false, 0);
		EXPECT_EQ(fixed_layout_to_ring<L>(&got.args, values), expected);
		EXPECT_EQ(fixed_params_to_ring(&got_general.args, values, L.count), expected);
		for (const record_buffer *r : {&got, &got_general}) {
			EXPECT_EQ(r->args.curarg, want.args.curarg);
			EXPECT_EQ(r->args.data_offset, want.args.data_offset);
			EXPECT_EQ(r->args.data_room, want.args.data_room);
			EXPECT_EQ(r->bytes, want.bytes);
		}
	}
	g_encoder_events = g_event_info;
}

// Each run is a template argument, so its index must be a compile-time constant and an ordinary
// loop cannot be used. The fold over the comma operator makes one call per index, in order.
template <size_t... I> void expect_runs_as_single_calls(const event_info *table, std::index_sequence<I...>)
{
	(expect_layout_as_single_calls<*k_filler_runs[I]>(table), ...);
}

TEST_F(EncoderTest, FixedLayoutsWriteWhatOneCallPerParameterWrites)
{
	// The catalogue itself, then a copy of it (the encoder then takes the
	// general path: a test's table is not the one the layouts were checked
	// against).
	static event_info copy[EVENT_COUNT];
	// The copy has the same contents at another address, so both passes must give the same bytes
	// and differ only in the path taken through the encoder.
	std::memcpy(copy, g_event_info, sizeof(copy));
	for (const event_info *table : {g_event_info, static_cast<const event_info *>(copy)}) {
		expect_layout_as_single_calls<k_switch_layout>(table);
		expect_layout_as_single_calls<k_signaldeliver_layout>(table);
		expect_layout_as_single_calls<k_page_fault_layout>(table);
		expect_layout_as_single_calls<k_generic_exit_layout>(table);
		expect_runs_as_single_calls(table, std::make_index_sequence<std::size(k_filler_runs)>());
	}
}

// Where a parameter is not of a fixed-width type, or the cursor is not at
// the layout's start, the parameters are written one by one: the results
// are those of the single calls.
TEST_F(EncoderTest, FixedParametersFallBackToOneCallEach)
{
	// PARAM_NONE has no fixed width, so this event cannot be written as one block. The 7 still
	// goes in, the second parameter fails, and the third is not tried, leaving curarg at 1.
	declare({param(PARAM_UINT32), param(PARAM_NONE), param(PARAM_UINT64)});
	const uint64_t values[] = {7, 8, 9};
	record_buffer want = record(64), got = record(64);
	EXPECT_EQ(val_to_ring(&want.args, values[0], 0, false, 0), FILLER_OK);
	EXPECT_EQ(val_to_ring(&want.args, values[1], 0, false, 0), FILLER_INTERNAL_ERROR);
	EXPECT_EQ(fixed_params_to_ring(&got.args, values, 3), FILLER_INTERNAL_ERROR);
	EXPECT_EQ(got.args.curarg, want.args.curarg);
	EXPECT_EQ(got.bytes, want.bytes);

	// More parameters than the event has left: the one past the end is
	// reported as too many, after the others are written.
	declare({param(PARAM_UINT32), param(PARAM_UINT64)});
	record_buffer over = record(64);
	// One parameter is left for two values. The 7 goes into slot 1 as eight bytes, and the 8 finds
	// no parameter; curarg ends at 2, which equals the number of parameters.
	over.args.curarg = 1;
	EXPECT_EQ(fixed_params_to_ring(&over.args, values, 2), FILLER_INTERNAL_ERROR);
	EXPECT_EQ(over.args.curarg, 2u);
	EXPECT_EQ(over.slot(1), 8u);

	// A layout's event written from another cursor position than the
	// layout's first parameter.
	g_encoder_events = g_event_info;
	record_buffer want_late(k_signaldeliver_layout.event, 3, 6 + 64), late(k_signaldeliver_layout.event, 3, 6 + 64);
	// The cursor is moved by hand, so slot 0 is not written in either record. That does no harm,
	// as the two records are only compared with each other.
	want_late.args.curarg = late.args.curarg = 1;
	const uint64_t two[] = {5, 6};
	EXPECT_EQ(val_to_ring(&want_late.args, two[0], 0, false, 0), FILLER_OK);
	EXPECT_EQ(val_to_ring(&want_late.args, two[1], 0, false, 0), FILLER_OK);
	EXPECT_EQ(fixed_params_to_ring(&late.args, two, 2), FILLER_OK);
	EXPECT_EQ(late.bytes, want_late.bytes);
}

// The encodings the catalogue's own events produce.
TEST_F(EncoderTest, WorkedEncodingsOfCatalogueEvents)
{
	struct worked {
		const char *what;
		uint32_t event, position;
		uint64_t value;
		uint8_t dyn_index;
		bytes expected;
	};
	static const char abc[] = "abc";
	// In the setsockopt case the third field picks entry 2 of the parameter's dynamic table. The
	// record then holds that index as one byte, followed by the value 5 as a four-byte integer, so
	// the slot says 5 bytes.
	const worked cases[] = {
		{"close exit res -2", 5, 0, uint64_t(-2), 0, {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
		{"open enter name, kernel text", 2, 0, uint64_t(uintptr_t(abc)), 0, {'a', 'b', 'c', 0}},
		{"setsockopt exit val, UINT32 entry", 45, 4, 5, 2, {0x02, 0x05, 0x00, 0x00, 0x00}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		record_buffer r(c.event, g_event_info[c.event].nparams, 256, &consumer);
		// Jumps straight to the wanted parameter. The ones before it have no data, so the value
		// starts right after the length slots, and the last check takes its bytes from there up to
		// data_offset.
		r.args.curarg = c.position;
		ASSERT_EQ(val_to_ring(&r.args, c.value, 0, false, c.dyn_index), FILLER_OK);
		EXPECT_EQ(r.slot(c.position), c.expected.size());
		EXPECT_EQ(bytes(r.args.buffer + 2 * r.args.nargs, r.args.buffer + r.args.data_offset), c.expected);
	}
}

// ---- texts ----

TEST_F(EncoderTest, TextsAreCutToTheWindowAndAlwaysEndInNul)
{
	// `window` is the data room of the record. At most window - 1 characters are kept, since the
	// last byte is needed for the NUL.
	struct text_case {
		const char *what;
		bool from_user;
		std::string text;
		uint32_t window;
		bytes expected;
	};
	// Example with steps of 4: "abcdefg" in a window of 6 is read as "abcd" and then "ef", which
	// fills the window without a NUL. The last byte is then replaced by one, and "abcde" is
	// recorded.
	const text_case cases[] = {
		{"kernel text", false, "abc", 64, of("abc")},
		{"kernel empty text", false, "", 64, of("")},
		{"kernel text of window - 1 characters", false, "abcd", 5, of("abcd")},
		{"kernel text longer than the window", false, "abcdefgh", 5, of("abcd")},
		{"kernel text in a window of 1", false, "abc", 1, of("")},
		{"user text", true, "abc", 64, of("abc")},
		{"user empty text", true, "", 64, of("")},
		{"user text of window - 1 characters", true, "abcd", 5, of("abcd")},
		{"user text of window characters", true, "abcde", 5, of("abcd")},
		{"user text longer than the window", true, "abcdefghij", 5, of("abcd")},
		{"user text ending in a short last step", true, "abcdefg", 6, of("abcde")},
		{"user text in a window of 1", true, "abc", 1, of("")},
	};
	for (uint32_t type : {PARAM_STRING, PARAM_PATH, PARAM_RELPATH}) {
		declare({param(type)});
		for (const auto &c : cases) {
			SCOPED_TRACE(std::string(c.what) + ", type " + std::to_string(type));
			mem().write_string(USER, c.text);
			uint64_t value = c.from_user ? USER : uint64_t(uintptr_t(c.text.c_str()));
			record_buffer r = record(c.window);
			// The length argument of 999 is there to show that it has no effect on a text; the NUL
			// and the window decide.
			ASSERT_EQ(val_to_ring(&r.args, value, 999, c.from_user, 0), FILLER_OK);
			EXPECT_EQ(r.param(0), c.expected);
			EXPECT_EQ(r.args.data_offset, 2 + c.expected.size());
			EXPECT_EQ(r.args.data_room, c.window - c.expected.size());
			EXPECT_TRUE(r.guard_intact());
		}
	}
}

// The text is read in 4-byte steps from its start; a step that runs into
// an unreadable page fails the whole text, which is then recorded empty.
TEST_F(EncoderTest, UserTextsNearAHoleFollowTheFourByteSteps)
{
	struct hole_case {
		const char *what;
		std::string text;
		uint64_t start_before_end; // bytes between the text's start and the page end
		bool next_page_mapped;
		bytes expected;
	};
	// First case: "abcde" starts 6 bytes before the page end. The step over "abcd" succeeds, and
	// the next one needs 4 bytes where 2 are readable, so the text is lost although its NUL was
	// readable. From 8 bytes before the end, both steps end inside the page. With "abc" the NUL is
	// in the first step, and no second one is made.
	const hole_case cases[] = {
		{"NUL in the last byte, step crosses the end", "abcde", 6, false, {}},
		{"NUL in the last byte, step ends at the page end", "abcdefg", 8, false, of("abcdefg")},
		{"NUL in the last 2 bytes, step crosses the end", "abcd", 6, false, {}},
		{"NUL in the last 3 bytes, step crosses the end", "abcd", 7, false, {}},
		{"NUL before the last 3 bytes", "abc", 7, false, of("abc")},
		{"NUL in the last byte, next page readable", "abcde", 6, true, of("abcde")},
	};
	declare({param(PARAM_PATH)});
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// A new address space per case, so that a following page mapped by one case is not still
		// readable in another.
		sim::user_memory fresh;
		*task->mm = fresh;
		uint64_t page_end = USER + PAGE;
		mem().map(USER, PAGE);
		if (c.next_page_mapped)
			mem().map(page_end, PAGE);
		mem().write_string(page_end - c.start_before_end, c.text);
		// Other tests write at USER without mapping it first, so a write can make a page readable.
		// This confirms that the text did not spill over and fill the hole the case depends on.
		ASSERT_EQ(mem().mapped(page_end), c.next_page_mapped);
		record_buffer r = record(256);
		// An unreadable text is not an error of the record. The call succeeds, the slot says 0
		// bytes, without even a NUL, and the cursor moves on.
		ASSERT_EQ(val_to_ring(&r.args, page_end - c.start_before_end, 0, true, 0), FILLER_OK);
		EXPECT_EQ(r.param(0), c.expected);
		EXPECT_EQ(r.args.curarg, 1u);
	}
}

TEST_F(EncoderTest, StrncpyFromUserResults)
{
	// The result counts the NUL when one is found, so "hello" gives 6. It is n when there is no
	// NUL within n, and -1 when a step cannot be read.
	struct strncpy_case {
		const char *what;
		bool compat;
		uint64_t from;
		std::string text; // written at `from` unless empty
		unsigned long n;
		long expected;
	};
	const uint64_t end32 = sim::user_range_end_32, end64 = sim::user_range_end_64;
	// The last two cases read the same address. "a" and its NUL are the last 2 bytes below the
	// 32-bit limit, so a 4-byte step crosses that limit and fails for a 32-bit task, while a
	// 64-bit task gets 2.
	const strncpy_case cases[] = {
		{"n of 0 at an unmapped address", false, 0x5000, "", 0, 0},
		{"NUL in the second step", false, USER, "hello", 64, 6},
		{"NUL at the end of a short last step", false, USER, "hello", 6, 6},
		{"no NUL within n", false, USER, "hello", 5, 5},
		{"no NUL within a first step shorter than 4", false, USER, "hello", 3, 3},
		{"unmapped", false, 0x5000, "", 16, -1},
		{"beyond the 64-bit user range, though mapped", false, end64, "x", 16, -1},
		{"ending at the 64-bit user range end", false, end64 - 4, "abc", 16, 4},
		{"32-bit task: last step inside its range", true, end32 - 4, "abc", 16, 4},
		{"32-bit task: step crosses its range end", true, end32 - 2, "a", 16, -1},
		{"64-bit task: the same address is user memory", false, end32 - 2, "a", 16, 2},
	};
	// The pages on both sides of each limit are mapped, so a failure there comes from the range
	// check and not from a missing page.
	mem().map(end64 - PAGE, 2 * PAGE);
	mem().map(end32 - PAGE, 2 * PAGE);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		task->compat = c.compat;
		if (!c.text.empty())
			mem().write_string(c.from, c.text);
		// Larger than the biggest n of 64, so the byte at index n, checked below, lies inside the
		// array.
		char out[80];
		std::memset(out, 0x55, sizeof(out));
		EXPECT_EQ(ppm_strncpy_from_user(out, c.from, c.n), c.expected);
		if (c.expected > 0) {
			// The NUL is appended before cutting, so the same comparison works for 6 bytes of
			// "hello" with its NUL and for 5 bytes without it.
			EXPECT_EQ(std::string(out, size_t(c.expected)), (c.text + '\0').substr(0, size_t(c.expected)));
		}
		// Never a byte past n.
		EXPECT_EQ(uint8_t(out[c.n]), 0x55);
	}
}

// The text copy reads words, not 4-byte steps, yet must answer exactly as
// whole 4-byte steps from the text's start did: every placement of the NUL
// near a hole (the next page unmapped) or the 32-bit task's range end, for
// windows shorter and longer than the text.
long strncpy_in_four_byte_steps(char *to, uint64_t from, unsigned long n)
{
	// The reference for the test below. For n = 5 the steps are 4 bytes and 1 byte. The range
	// check and the copy cover a whole step before its bytes are searched, which is why a NUL just
	// before a hole can still end in -1.
	for (unsigned long done = 0; done < n; done += 4) {
		unsigned long chunk = std::min<unsigned long>(4, n - done);
		if (!kp_access_ok(from + done, chunk) || kp_copy_from_user(to + done, from + done, chunk) != 0)
			return -1;
		for (unsigned long i = 0; i < chunk; i++)
			if (to[done + i] == '\0')
				return long(done + i + 1);
	}
	return long(n);
}

TEST_F(EncoderTest, StrncpyFromUserAnswersAsFourByteStepsDid)
{
	struct edge {
		const char *what;
		bool compat;
		uint64_t end; // readable memory stops here
	};
	// The two edges stop a read for different reasons: the first by a missing page, the second by
	// the task's address limit alone, since the page behind it is mapped.
	const edge edges[] = {
		{"hole after a page", false, USER + PAGE},
		{"32-bit task's range end, next page mapped", true, sim::user_range_end_32},
	};
	for (const edge &e : edges) {
		SCOPED_TRACE(e.what);
		sim::user_memory fresh;
		*task->mm = fresh;
		task->compat = e.compat;
		mem().map(e.end - PAGE, PAGE);
		if (e.compat)
			mem().map(e.end, PAGE);
		// Starts of 1 to 12 bytes before the edge cover three whole steps, so the edge falls at
		// each offset within a step. The windows include some shorter than one step, one of
		// exactly two steps (8), and one longer than the readable bytes (64).
		for (uint64_t before = 1; before <= 12; before++) {
			for (uint64_t text_len = 0; text_len <= 12; text_len++) {
				for (unsigned long n : {1ul, 2ul, 3ul, 5ul, 8ul, 13ul, 64ul}) {
					uint64_t from = e.end - before;
					std::string text(text_len, 'x');
					// Texts that run past the edge have no NUL before it.
					std::vector<uint8_t> fill(before, 'y');
					// With 6 bytes before the edge and a text of 2, memory holds "xx", the NUL and
					// "yyy". With 3 bytes and a text of 5 it holds "xxx" and no NUL.
					std::memcpy(fill.data(), text.c_str(), std::min<uint64_t>(before, text_len + 1));
					// Writes exactly up to the edge. One more byte would land behind it, where the
					// first case needs an unmapped page.
					mem().write(from, fill.data(), before);
					char want[80], got[80];
					std::memset(want, 0x55, sizeof(want));
					std::memset(got, 0x55, sizeof(got));
					long expected = strncpy_in_four_byte_steps(want, from, n);
					long result = ppm_strncpy_from_user(got, from, n);
					ASSERT_EQ(result, expected) << "text " << text_len << " starting " << before
								    << " bytes before the edge, n " << n;
					if (result > 0) {
						// Only the counted bytes are compared. What either copy leaves after the
						// NUL or after a failure is not part of the answer.
						EXPECT_EQ(std::memcmp(got, want, size_t(result)), 0);
					}
					EXPECT_EQ(uint8_t(got[n]), 0x55) << "a byte past n was written";
				}
			}
		}
	}
}

// The door's string copy answers as the kernel's does: a NUL found before a
// hole ends the text; a hole or the largest user address before the NUL is
// a failure, whatever the task's own limit.
TEST_F(EncoderTest, KernelStringCopyStopsAtTheNulOrTheFirstUnreadableByte)
{
	// Here the result is the number of characters without the NUL, unlike ppm_strncpy_from_user:
	// "ab" and its NUL give 2, not 3.
	struct door_case {
		const char *what;
		bool compat;
		uint64_t from;
		std::string bytes; // written at `from`
		long n;
		long expected;
	};
	const uint64_t end32 = sim::user_range_end_32, end64 = sim::user_range_end_64;
	using namespace std::string_literals;
	// The s suffix keeps the written \0 inside the string, so the NUL reaches memory. Texts
	// without it are written with no NUL, and the read runs on into whatever follows.
	const door_case cases[] = {
		{"NUL in the last byte before a hole", false, USER + PAGE - 3, "ab\0"s, 16, 2},
		{"text runs into the hole", false, USER + PAGE - 3, "abc", 16, -1},
		{"no NUL within n, the rest unreadable", false, USER + PAGE - 3, "abc", 3, 3},
		{"text across two readable pages", false, USER + 3 * PAGE - 3, "abcdef\0"s, 16, 6},
		{"NUL just below the largest user address", false, end64 - 2, "a\0"s, 16, 1},
		{"text reaches the largest user address", false, end64 - 2, "ab", 16, -1},
		{"32-bit task, past its own limit", true, end32 - 2, "abcd\0"s, 16, 4},
	};
	mem().map(USER, PAGE);
	// Leaves the page after USER's unmapped as the hole and maps the two behind it, so that one
	// text can cross from one readable page to the next.
	mem().map(USER + 2 * PAGE, 2 * PAGE);
	mem().map(end64 - PAGE, 2 * PAGE);
	mem().map(end32 - PAGE, 2 * PAGE);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		task->compat = c.compat;
		mem().write(c.from, c.bytes.data(), c.bytes.size());
		char out[32];
		std::memset(out, 0x55, sizeof(out));
		EXPECT_EQ(kp_strncpy_from_user(out, c.from, c.n), c.expected);
		if (c.expected >= 0) {
			EXPECT_EQ(std::string(out, size_t(c.expected)), c.bytes.substr(0, size_t(c.expected)));
		}
	}
}

TEST_F(EncoderTest, CopyFromUserReportsTheBytesNotCopied)
{
	// `expected` is the number of bytes left uncopied, so 0 means success.
	struct copy_case {
		const char *what;
		bool compat;
		uint64_t from;
		unsigned long n;
		unsigned long expected;
	};
	const uint64_t end32 = sim::user_range_end_32, end64 = sim::user_range_end_64;
	// A hole lets the copy get part of the way: 4 of 10 bytes are readable, and 6 are reported. A
	// range that crosses the task's limit or wraps around is refused as a whole, so 8 is reported
	// even where the first 4 bytes lie below the limit.
	const copy_case cases[] = {
		{"readable", false, USER, 64, 0},
		{"nothing to copy", false, 0x5000, 0, 0},
		{"fails part-way at a hole", false, USER + PAGE - 4, 10, 6},
		{"unmapped", false, 0x5000, 8, 8},
		{"wraps around", false, ~uint64_t(0) - 3, 8, 8},
		{"ends at the 64-bit range end", false, end64 - 8, 8, 0},
		{"crosses the 64-bit range end, though mapped", false, end64 - 4, 8, 8},
		{"32-bit task: ends at its range end", true, end32 - 8, 8, 0},
		{"32-bit task: crosses its range end, though mapped", true, end32 - 4, 8, 8},
		{"64-bit task: the same range is user memory", false, end32 - 4, 8, 0},
	};
	// Readable: one page at USER, and the pages around both range ends.
	mem().map(USER, PAGE);
	mem().map(end64 - PAGE, 2 * PAGE);
	mem().map(end32 - PAGE, 2 * PAGE);
	mem().write(USER, pattern(64).data(), 64);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		task->compat = c.compat;
		uint8_t out[64] = {};
		EXPECT_EQ(ppm_copy_from_user(out, c.from, c.n), c.expected);
		// Only the first case starts at USER, and it is the one whose contents are known.
		if (c.from == USER) {
			EXPECT_EQ(bytes(out, out + 64), pattern(64));
		}
	}
}

// ---- byte buffers ----

TEST_F(EncoderTest, ByteBuffersFollowSnapshotLengthAndWindow)
{
	struct bytes_case {
		const char *what;
		bool from_user;
		uint32_t len;
		uint32_t window;
		bool apply_snaplen;
		uint32_t snaplen;
		int result;
		uint32_t recorded;
	};
	// A user buffer is read in two parts. The first 16 bytes, or all of a shorter buffer, must be
	// less than the window; the rest is cut to the window, so 100 bytes in a window of 50 record
	// 50. A kernel buffer is first cut to the snapshot length and must then be less than the
	// window: 80 fits in 81, while 100 in 100 is refused.
	const bytes_case cases[] = {
		// At most 16 bytes: copied whole, the snapshot length is not consulted.
		{"user, 10 bytes, snapshot length 4", true, 10, 256, true, 4, FILLER_OK, 10},
		{"user, exactly the lookahead, snapshot length 4", true, 16, 256, true, 4, FILLER_OK, 16},
		{"user, cut to the snapshot length", true, 100, 256, true, 80, FILLER_OK, 80},
		{"user, snapshot length within the lookahead", true, 100, 256, true, 10, FILLER_OK, 10},
		{"user, no snapshot length", true, 100, 256, false, 80, FILLER_OK, 100},
		{"user, longer than the window: cut to it", true, 100, 50, false, 80, FILLER_OK, 50},
		{"user, window equal to its length", true, 100, 100, false, 80, FILLER_OK, 100},
		{"user, lookahead does not fit", true, 100, 16, false, 80, FILLER_BUFFER_FULL, 0},
		{"user, short buffer does not fit", true, 10, 10, false, 80, FILLER_BUFFER_FULL, 0},
		{"kernel, cut to the snapshot length", false, 100, 256, true, 80, FILLER_OK, 80},
		{"kernel, short buffer, snapshot length 4", false, 10, 256, true, 4, FILLER_OK, 4},
		{"kernel, no snapshot length", false, 100, 256, false, 80, FILLER_OK, 100},
		{"kernel, as long as the window: refused", false, 100, 100, false, 80, FILLER_BUFFER_FULL, 0},
		{"kernel, cut below the window", false, 100, 81, true, 80, FILLER_OK, 80},
		{"kernel, one byte less than the window", false, 100, 101, false, 80, FILLER_OK, 100},
	};
	declare({param(PARAM_BYTES)});
	const bytes payload = pattern(100);
	mem().write(USER, payload.data(), payload.size());
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		record_buffer r = record(c.window);
		r.args.apply_snaplen = c.apply_snaplen;
		// Set after the record was built and still effective, because the record was given the
		// consumer's address and the length is looked up during encoding.
		consumer.snaplen = c.snaplen;
		uint64_t value = c.from_user ? USER : uint64_t(uintptr_t(payload.data()));
		ASSERT_EQ(val_to_ring(&r.args, value, c.len, c.from_user, 0), c.result);
		EXPECT_TRUE(r.guard_intact());
		if (c.result != FILLER_OK) {
			// A refused buffer leaves the cursor on its parameter.
			EXPECT_EQ(r.args.curarg, 0u);
			continue;
		}
		EXPECT_EQ(r.param(0), bytes(payload.begin(), payload.begin() + c.recorded));
		EXPECT_EQ(r.args.data_room, c.window - c.recorded);
	}
}

TEST_F(EncoderTest, UnreadableUserBytesGiveAnEmptyParameter)
{
	// With 40 readable bytes the first 16 can be read and the remaining 84 cannot. The parameter
	// is then recorded empty as a whole; the 16 bytes already read must not be left in it.
	struct layout_case {
		const char *what;
		uint64_t start_before_hole;
		uint32_t len;
	};
	// The page after USER's is unmapped.
	const layout_case cases[] = {
		{"first step unreadable", 8, 100},
		{"rest unreadable", 40, 100},
		{"short buffer unreadable", 4, 10},
		{"nothing readable", 0, 100},
	};
	mem().map(USER, PAGE);
	for (uint32_t type : {PARAM_BYTES, PARAM_SOCKADDR}) {
		declare({param(type), param(PARAM_UINT8)});
		for (const auto &c : cases) {
			SCOPED_TRACE(std::string(c.what) + ", type " + std::to_string(type));
			record_buffer r = record(256);
			ASSERT_EQ(val_to_ring(&r.args, USER + PAGE - c.start_before_hole, c.len, true, 0), FILLER_OK);
			EXPECT_EQ(r.slot(0), 0u);
			// Two length slots and no data, so the next parameter starts where the failed one
			// would have.
			EXPECT_EQ(r.args.data_offset, 4u);
			// Encoding goes on with the next parameter.
			ASSERT_EQ(val_to_ring(&r.args, 7, 0, false, 0), FILLER_OK);
			EXPECT_EQ(r.param(1), bytes{7});
		}
	}
}

// A cut user buffer may use up the last byte of the window, unlike a kernel buffer, which has to
// be smaller than it. Of 300 bytes 120 are kept, and even a one-byte value is refused afterwards.
TEST_F(EncoderTest, AUserBufferThatFillsTheWindowLeavesNoRoomForTheNext)
{
	declare({param(PARAM_BYTES), param(PARAM_UINT8)});
	mem().write(USER, pattern(300).data(), 300);
	record_buffer r = record(120);
	ASSERT_EQ(val_to_ring(&r.args, USER, 300, true, 0), FILLER_OK);
	EXPECT_EQ(r.slot(0), 120u);
	EXPECT_EQ(r.args.data_room, 0u);
	EXPECT_EQ(val_to_ring(&r.args, 1, 0, false, 0), FILLER_BUFFER_FULL);
	EXPECT_TRUE(r.guard_intact());
}

TEST_F(EncoderTest, PreparedBytesAreCopiedUnchanged)
{
	// These types are copied whole or not at all, and the length must be below the window for user
	// and kernel sources alike: 13 bytes need a window of 14.
	struct prepared_case {
		const char *what;
		bool from_user;
		uint32_t len;
		uint32_t window;
		int result;
		uint32_t recorded;
	};
	const prepared_case cases[] = {
		{"kernel", false, 13, 64, FILLER_OK, 13},
		{"user", true, 13, 64, FILLER_OK, 13},
		{"kernel, one byte less than the window", false, 13, 14, FILLER_OK, 13},
		{"kernel, as long as the window", false, 13, 13, FILLER_BUFFER_FULL, 0},
		{"user, as long as the window", true, 13, 13, FILLER_BUFFER_FULL, 0},
		{"kernel, no bytes", false, 0, 64, FILLER_OK, 0},
	};
	const bytes tuple = pattern(13);
	mem().write(USER, tuple.data(), tuple.size());
	for (uint32_t type : {PARAM_SOCKADDR, PARAM_SOCKTUPLE, PARAM_FDLIST}) {
		declare({param(type)});
		for (const auto &c : cases) {
			SCOPED_TRACE(std::string(c.what) + ", type " + std::to_string(type));
			record_buffer r = record(c.window);
			uint64_t value = c.from_user ? USER : uint64_t(uintptr_t(tuple.data()));
			ASSERT_EQ(val_to_ring(&r.args, value, c.len, c.from_user, 0), c.result);
			EXPECT_TRUE(r.guard_intact());
			if (c.result == FILLER_OK) {
				EXPECT_EQ(r.param(0), bytes(tuple.begin(), tuple.begin() + c.recorded));
			}
		}
	}
}

// A value of 0 means that there is no pointer, and the length of 10 is then ignored. Text types
// get 0 bytes too, so a missing text can be told from an empty one, which has a length of 1.
TEST_F(EncoderTest, NoValueGivesAnEmptyParameter)
{
	for (uint32_t type : {PARAM_STRING, PARAM_PATH, PARAM_RELPATH, PARAM_BYTES, PARAM_SOCKADDR, PARAM_SOCKTUPLE,
			      PARAM_FDLIST}) {
		declare({param(type)});
		for (bool from_user : {false, true}) {
			SCOPED_TRACE("type " + std::to_string(type));
			record_buffer r = record(64);
			ASSERT_EQ(val_to_ring(&r.args, 0, 10, from_user, 0), FILLER_OK);
			EXPECT_EQ(r.slot(0), 0u);
			EXPECT_EQ(r.args.curarg, 1u);
			EXPECT_EQ(r.args.data_offset, 2u);
		}
	}
}

TEST_F(EncoderTest, NoParameterIsLongerThan65000Bytes)
{
	// Longer than the limit and also more than a two-byte length slot can hold (65535).
	const uint32_t big = 70000;
	const std::string text(big, 'x');
	const bytes payload = pattern(big);
	struct cap_case {
		const char *what;
		uint32_t type;
		bool from_user;
	};
	const cap_case cases[] = {
		{"kernel text", PARAM_STRING, false},
		{"user text", PARAM_STRING, true},
		{"user bytes", PARAM_BYTES, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		declare({param(c.type)});
		uint64_t value;
		if (c.from_user) {
			if (c.type == PARAM_STRING)
				mem().write_string(USER, text);
			else
				mem().write(USER, payload.data(), payload.size());
			value = USER;
		} else {
			value = uint64_t(uintptr_t(text.c_str()));
		}
		// The room exceeds the value, so it is the limit that cuts it and not the window.
		record_buffer r = record(100000);
		ASSERT_EQ(val_to_ring(&r.args, value, big, c.from_user, 0), FILLER_OK);
		EXPECT_EQ(r.slot(0), MAX_PARAM_SIZE);
		if (c.type == PARAM_STRING) {
			// The NUL is inside the limit, so the cut text ends in one like a shorter text does.
			EXPECT_EQ(r.param(0).back(), 0);
		}
	}
	// A kernel buffer longer than the limit is refused, not cut.
	declare({param(PARAM_BYTES)});
	record_buffer r = record(100000);
	EXPECT_EQ(val_to_ring(&r.args, uint64_t(uintptr_t(payload.data())), big, false, 0), FILLER_BUFFER_FULL);
}

// ---- dynamic parameters ----

TEST_F(EncoderTest, DynamicParametersCarryTheIndexByte)
{
	// The index byte is part of the parameter: it counts in the length slot and takes room before
	// the value does.
	struct dyn_case {
		const char *what;
		uint32_t event, position;
		uint8_t index;
		uint64_t value;
		bool from_user;
		uint32_t value_len;
		uint32_t window;
		int result;
		bytes expected; // index byte and value
	};
	mem().write(USER, pattern(20).data(), 20);
	bytes user_bytes = pattern(20);
	user_bytes.insert(user_bytes.begin(), 0);
	// In a room of 1 the index byte leaves nothing for the value. The keyctl text is then recorded
	// as the index alone and succeeds, but the one-byte signal gives FILLER_BUFFER_FULL. An
	// eight-byte value needs 9 bytes and so fails in 8.
	const dyn_case cases[] = {
		{"ptrace data, one-byte signal", 169, 2, 1, 9, false, 0, 64, FILLER_OK, {1, 9}},
		{"ptrace addr, eight-byte value", 169, 1, 0, 0x1122334455667788ull, false, 0, 64, FILLER_OK,
		 {0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
		{"getsockopt val, user bytes", 47, 4, 0, USER, true, 20, 64, FILLER_OK, user_bytes},
		{"keyctl arg2, text in a window the index byte emptied", 453, 2, 1, USER, true, 0, 1, FILLER_OK, {1}},
		{"ptrace data, one-byte value after the last free byte", 169, 2, 1, 9, false, 0, 1, FILLER_BUFFER_FULL,
		 {}},
		{"ptrace data, eight-byte value in 8 bytes", 169, 2, 0, 1, false, 0, 8, FILLER_BUFFER_FULL, {}},
		{"setsockopt val, index equal to ninfo", 45, 4, 5, 1, false, 0, 64, FILLER_INTERNAL_ERROR, {}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		const uint32_t nargs = g_event_info[c.event].nparams;
		record_buffer r(c.event, nargs, 2 * nargs + c.window, &consumer);
		r.args.curarg = c.position;
		ASSERT_EQ(val_to_ring(&r.args, c.value, c.value_len, c.from_user, c.index), c.result);
		EXPECT_TRUE(r.guard_intact());
		if (c.result != FILLER_OK) {
			// The cursor goes back to nothing half done: after a failure it still names the
			// refused parameter, even where the index byte had fitted.
			EXPECT_EQ(r.args.curarg, c.position);
			continue;
		}
		EXPECT_EQ(r.slot(c.position), c.expected.size());
		EXPECT_EQ(bytes(r.args.buffer + 2 * nargs, r.args.buffer + r.args.data_offset), c.expected);
		EXPECT_EQ(r.args.data_room, c.window - c.expected.size());
	}
	// An index out of range is refused silently, before anything is written.
	EXPECT_EQ(sim::log_lines().size(), 0u);
	record_buffer r(45, 6, 64, &consumer);
	// A copy of the whole record, to show that not even the index byte is written when the index
	// is refused.
	const bytes before = r.bytes;
	r.args.curarg = 4;
	EXPECT_EQ(val_to_ring(&r.args, 1, 0, false, 200), FILLER_INTERNAL_ERROR);
	EXPECT_EQ(r.bytes, before);
}

// ---- schema mismatches ----

std::string invalid_type_message(int type, uint32_t event, const char *name)
{
	// Compared with the log character by character, so the prefix, the wording and the newline
	// must change together with the encoder's message.
	return sim::format("ovrel: val_to_ring: invalid argument type %d. Event %u (%s) might have less parameters "
			   "than what has been declared in nparams\n",
			   type, event, name);
}

TEST_F(EncoderTest, TypesTheModuleDoesNotWriteAreInternalErrors)
{
	// These types do occur in the catalogue, so real events are used. The message must then carry
	// the event's own code and name.
	for (uint32_t type : {PARAM_PORT, PARAM_IPV4ADDR, PARAM_STRING_ARRAY, PARAM_STRING_PAIR_ARRAY, PARAM_IPV6ADDR,
			      PARAM_TASK_FD, PARAM_TASK_PID}) {
		SCOPED_TRACE("type " + std::to_string(type));
		auto [event, position] = catalogue_param(type);
		record_buffer r(event, g_event_info[event].nparams, 512, &consumer);
		r.args.curarg = position;
		sim::clear_log();
		EXPECT_EQ(val_to_ring(&r.args, 1, 1, false, 0), FILLER_INTERNAL_ERROR);
		EXPECT_EQ(r.args.curarg, position);
		auto log = sim::log_lines();
		ASSERT_EQ(log.size(), 1u);
		EXPECT_EQ(log[0].level, KP_LOG_ERR);
		EXPECT_EQ(log[0].text, invalid_type_message(int(type), event, g_event_info[event].name));
	}
	// Types no event uses, and a dynamic table without a table or with a
	// dynamic entry: the declared type is reported.
	static const param_info nested[] = {param(PARAM_UINT8), param(PARAM_DYNAMIC)};
	struct bad_case {
		param_info declared;
		uint8_t index;
		int reported;
	};
	// The entry without a table is logged although index 0 is not below its ninfo of 0, whereas an
	// index past the end of a real table is refused without a log line. The last case picks entry
	// 1, itself dynamic, and the outer type is the one reported.
	const bad_case cases[] = {
		{param(PARAM_NONE), 0, 0},
		{param(23), 0, 23},
		{param(99), 0, 99},
		{param(PARAM_DYNAMIC), 0, PARAM_DYNAMIC},
		{param(PARAM_DYNAMIC, nested, 2), 1, PARAM_DYNAMIC},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE("type " + std::to_string(c.reported));
		declare({c.declared});
		record_buffer r = record(64);
		sim::clear_log();
		EXPECT_EQ(val_to_ring(&r.args, 1, 1, false, c.index), FILLER_INTERNAL_ERROR);
		EXPECT_EQ(r.args.curarg, 0u);
		auto log = sim::log_lines();
		ASSERT_EQ(log.size(), 1u);
		EXPECT_EQ(log[0].text, invalid_type_message(c.reported, 0, "synthetic"));
	}
	// The dynamic table in a sound entry still works.
	declare({param(PARAM_DYNAMIC, nested, 2)});
	record_buffer r = record(64);
	EXPECT_EQ(val_to_ring(&r.args, 3, 0, false, 0), FILLER_OK);
	// Entry 0 of the same table is a plain one-byte type, so the record holds the index 0 and the
	// value 3.
	EXPECT_EQ(r.param(0), (bytes{0, 3}));
}

TEST_F(EncoderTest, TooManyParametersAreReportedWithTheStartOfTheRecord)
{
	// The CPU number appears in parentheses at the start of the message.
	sim::set_cpu(2);
	for (bool empty : {false, true}) {
		SCOPED_TRACE(empty ? "push_empty_param" : "val_to_ring");
		record_buffer r(5, 2, 64, &consumer); // close exit: 2 parameters
		// Equal to the number of parameters, so the next one would be the third of two. The record
		// count set below is the number the message prints after "event #".
		r.args.curarg = 2;
		r.args.record_count = 7;
		const bytes before = r.bytes;
		sim::clear_log();
		// Both functions must report the same text, which names val_to_ring even when
		// push_empty_param was called.
		EXPECT_EQ(empty ? push_empty_param(&r.args) : val_to_ring(&r.args, 1, 0, false, 0), FILLER_INTERNAL_ERROR);
		EXPECT_EQ(r.bytes, before) << "nothing is written";
		auto log = sim::log_lines();
		// One error line and four lines of 8 bytes each, which together show the first 32 bytes of
		// the record.
		ASSERT_EQ(log.size(), 5u);
		EXPECT_EQ(log[0].level, KP_LOG_ERR);
		EXPECT_EQ(log[0].text,
			  "ovrel: (2)val_to_ring: too many arguments for event #7, type=5, curarg=2, nargs=2 tid:1234\n");
		for (int line = 0; line < 4; line++) {
			EXPECT_EQ(log[1 + line].level, KP_LOG_INFO);
			EXPECT_EQ(log[1 + line].text, sim::format("ovrel: %*ph\n", 8, before.data() + 8 * line));
		}
		// Written out by hand, because the loop above builds its expectation with the simulator's
		// own formatter and would agree with a mistake made there.
		EXPECT_EQ(log[1].text, "ovrel: 00 01 02 03 04 05 06 07\n");
	}
}

TEST_F(EncoderTest, NoRoomLeftIsABufferFullForEveryType)
{
	// The lack of room must be found before anything else. Type 99 would otherwise be an internal
	// error, and the value 0 would give the text and buffer types an empty parameter.
	for (uint32_t type : std::initializer_list<uint32_t>{PARAM_UINT8, PARAM_UINT64, PARAM_STRING, PARAM_BYTES,
							      PARAM_SOCKTUPLE, PARAM_DYNAMIC, 99u}) {
		SCOPED_TRACE("type " + std::to_string(type));
		static const param_info table[] = {param(PARAM_UINT8)};
		declare({param(type, type == PARAM_DYNAMIC ? table : nullptr, type == PARAM_DYNAMIC ? 1 : 0)});
		record_buffer r = record(0);
		EXPECT_EQ(val_to_ring(&r.args, 0, 0, false, 0), FILLER_BUFFER_FULL);
		EXPECT_EQ(r.args.curarg, 0u);
		EXPECT_TRUE(r.guard_intact());
	}
	// An empty parameter needs no room.
	record_buffer r = record(0);
	// Only the length slot is written, and its bytes are set aside apart from the data room.
	EXPECT_EQ(push_empty_param(&r.args), FILLER_OK);
	EXPECT_EQ(r.slot(0), 0u);
	EXPECT_EQ(r.args.curarg, 1u);
	EXPECT_EQ(r.args.data_offset, 2u);
}

// ---- through the recording path ----

constexpr uint64_t PATH_ADDR = USER + 0x100;
constexpr uint32_t EV_OPEN_E = 2; // name PATH, flags FLAGS32, mode UINT32
constexpr uint32_t EV_READ_X = 7; // res ERRNO, data BYTES, fd FD, size UINT32

// Parameters must be written in the order the event declares them. The chain stops at the first
// nonzero result, so it relies on FILLER_OK being zero, and returns that result to the caller.
int open_enter_filler(filler_args *a)
{
	int r;
	if ((r = val_to_ring(a, PATH_ADDR, 0, true, 0)) || (r = val_to_ring(a, 0x241, 0, false, 0)) ||
	    (r = val_to_ring(a, 0644, 0, false, 0)))
		return r;
	return FILLER_OK;
}

// A kernel buffer larger than the ring's free space.
int read_exit_too_big(filler_args *a)
{
	// The first parameter is already in the record when this buffer is refused, so the filler
	// gives up with a half-written record. The two empty parameters after it are not reached.
	static uint8_t huge[MAX_PARAM_SIZE] = {};
	int r;
	if ((r = val_to_ring(a, 100, 0, false, 0)) || (r = val_to_ring(a, uint64_t(uintptr_t(huge)), sizeof(huge), false, 0)) ||
	    (r = push_empty_param(a)) || (r = push_empty_param(a)))
		return r;
	return FILLER_OK;
}

int open_enter_one_too_many(filler_args *a)
{
	// The three declared parameters go in first, so the fourth call meets a cursor at the end of
	// the event and returns the internal error.
	if (int r = open_enter_filler(a))
		return r;
	return push_empty_param(a);
}

// Built on the recording fixture rather than on EncoderTest, so record() here runs an event
// through the recording path and does not build a buffer.
class EncoderRecordingTest : public spine_test {};

TEST_F(EncoderRecordingTest, ParametersLandInTheRecord)
{
	// The path must be in the task's memory before the event is recorded, because the filler reads
	// it while it runs.
	task->mm->write_string(PATH_ADDR, "/etc/passwd");
	set_filler(EV_OPEN_E, open_enter_filler);
	event_source_data src = {};
	// The installed fillers do not look at the source data; it only has to carry the event to
	// them.
	src.kind = SRC_PAGE_FAULT;
	ASSERT_EQ(record(EV_OPEN_E, &src, TP_ID_PAGE_FAULT_USER), 1);
	auto recs = records();
	ASSERT_EQ(recs.size(), 1u);
	ASSERT_EQ(recs[0].params.size(), 3u);
	EXPECT_EQ(recs[0].params[0], of("/etc/passwd"));
	EXPECT_EQ(recs[0].u32(1), 0x241u);
	EXPECT_EQ(recs[0].params[1].size(), 4u);
	EXPECT_EQ(recs[0].u32(2), 0644u);
	// Three length slots take 6 bytes, "/etc/passwd" with its NUL 12, and the two integers 4 each,
	// which makes 26 bytes after the header.
	EXPECT_EQ(recs[0].hdr.length, EVENT_HEADER_SIZE + 6 + 12 + 4 + 4);
}

TEST_F(EncoderRecordingTest, AFailedParameterPublishesNothing)
{
	set_filler(EV_READ_X, read_exit_too_big);
	set_filler(EV_OPEN_E, open_enter_one_too_many);
	task->mm->write_string(PATH_ADDR, "/tmp/x");
	event_source_data src = {};
	src.kind = SRC_PAGE_FAULT;
	// Taken before both attempts, so that an unchanged head proves that neither moved the ring
	// forward.
	uint32_t head = info()->head;
	EXPECT_EQ(record(EV_READ_X, &src, TP_ID_PAGE_FAULT_USER), 0);
	EXPECT_EQ(record(EV_OPEN_E, &src, TP_ID_PAGE_FAULT_USER), 0);
	EXPECT_EQ(info()->head, head);
	// Both failures are counted here, the one for lack of room and the internal error alike.
	EXPECT_EQ(info()->dr_buf, 2u);
	// The count is still #0 after the first failed attempt, since nothing was published. curarg=3
	// shows that the three real parameters had been written before the extra one was refused.
	EXPECT_EQ(sim::log_count("too many arguments for event #0, type=2, curarg=3, nargs=3 tid:1234"), 1u);
	EXPECT_TRUE(records().empty());
}

} // namespace
} // namespace ovrel::test
