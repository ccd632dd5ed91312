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

"$ROOT/scripts/vm_run.sh" --out "$VM/run"
rc=$?

summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$VM/run/output.log" 2>/dev/null | tail -n1)
if [ $rc -eq 0 ] && grep -q '^ovrel-vm: PASS' "$VM/run/output.log" && [ -n "$summary" ]; then
	echo "$summary"
	exit 0
fi
if [ -n "$summary" ]; then
	passed=${summary%% passed*}
	failed=${summary#*passed, }
	failed=${failed%% failed*}
	[ "$failed" -gt 0 ] || failed=1
	echo "$passed passed, $failed failed"
else
	echo "vm_test: the guest did not report its results (vm_run exit $rc)" >&2
	echo "0 passed, 1 failed"
fi
exit 1
