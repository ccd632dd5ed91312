#!/bin/bash
# Instructions per operation of the recording path and its floors, counted
# by callgrind (exact, unlike times on a shared machine): each benchmark
# runs under callgrind and the inclusive instruction count of the function
# it measures is divided by the number of calls to it.
#
# Usage: scripts/bench_instructions.sh [BUILD_DIR]   (default build)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
BENCH=$BUILD/ovrel_bench
[ -x "$BENCH" ] || { echo "bench_instructions: no $BENCH (build first)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "bench_instructions: valgrind is needed" >&2; exit 1; }
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# benchmark  function whose calls are the operations  [function called once
# per operation, when the first runs once for many: ovrel read, per record]
# (BM_record_open_close: per call, an open and a close in turn)
CASES=(
	"BM_record_switch_real_filler ovrel::record_event_consumer"
	"BM_record_event_consumer ovrel::record_event_consumer"
	"BM_floor ovrel::bench::floor_record"
	"BM_record_getppid_enter_exit ovrel::bench::getppid_enter_exit"
	"BM_record_getppid_extensions/1 ovrel::bench::getppid_enter_exit"
	"BM_record_getppid_extensions/3 ovrel::bench::getppid_enter_exit"
	"BM_record_pread_exit ovrel::bench::call_enter_exit"
	"BM_record_open_close ovrel::bench::call_enter_exit"
	"BM_user_payload_80 ovrel::val_to_ring"
	"BM_floor_payload_80 ovrel::bench::floor_bytes"
	"BM_floor_user_payload_80 ovrel::bench::floor_user_bytes"
	"BM_user_path_40 ovrel::val_to_ring"
	"BM_floor_path_40 ovrel::bench::floor_text"
	"BM_floor_user_path_40 ovrel::bench::floor_user_text"
	"BM_capture_next/4/4 ovrel::reader::capture_next"
	"BM_capture_next/64/64 ovrel::reader::capture_next"
	"BM_capture_next/64/1 ovrel::reader::capture_next"
	"BM_ring_walk_text ovrel::reader::append_event_line"
	"BM_ring_walk_json ovrel::reader::append_event_json"
	"BM_ovrel_read_text ovrel::tool::run_read ovrel::reader::append_event_line"
	"BM_ovrel_read_json ovrel::tool::run_read ovrel::reader::append_event_json"
)
printf '%-30s %14s\n' benchmark instructions/op
for c in "${CASES[@]}"; do
	read -r name fn per <<<"$c"
	valgrind --tool=callgrind --callgrind-out-file="$OUT/${name//\//_}" "$BENCH" --benchmark_filter="^$name\$" \
		--benchmark_min_time=0.01 >/dev/null 2>&1
	callgrind_annotate --inclusive=yes --tree=caller "$OUT/${name//\//_}" 2>/dev/null | python3 -c '
import re, sys
lines = sys.stdin.read().splitlines()
def count(fn):
    calls, incl = 0, None
    for i, l in enumerate(lines):
        m = re.match(r"\s*([\d,]+) \([^)]*\)\s+\*\s+\S*:" + re.escape(fn) + r"\(", l)
        if m:
            incl = int(m.group(1).replace(",", ""))
            j = i - 1
            while j >= 0 and "<" in lines[j]:
                k = re.search(r"\(([\d,]+)x\)", lines[j])
                if k:
                    calls += int(k.group(1).replace(",", ""))
                j -= 1
            break
    return incl, calls
incl, calls = count(sys.argv[1])
if sys.argv[3]:
    calls = count(sys.argv[3])[1]
print("%-30s %14s" % (sys.argv[2], "%.0f" % (incl / calls) if incl and calls else "?"))
' "$fn" "$name" "${per:-}"
done
