#!/bin/bash
# Overhead benchmark in the VM (not part of the test suite's pass/fail): in
# one boot, interleaved rounds; in each round every tool is started, every
# workload runs under it, and the tool is stopped:
#   none      no tracing (the module loaded, nothing attached)
#   ovrel     `ovrel capture -q -w FILE`: every system call and process
#             event at the default snapshot length (80 bytes of each
#             buffer), a reader draining the rings to a file
#   ovrel_s0, ovrel_s4096
#             the same at snapshot lengths 0 and 4096
#   ovrel_null, ovrel_idle (only when --tools names them: where ovrel's
#             cost lies) the capture written to /dev/null; and
#             `ovrel capture -s uname`: the tracepoints attached, nothing
#             recorded
#   ovrel_ship, ovrel_ship_w (only when --tools names them: what shipping
#             a live capture costs) `ovrel capture -q --to clickhouse://...`
#             at the default snapshot length, the events sent as they come
#             to a ClickHouse server this script starts on the host's
#             loopback (tests/ship/clickhouse_lib.sh, a port of this run);
#             and the same with `-w FILE` as well. The guest then has a
#             network card on qemu's user network (its virtio_net driver
#             and dependencies packed and loaded, 10.0.2.2 being the host's
#             loopback) and the host's own build of the tool, linked
#             dynamically with libcurl (build-vm/tool-ship), with its
#             libraries. Kept/lost are the capture's, as for ovrel; the
#             rows shipped, spooled and dropped are listed per workload,
#             and after the run the server's rows (distinct keys, loss rows
#             apart) are checked against the rows the guest reported
#             shipping: a difference fails the run.
#   tracecmd  `trace-cmd record -e raw_syscalls -b 8192`: binary, spliced
#             to its file, its own threads filtered out
#   perf      `perf record -e raw_syscalls:sys_enter/exit --exclude-perf -a`
#   bpftrace  printing every system call's number and arguments, and
#             result, leaving out its own pid
#   lttng     kernel system-call tracing with the vpid, vtid and procname
#             contexts and the sched_process_fork/exec/exit events
#             (its kernel modules built from Debian's DKMS source for the
#             guest's kernel)
#   strace    `strace -f` writing to a file (fewer operations: it stops the
#             task at every call)
#   ftrace_pipe, lttng_plain (extra columns, only when --tools names them)
#             the raw_syscalls events read through `cat trace_pipe`; and
#             LTTng's system calls alone in its default channel
# Every tracer with buffers gets ovrel's default ring size (8 MiB a CPU);
# tests/vm/bench/run_bench.sh sets each up in one place and says why.
# Each tool is started for one workload and stopped after it, so that what
# it kept and lost is that workload's.
# Workloads (tests/vm/bench/bench_ops.c): getppid, open+close of a
# 40-character path, pread of 80 bytes, write of 4 KiB, fork+exec of a
# small static program, tar of a tree of small files. Each prints its own
# time; the table gives the fastest round's time per operation, the ratio
# to the untraced run and each tool's added time over ovrel's, and the
# share of records lost where a tool lost any (over all rounds); then what
# each tool kept and lost per workload, the goals with a line each and the
# verdict `vm_bench: goals met N/M`, the clock source and the accelerator. Under TCG every instruction is emulated, by default on one
# host thread for both vCPUs (vm_run.sh says why), which makes kernel
# work relatively dearer than on hardware.
#
# Usage: scripts/vm_bench.sh [--short] [--rounds N] [--tools "LIST"] [--profile]
#                            [--workloads "LIST"] [--profile-workloads "LIST"]
#                            [--kernel NAME] [--timeout SECS] [--icount]
#   --short    a small run of every tool and workload (minutes; for CI, where
#              the figures are not checked); one round unless --rounds says
#   --rounds N interleaved rounds (default 5); the table takes each cell's
#              fastest round, which TCG's round-to-round noise calls for
#   --workloads "LIST"
#              only these workloads (getppid open pread write forkexec tar)
#   --profile  afterwards, a system-wide CPU-clock profile (perf) of the
#              getppid and pread loops, untraced and under ovrel capture
#              (and under the shipping capture when ovrel_ship is run)
#   --profile-workloads "LIST"
#              the same for the workloads named (any of the workloads)
#   --profile-freq HZ
#              the profile's sampling rate (default 2000)
#   --profile-calls
#              the profile also records call chains and lists each
#              function with what it calls (its share including callees)
#   --icount   TCG with the guest's clock driven by the instructions it
#              runs (1 ns each; idle time skipped) on one vCPU: each time is
#              then the instructions the workload, the tracer and its reader
#              executed on that CPU, free of the host's load (rounds repeat
#              within a few per cent). qemu's instruction counting does not
#              bring up a second vCPU, hence the one.
# Logs in build-vm/NAME/bench/.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
KERNEL=${OVREL_KERNEL:-6.1}
ROUNDS=5
ROUNDS_SET=0
SHORT=0
PROFILE=0
PROFILE_WORKLOADS="getppid pread"
PROFILE_FREQ=2000
PROFILE_CALLS=0
WORKLOADS="getppid open pread write forkexec tar"
TOOLS="ovrel ovrel_s0 ovrel_s4096 tracecmd perf bpftrace lttng strace"
TIMEOUT=1200
ICOUNT=0
while [ $# -gt 0 ]; do
	case "$1" in
	--short) SHORT=1; shift ;;
	--profile) PROFILE=1; shift ;;
	--profile-workloads) PROFILE=1; PROFILE_WORKLOADS=$2; shift 2 ;;
	--profile-freq) PROFILE_FREQ=$2; shift 2 ;;
	--profile-calls) PROFILE_CALLS=1; shift ;;
	--rounds) ROUNDS=$2; ROUNDS_SET=1; shift 2 ;;
	--tools) TOOLS=$2; shift 2 ;;
	--workloads) WORKLOADS=$2; shift 2 ;;
	--kernel) KERNEL=$2; shift 2 ;;
	--timeout) TIMEOUT=$2; shift 2 ;;
	--icount) ICOUNT=1; shift ;;
	*) echo "vm_bench: unknown option $1" >&2; exit 2 ;;
	esac
done
case "$ROUNDS" in '' | *[!0-9]*) echo "vm_bench: --rounds takes a number" >&2; exit 2 ;; esac
case "$PROFILE_FREQ" in '' | *[!0-9]*) echo "vm_bench: --profile-freq takes a number" >&2; exit 2 ;; esac
# The untraced run is always made (and always first): naming it changes nothing.
TOOLS=$(for t in $TOOLS; do [ "$t" = none ] || printf '%s ' "$t"; done)
TOOLS=${TOOLS% }
for t in $TOOLS; do
	case $t in ovrel | ovrel_s0 | ovrel_s4096 | ovrel_null | ovrel_idle | ovrel_ship | ovrel_ship_w | tracecmd | \
		ftrace_pipe | perf | bpftrace | lttng | lttng_plain | strace) ;;
	*) echo "vm_bench: unknown tool $t" >&2; exit 2 ;;
	esac
done
for w in $WORKLOADS; do
	case $w in getppid | open | pread | write | forkexec | tar) ;; *) echo "vm_bench: unknown workload $w" >&2; exit 2 ;; esac
done
for w in $PROFILE_WORKLOADS; do
	case $w in getppid | open | pread | write | forkexec | tar) ;; *) echo "vm_bench: no profile for workload $w" >&2; exit 2 ;; esac
done
# Operations per workload run; strace runs a fiftieth of the cheap calls
# (it stops the task at every call) and all of the fork+execs and tar runs,
# which it slows only a few times.
N_GETPPID=100000 N_OPEN=20000 N_PREAD=50000 N_WRITE=20000 N_FORKEXEC=200 N_TAR=1 TREE_FILES=2000
STRACE_DIV=50
if [ $SHORT -eq 1 ]; then
	[ $ROUNDS_SET -eq 1 ] || ROUNDS=1
	N_GETPPID=10000 N_OPEN=2000 N_PREAD=5000 N_WRITE=2000 N_FORKEXEC=20 N_TAR=1 TREE_FILES=500 STRACE_DIV=20
fi

VM=$ROOT/build-vm/$KERNEL
OUT=$VM/bench
mkdir -p "$OUT"
"$ROOT/scripts/vm_deps.sh" --bench "$KERNEL" >"$OUT/deps.log" 2>&1 ||
	{ tail -30 "$OUT/deps.log" >&2; echo "vm_bench: the benchmark's dependencies could not be installed" >&2; exit 1; }
KDIR=$("$ROOT/scripts/kernels.sh" fetch "$KERNEL")
RELEASE=$(cat "$KDIR/release")
"$ROOT/scripts/build_module.sh" --kernel "$KERNEL" >"$OUT/module.log" 2>&1 || { tail -30 "$OUT/module.log" >&2; exit 1; }
"$ROOT/scripts/build_initramfs.sh" --kernel "$KERNEL" >/dev/null

# The workloads, the peers with their libraries and loader, LTTng's kernel
# modules, and the guest's script, as a second archive after the base image.
STAGE=$OUT/extra
rm -rf "$STAGE"
mkdir -p "$STAGE/bench"
for src in "$ROOT"/tests/vm/bench/*.c; do
	gcc -std=gnu11 -O2 -Wall -Wextra -Werror -static "$src" -o "$STAGE/bench/$(basename "$src" .c)"
done
install -m 0755 "$ROOT/tests/vm/bench/run_bench.sh" "$STAGE/bench/run"

# copy_libs PROGRAM: every library it loads (and its loader), at their paths.
copy_libs() {
	local lib
	for lib in $(ldd "$1" | awk '/=> \// { print $3 } /^\t\/[^ ]* \(/ { print $1 }'); do
		[ -e "$STAGE$lib" ] || install -D -m 0755 "$(readlink -f "$lib")" "$STAGE$lib"
	done
}
# copy_program PATH: the program and every library it loads, at their paths.
copy_program() {
	local prog=$1
	[ -f "$prog" ] || { echo "vm_bench: no $prog (run scripts/vm_deps.sh --bench)" >&2; exit 1; }
	install -D -m 0755 "$prog" "$STAGE$prog"
	copy_libs "$prog"
}
if [ $PROFILE -eq 1 ]; then
	case " $TOOLS " in *" ovrel "*) ;; *) TOOLS="ovrel $TOOLS" ;; esac
	case " $TOOLS " in *" perf "*) ;; *) copy_program /usr/bin/perf ;; esac
	# The tool with its symbols, over the base image's stripped copy, so
	# that the profile names the reader's own functions.
	# (Its debug sections stay out: they would be unpacked at every boot.)
	tool=$(find "$ROOT/build-vm/tool" -type f -name ovrel -perm -u+x | head -n1)
	if [ -n "$tool" ]; then
		mkdir -p "$STAGE/bin"
		objcopy --strip-debug "$tool" "$STAGE/bin/ovrel"
	fi
fi
for t in $TOOLS; do
	case $t in
	strace) copy_program /usr/bin/strace ;;
	tracecmd) copy_program /usr/bin/trace-cmd ;;
	perf) copy_program /usr/bin/perf ;;
	bpftrace) copy_program /usr/bin/bpftrace ;;
	lttng | lttng_plain)
		[ -x "$STAGE/usr/bin/lttng" ] && continue
		copy_program /usr/bin/lttng
		copy_program /usr/bin/lttng-sessiond
		copy_program /usr/lib/x86_64-linux-gnu/lttng/libexec/lttng-consumerd
		# babeltrace2 and its plugins, to count the events a trace holds.
		copy_program /usr/bin/babeltrace2
		for plugin in /usr/lib/x86_64-linux-gnu/babeltrace2/plugins/*.so; do copy_program "$plugin"; done
		# The schema the session daemon checks session files against.
		mkdir -p "$STAGE/usr/share/xml" && cp -a /usr/share/xml/lttng "$STAGE/usr/share/xml/"
		# The kernel tracer from its DKMS source, for the guest's kernel.
		# The timer probe of this version does not compile against 6.1's
		# later hrtimer_start tracepoint and is left out: the system-call
		# probes do not need it.
		LT=$OUT/lttng
		src=$(ls -d /usr/src/lttng-modules-* 2>/dev/null | sort -V | tail -n1)
		[ -n "$src" ] || { echo "vm_bench: no lttng-modules source (run scripts/vm_deps.sh)" >&2; exit 1; }
		if [ ! -f "$LT/built-$RELEASE" ]; then
			rm -rf "$LT" && mkdir -p "$LT" && cp -a "$src" "$LT/src"
			sed -i '/lttng-probe-timer.o/d' "$LT/src/src/probes/Kbuild"
			cc=$(sed -n 's/^CONFIG_CC_VERSION_TEXT="\([^ ]*\).*/\1/p' "$KDIR/build/.config")
			# A kernel of another Debian suite is built in that suite's root.
			suite=$("$ROOT/scripts/kernels.sh" suite "$KERNEL")
			in_root=()
			[ "$suite" = "$(. /etc/os-release && echo "$VERSION_CODENAME")" ] ||
				in_root=(env OVREL_BR_EXTRA="$LT $(readlink -f "$KDIR/build")" "$ROOT/scripts/build_root.sh" --run "$suite")
			"${in_root[@]}" make -C "$LT/src" KERNELDIR="$KDIR/build" CC="${cc:-gcc}" -j"${JOBS:-8}" modules >"$LT/build.log" 2>&1 ||
				{ tail -20 "$LT/build.log" >&2; echo "vm_bench: lttng-modules did not build for $RELEASE" >&2; exit 1; }
			touch "$LT/built-$RELEASE"
		fi
		mkdir -p "$STAGE/lib/modules/$RELEASE/extra"
		find "$LT/src" -name '*.ko' -exec install -m 0644 {} "$STAGE/lib/modules/$RELEASE/extra/" \;
		for f in modules.order modules.builtin modules.builtin.modinfo; do
			[ -f "$KDIR/modules/$f" ] && install -m 0644 "$KDIR/modules/$f" "$STAGE/lib/modules/$RELEASE/"
		done
		depmod -b "$STAGE" "$RELEASE"
		;;
	esac
done
SHIP=0
case " $TOOLS " in *" ovrel_ship "* | *" ovrel_ship_w "*) SHIP=1 ;; esac
SHIP_URL=""
if [ $SHIP -eq 1 ]; then
	. "$ROOT/scripts/vm_bench_ship.sh"
	ship_stage
fi
# The per-CPU buffer size ovrel's rings have by default, for every tracer
# that has buffers: ftrace's in KiB, perf's and bpftrace's in pages, LTTng's
# as 8 sub-buffers of 1 MiB.
RING=8388608
FTRACE_KB=$((RING / 1024)) PERF_PAGES=$((RING / 4096)) LTTNG_SUBBUF=$((RING / 8)) LTTNG_NSUBBUF=8
cat >"$STAGE/bench/config" <<CFG
ROUNDS=$ROUNDS
TOOLS="$TOOLS"
WORKLOADS="$WORKLOADS"
N_GETPPID=$N_GETPPID N_OPEN=$N_OPEN N_PREAD=$N_PREAD N_WRITE=$N_WRITE N_FORKEXEC=$N_FORKEXEC N_TAR=$N_TAR
TREE_FILES=$TREE_FILES STRACE_DIV=$STRACE_DIV FTRACE_KB=$FTRACE_KB PERF_PAGES=$PERF_PAGES
LTTNG_SUBBUF=$LTTNG_SUBBUF LTTNG_NSUBBUF=$LTTNG_NSUBBUF PROFILE=$PROFILE
PROFILE_WORKLOADS="$PROFILE_WORKLOADS" PROFILE_FREQ=$PROFILE_FREQ PROFILE_CALLS=$PROFILE_CALLS
SHIP_URL="$SHIP_URL"
CFG
INITRD=$OUT/initramfs.cpio.gz
{
	cat "$VM/initramfs.cpio.gz"
	(cd "$STAGE" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc --quiet -R 0:0) | gzip -1
} >"$INITRD"

SMP=2
RUN_ENV=()
RUN_NET=()
if [ $SHIP -eq 1 ]; then
	ship_server_start
	RUN_NET=(--net)
fi
if [ $ICOUNT -eq 1 ]; then
	SMP=1
	RUN_ENV=(OVREL_VM_ACCEL=tcg OVREL_VM_ICOUNT=0)
	# A shipping capture waits for the server in this machine's time: a
	# guest clock that skips its idle time runs the insert's timeout out
	# before the answer comes (the batches then go to the spool). So the
	# guest sleeps when idle instead; what it runs is still counted in
	# instructions.
	[ $SHIP -eq 0 ] || RUN_ENV+=(OVREL_VM_ICOUNT_SLEEP=on)
fi
t0=$(date +%s)
set +e
env "${RUN_ENV[@]}" OVREL_VM_TIMEOUT=$TIMEOUT "$ROOT/scripts/vm_run.sh" --kernel "$KERNEL" --quiet --mem 3072 \
	--smp $SMP --initrd "$INITRD" --out "$OUT/run" "${RUN_NET[@]}" --run /bench/run -- clocksource=tsc tsc=reliable
rc=$?
set -e
LOG=$OUT/run/output.log
if [ $rc -ne 0 ]; then
	echo "vm_bench: the guest failed (exit $rc):" >&2
	tail -20 "$LOG" >&2
	exit 1
fi
grep '^vm_bench:' "$LOG" >&2 || true
accel=$(cat "$OUT/run/accel")
if [ $ICOUNT -eq 1 ]; then
	how=" (every instruction emulated; the guest's clock counts them, 1 ns each)"
else
	how=$([ "$accel" = tcg ] && echo " (every instruction emulated; ${OVREL_VM_TCG_THREAD:-single}-threaded)")
fi
echo "kernel $RELEASE, accelerator $accel$how, $SMP vCPU(s), $ROUNDS round(s), $(($(date +%s) - t0)) s in the VM"
grep -m1 '^clocksource' "$LOG"
awk -v tools="none $TOOLS" -v workloads="$WORKLOADS" -f "$ROOT/scripts/vm_bench_table.awk" "$LOG"
echo
echo "what each tool reported, per round and workload:"
grep '^stat ' "$LOG" | sed 's/^stat /  /'
SHIP_RC=0
if [ $SHIP -eq 1 ]; then
	echo
	ship_check_rows "$LOG" || SHIP_RC=1
fi
if grep -q '^profile ' "$LOG"; then
	echo
	echo "profiles, untraced and under the captures (share of CPU-clock samples, all CPUs; program, function):"
	grep '^profile ' "$LOG" | sed 's/^profile /  /' | c++filt
fi
exit $SHIP_RC
