#!/bin/sh
# The guest side of scripts/vm_bench.sh: one boot, ROUNDS interleaved
# rounds; in each round every tool of TOOLS is started, every workload runs
# under it, and the tool is stopped. Counts come from /bench/config.
# Prints "result TOOL WORKLOAD N NS" per workload run and "stat TOOL ROUND
# TEXT" with what each tool reported it recorded and lost.
. /bench/config
export PATH=$PATH:/usr/bin:/usr/sbin
T=/sys/kernel/tracing
mkdir -p $T /sys/kernel/debug
mount -t tracefs tracefs $T 2>/dev/null
mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null
cs=/sys/devices/system/clocksource/clocksource0
echo "clocksource $(cat $cs/current_clocksource) (available: $(cat $cs/available_clocksource))"

# The 40-character path opened by the open workload, the file pread reads,
# and the tree the real workload archives.
P=/tmp/bench-path/0123456789/0123456789/ab
mkdir -p "${P%/*}"
echo "bench data bench data bench data bench data bench data bench data bench data bench data" >"$P"
[ ${#P} -eq 40 ] || { echo "vm_bench: path of ${#P} characters"; exit 1; }
d=0
while [ $d -lt $((TREE_FILES / 100)) ]; do
	mkdir -p /tmp/tree/d$d
	f=0
	while [ $f -lt 100 ]; do
		echo "file $d/$f of the archived tree, a small text" >/tmp/tree/d$d/f$f
		f=$((f + 1))
	done
	d=$((d + 1))
done

# one_workload TOOL WORKLOAD DIVISOR [PREFIX...]: the workload, the counts
# of the cheap calls divided by DIVISOR (for the tools that cost hundreds of
# times more per call), run under PREFIX.
one_workload() {
	tool=$1 w=$2 div=$3
	shift 3
	prefix="$*"
	case $w in
	getppid) cmd="getppid $((N_GETPPID / div))" ;;
	open) cmd="open $((N_OPEN / div)) $P" ;;
	pread) cmd="pread $((N_PREAD / div)) $P" ;;
	write) cmd="write $((N_WRITE / div))" ;;
	forkexec) cmd="forkexec $N_FORKEXEC /bench/bench_true" ;;
	tar) cmd="run $N_TAR /bin/tar -cf /tmp/tree.tar -C /tmp tree" ;;
	*) echo "vm_bench: unknown workload $w"; return ;;
	esac
	# shellcheck disable=SC2086
	$prefix /bench/bench_ops $cmd | sed "s/^/result $tool $w /"
	rm -f /tmp/tree.tar
}
# workloads TOOL DIVISOR [PREFIX...]: every workload, as one_workload runs it.
workloads() {
	tool=$1 div=$2
	shift 2
	for w in $WORKLOADS; do one_workload "$tool" "$w" "$div" "$@"; done
}

# wait_for FILE PATTERN: until FILE holds PATTERN (at most 60 s).
wait_for() {
	i=0
	while [ $i -lt 600 ] && ! grep -q "$2" "$1" 2>/dev/null; do
		usleep 100000
		i=$((i + 1))
	done
	grep -q "$2" "$1" 2>/dev/null
}

# Every tool has start_TOOL and stop_TOOL ROUND WORKLOAD. Each is started
# for one workload and stopped after it, so that what it kept and lost is
# that workload's: the stop prints
#   stat TOOL ROUND WORKLOAD records=KEPT lost=LOST [what else it said]
# Each peer is configured in one place, set up as its expert users run it,
# with buffers as large as ovrel's default ring (8 MiB a CPU) where it has
# them, and its own reader left out of what it records where it can.

# start_capture FILE OPTION...: `ovrel capture OPTION... -w FILE` (without
# -w when FILE is empty) in the background, returning once it records (its
# --ready file exists; a fixed wait was too short for a boot's first
# capture, which then missed its whole workload); capture_tool is the tool
# run.
capture_tool=/bin/ovrel
start_capture() {
	cap_file=$1
	shift
	[ -z "$cap_file" ] || set -- "$@" -w "$cap_file"
	rm -f /tmp/ovrel.ready
	$capture_tool capture "$@" --ready /tmp/ovrel.ready >/dev/null 2>/tmp/ovrel.err &
	tool_pid=$!
	i=0
	while [ $i -lt 600 ] && [ ! -e /tmp/ovrel.ready ] && kill -0 $tool_pid 2>/dev/null; do
		usleep 50000
		i=$((i + 1))
	done
	[ -e /tmp/ovrel.ready ] || echo "# the capture did not start recording within 30 s: $(tail -n1 /tmp/ovrel.err)"
}
# stop_capture NAME ROUND WORKLOAD: stops it and reports what it read and
# lost ("all: N events read, M lost: ..."), and with --to what it shipped
# ("ovrel ship: URL: sent N events, resent R from the spool, spooled S,
# dropped D, left L in the spool").
stop_capture() {
	kill -INT $tool_pid
	wait $tool_pid
	all=$(grep 'all:' /tmp/ovrel.err | tail -n1)
	kept=$(echo "$all" | sed -n 's/.*all: \([0-9]*\) event.*/\1/p')
	lost=$(echo "$all" | sed -n 's/.*, \([0-9]*\) lost:.*/\1/p')
	bytes=""
	[ -z "$cap_file" ] || bytes="file_bytes=$(wc -c <"$cap_file") "
	shipped=$(grep '^ovrel ship: .*: sent [0-9]* events' /tmp/ovrel.err | tail -n1 | sed -n \
		's/.*: sent \([0-9]*\) events, resent \([0-9]*\) from the spool, spooled \([0-9]*\), dropped \([0-9]*\), left \([0-9]*\) in the spool.*/shipped=\1 resent=\2 spooled=\3 dropped=\4 left=\5 /p')
	echo "stat $1 $2 $3 records=${kept:-0} lost=${lost:-0} $bytes$shipped${all#*all: }"
	grep -q 'all:' /tmp/ovrel.err || tail -n3 /tmp/ovrel.err
	# What the shipper said besides its counts (a server that did not
	# answer, batches spooled or dropped).
	[ -z "$SHIP_URL" ] || grep '^ovrel ship: ' /tmp/ovrel.err | grep -v ': sent [0-9]* events' | head -n3
	[ -z "$cap_file" ] || [ "$cap_file" = /dev/null ] || rm -f "$cap_file"
}
# ovrel: every system call and process event to a file, at its default
# snapshot length (80 bytes of each buffer), at 0 and at 4096.
start_ovrel() { start_capture /tmp/cap.ovrel -q; }
stop_ovrel() { stop_capture ovrel "$@"; }
start_ovrel_s0() { start_capture /tmp/cap.ovrel -q --snaplen 0; }
stop_ovrel_s0() { stop_capture ovrel_s0 "$@"; }
start_ovrel_s4096() { start_capture /tmp/cap.ovrel -q --snaplen 4096; }
stop_ovrel_s4096() { stop_capture ovrel_s4096 "$@"; }
# Where ovrel's cost lies: everything recorded and read but nothing stored
# (ovrel_null), and the tracepoints attached with no call selected, so that
# nothing is recorded (ovrel_idle).
start_ovrel_null() { start_capture /dev/null -q; }
stop_ovrel_null() { stop_capture ovrel_null "$@"; }
start_ovrel_idle() { start_capture /dev/null -q -s uname; }
stop_ovrel_idle() { stop_capture ovrel_idle "$@"; }
# Shipping a live capture: the events sent to the ClickHouse server on the
# host as they come (SHIP_URL), by the host's build of the tool (linked
# with libcurl); ovrel_ship_w also writes the file.
# start_ship FILE: that capture, with -w FILE unless FILE is empty.
start_ship() {
	capture_tool=/usr/bin/ovrel-ship
	start_capture "$1" -q --to "$SHIP_URL" --spool /tmp/ship-spool
	capture_tool=/bin/ovrel
}
start_ovrel_ship() { start_ship ""; }
stop_ovrel_ship() { stop_capture ovrel_ship "$@"; }
start_ovrel_ship_w() { start_ship /tmp/cap.ovrel; }
stop_ovrel_ship_w() { stop_capture ovrel_ship_w "$@"; }

# tracecmd: ftrace as its users record it, `trace-cmd record` of the
# raw_syscalls events: binary, moved to the file by splice, with trace-cmd's
# own threads filtered out (its default) and ovrel's ring size for each
# CPU's buffer (-b, in KiB). Kept: the events its readers took from the
# buffers and those still in them as it is stopped; lost: the buffers'
# overruns and drops (tracefs' per-CPU counters, read just before the stop:
# counting the file's events would format them all, minutes under TCG).
start_tracecmd() {
	rm -f /tmp/trace.dat
	/usr/bin/trace-cmd record -e raw_syscalls -b "$FTRACE_KB" -o /tmp/trace.dat >/tmp/tracecmd.out 2>&1 &
	tool_pid=$!
	# Started once it has turned the events on (its own messages are
	# buffered until it exits).
	wait_for $T/events/raw_syscalls/enable 1 || { echo "vm_bench: trace-cmd did not start"; cat /tmp/tracecmd.out; }
	usleep 500000
}
stop_tracecmd() {
	st=$(cat $T/per_cpu/cpu*/stats | awk '
		/^entries:|^read events:/ { k += $NF } /^overrun:|^dropped events:/ { l += $NF }
		END { printf "records=%d lost=%d", k, l }')
	kill -INT $tool_pid
	wait $tool_pid
	echo "stat tracecmd $1 $2 $st file_bytes=$(wc -c </tmp/trace.dat)"
	rm -f /tmp/trace.dat
}

# ftrace_pipe (an extra column, not a peer's expert setup): the same events
# read as text through `cat trace_pipe`, formatted in the kernel.
start_ftrace_pipe() {
	echo "$FTRACE_KB" >$T/buffer_size_kb
	echo >$T/trace
	echo 1 >$T/events/raw_syscalls/enable
	cat $T/trace_pipe >/tmp/ftrace.txt &
	tool_pid=$!
	usleep 500000
}
stop_ftrace_pipe() {
	echo 0 >$T/events/raw_syscalls/enable
	usleep 500000
	kill $tool_pid
	wait $tool_pid 2>/dev/null
	lost=0
	for s in $T/per_cpu/cpu*/stats; do
		o=$(sed -n 's/^overrun: //p' "$s")
		dr=$(sed -n 's/^dropped events: //p' "$s")
		lost=$((lost + ${o:-0} + ${dr:-0}))
	done
	echo "stat ftrace_pipe $1 $2 records=$(wc -l </tmp/ftrace.txt) lost=$lost"
	rm -f /tmp/ftrace.txt
}

# perf: the raw_syscalls events of every CPU, each with --exclude-perf so
# that perf's own writes of its file are not recorded, with ovrel's ring
# size for each CPU's buffer (-m, pages).
start_perf() {
	/usr/bin/perf record -q -m "$PERF_PAGES" -e raw_syscalls:sys_enter --exclude-perf \
		-e raw_syscalls:sys_exit --exclude-perf -a -o /tmp/perf.data >/tmp/perf.out 2>/tmp/perf.err &
	tool_pid=$!
	i=0
	while [ $i -lt 300 ] && [ ! -s /tmp/perf.data ]; do
		usleep 100000
		i=$((i + 1))
	done
	usleep 1000000
}
stop_perf() {
	kill -INT $tool_pid
	wait $tool_pid
	# The totals come first, then the same lines for each event.
	st=$(/usr/bin/perf report --stats -i /tmp/perf.data 2>/dev/null | awk '
		/^ *SAMPLE events:/ && s == "" { s = $3 } /^ *LOST events:/ && l == "" { l = $3 }
		/^ *LOST_SAMPLES events:/ && ls == "" { ls = $3 }
		END { printf "records=%d lost=%d lost_events=%d", s, ls, l }')
	echo "stat perf $1 $2 $st $(grep -i lost /tmp/perf.err | head -1)"
	rm -f /tmp/perf.data /tmp/perf.data.old
}

# bpftrace: every system call's number and arguments, and its result,
# printed by a filter that leaves bpftrace's own process out ($1: its pid,
# which the shell that execs it passes), through output buffers of ovrel's
# ring size (BPFTRACE_PERF_RB_PAGES, pages a CPU).
BT_PROG='tracepoint:raw_syscalls:sys_enter /pid != $1/ { printf("%s %d > %d %lx %lx %lx %lx %lx %lx\n", comm, tid,
	args->id, args->args[0], args->args[1], args->args[2], args->args[3], args->args[4], args->args[5]); }
tracepoint:raw_syscalls:sys_exit /pid != $1/ { printf("%s %d < %d %ld\n", comm, tid, args->id, args->ret); }'
start_bpftrace() {
	BPFTRACE_PERF_RB_PAGES=$PERF_PAGES sh -c 'exec /usr/bin/bpftrace -o /tmp/bpftrace.txt -e "$0" $$' "$BT_PROG" \
		2>/tmp/bpftrace.err &
	tool_pid=$!
	wait_for /tmp/bpftrace.txt Attaching || { echo "vm_bench: bpftrace did not start"; cat /tmp/bpftrace.err; }
	usleep 1000000
}
stop_bpftrace() {
	# Stopped once it has caught up (its output grows by less than 64 KiB
	# in half a second: this loop's own calls are printed too), at most
	# after 10 s: at the interrupt it leaves what its buffers still hold
	# unprinted and uncounted (under TCG it prints a few thousand lines a
	# second, so a long wait costs minutes a workload).
	n=0 i=0
	while [ $i -lt 20 ]; do
		usleep 500000
		m=$(wc -c </tmp/bpftrace.txt)
		[ $((m - n)) -lt 65536 ] && break
		n=$m i=$((i + 1))
	done
	kill -INT $tool_pid
	wait $tool_pid
	lost=$(cat /tmp/bpftrace.txt /tmp/bpftrace.err | sed -n 's/.*Lost \([0-9]*\) events.*/\1/p' |
		awk '{ n += $1 } END { print n + 0 }')
	echo "stat bpftrace $1 $2 records=$(grep -c ' [<>] ' /tmp/bpftrace.txt) lost=$lost"
	rm -f /tmp/bpftrace.txt
}

# lttng: kernel system-call tracing with what a user of a trace needs to
# tell tasks apart (the vpid, vtid and procname contexts) and the process
# events (sched_process_fork, exec and exit), in one channel of ovrel's
# ring size a CPU (8 sub-buffers of 1 MiB; LTTng's default is half). Kept:
# the events babeltrace2 counts in the trace; lost: the events LTTng says
# it discarded.
start_lttng() {
	rm -rf /tmp/lttng
	{ lttng create ovb --output=/tmp/lttng &&
		lttng enable-channel -k --subbuf-size="$LTTNG_SUBBUF" --num-subbuf="$LTTNG_NSUBBUF" ch &&
		lttng enable-event -k -c ch --syscall -a &&
		lttng enable-event -k -c ch sched_process_fork,sched_process_exec,sched_process_exit &&
		lttng add-context -k -c ch -t vpid -t vtid -t procname &&
		lttng start; } >/tmp/lttng.out 2>&1 || { echo "vm_bench: lttng session did not start"; cat /tmp/lttng.out; }
}
# lttng_plain (an extra column, the setup of earlier tables): system calls
# alone, no context, LTTng's default channel.
start_lttng_plain() {
	rm -rf /tmp/lttng
	{ lttng create ovb --output=/tmp/lttng && lttng enable-event -k --syscall -a && lttng start; } >/tmp/lttng.out 2>&1 ||
		{ echo "vm_bench: lttng session did not start"; cat /tmp/lttng.out; }
}
# stop_lttng_session NAME ROUND WORKLOAD
stop_lttng_session() {
	out=$(lttng stop 2>&1)
	lttng destroy >/dev/null 2>&1
	disc=$(echo "$out" | sed -n 's/.*Warning: \([0-9]*\) events were discarded.*/\1/p')
	pk=$(echo "$out" | sed -n 's/.*Warning: \([0-9]*\) packets were lost.*/\1/p')
	# The counter prints its running totals every 10,000 messages, then
	# the final ones: the last "N Event messages" line is the count.
	kept=$(babeltrace2 /tmp/lttng -c sink.utils.counter 2>/tmp/bt.err | awk '$2 == "Event" { n = $1 } END { print n }')
	[ -n "$kept" ] || { kept=0; head -3 /tmp/bt.err; }
	echo "stat $1 $2 $3 records=$kept lost=${disc:-0} lost_packets=${pk:-0} trace_bytes=$(du -sk /tmp/lttng | awk '{print $1 * 1024}')"
	rm -rf /tmp/lttng
}
stop_lttng() { stop_lttng_session lttng "$@"; }
stop_lttng_plain() { stop_lttng_session lttng_plain "$@"; }

# The tools that need one-time setup.
insmod /ovrel/ovrel.ko || { echo "vm_bench: insmod failed"; exit 1; }
for tool in $TOOLS; do
	case $tool in
	lttng | lttng_plain)
		[ -n "${lttng_up:-}" ] && continue
		lttng_up=1
		mkdir -p /var/run /root /dev/shm /etc
		mount -t tmpfs tmpfs /dev/shm
		grep -q '^tracing:' /etc/group 2>/dev/null || echo "tracing:x:900:" >>/etc/group
		# The session daemon seeds itself from the kernel's random pool,
		# which an emulated machine without a random device fills late:
		# wait for it here rather than have the daemon give up.
		head -c 1 /dev/random >/dev/null
		lttng-sessiond --background >/tmp/lttng-sessiond.log 2>&1
		i=0
		while [ $i -lt 100 ] && ! lttng list >/dev/null 2>&1; do
			usleep 200000
			i=$((i + 1))
		done
		if ! lsmod | grep -q lttng_tracer; then
			echo "vm_bench: lttng's kernel tracer is not loaded"
			cat /tmp/lttng-sessiond.log
		fi
		;;
	esac
done

# The network to the shipping columns' server: the virtio card's driver,
# the guest at 10.0.2.15 on qemu's user network (no default route: the
# server at 10.0.2.2 is all it reaches), and a first answer from the server.
if [ -n "${SHIP_URL:-}" ]; then
	while read -r m; do
		[ -d /sys/module/$m ] || insmod /bench/net/$m.ko || echo "vm_bench: insmod $m failed"
	done </bench/net/order
	ip link set lo up
	nic=""
	i=0
	while [ $i -lt 50 ] && [ -z "$nic" ]; do
		for n in /sys/class/net/*; do [ "${n##*/}" = lo ] || nic=${n##*/}; done
		[ -n "$nic" ] || usleep 100000
		i=$((i + 1))
	done
	[ -n "$nic" ] || { echo "vm_bench: no network card for shipping"; exit 1; }
	ip link set "$nic" up && ip addr add 10.0.2.15/24 dev "$nic"
	hostport=${SHIP_URL#clickhouse://}
	hostport=${hostport%%/*}
	i=0
	while [ $i -lt 100 ] && [ "$(wget -q -O - "http://$hostport/ping" 2>/dev/null)" != "Ok." ]; do
		usleep 200000
		i=$((i + 1))
	done
	[ $i -lt 100 ] || { echo "vm_bench: the server at $hostport does not answer"; exit 1; }
	echo "vm_bench: shipping to $SHIP_URL through $nic"
fi

# Warm-up: page cache and the first faults.
workloads warmup 10 >/dev/null

# rotate K WORD...: the words, starting at the K-th (from 0), wrapping.
rotate() {
	k=$1
	shift
	k=$((k % $#))
	i=0 head="" tail=""
	for t in "$@"; do
		if [ $i -lt $k ]; then head="$head $t"; else tail="$tail $t"; fi
		i=$((i + 1))
	done
	echo $tail $head
}

# Each round starts with the next tool, so that none always runs in the
# same place (after the same tool) in every round.
r=1
while [ $r -le $ROUNDS ]; do
	# shellcheck disable=SC2086
	for tool in $(rotate $((r - 1)) none $TOOLS); do
		case $tool in
		none) workloads none 1 ;;
		# strace as its users run it on a program: -f follows its children,
		# to a file. It stops the task at every call and loses nothing.
		strace)
			for w in $WORKLOADS; do
				one_workload strace "$w" "$STRACE_DIV" /usr/bin/strace -f -o /tmp/strace.txt
				echo "stat strace $r $w records=$(wc -l </tmp/strace.txt) lost=0"
				rm -f /tmp/strace.txt
			done ;;
		*)
			for w in $WORKLOADS; do
				start_$tool
				one_workload "$tool" "$w" 1
				stop_$tool $r "$w"
			done
			;;
		esac
	done
	r=$((r + 1))
done

# Where ovrel's time goes: a system-wide profile (the CPU clock, the only
# sampling source an emulated CPU offers) of the chosen workloads, untraced
# and under ovrel capture (and under the shipping capture when ovrel_ship
# is run), by program and by function.
if [ "${PROFILE:-0}" = 1 ]; then
	# profile_workloads TOOL: each profiled workload under a CPU-clock
	# profile of every CPU, by program and function.
	profile_workloads() {
		for w in $PROFILE_WORKLOADS; do
			case $w in
			getppid) cmd="getppid $((N_GETPPID * 5))" ;;
			open) cmd="open $((N_OPEN * 2)) $P" ;;
			pread) cmd="pread $((N_PREAD * 2)) $P" ;;
			write) cmd="write $((N_WRITE * 2))" ;;
			forkexec) cmd="forkexec $((N_FORKEXEC * 2)) /bench/bench_true" ;;
			tar) cmd="run $((N_TAR * 2)) /bin/tar -cf /tmp/tree.tar -C /tmp tree" ;;
			esac
			calls=""
			[ "${PROFILE_CALLS:-0}" = 1 ] && calls=-g
			# The samples stay in perf's rings (16 MiB a CPU; when one is
			# full, its oldest are overwritten) until the workload has
			# ended: were perf to write its file while the workload runs,
			# the capture would record those writes, payloads and all, and
			# the profile would charge ovrel for recording the profiler.
			# The sample count printed shows whether the rings held all.
			# shellcheck disable=SC2086
			/usr/bin/perf record -q $calls --overwrite -m 4096 -e cpu-clock -F "${PROFILE_FREQ:-2000}" -a \
				-o /tmp/profile.data -- /bench/bench_ops $cmd >/dev/null 2>&1
			/usr/bin/perf report -i /tmp/profile.data --stdio --no-children -g none --sort comm 2>/dev/null |
				grep -m1 '^# Samples' | sed "s/^# /profile $1 $w /"
			/usr/bin/perf report -i /tmp/profile.data --stdio --no-children -g none --sort comm,dso --percent-limit 0.5 2>/dev/null |
				grep -v '^#' | grep -v '^$' | head -20 | sed "s/^/profile $1 $w /"
			/usr/bin/perf report -i /tmp/profile.data --stdio --no-children -g none --sort comm,sym --percent-limit 0.4 2>/dev/null |
				grep -v '^#' | grep -v '^$' | grep -v native_safe_halt | head -60 | sed "s/^/profile $1 $w /"
			if [ -n "$calls" ]; then
				# Each function's share with its callees, then its own.
				/usr/bin/perf report -i /tmp/profile.data --stdio --children --sort sym -g none --percent-limit 0.5 2>/dev/null |
					grep -v '^#' | grep -v '^$' | grep -v native_safe_halt | head -120 | sed "s/^/profile $1 $w calls /"
				# Where the time under a recording pass goes: each function's
				# own share of the samples taken inside one.
				/usr/bin/perf report -i /tmp/profile.data --stdio --no-children --sort sym -p 'record_pass' -x \
					-g none --percent-limit 0.02 2>/dev/null |
					grep -v '^#' | grep -v '^$' | head -80 | sed "s/^/profile $1 $w under-pass /"
				# The same inside the fillers of the process-creation and
				# exec records, the largest of a fork+exec.
				/usr/bin/perf report -i /tmp/profile.data --stdio --no-children --sort sym \
					-p 'f_proc_startupdate|f_sched_prog_exec' -x -g none --percent-limit 0.02 2>/dev/null |
					grep -v '^#' | grep -v '^$' | head -60 | sed "s/^/profile $1 $w under-process-fillers /"
				# The reader's own share: its user space and its calls.
				/usr/bin/perf report -i /tmp/profile.data --stdio --no-children --comm ovrel --sort dso,sym \
					-g none --percent-limit 0.02 2>/dev/null |
					grep -v '^#' | grep -v '^$' | head -60 | sed "s/^/profile $1 $w reader /"
			fi
			rm -f /tmp/profile.data /tmp/tree.tar
		done
	}
	profile_workloads none
	start_ovrel
	profile_workloads ovrel
	stop_ovrel profile all
	# And under the shipping capture, when its column is run.
	case " $TOOLS " in
	*" ovrel_ship "*)
		start_ovrel_ship
		profile_workloads ovrel_ship
		stop_ovrel_ship profile all
		;;
	esac
fi
exit 0
