#!/bin/sh
# ovrel capture in the guest: following a command's process tree through
# fork and exec, narrowed by -s without losing it; the tool never showing
# its own events; a capture that records large payloads to a file stopping
# promptly at Ctrl-C with the file complete.
. /tests/lib.sh

check "insmod ovrel.ko" insmod /ovrel/ovrel.ko

# A shell held at a gate, followed from its exec on: its children (cat
# reading a file, ls) are kept, the wait at the gate is not, and the
# capture ends by itself once the tree has exited.
echo "followed content" >/tmp/followed.txt
rm -f /tmp/gate && mkfifo /tmp/gate
( read go </tmp/gate; exec /bin/sh -c 'cat /tmp/followed.txt >/dev/null; ls / >/dev/null' ) &
root=$!
/bin/ovrel capture -s openat,sendfile --follow-exec $root >/tmp/follow.txt 2>/tmp/follow.err &
cap=$!
capture_attached
echo go >/tmp/gate
wait $root
i=0
while [ $i -lt 50 ] && kill -0 $cap 2>/dev/null; do usleep 100000; i=$((i + 1)); done
check "the capture of a followed tree ends when the tree has exited" sh -c "! kill -0 $cap 2>/dev/null"
kill -INT $cap 2>/dev/null
wait $cap
check "cat's open of the file is kept under -s openat,sendfile" grep -q 'cat([0-9]*/[0-9]*) < openat fd=3 .*name="/tmp/followed.txt"' /tmp/follow.txt
check "cat's copy of the file is kept" grep -q 'cat([0-9]*/[0-9]*) < sendfile res=17 ' /tmp/follow.txt
check "ls, a second child, is kept" grep -q ' ls([0-9]*/[0-9]*) ' /tmp/follow.txt
check "the wait at the gate is not shown" sh -c "! grep -q 'data=\"go' /tmp/follow.txt"
check "-s leaves out the exec and exit records" sh -c "! grep -Eq ' (execve|procexit|clone|fork|vfork) ' /tmp/follow.txt"
check "nothing from outside the tree" sh -c "! grep -v -E ' (sh|cat|ls)\\([0-9]+/' /tmp/follow.txt | grep -q ."
check "the shell is the followed process itself" grep -q " sh($root/$root) " /tmp/follow.txt

# Its own events: a capture of everything prints none of its own process.
/bin/ovrel capture --json >/tmp/self.json 2>/tmp/self.err &
cap=$!
capture_attached
ls / >/dev/null
sleep 1
kill -INT $cap
wait $cap
check "a capture of everything shows other processes" grep -q '"event"' /tmp/self.json
# (Its process field, which "tid" follows: the shell's kill names the
# capture's pid as a parameter.)
check_eq "and none of its own ($cap)" 0 "$(grep -c "\"pid\":$cap,\"tid\":" /tmp/self.json)"

# Payloads of 4096 bytes written to a file: its own writes are not
# recorded into the file, and Ctrl-C ends it promptly with the file whole.
/bin/ovrel capture --snaplen 4096 -q -w /tmp/big.cap 2>/tmp/big.err &
cap=$!
capture_attached
dd if=/dev/zero of=/tmp/zeros bs=4096 count=200 2>/dev/null
sleep 1
kill -INT $cap
i=0
while [ $i -lt 30 ] && kill -0 $cap 2>/dev/null; do usleep 100000; i=$((i + 1)); done
check "Ctrl-C ends a --snaplen 4096 -w capture within 3 s" sh -c "! kill -0 $cap 2>/dev/null"
kill -9 $cap 2>/dev/null
wait $cap
check "the file reads back to its end with the saved counters" sh -c "/bin/ovrel read /tmp/big.cap >/tmp/big.txt && /bin/ovrel read --stats /tmp/big.cap 2>/tmp/big.stats && grep -q '^all: ' /tmp/big.stats"
check "dd's writes are in the file" grep -q 'dd([0-9]*/[0-9]*) < write res=4096' /tmp/big.txt
check_eq "the capture's own writes are not" 0 "$(grep -c "($cap/" /tmp/big.txt)"
rm -f /tmp/zeros /tmp/big.cap

check "rmmod ovrel" rmmod ovrel
