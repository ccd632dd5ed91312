#!/bin/sh
# Mapping rules, the consumer key and logging under the scheduler's lock
# on the real kernel: safety_check (private and executable ring mappings
# refused or stripped, fresh threads never taken for a dead one), then the
# module unloads with nothing held; then hot-plug notices in place of
# context switches, which log nothing.
. /tests/lib.sh

check "insmod ovrel.ko" insmod /ovrel/ovrel.ko
dmesg_mark
/tests/bin/safety_check
echo "# safety_check exited $?"
check_eq "no reference left on the module" "0" "$(cat /sys/module/ovrel/refcnt)"
check_fails "no open refused for want of a consumer place" log_since_has "maximum number of consumers reached"
check "rmmod ovrel" rmmod ovrel

# Context switches record under the scheduler's run-queue lock, where a
# log line can deadlock the console; turned into hot-plug notices (a CPU
# that was offline when the consumer was made) they must still log no
# statistics line, even verbose and for well over a second.
online=/sys/devices/system/cpu/cpu1/online
if [ -w $online ]; then
	check "insmod ovrel.ko verbose=1" insmod /ovrel/ovrel.ko verbose=1
	check "CPU 1 taken offline" sh -c "echo 0 >$online"
	dmesg_mark
	/tests/bin/safety_check --hotplug-notices
	echo "# safety_check --hotplug-notices exited $?"
	echo 1 >$online 2>/dev/null
	check_fails "no statistics line from context switches" log_since_has ", use:"
	check "rmmod ovrel" rmmod ovrel
else
	echo "# no CPU 1 to take offline: hot-plug notices not checked"
fi
