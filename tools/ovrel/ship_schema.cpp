#include "tools/ovrel/ship_schema.h"

namespace ovrel::tool {
namespace {

struct column {
	const char *name, *type;
};

// The one list of columns: the schema and the insert come from it, and
// ship_rows.cpp encodes in this order.
constexpr column k_columns[] = {
	{"time_ns", "UInt64"},
	{"host", "String"},
	{"boot_id", "String"},
	{"capture", "UInt64"},
	{"seq", "UInt64"},
	{"cpu", "UInt16"},
	{"pid", "Int64"},
	{"tid", "Int64"},
	{"comm", "String"},
	{"container", "String"},
	{"code", "UInt16"},
	{"dir", "String"},
	{"event", "String"},
	{"syscall", "String"},
	{"result", "Nullable(Int64)"},
	{"errno", "String"},
	{"param_names", "Array(String)"},
	{"param_values", "Array(String)"},
};

std::string columns_sql()
{
	std::string s = "(\n";
	for (size_t i = 0; i < sizeof k_columns / sizeof k_columns[0]; i++) {
		s += "    ";
		s += k_columns[i].name;
		s += ' ';
		s += k_columns[i].type;
		s += i + 1 < sizeof k_columns / sizeof k_columns[0] ? ",\n" : "\n";
	}
	return s + ")";
}

// ReplacingMergeTree keeps one row of those with the same sorting key:
// a batch sent twice (at-least-once delivery) leaves duplicates only until
// the parts holding them merge; SELECT ... FINAL (or OPTIMIZE TABLE ...
// FINAL) removes them at once. Partitioned by the event's day.
constexpr const char *k_engine_tail =
	"PARTITION BY toDate(toDateTime(intDiv(time_ns, 1000000000)))\n"
	"ORDER BY (host, time_ns, capture, seq)";

} // namespace

const std::string &ship_column_list()
{
	static const std::string s = [] {
		std::string l;
		for (const column &c : k_columns) {
			if (!l.empty())
				l += ", ";
			l += c.name;
		}
		return l;
	}();
	return s;
}

std::string ship_schema_sql(const ship_target &t, const std::string &cluster)
{
	std::string db = t.quoted_database();
	if (cluster.empty())
		return "CREATE DATABASE IF NOT EXISTS " + db + ";\n" + "CREATE TABLE IF NOT EXISTS " + t.quoted_table() +
		       "\n" + columns_sql() + "\nENGINE = ReplacingMergeTree\n" + k_engine_tail + ";\n";
	// Distributed DDL (ON CLUSTER) needs a coordination service; these
	// statements are run on every server of the cluster instead.
	std::string local = db + "." + quote_identifier(t.table + "_local");
	return "CREATE DATABASE IF NOT EXISTS " + db + ";\n" + "CREATE TABLE IF NOT EXISTS " + local + "\n" +
	       columns_sql() + "\nENGINE = ReplacingMergeTree\n" + k_engine_tail + ";\n" + "CREATE TABLE IF NOT EXISTS " +
	       t.quoted_table() + "\n" + columns_sql() + "\nENGINE = Distributed(" + quote_identifier(cluster) + ", " +
	       db + ", " + quote_identifier(t.table + "_local") + ", cityHash64(host));\n";
}

} // namespace ovrel::tool
