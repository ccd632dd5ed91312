# shellcheck shell=bash
# The shipping columns of scripts/vm_bench.sh (ovrel_ship, ovrel_ship_w):
# the tool that ships, the guest's network driver, the ClickHouse server on
# this machine's loopback, and the check of its rows after the run.
# Sourced by vm_bench.sh, which sets ROOT, STAGE, KDIR and OUT and has
# copy_libs.

# ship_stage: packs the host's build of the tool (linked with libcurl) as
# /usr/bin/ovrel-ship with its libraries, and the guest's network driver;
# chooses this run's ports and sets SHIP_URL, the guest's view of the server.
ship_stage() {
	local tool=$ROOT/build-vm/tool-ship
	if ! { cmake -S "$ROOT" -B "$tool" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVREL_BENCH=OFF &&
		cmake --build "$tool" --target ovrel -j"${JOBS:-8}"; } >"$OUT/tool-ship.log" 2>&1; then
		tail -30 "$OUT/tool-ship.log" >&2
		echo "vm_bench: the shipping tool did not build" >&2
		exit 1
	fi
	ldd "$tool/tools/ovrel" | grep -q libcurl ||
		{ echo "vm_bench: $tool/tools/ovrel is not linked with libcurl (install libcurl4-openssl-dev)" >&2; exit 1; }
	mkdir -p "$STAGE/usr/bin"
	objcopy --strip-debug "$tool/tools/ovrel" "$STAGE/usr/bin/ovrel-ship"
	copy_libs "$tool/tools/ovrel"

	# virtio_net and the modules it depends on, in load order; the guest
	# skips those its init already loaded (the virtio core).
	mkdir -p "$STAGE/bench/net"
	: >"$STAGE/bench/net/order"
	ship_net_module virtio_net
	SHIP_BASE=$((40000 + ($$ % 500) * 4))
	SHIP_HTTP_PORT=$SHIP_BASE
	# shellcheck disable=SC2034 # vm_bench.sh writes it into the guest's configuration
	SHIP_URL=clickhouse://10.0.2.2:$SHIP_HTTP_PORT/bench.events
}

# ship_net_module NAME: the kernel's module NAME after those it depends on.
ship_net_module() {
	local name=$1 dep path
	grep -qx "$name" "$STAGE/bench/net/order" && return
	path=$(ship_module_file "$name") || exit 1
	for dep in $(/sbin/modinfo -F depends "$path" | tr ',' ' '); do
		ship_net_module "$dep"
	done
	case $path in
	*.xz) xz -dc "$path" >"$STAGE/bench/net/$name.ko" ;;
	*) install -m 0644 "$path" "$STAGE/bench/net/$name.ko" ;;
	esac
	echo "$name" >>"$STAGE/bench/net/order"
}

# ship_module_file NAME: the path of the kernel's module NAME.
ship_module_file() {
	local rel f
	rel=$(grep -E "/$1\\.ko(\\.xz)?\$" "$KDIR/modules/modules.order" | head -n1)
	rel=${rel%.xz}
	for f in "$KDIR/modules/$rel" "$KDIR/modules/$rel.xz"; do
		[ -f "$f" ] && { echo "$f"; return; }
	done
	echo "vm_bench: the kernel has no module $1" >&2
	exit 1
}

# ship_server_start: the server on loopback at this run's ports, with the
# table the guest ships to; stopped when this script exits.
ship_server_start() {
	CH_ROOT=$(mktemp -d /tmp/ovrel-vm-bench-ch.XXXXXX)
	export CH_ROOT
	. "$ROOT/tests/ship/clickhouse_lib.sh"
	trap 'ch_stop_all; rm -rf "$CH_ROOT"' EXIT
	: >"$CH_ROOT/password"
	ch_start vmbench "$SHIP_HTTP_PORT" $((SHIP_BASE + 1)) $((SHIP_BASE + 2)) ||
		{ echo "vm_bench: the ClickHouse server did not start" >&2; exit 1; }
	"$STAGE/usr/bin/ovrel-ship" ship --print-schema --to "clickhouse://127.0.0.1:$SHIP_HTTP_PORT/bench.events" |
		clickhouse-client --port $((SHIP_BASE + 1)) --multiquery ||
		{ echo "vm_bench: the table could not be made" >&2; exit 1; }
}

# ship_check_rows LOG: whether the server holds, as distinct events, the
# rows the guest's captures reported sending (sent, and resent from the
# spool); says both, and the loss rows and repeats apart.
ship_check_rows() {
	local want have raw loss
	want=$(awk '$1 == "stat" && $2 ~ /^ovrel_ship/ {
		for (i = 5; i <= NF; i++) if ($i ~ /^(shipped|resent)=[0-9]+$/) { split($i, kv, "="); n += kv[2] } }
		END { print n + 0 }' "$1")
	have=$(ch_query "$SHIP_HTTP_PORT" "SELECT count() FROM bench.events FINAL WHERE event != 'loss'")
	raw=$(ch_query "$SHIP_HTTP_PORT" "SELECT count() FROM bench.events WHERE event != 'loss'")
	loss=$(ch_query "$SHIP_HTTP_PORT" "SELECT count() FROM bench.events WHERE event = 'loss'")
	echo "rows in the server: $have events ($((raw - have)) stored twice), $loss loss rows;" \
		"the guest reported shipping $want events"
	if [ "$have" != "$want" ]; then
		echo "vm_bench: the server holds $have shipped events, not the $want the guest reported" >&2
		return 1
	fi
}
