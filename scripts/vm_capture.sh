#!/bin/bash
# Boots the VM with the module, runs one command inside under
# `ovrel capture` and prints the decoded events on this terminal.
#
# Usage: scripts/vm_capture.sh [CAPTURE OPTIONS] [-- COMMAND [ARGS...]]
#   CAPTURE OPTIONS  passed to `ovrel capture` in the guest (-e, -s, -p, -c,
#                    --json, --snaplen, --sampling, -n, -d, -q, ...). The
#                    capture follows the command's process and every process
#                    it creates (from the command's exec on); the options
#                    narrow what is shown.
#   COMMAND          a program in the image (busybox applets, /tests/bin/*);
#                    without one a short demonstration workload runs.
# Environment: OVREL_KERNEL (the kernel, a name of scripts/kernels.sh list;
# default 6.1), OVREL_VM_TIMEOUT (time limit of the boot, default 180),
# OVREL_VM_ACCEL (auto, kvm or tcg), OVREL_VM_OUT (directory of the logs,
# default build-vm/KERNEL/capture), OVREL_VM_WRITE (save the guest's capture
# file there on this machine).
#
# The events are printed while the command runs: the guest's capture writes
# them to a channel of their own (the virtio port "events"), which the host
# follows; the command's output comes on the guest's program port and is
# printed on stderr as it comes. A capture file (OVREL_VM_WRITE) comes over
# the port "capture".
#
# Output: the events on stdout; the command's own output, the capture's
# counters and messages on stderr. Exit status: the command's; 2 for a bad
# command line or a missing piece that could not be built, 125 when the VM
# did not report the command's result (time limit, crash, failed capture).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
KERNEL=${OVREL_KERNEL:-6.1}
# `latest` and the other aliases become the kernel they stand for.
KERNEL=$("$ROOT/scripts/kernels.sh" name "$KERNEL" 2>/dev/null) ||
	{ echo "ovrel vm: no kernel named '$KERNEL' (kernels: $("$ROOT/scripts/kernels.sh" list | tr '\n' ' ')latest)" >&2; exit 2; }
VM=$ROOT/build-vm/$KERNEL
OUT=${OVREL_VM_OUT:-$VM/capture}
TIMEOUT=${OVREL_VM_TIMEOUT:-180}

die() {
	echo "ovrel vm: $1" >&2
	exit "${2:-2}"
}

OPTS=()
CMD=()
while [ $# -gt 0 ]; do
	if [ "$1" = -- ]; then
		shift
		CMD=("$@")
		break
	fi
	OPTS+=("$1")
	shift
done
if [ ${#OPTS[@]} -gt 0 ] && [ ${#CMD[@]} -eq 0 ] && [[ "${OPTS[0]}" != -* ]]; then
	die "a command goes after '--': ovrel vm [CAPTURE OPTIONS] -- COMMAND [ARGS]"
fi
for o in "${OPTS[@]}"; do
	case "$o" in
	-w | --write | --write=* | -f | --follow | --follow=* | --follow-exec | --follow-exec=*)
		die "$o is not available here (the command is followed; OVREL_VM_WRITE saves a capture file)" ;;
	esac
done
WRITE=${OVREL_VM_WRITE:-}
if [ ${#CMD[@]} -gt 0 ] && [ -z "${CMD[0]}" ]; then
	die "empty command name"
fi

# The pieces, built when missing (the dependencies first).
mkdir -p "$VM" "$OUT"
# A piece is stale when a source it is built from changed after it.
newer_than() { # FILE DIR...
	local f=$1
	shift
	[ -n "$(cd "$ROOT" && find "$@" -newer "$f" -type f -print -quit 2>/dev/null)" ]
}
if [ -f "$VM/module/ovrel.ko" ] && newer_than "$VM/module/ovrel.ko" core schema fillers include platform/linux platform/kernel.h; then
	echo "ovrel vm: the module's sources changed; building it again" >&2
	rm -f "$VM/module/ovrel.ko"
fi
if [ ! -f "$VM/module/ovrel.ko" ]; then
	echo "ovrel vm: building the module (scripts/build_module.sh)" >&2
	"$ROOT/scripts/vm_deps.sh" "$KERNEL" >"$OUT/deps.log" 2>&1 || { cat "$OUT/deps.log" >&2; die "the VM's dependencies could not be installed"; }
	"$ROOT/scripts/build_module.sh" --kernel "$KERNEL" >"$OUT/module.log" 2>&1 || { tail -30 "$OUT/module.log" >&2; die "the module build failed"; }
fi
BASE=$VM/initramfs.cpio.gz
if [ -f "$BASE" ] && { [ "$VM/module/ovrel.ko" -nt "$BASE" ] ||
	newer_than "$BASE" core schema fillers include reader tools tests/vm platform/sim; }; then
	echo "ovrel vm: the tool's or the image's sources changed; building the image again" >&2
	rm -f "$BASE"
fi
if [ ! -f "$BASE" ]; then
	echo "ovrel vm: building the initramfs (scripts/build_initramfs.sh)" >&2
	"$ROOT/scripts/build_initramfs.sh" --kernel "$KERNEL" >"$OUT/initramfs.log" 2>&1 || { tail -30 "$OUT/initramfs.log" >&2; die "the initramfs build failed"; }
fi

# Single-quoted for the guest's shell.
q() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
quote_all() {
	local s="" a
	for a in "$@"; do s="$s $(q "$a")"; done
	printf '%s' "$s"
}

# The guest's program and the demonstration workload, added to the image
# as a second archive (the kernel unpacks concatenated archives in order).
STAGE=$OUT/extra
rm -rf "$STAGE"
mkdir -p "$STAGE/ovrel"
if [ ${#CMD[@]} -gt 0 ]; then
	cmdline=$(quote_all "${CMD[@]}")
else
	cmdline=" /ovrel/ovrel-demo"
	cat >"$STAGE/ovrel/ovrel-demo" <<'EOF'
#!/bin/sh
# A short workload: a file written, read, listed, counted and removed.
echo "hello from the guest" >/tmp/demo.txt
cat /tmp/demo.txt
ls -l /tmp/demo.txt
wc -c /tmp/demo.txt
sleep 0.1
rm /tmp/demo.txt
EOF
	chmod 0755 "$STAGE/ovrel/ovrel-demo"
fi
WRITE_OPT=""
[ -n "$WRITE" ] && WRITE_OPT=" -w /dev/virtio-ports/capture"
cat >"$STAGE/ovrel/vm-capture" <<EOF
#!/bin/sh
# Runs the command under ovrel capture. The events go to the port "events"
# as they come, a capture file to the port "capture"; the command's output
# to this script's own port; the host takes the marked sections apart.
echo "ovrel-vm: stage loading the module"
insmod /ovrel/ovrel.ko || { echo "ovrel-vm-capture: insmod failed"; exit 125; }
cd /tmp
mkfifo /tmp/gate
set --$cmdline
prog=\$1
case "\$prog" in
*/*) ;;
*) for d in /bin /sbin /tests/bin; do
	if [ -x "\$d/\$prog" ]; then prog=\$d/\$prog; break; fi
   done ;;
esac
if [ ! -x "\$prog" ] || [ -d "\$prog" ]; then
	echo "ovrel-vm-capture: no-command \$1"
	exit 127
fi
shift
# The command waits at the gate until the capture is ready; the capture
# follows it from its exec on, so the wait itself is not shown. It is run
# by its path: the guest's shell runs an applet named without one inside
# the forked shell, without an exec.
( read go </tmp/gate; exec "\$prog" "\$@" ) </dev/null 2>&1 &
cmd=\$!
echo "ovrel-vm: stage starting the capture"
/bin/ovrel capture$(quote_all "${OPTS[@]}")$WRITE_OPT --follow-exec \$cmd >/dev/virtio-ports/events 2>/tmp/capture.err &
cap=\$!
# The capture is ready once it holds the devices open and has selected its
# events; a missing module or a bad option ends it first.
i=0
while [ \$i -lt 100 ] && kill -0 \$cap 2>/dev/null && ! ls -l /proc/\$cap/fd 2>/dev/null | grep -q /dev/ovrel; do
	usleep 50000
	i=\$((i + 1))
done
usleep 300000
if ! kill -0 \$cap 2>/dev/null; then
	wait \$cap
	echo "ovrel-vm-capture: capture-failed \$?"
	cat /tmp/capture.err
	kill -9 \$cmd
	exit 125
fi
echo "ovrel-vm: stage -"
echo "ovrel-vm-capture: command-started"
echo go >/tmp/gate
wait \$cmd
rc=\$?
# The capture ends by itself once the followed processes have exited;
# Ctrl-C's equivalent if it has not after a few seconds.
i=0
while [ \$i -lt 50 ] && kill -0 \$cap 2>/dev/null; do
	usleep 100000
	i=\$((i + 1))
done
kill -INT \$cap 2>/dev/null
wait \$cap
caprc=\$?
echo "ovrel-vm-capture: begin-capture-err"
cat /tmp/capture.err
echo "ovrel-vm-capture: end-capture-err"
echo "ovrel-vm-capture: capture-exit \$caprc"
echo "ovrel-vm-capture: command-exit \$rc"
exit \$rc
EOF
chmod 0755 "$STAGE/ovrel/vm-capture"
INITRD=$OUT/initramfs.cpio.gz
{
	cat "$BASE"
	(cd "$STAGE" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc --quiet -R 0:0) | gzip -1
} >"$INITRD.tmp"
mv "$INITRD.tmp" "$INITRD"

RUN=$OUT/run
mkdir -p "$RUN"
EVENTS=$RUN/events.log
CAPFILE=$RUN/capture.ovrel
: >"$EVENTS"
: >"$RUN/output.log"
rm -f "$RUN/progress-done"
PROGRESS=()
[ -t 2 ] && PROGRESS=(--progress)
set +e
OVREL_VM_TIMEOUT=$TIMEOUT "$ROOT/scripts/vm_run.sh" --kernel "$KERNEL" --quiet --initrd "$INITRD" --out "$RUN" \
	--run /ovrel/vm-capture --port events="$EVENTS" --port capture="$CAPFILE" "${PROGRESS[@]}" >"$OUT/vm_run.log" &
vmpid=$!
# The events as they come (stdout), and the command's output (stderr): the
# lines of the guest's program port after the command started that are not
# the script's own marks. Both start once the progress line is gone.
after_progress() {
	if [ ${#PROGRESS[@]} -gt 0 ]; then
		while [ ! -e "$RUN/progress-done" ] && kill -0 $vmpid 2>/dev/null; do
			sleep 0.05
		done
	fi
}
(
	after_progress
	exec tail -n +1 -f --pid=$vmpid "$EVENTS" 2>/dev/null
) &
events_pid=$!
(
	after_progress
	exec tail -n +1 -f --pid=$vmpid "$RUN/output.log" 2>/dev/null
) | sed -u -n 's/\r$//; /^ovrel-vm-capture: command-started$/,/^ovrel-vm-capture: begin-capture-err$/ { /^ovrel-vm/!p }' >&2 &
output_pid=$!
# Ctrl-C: the VM is stopped (vm_run, started in the background, does not
# see the terminal's interrupt itself) and nothing is left behind.
on_interrupt() {
	trap - INT TERM
	kill -TERM $vmpid 2>/dev/null
	wait $vmpid 2>/dev/null
	kill $events_pid $output_pid 2>/dev/null
	wait $events_pid $output_pid 2>/dev/null
	echo "ovrel vm: interrupted; the VM is stopped" >&2
	exit 130
}
trap on_interrupt INT TERM
wait $vmpid
vmrc=$?
trap - INT TERM
wait $events_pid $output_pid 2>/dev/null
set -e
LOG=$RUN/output.log
section() { sed -n "/^ovrel-vm-capture: begin-$1\$/,/^ovrel-vm-capture: end-$1\$/p" "$LOG" | sed '1d;$d'; }

rc=$(sed -n 's/^ovrel-vm-capture: command-exit \([0-9]*\)$/\1/p' "$LOG" 2>/dev/null | tail -n1)
if [ -z "$rc" ]; then
	if grep -q '^ovrel-vm-capture: no-command' "$LOG" 2>/dev/null; then
		echo "ovrel vm: no program '${CMD[0]}' in the image (busybox applets, /tests/bin)" >&2
		exit 127
	elif grep -q '^ovrel-vm-capture: capture-failed' "$LOG" 2>/dev/null; then
		echo "ovrel vm: ovrel capture failed in the guest:" >&2
		sed -n '/^ovrel-vm-capture: capture-failed/,/^ovrel-vm: exit/p' "$LOG" | sed '1d;$d' >&2
	elif grep -q '^ovrel-vm-capture: insmod failed' "$LOG" 2>/dev/null; then
		echo "ovrel vm: the module did not load in the guest (kernel log: $RUN/kernel.log)" >&2
	elif [ "$vmrc" = 124 ]; then
		echo "ovrel vm: the time limit of ${TIMEOUT}s ran out before the command ended (--timeout SECONDS sets it); logs in $RUN" >&2
	else
		echo "ovrel vm: the VM did not report the command's result (vm_run exit $vmrc; logs in $RUN)" >&2
	fi
	exit 125
fi
{
	section capture-err
	if [ -n "$WRITE" ]; then
		if [ -s "$CAPFILE" ] && cp "$CAPFILE" "$WRITE"; then
			echo "ovrel vm: capture saved to $WRITE ($(stat -c %s "$WRITE") bytes; ovrel read $WRITE)"
		else
			echo "ovrel vm: no capture file came from the guest"
		fi
	fi
	echo "ovrel vm: command exit $rc; logs in $RUN"
} >&2
caprc=$(sed -n 's/^ovrel-vm-capture: capture-exit \([0-9]*\)$/\1/p' "$LOG" | tail -n1)
if [ "${caprc:-1}" != 0 ] && [ "$caprc" != 130 ]; then
	echo "ovrel vm: the capture ended with status $caprc" >&2
fi
exit "$rc"
