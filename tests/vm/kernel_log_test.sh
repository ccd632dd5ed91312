#!/bin/sh
# The kernel said nothing alarming from the first load of the module on: no oops,
# bug, warning splat, failed user copy or stack corruption.
. /tests/lib.sh

bad=$(dmesg | sed -n '/ovrel: driver loading/,$p' | grep -E 'BUG:|WARNING:|Oops|general protection|Call Trace|kernel BUG|stack-protector|usercopy:|UBSAN|refcount_t:' | head -n 20)
check_eq "kernel log free of oopses and warnings" "" "$bad"
