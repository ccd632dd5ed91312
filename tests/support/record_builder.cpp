/*
 * Assembles event records in memory from values set by parameter name, then runs them through the
 * reader's parser. Each setter finds the parameter's index in the event's table and replaces its
 * bytes. bytes() lays the values out in index order, whatever the order of the setter calls.
 */
#include "support/record_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "schema/extension_events.h"

namespace ovrel::test {
namespace {

size_t int_width(uint32_t type)
{
	switch (type) {
	case PARAM_INT8: case PARAM_UINT8: case PARAM_FLAGS8: case PARAM_ENUM8: case PARAM_SIGNAL:
		return 1;
	case PARAM_INT16: case PARAM_UINT16: case PARAM_FLAGS16: case PARAM_ENUM16: case PARAM_PORT:
	case PARAM_SYSCALL_ID:
		return 2;
	case PARAM_INT32: case PARAM_UINT32: case PARAM_FLAGS32: case PARAM_ENUM32: case PARAM_UID:
	case PARAM_GID: case PARAM_MODE:
		return 4;
	default:
		return 8;
	}
}

// An unknown name throws, so a misspelt parameter stops the test instead of leaving a field empty.
// The code must belong to a known event.
size_t index_of(uint16_t code, const char *name)
{
	const event_info &e = *event_info_of(code);
	for (uint32_t i = 0; i < e.nparams; i++)
		if (std::strcmp(e.params[i].name, name) == 0)
			return i;
	throw std::invalid_argument(std::string("event ") + e.name + " has no parameter " + name);
}

} // namespace

record_builder::record_builder(uint16_t code, uint64_t tid, uint64_t ts)
	: code_(code), tid_(tid), ts_(ts), params_(event_info_of(code)->nparams)
{
}

record_builder &record_builder::set(const char *name, int64_t value)
{
	size_t i = index_of(code_, name);
	// Only the low w bytes are kept: 80 in a port parameter becomes 50 00.
	size_t w = int_width(event_info_of(code_)->params[i].type);
	params_[i].resize(w);
	std::memcpy(params_[i].data(), &value, w); // little-endian: the low bytes
	return *this;
}

record_builder &record_builder::text(const char *name, const std::string &value)
{
	size_t i = index_of(code_, name);
	params_[i].assign(value.begin(), value.end());
	params_[i].push_back(0);
	return *this;
}

record_builder &record_builder::raw(const char *name, std::vector<uint8_t> value)
{
	params_[index_of(code_, name)] = std::move(value);
	return *this;
}

std::vector<uint8_t> record_builder::bytes() const
{
	// Header, then a 16-bit length per parameter, then the values. Two parameters of 4 and 0 bytes
	// add 4 bytes of lengths and 4 of values.
	std::vector<uint8_t> r(EVENT_HEADER_SIZE + 2 * params_.size());
	for (size_t i = 0; i < params_.size(); i++) {
		uint16_t len = uint16_t(params_[i].size());
		std::memcpy(&r[EVENT_HEADER_SIZE + 2 * i], &len, 2);
		r.insert(r.end(), params_[i].begin(), params_[i].end());
	}
	// Filled in last, because it carries the final size of r.
	event_header h = {ts_, tid_, uint32_t(r.size()), code_, uint32_t(params_.size())};
	std::memcpy(r.data(), &h, sizeof h);
	return r;
}

built_record parsed(const record_builder &b)
{
	built_record out;
	// The parsed record points into these bytes, so they are stored in out before parsing. A
	// copied built_record would still point into the original's bytes.
	out.bytes = b.bytes();
	reader::record_error e = reader::parse_record(out.bytes.data(), out.bytes.size(), &out.rec);
	EXPECT_EQ(e, reader::record_error::none) << reader::record_error_text(e);
	return out;
}

} // namespace ovrel::test
