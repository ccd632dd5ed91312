#!/bin/bash
# The VM test, end to end: installs what is missing (the host build's
# dependencies, for the ovrel tool, and vm_deps.sh), builds ovrel.ko
# (warnings fail the build), builds the initramfs with the module, the
# static ovrel tool and the test programs, boots Debian's kernel under qemu
# (KVM when it works, TCG otherwise) and runs the guest suite of tests/vm.
#
# Exits 0 only when the guest reports PASS. The last line is
# "N passed, N failed": the guest's counts, or a single failure when the
# VM could not be built or did not report.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
VM=$ROOT/build-vm
mkdir -p "$VM"

fail() {
	echo "vm_test: $1" >&2
	echo "0 passed, 1 failed"
	exit 1
}

deps() { # SCRIPT WHAT
	"$ROOT/scripts/$1" >>"$VM/deps.log" 2>&1 || { cat "$VM/deps.log" >&2; fail "$2 could not be installed"; }
}
: >"$VM/deps.log"
deps install_deps.sh "the host build's dependencies"
deps vm_deps.sh "the VM's dependencies"
echo "vm_test: kernel $("$ROOT/scripts/kernel_version.sh")"
"$ROOT/scripts/build_module.sh" >/dev/null || fail "module build failed (log: $VM/module/build.log)"
"$ROOT/scripts/build_initramfs.sh" >/dev/null || fail "initramfs build failed"

# Two boots: as Debian's kernel runs by default, and with allocations left
# uninitialised (init_on_alloc=0), which Debian's default zeroing would
# otherwise hide: no byte the module hands out may depend on it.
total_passed=0
total_failed=0
ok=1
for boot in default:--- noinit:init_on_alloc=0; do
	name=${boot%%:*}
	args=${boot#*:}
	out=$VM/run
	[ "$name" = default ] || out=$VM/run-$name
	if [ "$args" = "---" ]; then
		"$ROOT/scripts/vm_run.sh" --out "$out"
	else
		"$ROOT/scripts/vm_run.sh" --out "$out" -- "$args"
	fi
	rc=$?
	summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$out/output.log" 2>/dev/null | tail -n1)
	if [ -z "$summary" ]; then
		echo "vm_test: the $name boot did not report its results (vm_run exit $rc)" >&2
		total_failed=$((total_failed + 1))
		ok=0
		continue
	fi
	passed=${summary%% passed*}
	failed=${summary#*passed, }
	failed=${failed%% failed*}
	if [ $rc -ne 0 ] || ! grep -q '^ovrel-vm: PASS' "$out/output.log"; then
		ok=0
		[ "$failed" -gt 0 ] || failed=1
	fi
	echo "vm_test: $name boot: $passed passed, $failed failed"
	total_passed=$((total_passed + passed))
	total_failed=$((total_failed + failed))
done

echo "$total_passed passed, $total_failed failed"
[ $ok -eq 1 ] && [ $total_failed -eq 0 ]
