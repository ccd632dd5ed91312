#!/bin/sh
# The ovrel tool against the real module: queries, two captures at once
# with different settings (one in dropping mode), and a capture saved and
# read back.
. /tests/lib.sh

check "insmod ovrel.ko" insmod /ovrel/ovrel.ko

check "ovrel info answers" sh -c "/bin/ovrel info | grep -q '10.1.0'"
check "ovrel procs lists this shell" sh -c "/bin/ovrel procs | grep -qw $$"

# Work that reads a file every 20 ms for 3 seconds, so that every second
# has events inside and outside a sampling window. (read is sampled in
# dropping mode; openat is kept whatever the window.)
work() {
	i=0
	while [ $i -lt 150 ]; do
		head -c 1 /proc/version >/dev/null
		usleep 20000
		i=$((i + 1))
	done
}

# Both captures attach their tracepoints before the work starts. Attaching
# or detaching a tracepoint rewrites kernel text (a static branch, through
# a temporary int3). Under qemu's multi-threaded TCG with several vCPUs, a
# vCPU passing the site during the rewrite can go on running its stale
# translation with the int3 after memory holds the new instruction: the
# kernel's int3 handler finds no int3 there, steps back to re-run the
# instruction, and the vCPU loops at the static branch in
# syscall_trace_enter for good. The module is not needed for it: toggling
# raw_syscalls/sys_enter through tracefs while system calls run does it
# (tests/vm/tracefs_toggle.sh; single-threaded TCG with the same two vCPUs
# and one vCPU do not). The module serialises its own registrations, so
# the two captures cannot race each other; what the delays do is keep the
# rewrites away from busy system calls. Loops that attach and detach
# belong on one vCPU.
# The captures end at an interrupt once the work is done, not after a
# fixed time, which a slow guest (single-threaded emulation) can outlast.
/bin/ovrel capture -e read,drop --json -d 120 >/tmp/full.json 2>/tmp/full.err &
full=$!
sleep 1
/bin/ovrel capture -e read,drop --sampling 4 --json -d 120 >/tmp/sampled.json 2>/tmp/sampled.err &
sampled=$!
sleep 1
work
sleep 1
kill -INT $full $sampled
wait $full
full_rc=$?
wait $sampled
sampled_rc=$?

check_eq "full capture exits 0" 0 "$full_rc"
check_eq "sampled capture exits 0" 0 "$sampled_rc"
nfull=$(grep -c '"event":"read"' /tmp/full.json)
nsampled=$(grep -c '"event":"read"' /tmp/sampled.json)
ndrops=$(grep -c '"event":"drop"' /tmp/sampled.json)
check "full capture sees the work's reads ($nfull)" test "$nfull" -ge 150
check "sampled capture keeps fewer of them ($nsampled of $nfull)" test "$nsampled" -lt "$nfull" -a "$nsampled" -gt 0
check "sampled capture has drop markers ($ndrops)" test "$ndrops" -ge 2
check "full capture has no drop markers" sh -c "! grep -q '\"event\":\"drop\"' /tmp/full.json"
check "drop markers carry the ratio 4" grep -q '"ratio":4' /tmp/sampled.json

# Saved and read back: the same lines.
/bin/ovrel capture -e openat -n 20 -w /tmp/c.cap >/tmp/live.txt 2>/dev/null &
cap=$!
sleep 0.5
work
wait $cap
check "capture file written" test -s /tmp/c.cap
check "read prints what capture printed" sh -c "/bin/ovrel read /tmp/c.cap 2>/dev/null | cmp -s - /tmp/live.txt"
check_eq "read shows 20 events" 20 "$(/bin/ovrel read /tmp/c.cap 2>/dev/null | wc -l)"

# Capture files are private; a rotating capture leaves complete files, one
# more at each hang-up; a redacted capture holds no payload.
check_eq "capture file readable by its owner only" "-rw-------" "$(ls -l /tmp/c.cap | cut -c1-10)"
/bin/ovrel capture -q -e openat -w /tmp/rot --keep 5 -d 120 >/dev/null 2>/tmp/rot.err &
rot=$!
sleep 1
cat /proc/version >/dev/null
kill -HUP $rot
sleep 1
cat /proc/version >/dev/null
kill -INT $rot
wait $rot
check_eq "rotating capture exits 0" 0 "$?"
check_eq "a hang-up started a second file" 2 "$(ls /tmp/rot | wc -l)"
check_eq "rotation directory private" "drwx------" "$(ls -ld /tmp/rot | cut -c1-10)"
for f in /tmp/rot/*.cap; do
	check "$f reads to its end with its counters" sh -c "/bin/ovrel read --stats $f >/dev/null 2>/tmp/rs.err && grep -q '^all: ' /tmp/rs.err"
done
/bin/ovrel capture -q -e write -w /tmp/plain.cap -- sh -c 'echo VMPAYLOADs3cr3t' >/dev/null 2>&1
/bin/ovrel capture -q -e write --redact payload -w /tmp/red.cap -- sh -c 'echo VMPAYLOADs3cr3t' >/dev/null 2>&1
check "an unredacted capture holds the payload" grep -q VMPAYLOADs3cr3t /tmp/plain.cap
check_fails "a redacted capture does not" grep -q VMPAYLOADs3cr3t /tmp/red.cap
check "its write shows the masked bytes" sh -c "/bin/ovrel read /tmp/red.cap | grep -q 'data=\"\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*\*'"
# A CPU that comes online after the capture started has no ring: the
# capture says so and exits 1, and CPU 0's events are still captured.
# The capture attaches its tracepoints with one vCPU online.
online=/sys/devices/system/cpu/cpu1/online
if [ -w $online ] && busybox taskset -c 0 true 2>/dev/null; then
	echo 0 >$online
	/bin/ovrel capture -e openat -d 4 >/tmp/hp.txt 2>/tmp/hp.err &
	cap=$!
	sleep 1
	echo 1 >$online
	sleep 0.3
	busybox taskset -c 1 head -c 1 /proc/version >/dev/null
	busybox taskset -c 0 head -c 1 /proc/version >/dev/null
	busybox taskset -c 0 head -c 1 /proc/version >/dev/null
	wait $cap
	rc=$?
	check_eq "capture exits 1 when a CPU came online during it" 1 "$rc"
	check "capture names the CPU without a ring" grep -q "CPU 1 came online after the capture started" /tmp/hp.err
	check "CPU 0's opens are still captured" grep -q "/proc/version" /tmp/hp.txt
else
	echo "# no CPU 1 to take offline, or no taskset: hot-plug capture not checked"
fi

check "rmmod ovrel" rmmod ovrel
