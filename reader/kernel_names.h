// Names of kernel values that the catalogue records as plain numbers: the
// common ioctl requests and socket types (the kernel's x86-64 values).
#pragma once

#include <stdint.h>

#include <string>

namespace ovrel::reader {

// "TCGETS" for 0x5401; nullptr for a request without a name here.
const char *ioctl_request_name(uint64_t request);

// "SOCK_STREAM|SOCK_CLOEXEC" for 0x80001; empty when the type has no name.
std::string socket_type_text(uint64_t type);

} // namespace ovrel::reader
