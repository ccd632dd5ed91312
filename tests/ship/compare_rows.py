#!/usr/bin/env python3
"""Compares rows shipped to ClickHouse with what `ovrel read` prints.

compare_rows.py LINES JSON ROWS
  LINES  `TZ=UTC ovrel read FILE` output
  JSON   `ovrel read --json FILE` output
  ROWS   the table's rows of that file and host, JSONEachRow, ordered by seq
         (seq, time_ns, cpu, pid, tid, comm, dir, event, syscall, result,
         errno, param_names, param_values)

Each row must be the event of its seq, field by field: the readable line
rebuilt from the row equals the one `ovrel read` printed, and the syscall,
error and result equal the JSON's. Prints the count compared; exits 1 at
the first difference.
"""
import json
import sys
import time


def line_of(row):
    ns = int(row["time_ns"])
    tod = time.strftime("%H:%M:%S", time.gmtime(ns // 1_000_000_000)) + ".%09d" % (ns % 1_000_000_000)
    pid = "?" if int(row["pid"]) < 0 else str(row["pid"])
    comm = row["comm"] or "?"
    s = f"{tod} cpu{row['cpu']} {comm}({pid}/{row['tid']}) {row['dir']} {row['event']}"
    for i, (n, v) in enumerate(zip(row["param_names"], row["param_values"])):
        s += f" {n}={v}"
        # The generic events' call name follows their native number.
        if row["code"] in (0, 1) and i == 1 and row["syscall"]:
            s += f"({row['syscall']})"
    return s


def main():
    lines = open(sys.argv[1], encoding="utf-8", errors="surrogateescape").read().split("\n")
    events = [json.loads(l) for l in open(sys.argv[2]) if l.strip()]
    rows = [json.loads(l) for l in open(sys.argv[3]) if l.strip()]
    if not rows:
        print("no rows")
        return 1
    for row in rows:
        seq = int(row["seq"])
        want, ev = lines[seq], events[seq]
        got = line_of(row)
        if got != want:
            print(f"seq {seq}: row gives\n  {got}\nread printed\n  {want}")
            return 1
        if (row["syscall"] or None) != ev["syscall"] or (row["errno"] or None) != ev["error"]:
            print(f"seq {seq}: syscall/errno {row['syscall']!r}/{row['errno']!r}, read: {ev['syscall']!r}/{ev['error']!r}")
            return 1
        if int(row["time_ns"]) != ev["ts"] or row["comm"] != (ev["comm"] or ""):
            print(f"seq {seq}: time or comm differ")
            return 1
    print(f"{len(rows)} rows equal the events")
    return 0


if __name__ == "__main__":
    sys.exit(main())
