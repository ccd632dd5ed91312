#!/bin/sh
# The by-value workloads: each /tests/bin/byvalue_* program drives a family
# of system calls with known arguments and checks the decoded events of its
# own calls (ok/not ok lines, and "filler-checked:" lines for the coverage
# figure). Loads the module for them and unloads it afterwards.
. /tests/lib.sh

check "insmod ovrel.ko" insmod /ovrel/ovrel.ko
ip link set lo up 2>/dev/null
suite_start=$(cut -d' ' -f1 /proc/uptime)
for prog in /tests/bin/byvalue_*; do
	[ -x "$prog" ] || continue
	echo "# workload $(basename "$prog")"
	start=$(cut -d' ' -f1 /proc/uptime)
	"$prog" >/tmp/workload-out 2>&1
	rc=$?
	end=$(cut -d' ' -f1 /proc/uptime)
	cat /tmp/workload-out
	echo "# $(basename "$prog") took $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }') s"
	if [ $rc -ne 0 ] && ! grep -q '^not ok' /tmp/workload-out; then
		echo "not ok - workload $(basename "$prog") exited $rc"
	fi
done
echo "# by-value workloads took $(awk -v a="$suite_start" -v b="$(cut -d' ' -f1 /proc/uptime)" 'BEGIN { printf "%.2f", b - a }') s"
check "rmmod ovrel" rmmod ovrel
