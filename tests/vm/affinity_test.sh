#!/bin/sh
# Tasks that change CPU while their calls are recorded. Four threads make
# system calls while another thread moves them from CPU to CPU, with a
# capture of everything running beside loss_account's two consumers: the
# capture file must pass the file checker (framing, per-ring counters) and
# loss_account's sums must be exact (records delivered + losses = attempts
# on every ring; the workers' records + losses = their calls). On kernels
# whose probes run preemptible (6.13 and later) this holds only if every
# record is made on one CPU from start to publication.
. /tests/lib.sh

ncpu=$(grep -c '^processor' /proc/cpuinfo)
echo "# $ncpu CPUs online"
check "insmod ovrel.ko" insmod /ovrel/ovrel.ko

# The capture file is a FIFO read by the checker as it is written.
cap=/run/affinity.cap
rm -f $cap
mkfifo -m 600 $cap
/tests/bin/capture_file_check $cap >/run/affinity.check 2>&1 &
checker=$!
/bin/ovrel capture -t all -q -w $cap -d 300 2>/run/affinity.err &
capture=$!
# Attached once it holds the device; the workload starts after that.
i=0
while [ $i -lt 100 ] && kill -0 $capture 2>/dev/null && ! ls -l /proc/$capture/fd 2>/dev/null | grep -q /dev/ovrel; do
	usleep 50000
	i=$((i + 1))
done
usleep 300000

/tests/bin/loss_account 4 200000 migrate
echo "# loss_account exited $?"

kill -INT $capture 2>/dev/null
wait $capture
capture_rc=$?
wait $checker
checker_rc=$?
sed 's/^/# capture: /' /run/affinity.err | head -n 20
cat /run/affinity.check
check_eq "the capture of everything ended cleanly" 0 "$capture_rc"
check_eq "the capture file checker passed" 0 "$checker_rc"
rm -f $cap /run/affinity.check /run/affinity.err
check "rmmod ovrel" rmmod ovrel
