#include "fillers/process/tracing.h"

#include "schema/encoder.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {
namespace {

// Kernel ptrace requests whose data word the filler interprets.
constexpr uint64_t K_PTRACE_PEEKTEXT = 1;
constexpr uint64_t K_PTRACE_PEEKDATA = 2;
constexpr uint64_t K_PTRACE_PEEKUSR = 3;
constexpr uint64_t K_PTRACE_CONT = 7;
constexpr uint64_t K_PTRACE_SINGLESTEP = 9;
constexpr uint64_t K_PTRACE_DETACH = 17;
constexpr uint64_t K_PTRACE_SYSCALL = 24;

// Rows of ptrace_dynamic_param.
constexpr uint8_t PTRACE_ROW_WORD = 0;   // PARAM_UINT64, hexadecimal
constexpr uint8_t PTRACE_ROW_SIGNAL = 1; // PARAM_SIGNAL

inline uint64_t signed32(uint64_t arg) { return uint64_t(int64_t(int32_t(uint32_t(arg)))); }

// The word a peek request stored at the caller's address: 8 bytes, or for
// a 32-bit task 4 bytes from the address's low 32 bits, zero-extended.
bool read_peeked_word(const filler_args *args, uint64_t uaddr, uint64_t *word)
{
	if (args->compat) {
		uint32_t w = 0;
		if (ppm_copy_from_user(&w, uint32_t(uaddr), sizeof(w)) != 0)
			return false;
		*word = w;
		return true;
	}
	return ppm_copy_from_user(word, uaddr, sizeof(*word)) == 0;
}

} // namespace

int f_sys_ptrace_x(filler_args *args)
{
	const int64_t res = kp_regs_return_value(args->regs);
	const uint64_t request = args->args[0];
	// A failed request leaves nothing worth reporting in addr and data.
	uint64_t addr = 0, data = 0;
	uint8_t data_row = PTRACE_ROW_WORD;
	if (res >= 0) {
		addr = args->args[2];
		switch (request) {
		case K_PTRACE_PEEKTEXT:
		case K_PTRACE_PEEKDATA:
		case K_PTRACE_PEEKUSR:
			if (!read_peeked_word(args, args->args[3], &data))
				return FILLER_BAD_USER_MEMORY;
			break;
		case K_PTRACE_CONT:
		case K_PTRACE_SINGLESTEP:
		case K_PTRACE_DETACH:
		case K_PTRACE_SYSCALL:
			// The signal delivered on resumption.
			data = args->args[3];
			data_row = PTRACE_ROW_SIGNAL;
			break;
		default:
			data = args->args[3];
			break;
		}
	}
	int r;
	if ((r = put(args, uint64_t(res))) || (r = put(args, addr, PTRACE_ROW_WORD)) || (r = put(args, data, data_row)) ||
	    (r = put(args, ptrace_request_from_kernel(request))))
		return r;
	return put(args, signed32(args->args[1]));
}

int f_sys_bpf_x(filler_args *args)
{
	// The same two parameters as the getdents family's exits: the result
	// (here the new descriptor) and argument 0 as a signed 32-bit number,
	// which for bpf is the command (its numbers are the wire values).
	int r = put(args, uint64_t(kp_regs_return_value(args->regs)));
	if (r)
		return r;
	return put(args, signed32(args->args[0]));
}

} // namespace ovrel
