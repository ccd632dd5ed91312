#!/bin/sh
# The by-value workloads: each /tests/bin/byvalue_* program drives a family
# of system calls with known arguments and checks the decoded events of its
# own calls (ok/not ok lines, and "filler-checked:" lines for the coverage
# figure). Loads the module for them and unloads it afterwards.
. /tests/lib.sh

check "insmod ovrel.ko" insmod /ovrel/ovrel.ko
ip link set lo up 2>/dev/null
for prog in /tests/bin/byvalue_*; do
	[ -x "$prog" ] || continue
	echo "# workload $(basename "$prog")"
	"$prog" >/tmp/workload-out 2>&1
	rc=$?
	cat /tmp/workload-out
	if [ $rc -ne 0 ] && ! grep -q '^not ok' /tmp/workload-out; then
		echo "not ok - workload $(basename "$prog") exited $rc"
	fi
done
check "rmmod ovrel" rmmod ovrel
