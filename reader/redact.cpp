#include "reader/redact.h"

#include <cstring>

namespace ovrel::reader {
namespace {

// How a parameter's bytes are masked.
enum class mask : uint8_t {
	none,
	text,          // every byte but the NULs (texts, NUL-separated lists)
	binary,        // every byte
	dynamic_bytes, // after the index byte, when the chosen entry is PARAM_BYTES
	unix_addr,     // a packed socket address of family 1: its path
	unix_tuple,    // a packed tuple of family 1: its path, after the two identities
};

// A parameter of this type (and name, when given; and category kind,
// when given) carries this kind of data.
struct rule {
	redact_kind kind;
	uint32_t type;
	const char *name;  // nullptr: any name
	uint32_t category; // CAT_* kind (low byte); 0: any
	mask how;
};

constexpr rule k_rules[] = {
	{REDACT_ENV, PARAM_BYTES, "env", 0, mask::text},
	{REDACT_ENV, PARAM_STRING_ARRAY, "env", 0, mask::text},

	{REDACT_ARGS, PARAM_BYTES, "args", 0, mask::text},
	{REDACT_ARGS, PARAM_STRING_ARRAY, "argv", 0, mask::text},
	{REDACT_ARGS, PARAM_STRING_PAIR_ARRAY, "args", 0, mask::text},
	{REDACT_ARGS, PARAM_STRING, "uargs", 0, mask::text}, // module parameters

	{REDACT_PAYLOAD, PARAM_BYTES, "data", 0, mask::binary},
	{REDACT_PAYLOAD, PARAM_BYTES, "msgcontrol", 0, mask::binary},
	{REDACT_PAYLOAD, PARAM_BYTES, "value_bytebuf", 0, mask::binary},
	{REDACT_PAYLOAD, PARAM_STRING, "value_charbuf", 0, mask::text},
	{REDACT_PAYLOAD, PARAM_BYTES, "img", 0, mask::binary},
	{REDACT_PAYLOAD, PARAM_BYTES, "event_data", 0, mask::binary},
	{REDACT_PAYLOAD, PARAM_DYNAMIC, nullptr, 0, mask::dynamic_bytes}, // raw socket option buffers

	{REDACT_PATHS, PARAM_PATH, nullptr, 0, mask::text},
	{REDACT_PATHS, PARAM_RELPATH, nullptr, 0, mask::text},
	{REDACT_PATHS, PARAM_STRING, "exe", 0, mask::text},
	{REDACT_PATHS, PARAM_STRING, "cwd", 0, mask::text},
	{REDACT_PATHS, PARAM_STRING, "path", 0, mask::text},
	{REDACT_PATHS, PARAM_STRING, "oldpath", 0, mask::text},
	{REDACT_PATHS, PARAM_STRING, "newpath", 0, mask::text},
	{REDACT_PATHS, PARAM_STRING, "target", 0, mask::text},
	{REDACT_PATHS, PARAM_STRING, "special", 0, mask::text},
	{REDACT_PATHS, PARAM_STRING, "quotafilepath", 0, mask::text},
	{REDACT_PATHS, PARAM_STRING, "home", 0, mask::text},
	{REDACT_PATHS, PARAM_STRING, "shell", 0, mask::text},
	// In file events a plain "name" or "dev" is a path (openat, unlinkat,
	// a mount's source); elsewhere it is a module's, a memfd's, a user's.
	{REDACT_PATHS, PARAM_STRING, "name", CAT_FILE, mask::text},
	{REDACT_PATHS, PARAM_STRING, "dev", CAT_FILE, mask::text},
	{REDACT_PATHS, PARAM_SOCKADDR, nullptr, 0, mask::unix_addr},
	{REDACT_PATHS, PARAM_SOCKTUPLE, nullptr, 0, mask::unix_tuple},
};

constexpr uint8_t k_unix_family = 1;

struct param_rule {
	redact_set kinds = 0;
	mask how = mask::none;
};

struct rule_table {
	param_rule params[EVENT_COUNT][MAX_EVENT_PARAMS];
	redact_set events[EVENT_COUNT] = {}; // what any parameter of the event carries
};

// Does a parameter of this description ever hold what the rule masks? (A
// dynamic parameter: only when its table has a byte-buffer entry.)
bool can_hold(const param_info &p, mask how)
{
	if (how != mask::dynamic_bytes)
		return true;
	for (unsigned i = 0; i < p.ninfo; i++)
		if (p.info.dynamic[i].type == PARAM_BYTES)
			return true;
	return false;
}

// The rules applied to every parameter of the catalogue, once.
const rule_table &table()
{
	static const rule_table t = [] {
		rule_table built;
		rule_table *tb = &built;
		for (unsigned code = 0; code < EVENT_COUNT; code++) {
			const event_info &ev = g_event_info[code];
			for (unsigned i = 0; i < ev.nparams && i < MAX_EVENT_PARAMS; i++) {
				const param_info &p = ev.params[i];
				for (const rule &r : k_rules) {
					if (r.type != p.type || (r.name && std::strcmp(r.name, p.name) != 0) ||
					    (r.category && (ev.category & 0xff) != r.category) || !can_hold(p, r.how))
						continue;
					tb->params[code][i] = {redact_set(r.kind), r.how};
					tb->events[code] |= r.kind;
					break;
				}
			}
		}
		return built;
	}();
	return t;
}

void mask_text(uint8_t *p, size_t n)
{
	for (size_t i = 0; i < n; i++)
		if (p[i])
			p[i] = REDACT_MARKER;
}

void mask_param(uint8_t *p, size_t n, const param_info &info, mask how)
{
	switch (how) {
	case mask::none:
		break;
	case mask::text:
		mask_text(p, n);
		break;
	case mask::binary:
		std::memset(p, REDACT_MARKER, n);
		break;
	case mask::dynamic_bytes:
		if (n >= 1 && p[0] < info.ninfo && info.info.dynamic[p[0]].type == PARAM_BYTES)
			std::memset(p + 1, REDACT_MARKER, n - 1);
		break;
	case mask::unix_addr:
		if (n > 1 && p[0] == k_unix_family)
			mask_text(p + 1, n - 1);
		break;
	case mask::unix_tuple:
		if (n > 17 && p[0] == k_unix_family)
			mask_text(p + 17, n - 17);
		break;
	}
}

} // namespace

bool parse_redact_list(const std::string &text, redact_set *out, std::string *error)
{
	static const struct {
		const char *name;
		redact_set kinds;
	} k_words[] = {
		{"env", REDACT_ENV},
		{"args", REDACT_ARGS},
		{"payload", REDACT_PAYLOAD},
		{"paths", REDACT_PATHS},
		{"all", REDACT_ENV | REDACT_ARGS | REDACT_PAYLOAD | REDACT_PATHS},
	};
	redact_set set = 0;
	size_t start = 0;
	while (start <= text.size()) {
		size_t comma = text.find(',', start);
		if (comma == std::string::npos)
			comma = text.size();
		std::string word = text.substr(start, comma - start);
		start = comma + 1;
		if (word.empty())
			continue;
		bool known = false;
		for (const auto &w : k_words)
			if (word == w.name) {
				set |= w.kinds;
				known = true;
			}
		if (!known) {
			*error = "--redact takes env, args, payload, paths or all, not '" + word + "'";
			return false;
		}
	}
	if (!set) {
		*error = "--redact needs a list: env, args, payload, paths or all";
		return false;
	}
	*out = set;
	return true;
}

redact_set param_redact_kinds(uint16_t code, unsigned index)
{
	if (code >= EVENT_COUNT || index >= MAX_EVENT_PARAMS)
		return 0;
	return table().params[code][index].kinds;
}

bool redactor::apply(record *r)
{
	const uint16_t code = r->hdr.type;
	if (!what_ || code >= EVENT_COUNT)
		return false;
	const rule_table &t = table();
	if (!(t.events[code] & what_))
		return false;
	bool any = false;
	for (unsigned i = 0; i < r->nparams; i++)
		any = any || ((t.params[code][i].kinds & what_) && r->params[i].len);
	if (!any)
		return false;
	// The copy has the same layout: every parameter moves with the record.
	copy_.assign(r->raw, r->raw + r->hdr.length);
	for (unsigned i = 0; i < r->nparams; i++) {
		param_view &p = r->params[i];
		uint8_t *at = copy_.data() + (p.data - r->raw);
		p.data = at;
		const param_rule &pr = t.params[code][i];
		if (pr.kinds & what_)
			mask_param(at, p.len, *p.info, pr.how);
	}
	r->raw = copy_.data();
	return true;
}

} // namespace ovrel::reader
