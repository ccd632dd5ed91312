# Shell functions that start and stop ClickHouse servers from Debian's
# package on loopback, each in its own directory, for the shipping tests
# and the shipping benchmark. Source it; set CH_ROOT (a scratch directory)
# first. Every server started is stopped by ch_stop_all (call it from a
# trap).

CH_PIDS=()

# ch_start NAME HTTP_PORT TCP_PORT INTERSERVER_PORT [EXTRA_XML]
# Starts a server with data in $CH_ROOT/NAME, a user "shipper" whose
# password is the content of $CH_ROOT/password (sha256 only in its
# config), query logging on, and optionally one more configuration file
# (a remote_servers cluster, an https port).
# Waits (bounded) for its HTTP port to answer.
ch_start() {
	local name=$1 http=$2 tcp=$3 inter=$4 extra=${5:-}
	local d=$CH_ROOT/$name
	mkdir -p "$d/config.d" "$d/users.d" "$d/data" "$d/tmp" "$d/log"
	cp /etc/clickhouse-server/config.xml /etc/clickhouse-server/users.xml "$d/"
	cat >"$d/config.d/local.xml" <<XML
<yandex>
  <logger><level>warning</level><log>$d/log/server.log</log><errorlog>$d/log/server.err.log</errorlog><console>0</console></logger>
  <listen_host>127.0.0.1</listen_host>
  <query_log><database>system</database><table>query_log</table><flush_interval_milliseconds>500</flush_interval_milliseconds></query_log>
</yandex>
XML
	if [ -n "$extra" ]; then
		cp "$extra" "$d/config.d/extra.xml"
	fi
	local sha
	sha=$(tr -d '\n' <"$CH_ROOT/password" | sha256sum | cut -d' ' -f1)
	cat >"$d/users.d/shipper.xml" <<XML
<yandex>
  <profiles><default><log_queries>1</log_queries></default></profiles>
  <users><shipper><password_sha256_hex>$sha</password_sha256_hex><networks><ip>127.0.0.1</ip></networks>
    <profile>default</profile><quota>default</quota></shipper></users>
</yandex>
XML
	# -- passes the rest as configuration overrides.
	clickhouse-server --config-file="$d/config.xml" -- --path="$d/data/" --tmp_path="$d/tmp/" \
		--http_port="$http" --tcp_port="$tcp" --interserver_http_port="$inter" --listen_host=127.0.0.1 \
		>"$d/log/stdout" 2>&1 &
	local pid=$!
	CH_PIDS+=("$pid")
	eval "CH_PID_$name=$pid"
	local i
	for i in $(seq 1 120); do
		if curl -sf "http://127.0.0.1:$http/?query=SELECT%201" >/dev/null 2>&1; then
			return 0
		fi
		if ! kill -0 "$pid" 2>/dev/null; then
			echo "clickhouse $name exited; see $d/log" >&2
			return 1
		fi
		sleep 0.5
	done
	echo "clickhouse $name did not answer on port $http within 60 s" >&2
	return 1
}

# ch_kill NAME: stops that server at once (SIGKILL), as a crash would.
ch_kill() {
	local v="CH_PID_$1"
	kill -9 "${!v}" 2>/dev/null || true
	wait "${!v}" 2>/dev/null || true
}

ch_stop_all() {
	local p
	for p in "${CH_PIDS[@]}"; do
		kill "$p" 2>/dev/null || true
	done
	for p in "${CH_PIDS[@]}"; do
		for _ in $(seq 1 40); do
			kill -0 "$p" 2>/dev/null || break
			sleep 0.25
		done
		kill -9 "$p" 2>/dev/null || true
		wait "$p" 2>/dev/null || true
	done
	CH_PIDS=()
}

# ch_query HTTP_PORT SQL: runs SQL as the default user, prints the answer.
ch_query() {
	curl -sS --fail-with-body "http://127.0.0.1:$1/" --data-binary "$2"
}

# ch_optimize HTTP_PORT TABLE: merges every part of TABLE. OPTIMIZE ... FINAL
# does nothing, and says nothing, while a background merge holds some of the
# parts; with optimize_throw_if_noop it fails instead, so it is retried
# until a merge of everything was really done.
ch_optimize() {
	local i
	for i in $(seq 1 40); do
		curl -sS --fail-with-body "http://127.0.0.1:$1/?optimize_throw_if_noop=1" \
			--data-binary "OPTIMIZE TABLE $2 FINAL" >/dev/null 2>&1 && return 0
		sleep 0.25
	done
	echo "ch_optimize: $2 was never merged" >&2
	return 1
}
