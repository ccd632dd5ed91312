#!/bin/sh
# Capture with the module loaded: the raw-ring checks of capture_check
# (records of real tasks, control queries, mapping rules), the consumer's
# log lines, and the rule that an open device keeps the module loaded.
. /tests/lib.sh

check "insmod ovrel.ko" insmod /ovrel/ovrel.ko

dmesg_mark
/tests/bin/capture_check
echo "# capture_check exited $?"
check "consumer creation logged" log_since_has "ovrel: adding new consumer"
check "consumer teardown logged" log_since_has "ovrel: deallocating consumer"
check_eq "no reference left on the module" "0" "$(cat /sys/module/ovrel/refcnt)"

exec 3</dev/ovrel0
check "an open device holds the module" test "$(cat /sys/module/ovrel/refcnt)" -gt 0
check_fails "rmmod refused while a device is open" rmmod ovrel
exec 3<&-
check "rmmod once the device is closed" rmmod ovrel
