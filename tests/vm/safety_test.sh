#!/bin/sh
# Mapping rules and the consumer key on the real kernel: safety_check
# (private and executable ring mappings refused or stripped, fresh threads
# never taken for a dead one), then the module unloads with nothing held.
. /tests/lib.sh

check "insmod ovrel.ko" insmod /ovrel/ovrel.ko
dmesg_mark
/tests/bin/safety_check
echo "# safety_check exited $?"
check_eq "no reference left on the module" "0" "$(cat /sys/module/ovrel/refcnt)"
check_fails "no open refused for want of a consumer place" log_since_has "maximum number of consumers reached"
check "rmmod ovrel" rmmod ovrel
