// Lists the filler rows of the table, one "CODE NAME EVENT DIR" line per
// event code that names a filler routine, for the coverage suite.
#include <cstdio>

#include "schema/filler_table.h"
#include "schema/schema.h"

int main()
{
	using namespace ovrel;
	for (uint32_t code = 0; code < EVENT_COUNT; code++)
		if (g_filler_names[code])
			printf("%u %s %s %s\n", code, g_filler_names[code], g_event_info[code].name,
			       code % 2 ? "exit" : "enter");
	return 0;
}
