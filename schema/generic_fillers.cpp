/*
 * Writes the parameters of events that need no code of their own. Each filler hands its values to
 * the encoder and returns the encoder's result as its own; an event without parameters just
 * returns FILLER_OK.
 */
#include "schema/generic_fillers.h"

#include "schema/encoder.h"
#include "schema/syscall_table.h"

namespace ovrel {

int f_sys_generic(filler_args *args)
{
	OVREL_SET_BEFORE_USE uint64_t values[2];
	generic_exit_values(args->syscall_id, values);
	return fixed_layout_to_ring<k_generic_exit_layout>(args, values);
}

int f_sys_empty(filler_args *) { return FILLER_OK; }

int f_sys_single(filler_args *args) { return val_to_ring(args, args->args[0], 0, true, 0); }

int f_sys_single_x(filler_args *args)
{
	return val_to_ring(args, uint64_t(kp_regs_return_value(args->regs)), 0, false, 0);
}

int f_sys_autofill(filler_args *args)
{
	const filler_entry &row = g_filler_table[args->event_type];
	uint32_t n = row.n_autofill_args;
	// autofill_args has room for four entries, so a larger count must not drive the loop.
	if (n > 4)
		n = 4;
	for (uint32_t i = 0; i < n; i++) {
		const autofill_arg arg = row.autofill_args[i];
		int res;
		if (arg.id >= 0 && arg.id <= 5)
			res = val_to_ring(args, args->args[arg.id], 0, true, 0);
		else if (arg.id == AUTOFILL_RETVAL)
			res = val_to_ring(args, uint64_t(kp_regs_return_value(args->regs)), 0, false, 0);
		else if (arg.id == AUTOFILL_DEFAULT)
			res = val_to_ring(args, uint64_t(arg.default_value), 0, false, 0);
		else
			continue;
		// Gives up at the first failure, leaving the later arguments unwritten.
		if (res)
			return res;
	}
	return FILLER_OK;
}

} // namespace ovrel
