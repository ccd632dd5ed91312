// What the file, I/O and descriptor fillers share: a writer that puts an
// event's parameters in order and stops at the first failure, and the
// ways these calls' arguments are read.
#pragma once

#include <stdint.h>

#include "core/recording.h"
#include "platform/kernel.h"
#include "schema/encoder.h"
#include "schema/filler_runs.h"

namespace ovrel::file_io {

// Writes parameters one after the other through the encoder. After the
// first non-zero result every later write is skipped, so a filler can
// write its list in one expression and return result(): the first failure,
// or FILLER_OK when every parameter was written.
class param_writer {
public:
	explicit param_writer(filler_args *args) : args_(args) {}

	// An integer of any width; the encoder keeps the declared width.
	param_writer &num(uint64_t value) { return put(value, 0, false); }
	// A NUL-terminated text at a user address (0: an empty parameter).
	param_writer &user_text(uint64_t addr) { return put(addr, 0, true); }
	// A NUL-terminated text in kernel memory (null: an empty parameter).
	param_writer &kernel_text(const char *text) { return put(uint64_t(uintptr_t(text)), 0, false); }
	// `len` bytes at a user address.
	param_writer &user_bytes(uint64_t addr, uint32_t len) { return put(addr, len, true); }
	// The run of fixed-width parameters L (schema/filler_runs.h), written
	// in one go.
	template <const fixed_layout &L> param_writer &run(const uint64_t (&values)[L.count])
	{
		if (res_ == FILLER_OK)
			res_ = fixed_layout_to_ring<L>(args_, values);
		return *this;
	}
	param_writer &empty()
	{
		if (res_ == FILLER_OK)
			res_ = push_empty_param(args_);
		return *this;
	}
	// A routine that writes parameters itself (a decoder): fn(args).
	template <typename Fn> param_writer &with(Fn fn)
	{
		if (res_ == FILLER_OK)
			res_ = fn(args_);
		return *this;
	}

	int result() const { return res_; }

private:
	param_writer &put(uint64_t value, uint32_t len, bool from_user)
	{
		if (res_ == FILLER_OK)
			res_ = val_to_ring(args_, value, len, from_user, 0);
		return *this;
	}

	filler_args *args_;
	int res_ = FILLER_OK;
};

// The call's result: the full return-value register, negative for a
// negated error number.
inline int64_t call_result(const filler_args *args) { return kp_regs_return_value(args->regs); }

// Argument i taken as a signed 32-bit number and widened: how descriptor
// arguments are written (AT_FDCWD's -100 stays -100).
inline uint64_t arg_s32(const filler_args *args, unsigned int i)
{
	return uint64_t(int64_t(int32_t(uint32_t(args->args[i]))));
}

// A value taken as a signed 32-bit number and widened.
inline uint64_t as_s32(int64_t v) { return uint64_t(int64_t(int32_t(uint32_t(uint64_t(v))))); }

// A user address passed by the task: a 32-bit task's pointers are 32-bit
// numbers.
inline uint64_t user_addr(const filler_args *args, uint64_t addr) { return args->compat ? uint32_t(addr) : addr; }

// The descriptor a successful call returned, or -1 when the result is an
// error (or not a descriptor number at all).
inline int returned_fd(int64_t res) { return res >= 0 && res <= 0x7fffffff ? int(res) : -1; }

} // namespace ovrel::file_io
