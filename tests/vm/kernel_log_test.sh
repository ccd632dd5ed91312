#!/bin/sh
# The kernel said nothing alarming while the suites ran (from the mark
# run_all.sh wrote first): no report of the kernel's checkers (KASAN,
# KFENCE, lockdep and RCU checking, UBSAN, sleeping in atomic context,
# list, object and slab corruption), no oops, BUG or WARNING, no lockup or
# hung task, no stack corruption or failed user copy, no memory leak found
# by an explicit kmemleak scan, and no complaint of the recording path
# about a filler. When the mark is gone from the log, all of it counts.
. /tests/lib.sh

# A leak scan first, so that what it finds is in the log we read. Objects
# younger than kmemleak's minimum age (5 s) are not reported: the last
# suite's are left a moment to age.
leaks=""
if kmemleak_available; then
	sleep 6
	leaks=$(kmemleak_scan)
	check_eq "kmemleak finds no leak" "" "$leaks"
fi

log=$(dmesg | sed -n '/ovrel-vm: suites start$/,$p')
[ -n "$log" ] || log=$(dmesg)
bad=$(echo "$log" | kernel_log_reports | head -n 20)
check_eq "kernel log free of checker reports, oopses and warnings" "" "$bad"
# The recording path's own complaints: a filler missing or writing another
# number of parameters than its event has.
bad=$(echo "$log" | grep -E 'ovrel: corrupted filler|val_to_ring: too many arguments' | head -n 5)
check_eq "no filler misbehaved" "" "$bad"
