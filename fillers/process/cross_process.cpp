#include "fillers/process/cross_process.h"

#include "fillers/support/arg_decoders.h"
#include "schema/encoder.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {
namespace {

inline uint64_t signed32(uint64_t arg) { return uint64_t(int64_t(int32_t(uint32_t(arg)))); }
inline int64_t result(const filler_args *args) { return kp_regs_return_value(args->regs); }

// How keyctl's arguments 1 to 4 are written, per operation.
enum keyctl_arg : uint8_t {
	KA_ZERO,   // not used by the operation: the number 0
	KA_NUMBER, // the argument's whole 64-bit value
	KA_TEXT,   // a text at the user address the argument holds
};

// Rows of keyctl_dynamic_param.
constexpr uint8_t KEYCTL_ROW_NUMBER = 0; // PARAM_INT64
constexpr uint8_t KEYCTL_ROW_TEXT = 1;   // PARAM_STRING

struct keyctl_layout {
	keyctl_arg arg[4];
};

constexpr keyctl_layout KL_NONE = {{KA_ZERO, KA_ZERO, KA_ZERO, KA_ZERO}};
constexpr keyctl_layout KL_T = {{KA_TEXT, KA_ZERO, KA_ZERO, KA_ZERO}};
constexpr keyctl_layout KL_N = {{KA_NUMBER, KA_ZERO, KA_ZERO, KA_ZERO}};
constexpr keyctl_layout KL_NN = {{KA_NUMBER, KA_NUMBER, KA_ZERO, KA_ZERO}};
constexpr keyctl_layout KL_NNN = {{KA_NUMBER, KA_NUMBER, KA_NUMBER, KA_ZERO}};
constexpr keyctl_layout KL_NNNN = {{KA_NUMBER, KA_NUMBER, KA_NUMBER, KA_NUMBER}};
constexpr keyctl_layout KL_NTTN = {{KA_NUMBER, KA_TEXT, KA_TEXT, KA_NUMBER}};
constexpr keyctl_layout KL_NNT = {{KA_NUMBER, KA_NUMBER, KA_TEXT, KA_ZERO}};
constexpr keyctl_layout KL_NTNN = {{KA_NUMBER, KA_TEXT, KA_NUMBER, KA_NUMBER}};
constexpr keyctl_layout KL_NTT = {{KA_NUMBER, KA_TEXT, KA_TEXT, KA_ZERO}};

// Indexed by the kernel's operation number; operations above the last
// write four zeros.
constexpr keyctl_layout keyctl_layouts[] = {
	KL_NN,   //  0 KEYCTL_GET_KEYRING_ID
	KL_T,    //  1 KEYCTL_JOIN_SESSION_KEYRING
	KL_NNN,  //  2 KEYCTL_UPDATE
	KL_N,    //  3 KEYCTL_REVOKE
	KL_NNN,  //  4 KEYCTL_CHOWN
	KL_NN,   //  5 KEYCTL_SETPERM
	KL_NNN,  //  6 KEYCTL_DESCRIBE
	KL_N,    //  7 KEYCTL_CLEAR
	KL_NN,   //  8 KEYCTL_LINK
	KL_NN,   //  9 KEYCTL_UNLINK
	KL_NTTN, // 10 KEYCTL_SEARCH
	KL_NNN,  // 11 KEYCTL_READ
	KL_NNNN, // 12 KEYCTL_INSTANTIATE
	KL_NNN,  // 13 KEYCTL_NEGATE
	KL_N,    // 14 KEYCTL_SET_REQKEY_KEYRING
	KL_NN,   // 15 KEYCTL_SET_TIMEOUT
	KL_N,    // 16 KEYCTL_ASSUME_AUTHORITY
	KL_NNN,  // 17 KEYCTL_GET_SECURITY
	KL_NONE, // 18 KEYCTL_SESSION_TO_PARENT
	KL_NNNN, // 19 KEYCTL_REJECT
	KL_NNNN, // 20 KEYCTL_INSTANTIATE_IOV
	KL_N,    // 21 KEYCTL_INVALIDATE
	KL_NN,   // 22 KEYCTL_GET_PERSISTENT
	KL_NNNN, // 23 KEYCTL_DH_COMPUTE
	KL_NNT,  // 24 KEYCTL_PKEY_QUERY
	KL_NTNN, // 25 KEYCTL_PKEY_ENCRYPT
	KL_NTNN, // 26 KEYCTL_PKEY_DECRYPT
	KL_NTNN, // 27 KEYCTL_PKEY_SIGN
	KL_NTNN, // 28 KEYCTL_PKEY_VERIFY
	KL_NTT,  // 29 KEYCTL_RESTRICT_KEYRING
	KL_NNNN, // 30 KEYCTL_MOVE
	KL_NN,   // 31 KEYCTL_CAPABILITIES
	KL_NNN,  // 32 KEYCTL_WATCH_KEY
};
static_assert(sizeof(keyctl_layouts) / sizeof(keyctl_layouts[0]) == 33);

int put_keyctl_arg(filler_args *args, keyctl_arg how, uint64_t value)
{
	switch (how) {
	case KA_NUMBER:
		return put(args, value, KEYCTL_ROW_NUMBER);
	case KA_TEXT:
		return val_to_ring(args, value, 0, true, KEYCTL_ROW_TEXT);
	case KA_ZERO:
		break;
	}
	return put(args, 0, KEYCTL_ROW_NUMBER);
}

} // namespace

int f_sys_pidfd_open_x(filler_args *args)
{
	int r;
	if ((r = put(args, uint64_t(result(args)))) || (r = put(args, signed32(args->args[0]))))
		return r;
	return put(args, pidfd_open_flags_from_kernel(args->args[1]));
}

int f_sys_pidfd_getfd_x(filler_args *args)
{
	int r;
	if ((r = put(args, uint64_t(result(args)))) || (r = put(args, signed32(args->args[0]))) ||
	    (r = put(args, signed32(args->args[1]))))
		return r;
	return put(args, uint32_t(args->args[2]));
}

int f_sys_process_vm_readv_x(filler_args *args)
{
	const int64_t res = result(args);
	int r;
	if ((r = put(args, uint64_t(res))) || (r = put(args, signed32(args->args[0]))))
		return r;
	if (res <= 0)
		return push_empty_param(args);
	// The local vectors (arguments 1 and 2) hold what was received for
	// readv and what was sent for writev; at most res bytes went through.
	if (args->compat)
		return compat_parse_readv_writev_bufs(args, uint32_t(args->args[1]), args->args[2], res, IOV_PUSH_DATA);
	return parse_readv_writev_bufs(args, args->args[1], args->args[2], res, IOV_PUSH_DATA);
}

int f_sys_process_vm_writev_x(filler_args *args) { return f_sys_process_vm_readv_x(args); }

int f_sys_keyctl_x(filler_args *args)
{
	const uint32_t operation = uint32_t(args->args[0]);
	int r;
	if ((r = put(args, signed32(uint64_t(result(args))))) || (r = put(args, keyctl_operation_from_kernel(operation))))
		return r;
	const keyctl_layout &layout =
		operation < sizeof(keyctl_layouts) / sizeof(keyctl_layouts[0]) ? keyctl_layouts[operation] : KL_NONE;
	for (unsigned i = 0; i < 4; i++)
		if ((r = put_keyctl_arg(args, layout.arg[i], args->args[1 + i])))
			return r;
	return FILLER_OK;
}

} // namespace ovrel
