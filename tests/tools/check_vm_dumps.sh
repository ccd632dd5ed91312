#!/bin/bash
# Host-side checks of what the guest's tool suite dumped into the VM's
# output log (the guest has no python): the JSON lines of a real capture
# against docs/output.schema.json, and its timeline's structure.
# Usage: tests/tools/check_vm_dumps.sh OUTPUT_LOG
# Prints "ok - ..." / "not ok - ..." lines; exits 1 on any failure.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
LOG=$1
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

dump() { sed -n "/^ovrel-vm-dump: begin $1\$/,/^ovrel-vm-dump: end $1\$/p" "$LOG" | sed '1d;$d'; }
fail=0
result() { # NAME RC OUTPUT
	if [ "$2" -eq 0 ]; then
		echo "ok - $1"
	else
		echo "not ok - $1: $(echo "$3" | tail -n 5 | tr '\n' ' ')"
		fail=1
	fi
}
dump json >"$TMP/capture.json"
dump timeline >"$TMP/trace.json"
out=$(/usr/bin/python3 "$ROOT/tests/tools/validate_json.py" "$ROOT/docs/output.schema.json" "$TMP/capture.json" 2>&1)
rc=$?
result "host: the VM capture's JSON lines match the schema ($(echo "$out" | tail -n1))" $rc "$out"
out=$(/usr/bin/python3 "$ROOT/tests/tools/check_timeline.py" "$TMP/trace.json" 20 2>&1)
rc=$?
result "host: the VM capture's timeline is well formed ($(echo "$out" | tail -n1))" $rc "$out"
exit $fail
