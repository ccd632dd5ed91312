#!/bin/sh
# Control experiment, run by hand and not by run_all.sh (it can hang the
# machine): with no module loaded, enables and disables the
# raw_syscalls/sys_enter tracepoint through tracefs in a loop while every
# CPU makes system calls, and says how far the loop got. Each toggle
# patches the kernel's text (static keys: a breakpoint on the site, then
# calls on every other CPU to resynchronise their instruction streams).
#   scripts/vm_run.sh --smp 2 --run /tests/tracefs_toggle.sh [-- ovrel.toggles=N]
rounds=200
for arg in $(cat /proc/cmdline); do
	case "$arg" in
	ovrel.toggles=*) rounds=${arg#ovrel.toggles=} ;;
	esac
done
t=/sys/kernel/tracing
[ -e $t/events ] || mount -t tracefs tracefs $t || exit 1
[ -e $t/events/raw_syscalls/sys_enter/enable ] || { echo "no raw_syscalls/sys_enter in tracefs"; exit 1; }
grep -q ovrel /proc/modules && { echo "ovrel is loaded; this runs without it"; exit 1; }

cpus=$(nproc)
pids=""
i=0
while [ $i -lt "$cpus" ]; do
	(while :; do read -r _ </proc/version; done) &
	pids="$pids $!"
	i=$((i + 1))
done
start=$(date +%s)
i=0
while [ $i -lt "$rounds" ]; do
	echo 1 >$t/events/raw_syscalls/sys_enter/enable
	echo 0 >$t/events/raw_syscalls/sys_enter/enable
	i=$((i + 1))
	[ $((i % 20)) -eq 0 ] && echo "tracefs toggle: $i of $rounds rounds, $(($(date +%s) - start)) s"
done
kill $pids
echo "tracefs toggle: $rounds rounds on $cpus CPUs in $(($(date +%s) - start)) s"
