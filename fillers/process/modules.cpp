#include "fillers/process/modules.h"

#include "core/util.h"
#include "schema/encoder.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {
namespace {

inline uint64_t signed32(uint64_t arg) { return uint64_t(int64_t(int32_t(uint32_t(arg)))); }
inline int64_t result(const filler_args *args) { return kp_regs_return_value(args->regs); }

// Bytes of the record the parameters after the image need: the 8-byte
// length and the parameter text with its NUL, measured in the scratch page
// (at least 1 byte, at most the page: a longer or changed text is cut to
// what is left, never refused).
uint32_t room_after_image(filler_args *args, uint64_t uargs)
{
	uint32_t text = 1;
	if (uargs != 0) {
		long n = ppm_strncpy_from_user(reinterpret_cast<char *>(args->str_storage), uargs, PAGE_SIZE);
		if (n > 0)
			text = uint32_t(n);
	}
	return 8 + text;
}

} // namespace

int f_sys_init_module_x(filler_args *args)
{
	const uint64_t image = args->args[0];
	const uint64_t length = args->args[1];
	const uint64_t uargs = args->args[2];
	int r = put(args, uint64_t(result(args)));
	if (r)
		return r;
	// A module image is far larger than a record: it is cut so that the
	// length and the parameter text still fit behind it, else the whole
	// event would be lost whenever the image filled the free space.
	uint32_t image_len = uint32_t(length);
	const uint32_t reserve = room_after_image(args, uargs);
	const uint32_t image_room = args->data_room > reserve ? args->data_room - reserve : 0;
	image_len = min_of(image_len, image_room);
	if ((r = put_user_bytes(args, image, image_len)) || (r = put(args, length)))
		return r;
	return put_user_text(args, uargs);
}

int f_sys_finit_module_x(filler_args *args)
{
	int r;
	if ((r = put(args, uint64_t(result(args)))) || (r = put(args, signed32(args->args[0]))) ||
	    (r = put_user_text(args, args->args[1])))
		return r;
	return put(args, finit_module_flags_from_kernel(args->args[2]));
}

int f_sys_delete_module_x(filler_args *args)
{
	int r;
	if ((r = put(args, uint64_t(result(args)))) || (r = put_user_text(args, args->args[0])))
		return r;
	return put(args, delete_module_flags_from_kernel(args->args[1]));
}

} // namespace ovrel
