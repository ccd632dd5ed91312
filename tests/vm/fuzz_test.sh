#!/bin/sh
# A system-call fuzzer (trinity, as the unprivileged user nobody) under an
# ovrel capture of every system call and every tracepoint with the longest
# snapshot length: the capture file must be well formed record by record,
# and the kernel's checkers must stay silent (kernel_log_test.sh reads the
# log at the end). Once with a reader that keeps up, once with a reader
# that is stopped most of the time on small rings, so that the rings fill
# and records are dropped while the fuzzer runs.
. /tests/lib.sh

TRINITY=/usr/bin/trinity
NOBODY=65534
# The debug kernel is the one this is for; elsewhere a shorter run.
case "$(uname -r)" in
*-ovrel-debug-*) secs=45 ;;
*) secs=15 ;;
esac

if [ ! -x $TRINITY ]; then
	echo "not ok - trinity in the image"
	exit 1
fi
check "insmod ovrel.ko" insmod /ovrel/ovrel.ko

# The captures and the harness are the last the out-of-memory killer takes;
# the fuzzer works in a directory of its own, under a memory limit that
# slows it down instead of exhausting the machine.
echo -1000 >/proc/self/oom_score_adj
mkdir -p /run/fuzz /tmp/fuzz
chmod 700 /run/fuzz
chown $NOBODY:$NOBODY /tmp/fuzz
cg=""
mkdir -p /sys/fs/cgroup
if mount -t cgroup2 cgroup2 /sys/fs/cgroup 2>/dev/null || [ -e /sys/fs/cgroup/cgroup.procs ]; then
	echo +memory >/sys/fs/cgroup/cgroup.subtree_control 2>/dev/null
	mkdir -p /sys/fs/cgroup/fuzz && echo 256M >/sys/fs/cgroup/fuzz/memory.high 2>/dev/null && cg=/sys/fs/cgroup/fuzz
fi

# fuzz_once NAME THROTTLED
# The capture file is a FIFO that the checker reads as it is written: with
# the longest snapshot length the fuzzer's calls make several megabytes a
# second, more than the machine's memory holds for a whole run.
fuzz_once() {
	name=$1
	cap=/run/fuzz/$name.cap
	rm -f $cap
	mkfifo -m 600 $cap
	if [ "$2" = throttled ]; then
		/tests/bin/capture_file_check $cap --expect-drops >/run/fuzz/$name.check 2>&1 &
	else
		/tests/bin/capture_file_check $cap >/run/fuzz/$name.check 2>&1 &
	fi
	checker=$!
	dmesg_mark
	/bin/ovrel capture -t all --snaplen 65000 -q -w $cap -d $((secs + 10)) 2>/run/fuzz/$name.err &
	capture=$!
	# The capture has attached its tracepoints once it has selected them;
	# the fuzzer starts after that.
	sleep 3
	throttle=""
	if [ "$2" = throttled ]; then
		(
			while kill -STOP $capture 2>/dev/null; do
				sleep 2
				kill -CONT $capture 2>/dev/null
				sleep 0.2
			done
		) &
		throttle=$!
	fi
	(
		[ -n "$cg" ] && echo $$ >$cg/cgroup.procs
		cd /tmp/fuzz && exec /tests/bin/run_limited $NOBODY $secs $TRINITY -q -l off -C 4
	) >/run/fuzz/$name.trinity 2>&1
	fuzz_rc=$?
	check_eq "$name: trinity ran $secs s as nobody" "0 until the deadline" \
		"$fuzz_rc $(grep -o 'until the deadline' /run/fuzz/$name.trinity)"
	[ $fuzz_rc -eq 0 ] || tail -n 20 /run/fuzz/$name.trinity
	grep '^run_limited' /run/fuzz/$name.trinity | sed "s/^/# $name: /"
	if [ -n "$throttle" ]; then
		kill $throttle 2>/dev/null
		wait $throttle 2>/dev/null
		kill -CONT $capture 2>/dev/null
	fi
	wait $capture
	rc=$?
	check_eq "$name: capture exits 0" 0 "$rc"
	[ $rc -eq 0 ] || tail -n 5 /run/fuzz/$name.err
	wait $checker
	echo "# $name: $(tail -n 1 /run/fuzz/$name.err)"
	sed -E "s/^(not ok|ok) - /\1 - $name: /" /run/fuzz/$name.check
	rm -f $cap
}

# The checker itself: it takes a good capture and refuses a cut one and
# one whose first record claims another parameter count.
small=/run/fuzz/small.cap
/bin/ovrel capture -t all -n 300 -q -w $small 2>/dev/null &
small_pid=$!
sleep 1
ls -laR /proc/self/ >/dev/null 2>&1
wait $small_pid
out=$(/tests/bin/capture_file_check $small)
rc=$?
check_eq "checker accepts a good capture" 0 "$rc"
[ $rc -eq 0 ] || echo "$out"
at=$(echo "$out" | sed -n 's/^# first record block at //p')
head -c $(($(wc -c <$small) - 3)) $small >$small.cut
check_fails "checker refuses a capture cut short" /tests/bin/capture_file_check $small.cut
check "a good capture has a first record" test -n "$at"
cp $small $small.bad
# The record's nparams (offset 22 of the record, after the 8-byte block header).
printf '\377' | dd of=$small.bad bs=1 seek=$((${at:-0} + 8 + 22)) conv=notrunc 2>/dev/null
check_fails "checker refuses a record with a wrong parameter count" /tests/bin/capture_file_check $small.bad
rm -f $small $small.cut $small.bad

fuzz_once reader free
# Rings of 64 KiB for the throttled reader, which even a slow guest fills
# while the reader is stopped (the size counts for consumers created
# afterwards).
echo 65536 >/sys/module/ovrel/parameters/g_buffer_bytes_dim
fuzz_once throttled throttled
echo 8388608 >/sys/module/ovrel/parameters/g_buffer_bytes_dim

[ -n "$cg" ] && rmdir $cg 2>/dev/null
# Nothing of nobody's may still hold a device or the module.
check "rmmod ovrel" rmmod ovrel
