// The table `ovrel ship` fills: one row per event, and the statements
// that create it (`ovrel ship --print-schema`). The columns, in the order
// the rows are encoded (RowBinary has no names: the insert lists them):
//
//   time_ns      UInt64   wall-clock time of the event, ns since the epoch
//   host         String   --host-name, else the capturing machine's name (a
//                         file's machine block, or the shipping machine's
//                         for a file without one)
//   boot_id      String   the kernel's boot id of the capturing machine (""
//                         for a file without a machine block)
//   capture      UInt64   which capture (a file, or one run of capture --to)
//   seq          UInt64   the event's number in its capture; with host,
//                         time_ns and capture the row's identity
//   cpu          UInt16
//   pid, tid     Int64    pid -1 when unknown
//   comm         String
//   container    String   "" until the reader derives one
//   code         UInt16   the catalogue's event code
//   dir          String   ">" enter, "<" exit
//   event        String   the catalogue's event name
//   syscall      String   the system call's name ("" for other events)
//   result       Nullable(Int64)  the exit's res or fd
//   errno        String   "ENOENT" of a failed call, else ""
//   param_names  Array(String)    the parameters in catalogue order
//   param_values Array(String)    their values as `ovrel read` prints them
//
// Loss rows (event "loss") say what was not delivered: from the rings
// (param source=ring) or dropped by the shipper (source=ship).
#pragma once

#include <string>

#include "tools/ovrel/ship_target.h"

namespace ovrel::tool {

// "time_ns, host, ..." for the insert.
const std::string &ship_column_list();

// The statements, separated by ";\n", that create the database and the
// table on one server; with a cluster name, the per-shard table
// `TABLE_local` and the Distributed table `TABLE` over the cluster's
// shards, sharded by host, to be run on every server of the cluster.
std::string ship_schema_sql(const ship_target &t, const std::string &cluster);

} // namespace ovrel::tool
