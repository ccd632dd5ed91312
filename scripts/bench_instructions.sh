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

# benchmark  function whose calls are the operations
CASES=(
	"BM_record_switch_real_filler ovrel::record_event_consumer"
	"BM_record_event_consumer ovrel::record_event_consumer"
	"BM_floor ovrel::bench::floor_record"
	"BM_user_payload_80 ovrel::val_to_ring"
	"BM_floor_payload_80 ovrel::bench::floor_bytes"
	"BM_floor_user_payload_80 ovrel::bench::floor_user_bytes"
	"BM_user_path_40 ovrel::val_to_ring"
	"BM_floor_path_40 ovrel::bench::floor_text"
	"BM_floor_user_path_40 ovrel::bench::floor_user_text"
)
printf '%-30s %14s\n' benchmark instructions/op
for c in "${CASES[@]}"; do
	read -r name fn <<<"$c"
	valgrind --tool=callgrind --callgrind-out-file="$OUT/$name" "$BENCH" --benchmark_filter="^$name\$" \
		--benchmark_min_time=0.01 >/dev/null 2>&1
	callgrind_annotate --inclusive=yes --tree=caller "$OUT/$name" 2>/dev/null | python3 -c '
import re, sys
fn = sys.argv[1]
calls, incl = 0, None
lines = sys.stdin.read().splitlines()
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
print("%-30s %14s" % (sys.argv[2], "%.0f" % (incl / calls) if incl and calls else "?"))
' "$fn" "$name"
done
