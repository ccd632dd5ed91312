#include "reader/kernel_names.h"

namespace ovrel::reader {

const char *ioctl_request_name(uint64_t request)
{
	static const struct {
		uint32_t value;
		const char *name;
	} requests[] = {
		{0x5401, "TCGETS"},         {0x5402, "TCSETS"},        {0x5403, "TCSETSW"},
		{0x5404, "TCSETSF"},        {0x540b, "TCFLSH"},        {0x540e, "TIOCSCTTY"},
		{0x540f, "TIOCGPGRP"},      {0x5410, "TIOCSPGRP"},     {0x5413, "TIOCGWINSZ"},
		{0x5414, "TIOCSWINSZ"},     {0x541b, "FIONREAD"},      {0x5421, "FIONBIO"},
		{0x5422, "TIOCNOTTY"},      {0x5429, "TIOCGSID"},      {0x5450, "FIONCLEX"},
		{0x5451, "FIOCLEX"},        {0x5452, "FIOASYNC"},      {0x80045430, "TIOCGPTN"},
		{0x40045431, "TIOCSPTLCK"}, {0x8912, "SIOCGIFCONF"},   {0x8913, "SIOCGIFFLAGS"},
		{0x8914, "SIOCSIFFLAGS"},   {0x8915, "SIOCGIFADDR"},   {0x8927, "SIOCGIFHWADDR"},
		{0x8933, "SIOCGIFINDEX"},   {0x80081272, "BLKGETSIZE64"}, {0x40049409, "FICLONE"},
		{0xc020660b, "FS_IOC_FIEMAP"}, {0x80086601, "FS_IOC_GETFLAGS"}, {0x40086602, "FS_IOC_SETFLAGS"},
	};
	for (const auto &r : requests)
		if (r.value == request)
			return r.name;
	return nullptr;
}

std::string socket_type_text(uint64_t type)
{
	static const char *const kinds[] = {nullptr, "SOCK_STREAM", "SOCK_DGRAM", "SOCK_RAW", "SOCK_RDM", "SOCK_SEQPACKET",
					    "SOCK_DCCP", nullptr, nullptr, nullptr, "SOCK_PACKET"};
	constexpr uint64_t k_nonblock = 0x800, k_cloexec = 0x80000;
	const uint64_t kind = type & 0xf;
	const uint64_t rest = type & ~(0xfull | k_nonblock | k_cloexec);
	if (rest || !kinds[kind])
		return {};
	std::string s = kinds[kind];
	if (type & k_nonblock)
		s += "|SOCK_NONBLOCK";
	if (type & k_cloexec)
		s += "|SOCK_CLOEXEC";
	return s;
}

} // namespace ovrel::reader
