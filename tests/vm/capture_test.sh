#!/bin/sh
# Capture with the module loaded: the raw-ring checks of capture_check
# (records of real tasks, control queries, mapping rules) and of
# capture_stress (load and a concurrent reader on small rings), the
# consumers' log lines, and the rule that an open device keeps the module
# loaded.
. /tests/lib.sh

check "insmod ovrel.ko" insmod /ovrel/ovrel.ko

# An overlay mount for the executable-layer checks: busybox-lower lives in the
# lower layer only, busybox-upper is copied up by a metadata change.
if ! grep -q overlay /proc/filesystems && [ -f /ovrel/extra/overlay.ko ]; then
	insmod /ovrel/extra/overlay.ko
fi
ovl=/tmp/ovl
mkdir -p $ovl/lower $ovl/upper $ovl/work $ovl/merged
cp /bin/busybox $ovl/lower/busybox-lower
cp /bin/busybox $ovl/lower/busybox-upper
check "overlay mounted" mount -t overlay overlay -o lowerdir=$ovl/lower,upperdir=$ovl/upper,workdir=$ovl/work $ovl/merged
check "overlay file copied up" sh -c "chmod 755 $ovl/merged/busybox-upper && test -e $ovl/upper/busybox-upper && ! test -e $ovl/upper/busybox-lower"
export OVREL_OVERLAY_DIR=$ovl/merged

# The loopback for the socket checks.
check "loopback up" ip link set lo up

dmesg_mark
/tests/bin/capture_check
echo "# capture_check exited $?"
# The consumers' opt-ins: own threads left out, the wake-up watermark.
/tests/bin/opt_in_check
echo "# opt_in_check exited $?"
# Load with a concurrent reader, on rings small enough to wrap all the time
# (the size counts for consumers created afterwards).
echo 65536 >/sys/module/ovrel/parameters/g_buffer_bytes_dim
/tests/bin/capture_stress 3
echo "# capture_stress exited $?"
echo 8388608 >/sys/module/ovrel/parameters/g_buffer_bytes_dim

check "consumer creation logged" log_since_has "ovrel: adding new consumer"
check "consumer teardown logged" log_since_has "ovrel: deallocating consumer"
check_eq "no reference left on the module" "0" "$(cat /sys/module/ovrel/refcnt)"

exec 3</dev/ovrel0
check "an open device holds the module" test "$(cat /sys/module/ovrel/refcnt)" -gt 0
check_fails "rmmod refused while a device is open" rmmod ovrel
exec 3<&-
check "rmmod once the device is closed" rmmod ovrel
umount $ovl/merged
