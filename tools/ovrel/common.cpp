/*
 * Prints the reader's warning about a shared capture file, prefixed with the command's name; empty
 * text prints nothing.
 */
#include "tools/ovrel/common.h"

#include <ostream>

#include "reader/private_file.h"

namespace ovrel::tool {

void warn_if_shared(std::ostream &err, const char *command, int fd, const std::string &path)
{
	std::string w = reader::shared_file_warning(fd, path);
	if (!w.empty())
		err << "ovrel " << command << ": " << w << '\n';
}

} // namespace ovrel::tool
