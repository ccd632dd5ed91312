#!/bin/sh
# Exact loss accounting with two consumers at once, one fast and one
# throttled on small rings, while four threads make a million system calls
# (loss_account prints the per-ring table).
. /tests/lib.sh

check "insmod ovrel.ko" insmod /ovrel/ovrel.ko
/tests/bin/loss_account 4 1000000
echo "# loss_account exited $?"
check "rmmod ovrel" rmmod ovrel
