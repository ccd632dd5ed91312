#!/bin/bash
# Events per second that `ovrel ship` sends from a capture file into
# ClickHouse: into one local server, and into two local servers as the
# shards of a Distributed table. Servers from Debian's package, started
# on loopback here and stopped at the end.
#
# Prints, for each target, the events, the wall time, the CPU time the
# shipper used (user + system, both its threads) and the rates per wall
# second and per CPU second of the shipper ("per shipping core").
# Usage: bench/ship_bench.sh [BUILD_DIR] [EVENTS]   (default build, 2000000)
# SHIP_CPU=N pins each shipper (both its threads) to CPU N (taskset).
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
EVENTS=${2:-2000000}
OVREL=$BUILD/tools/ovrel
CH_ROOT=$(mktemp -d /tmp/ovrel-ch-bench.XXXXXX)
export CH_ROOT
. "$ROOT/tests/ship/clickhouse_lib.sh"
trap 'ch_stop_all; rm -rf "$CH_ROOT"' EXIT
: >"$CH_ROOT/password"

BASE=$((30000 + ($$ % 500) * 16))
"$BUILD/ovrel_make_capture" "$CH_ROOT/bench.cap" "$EVENTS" 3 || exit 1
chmod 600 "$CH_ROOT/bench.cap"
echo "capture: $EVENTS events, $(du -m "$CH_ROOT/bench.cap" | cut -f1) MiB"

cat >"$CH_ROOT/cluster.xml" <<XML
<yandex><remote_servers><two>
  <shard><replica><host>127.0.0.1</host><port>$((BASE + 4))</port></replica></shard>
  <shard><replica><host>127.0.0.1</host><port>$((BASE + 7))</port></replica></shard>
</two></remote_servers></yandex>
XML
ch_start one "$BASE" $((BASE + 1)) $((BASE + 2)) || exit 1
ch_start s1 $((BASE + 3)) $((BASE + 4)) $((BASE + 5)) "$CH_ROOT/cluster.xml" || exit 1
ch_start s2 $((BASE + 6)) $((BASE + 7)) $((BASE + 8)) "$CH_ROOT/cluster.xml" || exit 1
"$OVREL" ship --print-schema --to "clickhouse://127.0.0.1:$BASE/bench.events" |
	clickhouse-client --port $((BASE + 1)) --multiquery || exit 1
for p in $((BASE + 4)) $((BASE + 7)); do
	"$OVREL" ship --print-schema --cluster two --to "clickhouse://127.0.0.1:$((BASE + 3))/bench.events" |
		clickhouse-client --port "$p" --multiquery || exit 1
done

run() { # NAME URL HOSTS...
	local name=$1 url=$2
	shift 2
	local t0 t1 h pids=()
	t0=$(date +%s.%N)
	for h in "$@"; do
		# bash's time: user and system seconds of the shipper.
		(
			TIMEFORMAT='%U %S'
			time ${SHIP_CPU:+taskset -c "$SHIP_CPU"} "$OVREL" ship --to "$url" --host-name "$h" \
				--spool "$CH_ROOT/spool-$h" "$CH_ROOT/bench.cap" 2>"$CH_ROOT/err.$h"
		) 2>"$CH_ROOT/time.$h" &
		pids+=($!)
	done
	wait "${pids[@]}"
	t1=$(date +%s.%N)
	local cpu=0
	for h in "$@"; do
		grep -q "dropped 0, left 0" "$CH_ROOT/err.$h" || { echo "$name: $(tail -1 "$CH_ROOT/err.$h")"; }
		cpu=$(awk -v c="$cpu" '{print c + $1 + $2}' "$CH_ROOT/time.$h")
	done
	local n=$((EVENTS * $#))
	awk -v name="$name" -v n="$n" -v w="$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')" -v c="$cpu" -v k="$#" 'BEGIN {
		printf "%-28s %9d events  %6.2f s wall  %6.2f s shipper CPU  %5.2f M events/s  %5.2f M events/s per shipping core\n",
			name, n, w, c, n / w / 1e6, n / c / 1e6 }'
}
run "one server, one shipper" "clickhouse://127.0.0.1:$BASE/bench.events" h1
run "two shards, one shipper" "clickhouse://127.0.0.1:$((BASE + 3))/bench.events" h2
run "two shards, two shippers" "clickhouse://127.0.0.1:$((BASE + 3))/bench.events" web-1 db-7
echo "rows: $(ch_query "$BASE" "SELECT count() FROM bench.events") in one server," \
	"$(ch_query $((BASE + 3)) "SELECT count() FROM bench.events") through the Distributed table"
