#!/bin/sh
# The kernel said nothing alarming while the suites ran (from the mark
# run_all.sh wrote first): no oops, bug, warning splat, failed user copy or
# stack corruption, and no complaint of the recording path about a filler.
# When the mark is gone from the log, all of it counts.
. /tests/lib.sh

log=$(dmesg | sed -n '/ovrel-vm: suites start$/,$p')
[ -n "$log" ] || log=$(dmesg)
bad=$(echo "$log" | grep -E 'BUG:|WARNING:|Oops|general protection|Call Trace|kernel BUG|stack-protector|usercopy:|UBSAN|refcount_t:' | head -n 20)
check_eq "kernel log free of oopses and warnings" "" "$bad"
# The recording path's own complaints: a filler missing or writing another
# number of parameters than its event has.
bad=$(echo "$log" | grep -E 'ovrel: corrupted filler|val_to_ring: too many arguments' | head -n 5)
check_eq "no filler misbehaved" "" "$bad"
