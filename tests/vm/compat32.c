/*
 * A 32-bit program for the capture check: three sched_yield calls through
 * the 32-bit system-call entry, then a clean exit. Built with -m32.
 */
#include <sched.h>

int main(void)
{
	for (int i = 0; i < 3; i++)
		sched_yield();
	return 0;
}
