#!/bin/bash
# `ovrel ship` and its spool against real ClickHouse servers from Debian's
# packages, started here on loopback ports and stopped at the end:
#   1. one server: the rows of a file equal what `ovrel read` prints, field
#      by field on a sample; the capture's own losses arrive as a loss row;
#      a live capture of the simulated kernel (capture --to) arrives whole;
#      a file that names its host and boot id gives them to its rows;
#   2. credentials: a password given through --credentials appears neither
#      in /proc/PID/cmdline, nor in the tool's output, nor in the spool, nor
#      in the server's query log; a URL with user:pass@ is refused;
#   3. a server killed in the middle of a stream and started again: after
#      deduplication every event is there exactly once;
#   4. a spool too small: the events dropped are the events missing, and a
#      loss row says how many;
#   5. two servers as the shards of a Distributed table, two hosts shipping:
#      counts per host exact through the Distributed table;
#   6. https: a certificate that does not verify is an error (the batches
#      wait in the spool), and --ca-file makes it verify.
# Usage: tests/ship/clickhouse_test.sh [BUILD_DIR]   (default: build)
# Ends with "N passed, N failed"; exits non-zero on a failure.
set -uo pipefail
# The whole run is bounded: a hung server or shipper ends it (the EXIT
# trap below still stops the servers).
if [ -z "${OVREL_CH_TEST_TIMED:-}" ]; then
	OVREL_CH_TEST_TIMED=1 exec timeout 600 "$0" "$@"
fi
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build}
OVREL=$BUILD/tools/ovrel
MAKE_CAPTURE=$BUILD/ovrel_make_capture
for b in "$OVREL" "$MAKE_CAPTURE"; do
	[ -x "$b" ] || { echo "clickhouse_test: $b missing (build first)"; exit 1; }
done
command -v clickhouse-server >/dev/null || { echo "clickhouse_test: clickhouse-server missing (scripts/install_deps.sh)"; exit 1; }

CH_ROOT=$(mktemp -d /tmp/ovrel-ch-test.XXXXXX)
export CH_ROOT
. "$ROOT/tests/ship/clickhouse_lib.sh"
cleanup() { ch_stop_all; rm -rf "$CH_ROOT"; }
trap cleanup EXIT
trap 'echo "clickhouse_test: timed out"; exit 1' TERM

PASSED=0
FAILED=0
check() { # NAME CONDITION-COMMAND...
	local name=$1
	shift
	if "$@"; then
		PASSED=$((PASSED + 1))
		echo "ok: $name"
	else
		FAILED=$((FAILED + 1))
		echo "FAILED: $name"
	fi
}
eq() { [ "$1" = "$2" ] || { echo "  got '$1', want '$2'"; return 1; }; }

# Ports of this run, away from the usual ones and from other runs.
BASE=$((20000 + ($$ % 500) * 16))
A_HTTP=$BASE A_TCP=$((BASE + 1)) A_INTER=$((BASE + 2))
B_HTTP=$((BASE + 3)) B_TCP=$((BASE + 4)) B_INTER=$((BASE + 5))
C_HTTP=$((BASE + 6)) C_TCP=$((BASE + 7)) C_INTER=$((BASE + 8))
CLOSED_PORT=$((BASE + 9))
T_HTTP=$((BASE + 10)) T_TCP=$((BASE + 11)) T_INTER=$((BASE + 12)) T_HTTPS=$((BASE + 13))

PASSWORD="pw-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
printf '%s' "$PASSWORD" >"$CH_ROOT/password"
CREDS=$CH_ROOT/creds
printf 'user=shipper\npassword=%s\n' "$PASSWORD" >"$CREDS"
chmod 600 "$CREDS" "$CH_ROOT/password"

q() { ch_query "$@"; }
URL_A="clickhouse://127.0.0.1:$A_HTTP/ovrel.events"

"$MAKE_CAPTURE" "$CH_ROOT/small.cap" 20000 1 || exit 1
"$MAKE_CAPTURE" "$CH_ROOT/big.cap" 300000 2 || exit 1
chmod 600 "$CH_ROOT"/*.cap

ch_start a "$A_HTTP" "$A_TCP" "$A_INTER" || exit 1
"$OVREL" ship --print-schema --to "$URL_A" | clickhouse-client --host 127.0.0.1 --port "$A_TCP" --multiquery ||
	{ echo "clickhouse_test: the schema was refused"; exit 1; }

# 1. One file, one server: rows equal the events.
out=$("$OVREL" ship --to "$URL_A" --credentials "$CREDS" --host-name h1 --spool "$CH_ROOT/spool1" "$CH_ROOT/small.cap" 2>&1)
rc=$?
echo "$out" | sed 's/^/  /'
check "ship of one file exits 0" eq "$rc" 0
check "every event is a row" eq "$(q "$A_HTTP" "SELECT count() FROM ovrel.events FINAL WHERE host='h1' AND event != 'loss'")" 20000
check "the ring losses are a loss row" eq "$(q "$A_HTTP" "SELECT cpu, param_values FROM ovrel.events WHERE host='h1' AND event='loss' FORMAT TSV")" "2	['ring','7']"
TZ=UTC "$OVREL" read "$CH_ROOT/small.cap" >"$CH_ROOT/small.txt"
"$OVREL" read --json "$CH_ROOT/small.cap" >"$CH_ROOT/small.json"
q "$A_HTTP" "SELECT seq, time_ns, cpu, pid, tid, comm, code, dir, event, syscall, result, errno, param_names, param_values
	FROM ovrel.events WHERE host='h1' AND event != 'loss' AND (cityHash64(seq) % 50 = 0 OR seq < 20 OR seq > 19980)
	ORDER BY seq FORMAT JSONEachRow" >"$CH_ROOT/rows.json"
check "sampled rows equal 'ovrel read' field by field" python3 "$ROOT/tests/ship/compare_rows.py" \
	"$CH_ROOT/small.txt" "$CH_ROOT/small.json" "$CH_ROOT/rows.json"

# A file that says where it was made: its host and boot id are the rows'.
"$MAKE_CAPTURE" "$CH_ROOT/made.cap" 2000 3 made-1 boot-made-1 || exit 1
chmod 600 "$CH_ROOT/made.cap"
"$OVREL" ship --to "$URL_A" --credentials "$CREDS" --spool "$CH_ROOT/spool1m" "$CH_ROOT/made.cap" >"$CH_ROOT/ship1m.out" 2>&1
check "a file's host and boot id reach its rows" eq "$(q "$A_HTTP" "SELECT count(), uniqExact(boot_id), any(boot_id)
	FROM ovrel.events FINAL WHERE host='made-1' AND event != 'loss' FORMAT TSV")" "2000	1	boot-made-1"

# --redact: the rows arrive with the masked bytes only (a path the file
# names in clear is in h1's rows, in none of h1r's).
"$OVREL" ship --to "$URL_A" --credentials "$CREDS" --host-name h1r --redact all --spool "$CH_ROOT/spool1r" \
	"$CH_ROOT/small.cap" >"$CH_ROOT/ship1r.out" 2>&1
rc=$?
named="has(param_values, '\"/var/log/app/requests.log\"')"
check "ship --redact: every event arrives, with no path in clear" eq "$rc $(q "$A_HTTP" "SELECT countIf(host='h1' AND $named) > 0,
	countIf(host='h1r' AND $named), countIf(host='h1r' AND event != 'loss') FROM ovrel.events FINAL FORMAT TSV")" \
	"0 1	0	20000"

# capture --to: a live capture of the simulated kernel, shipped as it goes.
TESTS=$BUILD/ovrel_tests
if [ -x "$TESTS" ]; then
	OVREL_TEST_CLICKHOUSE_URL=$URL_A "$TESTS" --gtest_filter='ShipCaptureTest.CaptureToAServer*' >"$CH_ROOT/live.out" 2>&1
	rc=$?
	grep -E "^\[  (FAILED|SKIPPED) |Failure|Expected|Which is" -A2 "$CH_ROOT/live.out" | sed 's/^/  /'
	check "capture --to: every event of a live capture is a row, with the boot id" bash -c \
		'[ "$1" = 0 ] && grep -q "^\[       OK \]" "$2"' _ "$rc" "$CH_ROOT/live.out"
fi

# 2. Credentials.
check "the password is not in the tool's output" bash -c '! grep -qF -- "$1" <<<"$2"' _ "$PASSWORD" "$out"
"$OVREL" ship --to "$URL_A" --credentials "$CREDS" --host-name h2 --batch-rows 500 --spool "$CH_ROOT/spool2" \
	"$CH_ROOT/big.cap" >"$CH_ROOT/ship2.out" 2>&1 &
SHIP=$!
seen_cmdline=0
for _ in $(seq 1 50); do
	if [ -r /proc/$SHIP/cmdline ]; then
		tr '\0' ' ' </proc/$SHIP/cmdline >"$CH_ROOT/cmdline" 2>/dev/null && grep -q ship "$CH_ROOT/cmdline" && seen_cmdline=1
		grep -qF -- "$PASSWORD" "$CH_ROOT/cmdline" && seen_cmdline=2
		[ $seen_cmdline -ge 1 ] && break
	fi
	sleep 0.05
done
wait $SHIP
check "the password is not in /proc/PID/cmdline" eq "$seen_cmdline" 1
check "a shipped password-protected stream arrives" eq "$(q "$A_HTTP" "SELECT count() FROM ovrel.events FINAL WHERE host='h2' AND event != 'loss'")" 300000
# A wrong password: refused, the batches spooled, the message without it.
printf 'user=shipper\npassword=%s-wrong\n' "$PASSWORD" >"$CH_ROOT/creds-wrong"
wrong=$("$OVREL" ship --to "$URL_A" --credentials "$CH_ROOT/creds-wrong" --timeout 1 --host-name hx \
	--spool "$CH_ROOT/spool-wrong" "$CH_ROOT/small.cap" 2>&1)
rc=$?
check "a refused login leaves the batches in the spool (exit 1)" bash -c '[ "$1" = 1 ] && grep -q "Wrong password" <<<"$2" && grep -q "left 20000" <<<"$2"' _ "$rc" "$wrong"
check "the password is not in the tool's messages" bash -c '! grep -qF -- "$1" <<<"$2"' _ "$PASSWORD" "$wrong"
check "the password is not in the spool" bash -c '[ -n "$(ls "$1")" ] && ! grep -rqF -- "$2" "$1"' _ "$CH_ROOT/spool-wrong" "$PASSWORD"
check "the spool directory is 0700 and its files 0600" bash -c '[ "$(stat -c %a "$1")" = 700 ] && [ -z "$(find "$1" -type f ! -perm 600)" ]' _ "$CH_ROOT/spool-wrong"
url_out=$("$OVREL" ship --to "clickhouse://shipper:$PASSWORD@127.0.0.1:$A_HTTP/ovrel.events" "$CH_ROOT/small.cap" 2>&1)
rc=$?
check "a URL with user:password@ is refused without repeating it" bash -c '[ "$1" = 2 ] && ! grep -qF -- "$2" <<<"$3"' _ "$rc" "$PASSWORD" "$url_out"
q "$A_HTTP" "SYSTEM FLUSH LOGS" >/dev/null
check "the password is not in the server's query log" eq \
	"$(q "$A_HTTP" "SELECT count() FROM system.query_log WHERE position(query, '$PASSWORD') > 0")" 0
check "the server's query log holds the inserts" bash -c '[ "$1" -gt 0 ]' _ \
	"$(q "$A_HTTP" "SELECT count() FROM system.query_log WHERE user = 'shipper' AND query LIKE 'INSERT INTO%'")"
check "the password is not in the server's logs" bash -c '! grep -rqF -- "$1" "$2"' _ "$PASSWORD" "$CH_ROOT/a/log"

# 3. The server killed in the middle of a stream, then started again.
"$OVREL" ship --to "$URL_A" --host-name h3 --batch-rows 2000 --timeout 2 --spool "$CH_ROOT/spool3" \
	"$CH_ROOT/big.cap" >"$CH_ROOT/ship3.out" 2>&1 &
SHIP=$!
for _ in $(seq 1 200); do
	n=$(q "$A_HTTP" "SELECT count() FROM ovrel.events WHERE host='h3'" 2>/dev/null || echo 0)
	[ "${n:-0}" -gt 20000 ] && break
	sleep 0.02
done
ch_kill a
wait $SHIP
rc=$?
sed 's/^/  /' "$CH_ROOT/ship3.out"
check "with the server gone, the rest waits in the spool (exit 1)" bash -c '[ "$1" = 1 ] && grep -q "left [1-9]" "$2"' _ "$rc" "$CH_ROOT/ship3.out"
ch_start a "$A_HTTP" "$A_TCP" "$A_INTER" || exit 1
"$OVREL" ship --to "$URL_A" --host-name h3 --spool "$CH_ROOT/spool3" >"$CH_ROOT/ship3b.out" 2>&1
rc=$?
sed 's/^/  /' "$CH_ROOT/ship3b.out"
check "a later run sends the spool" bash -c '[ "$1" = 0 ] && grep -q "left 0" "$2"' _ "$rc" "$CH_ROOT/ship3b.out"
# At-least-once: the whole file once more, as a shipper would after a crash.
"$OVREL" ship --to "$URL_A" --host-name h3 --spool "$CH_ROOT/spool3" "$CH_ROOT/big.cap" 2>/dev/null
check "duplicates are stored" bash -c '[ "$1" -gt 300000 ]' _ "$(q "$A_HTTP" "SELECT count() FROM ovrel.events WHERE host='h3' AND event != 'loss'")"
check "after deduplication every event once (FINAL)" eq \
	"$(q "$A_HTTP" "SELECT count(), uniqExact(seq), min(seq), max(seq) FROM ovrel.events FINAL WHERE host='h3' AND event != 'loss' FORMAT TSV")" \
	"300000	300000	0	299999"
ch_optimize "$A_HTTP" ovrel.events
check "after a merge every event once" eq "$(q "$A_HTTP" "SELECT count() FROM ovrel.events WHERE host='h3' AND event != 'loss'")" 300000

# 4. A spool too small while the server is away.
out=$("$OVREL" ship --to "clickhouse://127.0.0.1:$CLOSED_PORT/ovrel.events" --host-name h4 --batch-rows 1000 \
	--timeout 1 --spool "$CH_ROOT/spool4" --spool-size 2000000 "$CH_ROOT/big.cap" 2>&1)
rc=$?
echo "$out" | tail -1 | sed 's/^/  /'
dropped=$(sed -n 's/.*dropped \([0-9]*\),.*/\1/p' <<<"$out" | tail -1)
left=$(sed -n 's/.*left \([0-9]*\) in the spool.*/\1/p' <<<"$out" | tail -1)
check "a full spool drops and counts (exit 1)" bash -c '[ "$1" = 1 ] && [ "${2:-0}" -gt 0 ] && [ "${3:-0}" -gt 0 ]' _ "$rc" "$dropped" "$left"
check "the spool stays within its bound" bash -c '[ "$(du -sb "$1" | cut -f1)" -le 2100000 ]' _ "$CH_ROOT/spool4"
"$OVREL" ship --to "$URL_A" --host-name h4 --spool "$CH_ROOT/spool4" 2>/dev/null
check "the events there are those not dropped" eq \
	"$(q "$A_HTTP" "SELECT count() FROM ovrel.events FINAL WHERE host='h4' AND event != 'loss'")" "$((300000 - ${dropped:-0}))"
check "a loss row tells the dropped count" eq \
	"$(q "$A_HTTP" "SELECT sum(toUInt64(param_values[2])) FROM ovrel.events FINAL WHERE host='h4' AND event = 'loss' AND param_values[1] = 'ship'")" \
	"${dropped:-none}"
check "every event was either spooled or dropped" bash -c '[ $(($1 + $2)) = 300000 ]' _ "$left" "$dropped"

# 5. Two shards, a Distributed table, two hosts.
cat >"$CH_ROOT/cluster.xml" <<XML
<yandex><remote_servers><two>
  <shard><replica><host>127.0.0.1</host><port>$B_TCP</port></replica></shard>
  <shard><replica><host>127.0.0.1</host><port>$C_TCP</port></replica></shard>
</two></remote_servers></yandex>
XML
ch_start b "$B_HTTP" "$B_TCP" "$B_INTER" "$CH_ROOT/cluster.xml" || exit 1
ch_start c "$C_HTTP" "$C_TCP" "$C_INTER" "$CH_ROOT/cluster.xml" || exit 1
for p in "$B_TCP" "$C_TCP"; do
	"$OVREL" ship --print-schema --cluster two --to "clickhouse://127.0.0.1:$B_HTTP/fleet.events" |
		clickhouse-client --host 127.0.0.1 --port "$p" --multiquery || echo "schema refused on $p"
done
URL_B="clickhouse://127.0.0.1:$B_HTTP/fleet.events"
"$OVREL" ship --to "$URL_B" --host-name web-1 --spool "$CH_ROOT/spool5" "$CH_ROOT/small.cap" 2>/dev/null
"$OVREL" ship --to "$URL_B" --host-name db-7 --spool "$CH_ROOT/spool5" "$CH_ROOT/big.cap" 2>/dev/null
check "counts per host through the Distributed table" eq \
	"$(q "$C_HTTP" "SELECT host, count() FROM fleet.events WHERE event != 'loss' GROUP BY host ORDER BY host FORMAT TSV")" \
	"$(printf 'db-7\t300000\nweb-1\t20000')"
nb=$(q "$B_HTTP" "SELECT count() FROM fleet.events_local")
nc=$(q "$C_HTTP" "SELECT count() FROM fleet.events_local")
check "the shards hold the rows between them, one host on each" bash -c \
	'[ $(($1 + $2)) = 320002 ] && [ "$3" = 1 ] && [ "$4" = 1 ]' _ "$nb" "$nc" \
	"$(q "$B_HTTP" "SELECT uniqExact(host) FROM fleet.events_local")" "$(q "$C_HTTP" "SELECT uniqExact(host) FROM fleet.events_local")"

check "FINAL through the Distributed table" eq \
	"$(q "$C_HTTP" "SELECT count() FROM fleet.events FINAL WHERE event != 'loss'")" 320000

# 6. https.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" \
	-keyout "$CH_ROOT/key.pem" -out "$CH_ROOT/cert.pem" 2>/dev/null
cat >"$CH_ROOT/tls.xml" <<XML
<yandex><https_port>$T_HTTPS</https_port><openSSL><server>
  <certificateFile>$CH_ROOT/cert.pem</certificateFile><privateKeyFile>$CH_ROOT/key.pem</privateKeyFile>
  <dhParamsFile></dhParamsFile><verificationMode>none</verificationMode><loadDefaultCAFile>false</loadDefaultCAFile>
</server></openSSL></yandex>
XML
ch_start t "$T_HTTP" "$T_TCP" "$T_INTER" "$CH_ROOT/tls.xml" || exit 1
URL_T="https://127.0.0.1:$T_HTTPS/ovrel.events"
"$OVREL" ship --print-schema --to "$URL_T" | clickhouse-client --host 127.0.0.1 --port "$T_TCP" --multiquery
out=$("$OVREL" ship --to "$URL_T" --timeout 1 --spool "$CH_ROOT/spool6" "$CH_ROOT/small.cap" 2>&1)
rc=$?
check "https: an unverified certificate is refused, never used" bash -c \
	'[ "$1" = 1 ] && grep -q "certificate" <<<"$2" && grep -q "left 20000" <<<"$2"' _ "$rc" "$out"
check "https: nothing reached the server" eq "$(q "$T_HTTP" "SELECT count() FROM ovrel.events")" 0
"$OVREL" ship --to "$URL_T" --ca-file "$CH_ROOT/cert.pem" --spool "$CH_ROOT/spool6" 2>/dev/null
check "https: with --ca-file the spool is sent" eq \
	"$(q "$T_HTTP" "SELECT count() FROM ovrel.events FINAL WHERE event != 'loss'")" 20000

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
