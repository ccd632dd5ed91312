#!/bin/bash
# Boots the VM with the module and runs one command inside under
# `ovrel capture`: the part of `ovrel vm` that builds and boots. `ovrel vm`
# runs it with the run's directory ready (OVREL_VM_RUN, see
# tools/ovrel/vm_session.h) and copies the events and the command's output
# from its channels while the VM runs.
#
# Usage: scripts/vm_capture.sh [CAPTURE OPTIONS] [-- COMMAND [ARGS...]]
#   CAPTURE OPTIONS  passed to `ovrel capture` in the guest (-e, -s, -p, -c,
#                    --json, --snaplen, --sampling, -n, -d, -q, ...). The
#                    capture follows the command's process and every process
#                    it creates (from the command's exec on).
#   COMMAND          a program of the image (busybox applets, /tests/bin/*)
#                    or one OVREL_VM_ADD brought in; without one a short
#                    demonstration workload runs.
# Environment (set by `ovrel vm`):
#   OVREL_VM_RUN      the run's directory: its channels, its logs
#   OVREL_KERNEL      the kernel, a name of scripts/kernels.sh list (default 6.1)
#   OVREL_VM_TIMEOUT  time limit of the boot in seconds (default 180); the
#                     guest is then asked to stop, and stopped 20 s later
#   OVREL_VM_ACCEL    auto, kvm or tcg (scripts/vm_run.sh)
#   OVREL_VM_ADD      paths of this machine, one a line, put into the guest
#                     at the same place with the libraries and the loader
#                     they need (as ldd finds them)
#   OVREL_VM_EXTRA    a directory whose contents go onto the guest's root
#   OVREL_VM_STDIN    1: the command reads the run's stdin socket
#   OVREL_VM_WRITE    1: the guest's capture file comes to RUN/capture.ovrel
#
# The base image (scripts/build_initramfs.sh) is built when missing or
# stale; what a run adds (its guest script, OVREL_VM_ADD, OVREL_VM_EXTRA)
# goes into a second archive appended to a copy of it (the kernel unpacks
# concatenated archives in order).
#
# Exit status: the command's; 0 when the capture ended the run (-d, -n);
# 2 for a bad command line or a piece that could not be built; 124 at the
# time limit; 126 and 127 for a command that is not executable or not in
# the image; 130 when stopped (ovrel vm's SIGTERM); 125 when the VM did not
# report the command's result.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
KERNEL=${OVREL_KERNEL:-6.1}
RUN=${OVREL_VM_RUN:-}
# `latest` and the other aliases become the kernel they stand for.
KERNEL=$("$ROOT/scripts/kernels.sh" name "$KERNEL" 2>/dev/null) ||
	{ echo "ovrel vm: no kernel named '$KERNEL' (kernels: $("$ROOT/scripts/kernels.sh" list | tr '\n' ' ')latest)" >&2; exit 2; }
TIMEOUT=${OVREL_VM_TIMEOUT:-180}
GRACE=20
WRITE=${OVREL_VM_WRITE:-}

die() { # MESSAGE [STATUS]
	echo "ovrel vm: $1" >&2
	exit "${2:-2}"
}
# The run's logs stay (ovrel vm removes the run's directory otherwise).
keep_logs() { [ -z "$RUN" ] || : >"$RUN/keep"; }

[ -n "$RUN" ] && [ -p "$RUN/events" ] || die "scripts/vm_capture.sh is run by 'ovrel vm', which makes the run's channels"
# (The list is read whole: grep -q leaving a pipe early would fail it.)
KERNELS=$("$ROOT/scripts/kernels.sh" list)
grep -qxF -- "$KERNEL" <<<"$KERNELS" || die "no kernel named '$KERNEL' (kernels: $(tr '\n' ' ' <<<"$KERNELS"))"
VM=$ROOT/build-vm/$KERNEL
# Ctrl-C is ovrel vm's to act on: it asks the guest to stop, then sends
# TERM when the guest does not.
trap : INT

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
if [ ${#CMD[@]} -gt 0 ] && [ -z "${CMD[0]}" ]; then
	die "empty command name"
fi

# The pieces, built when missing or stale, by one run at a time.
mkdir -p "$VM"
exec 9>"$ROOT/build-vm/.build-$KERNEL.lock"
flock 9
newer_than() { # FILE DIR...: a source it is built from changed after FILE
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
	"$ROOT/scripts/vm_deps.sh" "$KERNEL" >"$RUN/deps.log" 2>&1 || { cat "$RUN/deps.log" >&2; keep_logs; die "the VM's dependencies could not be installed"; }
	"$ROOT/scripts/build_module.sh" --kernel "$KERNEL" >"$RUN/module.log" 2>&1 || { tail -30 "$RUN/module.log" >&2; keep_logs; die "the module build failed"; }
fi
BASE=$VM/initramfs.cpio.gz
if [ -f "$BASE" ] && { [ "$VM/module/ovrel.ko" -nt "$BASE" ] ||
	newer_than "$BASE" core schema fillers include reader tools tests/vm platform/sim; }; then
	echo "ovrel vm: the tool's or the image's sources changed; building the image again" >&2
	rm -f "$BASE"
fi
if [ ! -f "$BASE" ]; then
	echo "ovrel vm: building the initramfs (scripts/build_initramfs.sh)" >&2
	OVREL_VM_EXTRA= "$ROOT/scripts/build_initramfs.sh" --kernel "$KERNEL" >"$RUN/initramfs.log" 2>&1 ||
		{ tail -30 "$RUN/initramfs.log" >&2; keep_logs; die "the initramfs build failed"; }
fi
# What the base image holds (build_initramfs.sh leaves its tree), for the
# checks of the command before the boot.
IMAGE_ROOT=$VM/initramfs-root
cp "$BASE" "$RUN/initramfs.cpio.gz"
flock -u 9
exec 9>&-

# Single-quoted for the guest's shell.
q() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
quote_all() {
	local s="" a
	for a in "$@"; do s="$s $(q "$a")"; done
	printf '%s' "$s"
}

# The run's own archive.
STAGE=$RUN/extra
rm -rf "$STAGE"
mkdir -p "$STAGE/ovrel"
if [ -n "${OVREL_VM_EXTRA:-}" ]; then
	[ -d "$OVREL_VM_EXTRA" ] || die "OVREL_VM_EXTRA=$OVREL_VM_EXTRA is not a directory"
	cp -a "$OVREL_VM_EXTRA"/. "$STAGE"/
fi
# add_libs FILE: the loader and the shared libraries of an ELF program or
# library, where ldd finds them on this machine.
add_libs() {
	local f=$1 out lib
	[ "$(head -c 4 "$f" 2>/dev/null | od -An -c | tr -d ' ')" = '177ELF' ] || return 0
	out=$(ldd "$f" 2>&1) || return 0 # static, or not a program of this machine
	if grep -q 'not found' <<<"$out"; then
		die "--add $f: ldd does not find $(grep 'not found' <<<"$out" | awk '{print $1}' | tr '\n' ' ')"
	fi
	for lib in $(grep -o '/[^ ]*' <<<"$out"); do
		[ -e "$STAGE$lib" ] && continue
		mkdir -p "$STAGE$(dirname "$lib")"
		cp -L --preserve=mode "$lib" "$STAGE$lib"
	done
}
if [ -n "${OVREL_VM_ADD:-}" ]; then
	while IFS= read -r path; do
		[ -n "$path" ] || continue
		[ -e "$path" ] || die "--add $path: no such file or directory"
		case "$path" in
		/proc | /proc/* | /sys | /sys/* | /dev | /dev/* | /ovrel | /ovrel/*)
			die "--add $path: the guest makes that directory itself" ;;
		esac
		mkdir -p "$STAGE$(dirname "$path")"
		if [ -d "$path" ]; then
			mkdir -p "$STAGE$path"
			cp -a "$path"/. "$STAGE$path"/
			while IFS= read -r -d '' f; do
				add_libs "$f"
			done < <(find "$path" -type f -perm /111 -print0)
		else
			cp -L --preserve=mode "$path" "$STAGE$path"
			add_libs "$path"
		fi
	done <<<"$OVREL_VM_ADD"
fi

# The guest's working directory: this one when it was brought in.
GUEST_CWD=/tmp
[ -d "$STAGE$PWD" ] && GUEST_CWD=$PWD

# The command, looked up as the guest will: a name in the image's program
# directories, else a path from the working directory.
GUEST_PATH="/bin /sbin /tests/bin /usr/local/sbin /usr/local/bin /usr/sbin /usr/bin"
APPLETS=""
[ -x "$IMAGE_ROOT/bin/busybox" ] && APPLETS=$("$IMAGE_ROOT/bin/busybox" --list 2>/dev/null || true)
in_image() { # GUEST_PATH: where it lies on this machine, or nothing
	if [ -e "$STAGE$1" ] || [ -L "$STAGE$1" ]; then
		echo "$STAGE$1"
	elif [ -e "$IMAGE_ROOT$1" ]; then
		echo "$IMAGE_ROOT$1"
	elif [ "$(dirname "$1")" = /bin ] && grep -qxF -- "$(basename "$1")" <<<"$APPLETS"; then
		echo "$IMAGE_ROOT/bin/busybox"
	fi
}
if [ ${#CMD[@]} -gt 0 ] && [ -d "$IMAGE_ROOT" ]; then
	prog=${CMD[0]}
	found=""
	case "$prog" in
	*/*)
		case "$prog" in /*) gpath=$prog ;; *) gpath=$GUEST_CWD/$prog ;; esac
		found=$(in_image "$gpath")
		;;
	*)
		for d in $GUEST_PATH; do
			found=$(in_image "$d/$prog")
			[ -z "$found" ] || break
		done
		;;
	esac
	if [ -z "$found" ]; then
		hint="the image has the busybox applets, /tests/bin and what --add brings"
		[ -e "$prog" ] && [ "${prog#/}" != "$prog" ] && hint="it is on this machine: --add $prog brings it in"
		die "no program '$prog' in the VM's image ($hint)" 127
	elif [ -d "$found" ] || [ ! -x "$found" ]; then
		die "'$prog' is not an executable program in the VM's image" 126
	fi
fi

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
# The port's device itself: /dev/virtio-ports/NAME is a symlink, and a
# capture file's target that is a symlink is replaced, not followed.
[ -n "$WRITE" ] && WRITE_OPT=' -w "$(readlink -f /dev/virtio-ports/capture)"'
cat >"$STAGE/ovrel/vm-capture" <<EOF
#!/bin/sh
# Runs the command under ovrel capture. The events go to the port
# "events", a capture file to "capture", the command's output to "cmdout";
# this script's own marks to init's port: the host keeps them apart. A
# line on the port "ctl" asks for a stop (Ctrl-C on the host).
echo "ovrel-vm: stage loading the module"
[ -d /ovrel/tmp-content ] && cp -a /ovrel/tmp-content/. /tmp/
insmod /ovrel/ovrel.ko || { echo "ovrel-vm-capture: insmod-failed"; exit 125; }
cd $(q "$GUEST_CWD") 2>/dev/null || cd /tmp
mkfifo /tmp/gate
set --$cmdline
prog=\$1
case "\$prog" in
*/*) ;;
*) for d in $GUEST_PATH; do
	if [ -x "\$d/\$prog" ] && [ ! -d "\$d/\$prog" ]; then prog=\$d/\$prog; break; fi
   done ;;
esac
if [ ! -e "\$prog" ]; then
	echo "ovrel-vm-capture: no-command"
	exit 127
fi
if [ ! -x "\$prog" ] || [ -d "\$prog" ]; then
	echo "ovrel-vm-capture: not-executable"
	exit 126
fi
shift
# alive PID: running, not a zombie left for wait.
alive() {
	st=\$(sed 's/.*) \\(.\\).*/\\1/' /proc/\$1/stat 2>/dev/null)
	[ -n "\$st" ] && [ "\$st" != Z ]
}
stdin=/dev/null
[ -c /dev/virtio-ports/stdin ] && stdin=/dev/virtio-ports/stdin
# The command waits at the gate until the capture is ready; the capture
# follows it from its exec on, so the wait itself is not shown. It is run
# by its path (the guest's shell runs an applet named without one inside
# the forked shell, without an exec), in a process group of its own that
# a stop ends as a whole.
setsid sh -c 'read go </tmp/gate; exec "\$@"' sh "\$prog" "\$@" <\$stdin >/dev/virtio-ports/cmdout 2>&1 &
cmd=\$!
echo "ovrel-vm: stage starting the capture"
/bin/ovrel capture --lost-marks$(quote_all "${OPTS[@]}")$WRITE_OPT --follow-exec \$cmd >/dev/virtio-ports/events 2>/tmp/capture.err &
cap=\$!
# The capture is ready once it holds the devices open and has selected its
# events; a missing module or a bad option ends it first.
i=0
while [ \$i -lt 100 ] && alive \$cap && ! ls -l /proc/\$cap/fd 2>/dev/null | grep -q /dev/ovrel; do
	usleep 50000
	i=\$((i + 1))
done
usleep 300000
if ! alive \$cap; then
	wait \$cap
	echo "ovrel-vm-capture: capture-failed \$?"
	awk '{ print }' /tmp/capture.err
	echo "ovrel-vm-capture: end-capture-failed"
	kill -9 -\$cmd
	exit 125
fi
( read line </dev/virtio-ports/ctl && : >/tmp/stop-asked && kill -INT \$cap && kill -INT -\$cmd ) 2>/dev/null &
watcher=\$!
echo "ovrel-vm: stage -"
echo "ovrel-vm-capture: command-started"
echo go >/tmp/gate
# Whichever ends first: the command (the capture then ends once the
# processes it follows are gone), or the capture (-d, -n, a stop), which
# ends the command.
while alive \$cmd && alive \$cap; do
	usleep 100000
done
ended=command
if alive \$cmd; then
	ended=capture
	kill -TERM -\$cmd 2>/dev/null
	i=0
	while [ \$i -lt 20 ] && alive \$cmd; do
		usleep 100000
		i=\$((i + 1))
	done
	kill -KILL -\$cmd 2>/dev/null
fi
wait \$cmd
rc=\$?
i=0
while [ \$i -lt 50 ] && alive \$cap; do
	usleep 100000
	i=\$((i + 1))
done
kill -INT \$cap 2>/dev/null
wait \$cap
caprc=\$?
[ -e /tmp/stop-asked ] && ended=host
kill \$watcher 2>/dev/null
echo "ovrel-vm-capture: begin-capture-err"
awk '{ print }' /tmp/capture.err
echo "ovrel-vm-capture: end-capture-err"
echo "ovrel-vm-capture: capture-exit \$caprc"
echo "ovrel-vm-capture: ended-by \$ended"
echo "ovrel-vm-capture: command-exit \$rc"
exit \$rc
EOF
chmod 0755 "$STAGE/ovrel/vm-capture"
# The guest mounts a file system of its own on /tmp: what goes there is
# copied in once it is mounted.
if [ -e "$STAGE/tmp" ]; then
	mv "$STAGE/tmp" "$STAGE/ovrel/tmp-content"
fi
(cd "$STAGE" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc --quiet -R 0:0) | gzip -1 >>"$RUN/initramfs.cpio.gz"
rm -rf "$STAGE"

PORTS=(--port events="$RUN/events" --port cmdout="$RUN/cmdout" --port-pipe ctl="$RUN/ctl")
[ -n "$WRITE" ] && PORTS+=(--port capture="$RUN/capture.ovrel")
[ "${OVREL_VM_STDIN:-}" = 1 ] && [ -S "$RUN/stdin.sock" ] && PORTS+=(--port-socket stdin="$RUN/stdin.sock")
PROGRESS=()
[ -t 2 ] && PROGRESS=(--progress)
: >"$RUN/booted"
OVREL_VM_TIMEOUT=$((TIMEOUT + GRACE)) "$ROOT/scripts/vm_run.sh" --kernel "$KERNEL" --quiet \
	--initrd "$RUN/initramfs.cpio.gz" --out "$RUN" --run /ovrel/vm-capture "${PORTS[@]}" "${PROGRESS[@]}" >"$RUN/vm_run.log" &
vmpid=$!
# However this script ends, the VM does not outlive it.
trap 'kill -TERM $vmpid 2>/dev/null; wait $vmpid 2>/dev/null' EXIT
# Asked to stop at once (ovrel vm's TERM: a second Ctrl-C, a guest that
# did not stop when asked): the VM goes.
on_term() {
	trap - TERM
	kill -TERM $vmpid 2>/dev/null
	wait $vmpid 2>/dev/null
	rm -f "$RUN/initramfs.cpio.gz"
	echo "ovrel vm: stopped; the VM is gone" >&2
	exit 130
}
trap on_term TERM
# At the time limit the guest is asked to stop (its capture ends and saves
# what it holds); vm_run stops the VM GRACE seconds later if it has not.
start=$(date +%s)
timed_out=0
while kill -0 $vmpid 2>/dev/null; do
	if [ $timed_out -eq 0 ] && [ $(($(date +%s) - start)) -ge "$TIMEOUT" ]; then
		timed_out=1
		echo stop >"$RUN/ctl.in" || true
	fi
	# (A Ctrl-C ends the sleep, not the loop.)
	sleep 0.2 || true
done
set +e
wait $vmpid
vmrc=$?
set -e
trap - TERM EXIT
rm -f "$RUN/initramfs.cpio.gz"
LOG=$RUN/output.log
section() { sed -n "/^ovrel-vm-capture: begin-$1\$/,/^ovrel-vm-capture: end-$1\$/p" "$LOG" | sed '1d;$d'; }
mark() { sed -n "s/^ovrel-vm-capture: $1 \\([a-z0-9]*\\)\$/\\1/p" "$LOG" 2>/dev/null | tail -n1; }

rc=$(mark command-exit)
if [ -z "$rc" ]; then
	keep_logs
	if grep -q '^ovrel-vm-capture: no-command' "$LOG" 2>/dev/null; then
		die "no program '${CMD[0]}' in the VM's image" 127
	elif grep -q '^ovrel-vm-capture: not-executable' "$LOG" 2>/dev/null; then
		die "'${CMD[0]}' is not an executable program in the VM's image" 126
	elif grep -q '^ovrel-vm-capture: capture-failed' "$LOG" 2>/dev/null; then
		echo "ovrel vm: ovrel capture failed in the guest:" >&2
		section capture-failed >&2
	elif grep -q '^ovrel-vm-capture: insmod-failed' "$LOG" 2>/dev/null; then
		echo "ovrel vm: the module did not load in the guest (kernel log: $RUN/kernel.log)" >&2
	elif [ "$vmrc" = 124 ] || [ $timed_out -eq 1 ]; then
		echo "ovrel vm: the time limit of ${TIMEOUT}s ran out and the guest did not stop when asked (--timeout SECONDS sets it); logs in $RUN" >&2
		exit 124
	else
		echo "ovrel vm: the VM did not report the command's result (vm_run exit $vmrc; logs in $RUN)" >&2
	fi
	exit 125
fi
ended=$(mark ended-by)
{
	section capture-err
	case "$ended" in
	capture) echo "ovrel vm: the capture ended (-d, -n): the command was stopped (its status $rc)" ;;
	host) [ $timed_out -eq 1 ] && echo "ovrel vm: the time limit of ${TIMEOUT}s ran out: the capture and the command were stopped (--timeout SECONDS sets it)" ;;
	*) echo "ovrel vm: command exit $rc" ;;
	esac
} >&2
caprc=$(mark capture-exit)
if [ "${caprc:-1}" != 0 ] && [ "$caprc" != 130 ]; then
	echo "ovrel vm: the capture ended with status $caprc" >&2
	[ "$rc" != 0 ] || rc=1
fi
if [ $timed_out -eq 1 ]; then
	exit 124
elif [ "$ended" = host ]; then
	exit 130
elif [ "$ended" = capture ]; then
	exit 0
fi
exit "$rc"
