#!/bin/bash
# Overhead benchmark in the VM (not part of the test suite): in one boot,
# a loop of cheap system calls (getppid, recorded as generic events) and a
# loop of fork+exec of a small static program, each
#   baseline  with no tracepoint attached (the module not loaded; run
#             before and after the others, the lower time counts),
#   ovrel     with `ovrel capture -q -w /dev/null` taking every system call
#             and process event and draining the rings,
#   strace    under `strace -f -o /dev/null` (Debian's strace, copied into
#             the image with its libraries).
# Prints the times, the ratios against the baseline and the accelerator;
# under TCG every instruction is emulated, which distorts the ratios (a
# system call is relatively cheaper, work in the kernel dearer).
#
# Usage: scripts/vm_bench.sh [--calls N] [--forks N] [--timeout SECS]
#   (defaults 1000000, 2000 and 1800)
# Environment: OVREL_KERNEL (default 6.1). Logs in build-vm/KERNEL/bench/run.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
KERNEL=${OVREL_KERNEL:-6.1}
VM=$ROOT/build-vm/$KERNEL
OUT=$VM/bench
CALLS=1000000
FORKS=2000
TIMEOUT=1800
while [ $# -gt 0 ]; do
	case "$1" in
	--calls) CALLS=$2; shift 2 ;;
	--forks) FORKS=$2; shift 2 ;;
	--timeout) TIMEOUT=$2; shift 2 ;;
	*) echo "vm_bench: unknown option $1" >&2; exit 2 ;;
	esac
done
case "$CALLS$FORKS" in *[!0-9]*) echo "vm_bench: --calls and --forks take numbers" >&2; exit 2 ;; esac

mkdir -p "$OUT"
if [ ! -f "$VM/module/ovrel.ko" ]; then
	"$ROOT/scripts/build_module.sh" --kernel "$KERNEL" >"$OUT/module.log" 2>&1 || { tail -30 "$OUT/module.log" >&2; exit 1; }
fi
[ -f "$VM/initramfs.cpio.gz" ] || "$ROOT/scripts/build_initramfs.sh" --kernel "$KERNEL" >/dev/null
STRACE=$(command -v strace || true)
[ -n "$STRACE" ] || { echo "vm_bench: no strace (run scripts/vm_deps.sh)" >&2; exit 1; }

# The workloads, strace with its libraries, and the guest's script, as a
# second archive after the base image.
STAGE=$OUT/extra
rm -rf "$STAGE"
mkdir -p "$STAGE/bench"
for src in "$ROOT"/tests/vm/bench/*.c; do
	gcc -std=gnu11 -O2 -Wall -Wextra -Werror -static "$src" -o "$STAGE/bench/$(basename "$src" .c)"
done
install -D -m 0755 "$STRACE" "$STAGE/usr/bin/strace"
for lib in $(ldd "$STRACE" | awk '/=> \// { print $3 } /^\t\/[^ ]* \(/ { print $1 }'); do
	install -D -m 0755 "$(readlink -f "$lib")" "$STAGE$lib"
done
cat >"$STAGE/bench/run" <<EOF
#!/bin/sh
# One boot, every case; each workload prints its own time.
CALLS=$CALLS
FORKS=$FORKS
EOF
cat >>"$STAGE/bench/run" <<'EOF'
cd /tmp
workloads() { # MODE [PREFIX...]
	mode=$1
	shift
	"$@" /bench/bench_syscalls $CALLS | sed "s/^/result $mode /"
	"$@" /bench/bench_forkexec $FORKS /bench/bench_true | sed "s/^/result $mode /"
}
# Warm-up: page cache and the first faults.
/bench/bench_syscalls 10000 >/dev/null
/bench/bench_forkexec 20 /bench/bench_true >/dev/null
workloads baseline

insmod /ovrel/ovrel.ko || { echo "vm_bench: insmod failed"; exit 1; }
/bin/ovrel capture -q -w /dev/null >/tmp/cap.out 2>/tmp/cap.err &
cap=$!
i=0
while [ $i -lt 100 ] && kill -0 $cap 2>/dev/null && ! ls -l /proc/$cap/fd 2>/dev/null | grep -q /dev/ovrel; do
	usleep 50000
	i=$((i + 1))
done
usleep 500000
kill -0 $cap || { echo "vm_bench: capture failed"; cat /tmp/cap.err; exit 1; }
workloads ovrel
kill -INT $cap
wait $cap
echo "capture counters:"
grep '^all:' /tmp/cap.err
rmmod ovrel
# The baseline again, now that the module is gone: the lower of the two
# counts, which evens out the first run's warm-up.
workloads baseline

workloads strace /usr/bin/strace -f -o /dev/null
exit 0
EOF
chmod 0755 "$STAGE/bench/run"
INITRD=$OUT/initramfs.cpio.gz
{
	cat "$VM/initramfs.cpio.gz"
	(cd "$STAGE" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc --quiet -R 0:0) | gzip -1
} >"$INITRD"

set +e
OVREL_VM_TIMEOUT=$TIMEOUT "$ROOT/scripts/vm_run.sh" --kernel "$KERNEL" --quiet --initrd "$INITRD" --out "$OUT/run" --run /bench/run
rc=$?
set -e
LOG=$OUT/run/output.log
if [ $rc -ne 0 ]; then
	echo "vm_bench: the guest failed (exit $rc):" >&2
	tail -20 "$LOG" >&2
	exit 1
fi
accel=$(cat "$OUT/run/accel")
echo
echo "accelerator: $accel$([ "$accel" = tcg ] && echo ' (emulated: ratios are distorted)')"
awk -v accel="$accel" '
	$1 == "result" {
		k = $2 " " $3
		if (!(k in t) || $5 < t[k]) t[k] = $5
		n[$3] = $4
	}
	END {
		printf "%-18s %12s %12s %12s %11s %12s %13s\n", "workload", "baseline", "ovrel", "strace", "ovrel/base", "strace/base", "strace/ovrel"
		split("syscalls forkexec", w, " ")
		for (i = 1; i <= 2; i++) {
			k = w[i]; b = t["baseline " k]; o = t["ovrel " k]; s = t["strace " k]
			if (b == "" || o == "" || s == "") { printf "%-10s missing results\n", k; continue }
			added = o > b ? sprintf("%12.1fx", (s - b) / (o - b)) : sprintf("%13s", "n/a")
			printf "%-18s %10.3f s %10.3f s %10.3f s %10.2fx %11.2fx %s\n", k " x" n[k], b / 1e9, o / 1e9, s / 1e9, o / b, s / b, added
		}
	}' "$LOG"
echo "(baseline: the lower of a run before and one after the others; strace/ovrel: ratio of the times"
echo " each adds to the baseline, n/a when ovrel added nothing measurable)"
grep -A1 '^capture counters:' "$LOG" | tail -n1 | sed 's/^/ovrel capture: /'
