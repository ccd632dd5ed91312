#!/bin/sh
# Load and unload of ovrel.ko on the real kernel: the load's log lines, one
# device node per possible CPU with mode 0400, the reserved device numbers,
# the parameters and their setter through sysfs, refused load parameters,
# and an unload that removes every node.
. /tests/lib.sh

MOD=/ovrel/ovrel.ko
n=$(possible_cpus)

dmesg_mark
check "insmod ovrel.ko" insmod "$MOD"
check_log "load logs the driver version" "ovrel: driver loading, ovrel 10.1.0+driver"
check "module listed in /proc/modules" grep -q '^ovrel ' /proc/modules

check_eq "parameter verbose" "N" "$(cat /sys/module/ovrel/parameters/verbose)"
check_eq "parameter max_consumers" "5" "$(cat /sys/module/ovrel/parameters/max_consumers)"
check_eq "parameter g_buffer_bytes_dim" "8388608" "$(cat /sys/module/ovrel/parameters/g_buffer_bytes_dim)"
check_eq "g_buffer_bytes_dim is writable by root only" "644" \
	"$(stat -c %a /sys/module/ovrel/parameters/g_buffer_bytes_dim)"

major=$(awk '$2 == "ovrel" {print $1}' /proc/devices)
check "character-device major reserved" test -n "$major"
missing=""
badmode=""
for i in $(seq 0 $((n - 1))); do
	node=/dev/ovrel$i
	if [ ! -c "$node" ]; then
		missing="$missing $node"
		continue
	fi
	[ "$(stat -c %a "$node")" = 400 ] || badmode="$badmode $node:$(stat -c %a "$node")"
	[ "$(stat -c %t "$node")" = "$(printf %x "$major")" ] || badmode="$badmode $node:major"
	[ "$(stat -c %T "$node")" = "$(printf %x "$i")" ] || badmode="$badmode $node:minor"
done
check_eq "a device node per possible CPU ($n)" "" "$missing"
check_eq "device nodes are mode 0400 with minor = CPU" "" "$badmode"
check_fails "no device for minor $n" test -e "/dev/ovrel$n"
check_eq "class ovrel lists the devices" "$n" "$(ls /sys/class/ovrel | wc -l)"

# The setter: 8192 is a power of two and a page multiple, yet refused;
# 12288 is no power of two; 16384 is the smallest accepted size.
dim=/sys/module/ovrel/parameters/g_buffer_bytes_dim
dmesg_mark
check_fails "g_buffer_bytes_dim=8192 refused" sh -c "echo 8192 >$dim"
check "refusal logged" log_since_has "ovrel: the specified per-CPU ring buffer dimension (8192) is not allowed!"
check_fails "g_buffer_bytes_dim=12288 refused" sh -c "echo 12288 >$dim"
check_fails "g_buffer_bytes_dim=abc refused" sh -c "echo abc >$dim"
check "parse failure logged" log_since_has "ovrel: parsing of 'g_buffer_bytes_dim' failed!"
# The recording path keeps ring offsets in 32 bits: 2 GiB is the largest
# ring, 4 GiB and more are refused like any other bad size.
check_fails "g_buffer_bytes_dim=4294967296 refused" sh -c "echo 4294967296 >$dim"
check "4 GiB refusal logged" log_since_has "ovrel: the specified per-CPU ring buffer dimension (4294967296) is not allowed!"
check_fails "g_buffer_bytes_dim=2^63 refused" sh -c "echo 9223372036854775808 >$dim"
check_eq "refused values keep the old one" "8388608" "$(cat $dim)"
check "g_buffer_bytes_dim=2147483648 accepted" sh -c "echo 2147483648 >$dim"
check "g_buffer_bytes_dim back to 8388608 after 2 GiB" sh -c "echo 8388608 >$dim"
check "g_buffer_bytes_dim=16384 accepted" sh -c "echo 16384 >$dim"
check_eq "accepted value stored" "16384" "$(cat $dim)"
# Leading zeros and a plus sign are decimal, never octal.
for v in 065536 +065536; do
	check "g_buffer_bytes_dim=$v accepted" sh -c "echo $v >$dim"
	check_eq "g_buffer_bytes_dim=$v stored as 65536" "65536" "$(cat $dim)"
done
check "4 GiB refusal names the limit" log_since_has "The largest allowed is 2147483648!"
check "g_buffer_bytes_dim back to 8388608" sh -c "echo 8388608 >$dim"

dmesg_mark
check "rmmod ovrel" rmmod ovrel
check "unload logged" log_since_has "ovrel: driver unloading"
check_fails "device nodes removed" test -e /dev/ovrel0
check_fails "class removed" test -e /sys/class/ovrel
check_fails "major released" grep -q ' ovrel$' /proc/devices

# Load-time parameters go through the same setter; a refused one fails
# the load and leaves nothing behind.
check_fails "insmod with g_buffer_bytes_dim=8192 fails" insmod "$MOD" g_buffer_bytes_dim=8192
check_fails "insmod with g_buffer_bytes_dim=4294967296 fails" insmod "$MOD" g_buffer_bytes_dim=4294967296
check_fails "failed load leaves no module" grep -q '^ovrel ' /proc/modules
check "insmod with verbose=1 max_consumers=2" insmod "$MOD" verbose=1 max_consumers=2
check_eq "verbose set at load" "Y" "$(cat /sys/module/ovrel/parameters/verbose)"
check_eq "max_consumers set at load" "2" "$(cat /sys/module/ovrel/parameters/max_consumers)"
check "rmmod after reload" rmmod ovrel
