// The program the fork+exec benchmark runs: exits at once.
#include <unistd.h>

int main(void)
{
	_exit(0);
}
