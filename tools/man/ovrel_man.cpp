// Writes ovrel(1) to the file named by its argument (the build makes the
// installed manual page with it).
#include <fstream>
#include <iostream>

#include "tools/ovrel/command_table.h"

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::cerr << "usage: ovrel_man OUTPUT\n";
		return 2;
	}
	std::ofstream out(argv[1], std::ios::trunc);
	out << ovrel::tool::man_page();
	out.close();
	if (!out) {
		std::cerr << "ovrel_man: cannot write " << argv[1] << "\n";
		return 1;
	}
	return 0;
}
