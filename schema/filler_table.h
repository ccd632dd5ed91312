// The filler rows of g_ppm_events (declared in schema/schema.h): for each
// event code the routine that writes its parameters, that routine's id and
// the argument list of the table-driven filler. Definitions in
// schema/filler_table.cpp.
#pragma once

#include <stdint.h>

#include "schema/schema.h"

namespace ovrel {

// Name of the filler routine of each code, nullptr for codes the module
// never produces. Kept beside g_ppm_events so that rows whose routine is
// not linked in yet can be told from rows that have none.
extern const char *const g_filler_names[EVENT_COUNT];

// The row names a filler routine but its pointer is still empty.
constexpr bool filler_pending(uint32_t code)
{
	if (code >= EVENT_COUNT)
		return false;
	return g_filler_names[code] != nullptr && g_ppm_events[code].filler == nullptr;
}

} // namespace ovrel
