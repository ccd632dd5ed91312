#!/bin/bash
# The VM test, end to end, on each kernel under test: installs what is
# missing (the host build's dependencies, for the ovrel tool, and
# vm_deps.sh), builds ovrel.ko against the kernel's headers (warnings fail
# the build), builds the initramfs with the module, the static ovrel tool
# and the test programs, boots the kernel under qemu (KVM when it works,
# TCG otherwise) and runs the guest suite of tests/vm.
#
# Usage: scripts/vm_test.sh [--kernel NAME]...   (default: the kernels of
#                                                 scripts/kernels.sh ci)
#        scripts/vm_test.sh --kernel NAME --module FILE --tool FILE [--tool-root DIR]
#   a prebuilt module and tool instead of building them here (the packaged
#   ones: a DKMS-built ovrel.ko, and the tool as installed in DIR, whose
#   libraries come along); one boot, the default one.
#
# Kernels are tested concurrently, each in a job of its own (fetch or build
# the kernel, build module and image, boot): OVREL_VM_JOBS jobs at a time,
# by default half the CPUs this process may use (a TCG boot keeps one host
# thread busy; kernel builds take the rest), two on a machine of two or
# three CPUs. The debug kernels are launched first (the longest jobs).
# Module and image builds take turns (they share the tool's build tree). A
# kernel's output is printed whole when its job ends; the table and the
# counts at the end are in the order of the kernels given.
#
# On a machine of fewer than 4 CPUs the kernels of OVREL_VM_SHORT (default
# there: 6.1-rt and debug, the second kernels of their series beside 7.3-rt
# and debug-7.3) boot a short
# suite, the module, by-value and kernel-log suites only, so that the whole
# run fits CI's time; OVREL_VM_SHORT="" gives every kernel the full suite.
#
# Exits 0 only when every boot reports PASS. The last line is
# "N passed, N failed": the guests' counts summed, plus one failure for
# each kernel whose module or image could not be built or whose VM did not
# report.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
KERNELS=()
PREBUILT_MODULE=""
while [ $# -gt 0 ]; do
	case "$1" in
	--kernel) KERNELS+=("$2"); shift 2 ;;
	--kernel=*) KERNELS+=("${1#--kernel=}"); shift ;;
	--module) PREBUILT_MODULE=$2; shift 2 ;;
	--tool) export OVREL_TOOL=$2; shift 2 ;;
	--tool-root) export OVREL_TOOL_SYSROOT=$2; shift 2 ;;
	*) echo "vm_test: unknown argument $1" >&2; exit 2 ;;
	esac
done
[ ${#KERNELS[@]} -gt 0 ] || mapfile -t KERNELS < <("$ROOT/scripts/kernels.sh" ci)
VM=$ROOT/build-vm
# A boot's time limit: the whole guest suite, fuzzing included, on the
# slowest kernel (the debug one, under TCG), with room to spare.
export OVREL_VM_TIMEOUT=${OVREL_VM_TIMEOUT:-1500}
mkdir -p "$VM"

fatal() {
	echo "vm_test: $1" >&2
	echo "0 passed, 1 failed"
	exit 1
}

deps() { # WHAT SCRIPT [ARGS]
	local what=$1
	shift
	"$ROOT/scripts/$@" >>"$VM/deps.log" 2>&1 || { cat "$VM/deps.log" >&2; fatal "$what could not be installed"; }
}
: >"$VM/deps.log"
deps "the host build's dependencies" install_deps.sh
deps "the VM's dependencies" vm_deps.sh "${KERNELS[@]}"

# A job's results, read back by the parent: its counts, its table rows
# and its failed checks, in $VM/KERNEL/vm_test.result.
total_passed=0
total_failed=0
ok=1
declare -a TABLE=()
declare -a FAILURES=()
fail_kernel() { # KERNEL WHY
	echo "vm_test: kernel $1: $2" >&2
	TABLE+=("$1: $2")
	total_failed=$((total_failed + 1))
	ok=0
}
save_results() { # FILE
	{
		echo "total_passed=$total_passed"
		echo "total_failed=$total_failed"
		echo "ok=$ok"
		local l
		for l in "${TABLE[@]}"; do printf 'TABLE+=(%q)\n' "$l"; done
		for l in "${FAILURES[@]}"; do printf 'FAILURES+=(%q)\n' "$l"; done
	} >"$1"
}

# boot KERNEL NAME [KERNEL ARGUMENTS]: one boot of the suite; adds its counts.
boot() {
	local kernel=$1 name=$2 out=$VM/$1/run-$2 rc summary passed failed t0 host="" hf line
	shift 2
	t0=$(date +%s)
	# (Under TCG on one host thread for all vCPUs: vm_run.sh says why.)
	"$ROOT/scripts/vm_run.sh" --kernel "$kernel" --out "$out" -- "$@"
	rc=$?
	summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$out/output.log" 2>/dev/null | tail -n1)
	if [ -z "$summary" ]; then
		fail_kernel "$kernel" "the $name boot did not report its results (vm_run exit $rc)"
		return
	fi
	passed=${summary%% passed*}
	failed=${summary#*passed, }
	failed=${failed%% failed*}
	if [ $rc -ne 0 ] || ! grep -q '^ovrel-vm: PASS' "$out/output.log"; then
		ok=0
		[ "$failed" -gt 0 ] || failed=1
	fi
	# What the guest dumped for the host to check (JSON, timeline).
	if grep -q '^ovrel-vm-dump: begin' "$out/output.log"; then
		host=$("$ROOT/tests/tools/check_vm_dumps.sh" "$out/output.log")
		echo "$host"
		hf=$(grep -c '^not ok ' <<<"$host")
		passed=$((passed + $(grep -c '^ok ' <<<"$host")))
		failed=$((failed + hf))
		[ "$hf" -eq 0 ] || ok=0
	fi
	# The failed checks again at the end, where a log cut to its last lines
	# still shows them.
	while IFS= read -r line; do
		FAILURES+=("$kernel ($name boot): $line")
	done < <({ grep '^not ok ' "$out/output.log"; [ -z "$host" ] || grep '^not ok ' <<<"$host"; } | cut -c1-300)
	local rows
	rows=$(sed -n 's/^filler rows checked on the real kernel: //p' "$out/output.log" | tail -n1)
	TABLE+=("$kernel ($name boot): $passed passed, $failed failed, $(($(date +%s) - t0)) s${rows:+, filler rows checked $rows}")
	total_passed=$((total_passed + passed))
	total_failed=$((total_failed + failed))
}

# The builds of module and image take turns in the launch order (they share
# the tool's build tree, under a lock), so that the longest boots start
# first: job I builds once job I-1 has built, failed or gone to build its
# kernel.
TURNS=$(mktemp -d "$VM/.turns.XXXXXX")
trap 'rm -rf "$TURNS"' EXIT
build_images() { # KERNEL
	local kernel=$1
	if [ -n "$PREBUILT_MODULE" ]; then
		export MODULE=$PREBUILT_MODULE
	else
		"$ROOT/scripts/build_module.sh" --kernel "$kernel" >/dev/null ||
			{ fail_kernel "$kernel" "module build failed (log: $VM/$kernel/module/build.log)"; return 1; }
	fi
	"$ROOT/scripts/build_initramfs.sh" --kernel "$kernel" >/dev/null ||
		{ fail_kernel "$kernel" "initramfs build failed"; return 1; }
}

# One kernel, start to end; its counts go to its result file. INDEX is
# its place in the launch order (its turn).
run_kernel() { # KERNEL INDEX
	local kernel=$1 index=$2 t0 kdir built=0
	t0=$(date +%s)
	# A kernel built here (a debug kernel the cache lacks) takes many
	# minutes: it gives up its turn rather than hold up the others'.
	"$ROOT/scripts/kernels.sh" dir "$kernel" >/dev/null 2>&1 || touch "$TURNS/$index"
	kdir=$("$ROOT/scripts/kernels.sh" fetch "$kernel") || kdir=""
	[ -z "$kdir" ] || echo "vm_test: kernel $kernel: $(cat "$kdir/release") (ready after $(($(date +%s) - t0)) s)"
	while [ "$index" -gt 0 ] && [ ! -e "$TURNS/$((index - 1))" ]; do sleep 1; done
	if [ -n "$kdir" ]; then
		{
			flock 8
			build_images "$kernel" && built=1
		} 8>"$VM/.image-lock"
	else
		fail_kernel "$kernel" "not available"
	fi
	touch "$TURNS/$index"
	[ $built -eq 1 ] || return
	echo "vm_test: kernel $kernel: module and image built after $(($(date +%s) - t0)) s"
	if echo " $SHORT " | grep -qF " $kernel "; then
		boot "$kernel" short ovrel.suites=module
	else
		boot "$kernel" default
	fi
	# On the default kernel once more with allocations left uninitialised
	# (init_on_alloc=0), which Debian's default zeroing would otherwise
	# hide: no byte the module hands out may depend on it.
	[ "$kernel" = "${KERNELS[0]}" ] && [ -z "$PREBUILT_MODULE" ] && boot "$kernel" noinit init_on_alloc=0
	echo "vm_test: kernel $kernel: done after $(($(date +%s) - t0)) s"
}

if [ "$(nproc)" -lt 4 ]; then
	SHORT=${OVREL_VM_SHORT-6.1-rt debug}
else
	SHORT=${OVREL_VM_SHORT-}
fi
[ -z "$SHORT" ] || echo "vm_test: the short suite on: $SHORT"
CPUS=$(nproc)
# Half the CPUs, but two on a machine of two or three: a TCG boot keeps
# one host thread busy, so one job at a time would leave a CPU idle.
NJOBS=${OVREL_VM_JOBS:-$((CPUS / 2 > 2 ? CPUS / 2 : (CPUS < 2 ? 1 : 2)))}
[ "$NJOBS" -ge 1 ] 2>/dev/null || NJOBS=1
[ "$NJOBS" -le ${#KERNELS[@]} ] || NJOBS=${#KERNELS[@]}
# Each job's share of the CPUs for its builds (module, debug kernel), at
# least two where there are two: a build beside a boot then takes the time
# the boot leaves.
MIN_JOBS=$((CPUS < 2 ? 1 : 2))
export JOBS=${JOBS:-$((CPUS / NJOBS > MIN_JOBS ? CPUS / NJOBS : MIN_JOBS))}
echo "vm_test: ${#KERNELS[@]} kernels, $NJOBS at a time"
T0=$(date +%s)
declare -A PID_OF=()
running=0
# Waits for one job to end and prints its output.
reap() {
	local pid k
	wait -n -p pid || true
	for k in "${!PID_OF[@]}"; do
		[ "${PID_OF[$k]}" = "$pid" ] || continue
		cat "$VM/$k/vm_test.log"
		unset "PID_OF[$k]"
	done
	running=$((running - 1))
}
# Launched longest first: the debug kernels (the slowest boots, and builds
# of their own when the cache lacks them), then the others as given; the
# results are printed in the order given.
LAUNCH=()
for kernel in "${KERNELS[@]}"; do case "$kernel" in debug*) LAUNCH+=("$kernel") ;; esac; done
for kernel in "${KERNELS[@]}"; do case "$kernel" in debug*) ;; *) LAUNCH+=("$kernel") ;; esac; done
i=0
for kernel in "${LAUNCH[@]}"; do
	mkdir -p "$VM/$kernel"
	rm -f "$VM/$kernel/vm_test.result"
	(
		total_passed=0 total_failed=0 ok=1 TABLE=() FAILURES=()
		run_kernel "$kernel" $i
		save_results "$VM/$kernel/vm_test.result"
	) >"$VM/$kernel/vm_test.log" 2>&1 &
	PID_OF[$kernel]=$!
	running=$((running + 1))
	i=$((i + 1))
	[ $running -lt "$NJOBS" ] || reap
done
while [ $running -gt 0 ]; do reap; done

for kernel in "${KERNELS[@]}"; do
	if [ -f "$VM/$kernel/vm_test.result" ]; then
		p=$total_passed f=$total_failed o=$ok
		# shellcheck disable=SC1090
		. "$VM/$kernel/vm_test.result"
		total_passed=$((p + total_passed))
		total_failed=$((f + total_failed))
		[ "$ok" -eq 1 ] || o=0
		ok=$o
	else
		fail_kernel "$kernel" "its job ended without results (log: $VM/$kernel/vm_test.log)"
	fi
done
TABLE+=("all kernels: $(($(date +%s) - T0)) s with $NJOBS at a time")

[ ${#FAILURES[@]} -eq 0 ] || printf 'vm_test: %s\n' "${FAILURES[@]}"
printf 'vm_test: %s\n' "${TABLE[@]}"
echo "$total_passed passed, $total_failed failed"
[ $ok -eq 1 ] && [ $total_failed -eq 0 ]
