#!/bin/bash
# Boots one of the kernels under test (scripts/kernels.sh) with an
# initramfs under qemu, with a time limit, and collects what the guest said.
#
# Usage: scripts/vm_run.sh [options] [-- extra kernel arguments]
#   --kernel NAME      a kernel of `scripts/kernels.sh list` (default
#                      $OVREL_KERNEL, else 6.1)
#   --initrd FILE      the image (default build-vm/NAME/initramfs.cpio.gz)
#   --out DIR          where the logs go (default build-vm/NAME/run)
#   --run PATH         program in the image that init runs (ovrel.run=;
#                      default: the image's /tests/run_all.sh)
#   --timeout SECS     time limit of one boot (default 300; OVREL_VM_TIMEOUT)
#   --accel MODE       auto, kvm or tcg (default auto; OVREL_VM_ACCEL)
#   --smp N, --mem MB  guest CPUs and memory (default 2 and 1024)
#   --quiet            do not print the guest's output at the end
#   --port NAME=FILE   one more channel from the guest, written to FILE as
#                      the guest writes it: the guest's
#                      /dev/virtio-ports/NAME; may be given more than once.
#                      FILE may be a FIFO (its reader must be there)
#   --port-pipe NAME=BASE  a channel both ways through the FIFOs BASE.in
#                      (to the guest) and BASE.out (from it)
#   --port-socket NAME=PATH  a channel both ways through the Unix socket
#                      PATH that something on this machine listens on; the
#                      guest reads the end of its input when that closes it
#   --progress         one line on stderr, redrawn while the VM boots, when
#                      stderr is a terminal: the time and the stage reached
#                      (kernel started, init, then the guest's own stages,
#                      "ovrel-vm: stage TEXT" lines; "ovrel-vm: stage -"
#                      clears it and creates DIR/progress-done, so that
#                      what else writes on the terminal can wait for it)
#   --net              a network card (virtio) on qemu's user network, on
#                      which the guest reaches this machine's loopback at
#                      10.0.2.2 (for a server the caller runs on 127.0.0.1;
#                      the guest loads the card's driver and sets its own
#                      address). Without it the guest has no network
#                      (-nic none)
#
# OVREL_VM_TCG_THREAD=single or multi chooses qemu's TCG threading. The
# default is single, one host thread for all vCPUs: with a thread per vCPU
# a tracepoint attached while another vCPU runs has left a stale int3
# executed after the kernel's text patching finished (an "int3" oops on the
# debug kernel; on Debian's kernels both vCPUs looping at the site, soft
# lockups, a boot that never ends), whoever attaches it (the module, ftrace,
# perf); one thread keeps every vCPU's view of the text coherent.
#
# OVREL_VM_ICOUNT=N (TCG only) runs the guest's clock off the instructions
# it executes, 2^N ns each, and skips the time its vCPUs are idle: what the
# guest times is then the work done, free of the host's own load.
#
# auto uses KVM when /dev/kvm can be opened for reading and writing, and
# falls back to TCG when the KVM guest's kernel prints nothing within
# OVREL_VM_KVM_PROBE seconds (default 10), does not reach init within
# OVREL_VM_KVM_INIT_PROBE seconds (default 60), runs out of time, or ends
# without reporting a result: KVM is known to hang on some hosts (in the
# kernel's early boot, before its console) where TCG boots in seconds.
# A failed probe is remembered for this host (its kernel and qemu) in
# $OVREL_CACHE/kvm-probe, so the next boots go to TCG at once; --accel kvm
# or deleting that file tries again. The accelerator and the reason are
# said in one line on stderr.
#
# Logs in DIR: kernel.log (the guest's kernel log, from its serial port,
# the kernel console), output.log (what init and its programs printed,
# from the virtio port "out"), qemu.log (qemu's own messages), accel (the
# accelerator of the boot that counted). The guest's channels other than
# the kernel console are virtio serial ports: the emulated UART costs an
# exit per byte, and under PREEMPT_RT its tty output stalls part-way
# through a large write.
#
# Exit status: the guest program's ("ovrel-vm: exit N") when it reported
# one; otherwise 124 when the time limit was hit, 125 when the guest ended
# without reporting a result.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
KERNEL_NAME=${OVREL_KERNEL:-6.1}
INITRD=""
OUT=""
RUN=""
TIMEOUT=${OVREL_VM_TIMEOUT:-300}
ACCEL=${OVREL_VM_ACCEL:-auto}
KVM_PROBE=${OVREL_VM_KVM_PROBE:-10}
KVM_INIT_PROBE=${OVREL_VM_KVM_INIT_PROBE:-60}
SMP=2
MEM=1024
QUIET=0
PROGRESS=0
PORTS=()
NET=0
EXTRA=()

while [ $# -gt 0 ]; do
	case "$1" in
	--kernel) KERNEL_NAME=$2; shift 2 ;;
	--initrd) INITRD=$2; shift 2 ;;
	--out) OUT=$2; shift 2 ;;
	--run) RUN=$2; shift 2 ;;
	--timeout) TIMEOUT=$2; shift 2 ;;
	--accel) ACCEL=$2; shift 2 ;;
	--smp) SMP=$2; shift 2 ;;
	--mem) MEM=$2; shift 2 ;;
	--quiet) QUIET=1; shift ;;
	--progress) PROGRESS=1; shift ;;
	--port) PORTS+=("file:$2"); shift 2 ;;
	--port-pipe) PORTS+=("pipe:$2"); shift 2 ;;
	--port-socket) PORTS+=("socket:$2"); shift 2 ;;
	--net) NET=1; shift ;;
	--) shift; EXTRA=("$@"); break ;;
	*) echo "vm_run: unknown option $1" >&2; exit 2 ;;
	esac
done

INITRD=${INITRD:-$ROOT/build-vm/$KERNEL_NAME/initramfs.cpio.gz}
OUT=${OUT:-$ROOT/build-vm/$KERNEL_NAME/run}
KDIR=$("$ROOT/scripts/kernels.sh" fetch "$KERNEL_NAME") || exit 2
KERNEL=$KDIR/vmlinuz
case "${OVREL_VM_ICOUNT:-}" in '' | [0-9] | 10) ;; *) echo "vm_run: OVREL_VM_ICOUNT takes a shift from 0 to 10" >&2; exit 2 ;; esac
QEMU=$(command -v qemu-system-x86_64 || true)
for f in "$KERNEL" "$INITRD" "$QEMU"; do
	if [ -z "$f" ] || [ ! -r "$f" ]; then
		echo "vm_run: missing ${f:-qemu-system-x86_64} (run scripts/vm_deps.sh and the build scripts)" >&2
		exit 2
	fi
done
NIC=(-nic none)
# User networking: qemu connects on the guest's behalf, a connection to
# 10.0.2.2:P becoming qemu's own to 127.0.0.1:P.
[ $NET -eq 0 ] || NIC=(-nic "user,model=virtio-net-pci,net=10.0.2.0/24,host=10.0.2.2")
mkdir -p "$OUT"
[ -t 2 ] || PROGRESS=0
# The guest's channels: "out" (init's output) and those of --port, on one
# virtio serial controller.
PORT_ARGS=(-device virtio-serial-pci,id=vser)
add_port() { # KIND NAME FILE (a comma in an option's value is written twice)
	local backend="file,id=port-$2,path=${3//,/,,}"
	case "$1" in
	pipe) backend="pipe,id=port-$2,path=${3//,/,,}" ;;
	socket) backend="socket,id=port-$2,path=${3//,/,,}" ;;
	esac
	PORT_ARGS+=(-chardev "$backend" -device "virtserialport,bus=vser.0,chardev=port-$2,name=$2")
}
PORT_NAMES=out
add_port file out "$OUT/output.log"
for kp in "${PORTS[@]}"; do
	kind=${kp%%:*}
	p=${kp#*:}
	name=${p%%=*}
	file=${p#*=}
	if [ "$name" = "$p" ] || [ -z "$name" ] || [ -z "$file" ] || [ "$name" = out ] ||
		[ -n "$(printf '%s' "$name" | tr -d 'A-Za-z0-9_.-')" ]; then
		echo "vm_run: --port takes NAME=FILE, NAME of letters, digits, . _ - and not \"out\" (got $p)" >&2
		exit 2
	fi
	# A FIFO or a socket is a stream: nothing to empty.
	[ "$kind" != file ] || [ -p "$file" ] || : >"$file"
	add_port "$kind" "$name" "$file"
	PORT_NAMES="$PORT_NAMES,$name"
done
CACHE=${OVREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ovrel}
KVM_MEMO=$CACHE/kvm-probe
# What the memo is valid for: this host's kernel and this qemu.
HOST_KEY="$(uname -r) $("$QEMU" --version 2>/dev/null | head -n1)"

APPEND="console=ttyS0,115200 panic=-1 rdinit=/init log_buf_len=8M ovrel.ports=$PORT_NAMES"
[ -n "$RUN" ] && APPEND="$APPEND ovrel.run=$RUN"
[ ${#EXTRA[@]} -gt 0 ] && APPEND="$APPEND ${EXTRA[*]}"

kvm_usable() {
	[ -c /dev/kvm ] || return 1
	# Opening it is the test: permissions, a missing module or a busy
	# device all show up here.
	(exec 3<>/dev/kvm) 2>/dev/null || return 1
	"$QEMU" -accel help 2>/dev/null | grep -qx kvm
}

QEMU_PID=""
PROBE_NOTE=""
PROGRESS_SHOWN=0
progress_clear() {
	if [ $PROGRESS_SHOWN -eq 1 ]; then
		printf '\r\033[K' >&2
		PROGRESS_SHOWN=0
	fi
}
stop_qemu() {
	progress_clear
	if [ -n "$QEMU_PID" ] && kill -0 "$QEMU_PID" 2>/dev/null; then
		kill "$QEMU_PID" 2>/dev/null || true
		for _ in $(seq 1 20); do
			kill -0 "$QEMU_PID" 2>/dev/null || break
			sleep 0.1
		done
		kill -9 "$QEMU_PID" 2>/dev/null || true
	fi
	[ -n "$QEMU_PID" ] && wait "$QEMU_PID" 2>/dev/null || true
	QEMU_PID=""
}
trap 'progress_clear; stop_qemu' EXIT
# Asked to stop (Ctrl-C, or the caller's TERM): the VM goes, quietly.
trap 'progress_clear; stop_qemu; exit 130' INT TERM

# boot ACCEL PROBE: one boot. Sets STATE to "result" (RESULT then holds the
# guest's exit status), "timeout" (the time limit was hit), "noresult" (the
# guest ended without reporting one) or, when PROBE is "probe", "nolife"
# (the guest's kernel printed nothing within KVM_PROBE seconds or did not
# reach init within KVM_INIT_PROBE seconds).
STATE=""
RESULT=""
BOOT_SECS=0
since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
boot() {
	local accel=$1 probe=$2 cpu
	if [ "$accel" = kvm ]; then cpu=host; else cpu=qemu64; fi
	: >"$OUT/kernel.log"
	: >"$OUT/output.log"
	rm -f "$OUT/progress-done"
	# In a session of its own: a terminal's Ctrl-C reaches this script's
	# caller, which decides how the VM stops (qemu would end at once).
	setsid "$QEMU" -nodefaults -no-user-config -display none -monitor none -no-reboot \
		-accel "$accel$([ "$accel" = tcg ] && echo ",thread=${OVREL_VM_TCG_THREAD:-single}")" \
		$([ "$accel" = tcg ] && [ -n "${OVREL_VM_ICOUNT:-}" ] && echo "-icount shift=$OVREL_VM_ICOUNT,sleep=${OVREL_VM_ICOUNT_SLEEP:-off}") \
		-cpu "$cpu" -smp "$SMP" -m "$MEM" "${NIC[@]}" \
		-kernel "$KERNEL" -initrd "$INITRD" -append "$APPEND" \
		-serial "file:$OUT/kernel.log" "${PORT_ARGS[@]}" \
		>"$OUT/qemu-$accel.log" 2>&1 &
	QEMU_PID=$!
	local start now booted=0 alive=0 t_start stage="starting qemu" progress_done=0
	start=$(date +%s)
	t_start=$(date +%s.%N)
	while kill -0 "$QEMU_PID" 2>/dev/null; do
		now=$(date +%s)
		[ $booted -eq 1 ] || ! grep -q 'Linux version' "$OUT/kernel.log" 2>/dev/null || { booted=1; stage="kernel started"; }
		[ $alive -eq 1 ] || ! grep -q '^ovrel-vm: init started' "$OUT/output.log" 2>/dev/null || { alive=1; stage="init started"; }
		if [ $PROGRESS -eq 1 ] && [ $progress_done -eq 0 ]; then
			local said
			said=$(sed -n 's/^ovrel-vm: stage \(.*\)$/\1/p' "$OUT/output.log" 2>/dev/null | tail -n1 | tr -d '\r')
			[ -z "$said" ] || stage=$said
			if [ "$stage" = - ]; then
				progress_clear
				progress_done=1
				: >"$OUT/progress-done"
			else
				printf '\r\033[Kovrel vm: booting under %s, %ss: %s' "$(echo "$accel" | tr a-z A-Z)" \
					"$((now - start))" "$stage" >&2
				PROGRESS_SHOWN=1
			fi
		fi
		if [ "$probe" = probe ] && [ $booted -eq 0 ] && [ $((now - start)) -ge "$KVM_PROBE" ]; then
			PROBE_NOTE="printed nothing in ${KVM_PROBE} s"
			stop_qemu
			BOOT_SECS=$(since "$t_start")
			STATE=nolife
			return
		fi
		if [ "$probe" = probe ] && [ $alive -eq 0 ] && [ $((now - start)) -ge "$KVM_INIT_PROBE" ]; then
			PROBE_NOTE="did not reach init in ${KVM_INIT_PROBE} s"
			stop_qemu
			BOOT_SECS=$(since "$t_start")
			STATE=nolife
			return
		fi
		if [ $((now - start)) -ge "$TIMEOUT" ]; then
			stop_qemu
			BOOT_SECS=$(since "$t_start")
			STATE=timeout
			return
		fi
		sleep 0.2
	done
	progress_clear
	wait "$QEMU_PID" 2>/dev/null || true
	QEMU_PID=""
	BOOT_SECS=$(since "$t_start")
	RESULT=$(sed -n 's/^ovrel-vm: exit \([0-9]*\).*/\1/p' "$OUT/output.log" | tail -n1)
	if [ -n "$RESULT" ]; then STATE=result; else STATE=noresult; fi
}

describe() {
	case "$STATE" in
	result) echo "exited $RESULT" ;;
	timeout) echo "hit the time limit of ${TIMEOUT}s" ;;
	noresult) echo "ended without reporting a result" ;;
	nolife) echo "$PROBE_NOTE" ;;
	esac
}

T0=$(date +%s.%N)
used=$ACCEL
case "$ACCEL" in
kvm | tcg)
	boot "$ACCEL" full
	;;
auto)
	used=tcg
	memo=""
	[ -r "$KVM_MEMO" ] && memo=$(awk -F '\t' -v k="$HOST_KEY" '$1 == k { print $2 }' "$KVM_MEMO" | tail -n1)
	if ! kvm_usable; then
		echo "KVM not usable here (/dev/kvm cannot be opened); using TCG, slower" >&2
	elif [ -n "$memo" ]; then
		echo "KVM not usable here ($memo; remembered in $KVM_MEMO); using TCG, slower" >&2
	else
		boot kvm probe
		if [ "$STATE" = result ]; then
			used=kvm
			echo "using KVM" >&2
		else
			reason=$(describe)
			case "$STATE" in
			nolife) reason=$PROBE_NOTE ;;
			esac
			echo "KVM not usable here (the guest $reason); using TCG, slower" >&2
			cp "$OUT/kernel.log" "$OUT/kernel-kvm.log" 2>/dev/null || true
			# Only a guest that never came to life is remembered: a
			# time limit or a failed program says nothing about KVM.
			if [ "$STATE" = nolife ]; then
				mkdir -p "$CACHE"
				printf '%s\t%s\n' "$HOST_KEY" "the guest $PROBE_NOTE" >>"$KVM_MEMO"
			fi
		fi
	fi
	[ "$used" = tcg ] && boot tcg full
	;;
*)
	echo "vm_run: --accel must be auto, kvm or tcg" >&2
	exit 2
	;;
esac
T1=$(date +%s.%N)
echo "$used" >"$OUT/accel"
# Serial lines end in CR LF.
sed -i 's/\r$//' "$OUT/kernel.log" "$OUT/output.log"
cp "$OUT/qemu-$used.log" "$OUT/qemu.log" 2>/dev/null || true

if [ $QUIET -eq 0 ]; then
	cat "$OUT/output.log"
fi
secs=$(awk -v a="$T0" -v b="$T1" 'BEGIN { printf "%.1f", b - a }')
echo "vm_run: kernel $KERNEL_NAME ($(cat "$KDIR/release")), $used, boot ${BOOT_SECS}s (${secs}s in all), guest $(describe); kernel log in $OUT/kernel.log"
case "$STATE" in
result) exit "$RESULT" ;;
timeout) rc=124 ;;
*) rc=125 ;;
esac
# What the guest said last, from its programs or else its kernel.
if [ -s "$OUT/output.log" ]; then
	echo "vm_run: the guest $(describe); its last output:" >&2
	tail -n 15 "$OUT/output.log" >&2
elif [ -s "$OUT/kernel.log" ]; then
	echo "vm_run: the guest $(describe); the last lines of its kernel log:" >&2
	tail -n 15 "$OUT/kernel.log" >&2
else
	echo "vm_run: the guest $(describe) and printed nothing, not even its kernel's first line" >&2
fi
exit $rc
