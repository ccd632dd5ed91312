#!/bin/sh
# The tool's ways of looking at one command on the real kernel: capture
# -- COMMAND (held until ready, the command's tree kept and nothing else,
# its exit status), the summary, and a capture printed as JSON lines and
# as a timeline for the host to validate (the guest has no python): each
# between "ovrel-vm-dump: begin NAME" and "ovrel-vm-dump: end NAME".
. /tests/lib.sh

check "insmod ovrel.ko" insmod /ovrel/ovrel.ko

# A neighbour that reads /proc/uptime meanwhile: none of its events may
# show up in a followed capture. (It stops before the captures that
# attach more tracepoints: attaching while the other vCPU makes system
# calls has livelocked the emulated kernel's text patching.)
( i=0; while [ $i -lt 100 ]; do head -c 1 /proc/uptime >/dev/null; usleep 30000; i=$((i + 1)); done ) &
neighbour=$!

# The command forks a child (cat) that opens a file of its own, and ends
# with status 7.
/bin/ovrel capture -e openat,execve,clone,procexit -- sh -c 'cat /proc/version >/dev/null; exit 7' >/tmp/f.txt 2>/tmp/f.err
check_eq "capture -- COMMAND exits with the command's status" 7 "$?"
check "the command's child is kept (cat opens /proc/version)" grep -q 'cat([0-9]*/[0-9]*) < openat .*name="/proc/version"' /tmp/f.txt
check "the command's exec is kept" grep -q 'sh([0-9]*/[0-9]*) < execve ' /tmp/f.txt
check "no event of a process outside the tree" sh -c "! grep -q '/proc/uptime' /tmp/f.txt"
check "no event from before the command's exec (the gate)" sh -c "! grep -q 'ovrel(' /tmp/f.txt"
kill $neighbour 2>/dev/null
wait $neighbour 2>/dev/null

# Held until the capture is ready: the first thing the command does is
# there.
/bin/ovrel capture -e openat -- cat /proc/cmdline 2>/tmp/h.err >/tmp/h.txt
check "the command's first open is captured" grep -q 'name="/proc/cmdline"' /tmp/h.txt

/bin/ovrel capture -- /nonexistent/program >/dev/null 2>/tmp/n.err
check_eq "a command that cannot run gives 127" 127 "$?"
check "and says why" grep -q "cannot run '/nonexistent/program'" /tmp/n.err

# The summary at the end of a followed command.
/bin/ovrel capture -S -- sh -c 'head -c 40 /proc/version /nonexistent >/dev/null 2>&1; true' >/tmp/s.txt 2>/tmp/s.err
check_eq "capture -S -- COMMAND exits 0" 0 "$?"
check "summary counts the failed open by errno" grep -q '^openat .* ENOENT:1' /tmp/s.txt
check "summary lists the command's processes" grep -q '^[0-9]* *head ' /tmp/s.txt
check "summary counts the bytes head read" sh -c "awk '\$2 == \"head\" && \$4 >= 40' /tmp/s.txt | grep -q ."

# Everything of a busy little command, saved; dumped as JSON lines,
# summary and timeline for the host.
/bin/ovrel capture -t all -w /tmp/all.cap -q -- sh -c 'ls -l / >/dev/null; echo hi | cat >/dev/null; sleep 0.1; kill -USR1 $$ 2>/dev/null; true' 2>/tmp/all.err
check "a capture of every tracepoint for the host" test -s /tmp/all.cap
/bin/ovrel read --json /tmp/all.cap >/tmp/all.json 2>/dev/null
/bin/ovrel read --json -S /tmp/all.cap >>/tmp/all.json 2>/dev/null
/bin/ovrel read --json --stats /tmp/all.cap 2>>/tmp/all.json >/dev/null
/bin/ovrel read --timeline /tmp/all.cap >/tmp/all.trace 2>/dev/null
check "JSON lines of the capture" test -s /tmp/all.json
check "timeline of the capture" test -s /tmp/all.trace
check "the timeline has CPU tracks from the context switches" grep -q '"cat":"sched"' /tmp/all.trace
check "the timeline marks the execs" grep -q '"name":"exec sh","cat":"process"' /tmp/all.trace
check "the timeline marks the exits" grep -q '"name":"exit","cat":"process"' /tmp/all.trace
check "the timeline marks the signals" grep -q '"name":"signal SIGCHLD","cat":"signal"' /tmp/all.trace
# top, live for two refreshes while a shell works (started once top has
# attached, and done before it detaches), and replaying the file.
/bin/ovrel top -n 2 -i 1 >/tmp/top.txt 2>/tmp/top.err &
top=$!
usleep 500000
i=0
while [ $i -lt 30 ]; do head -c 1 /proc/version >/dev/null; usleep 20000; i=$((i + 1)); done
wait $top
check_eq "top -n 2 ends by itself" 0 "$?"
check_eq "top printed two refreshes" 2 "$(grep -c '^ovrel top - live' /tmp/top.txt)"
check "top counts the working shell's head" grep -q ' head ' /tmp/top.txt
/bin/ovrel top --speed 100 /tmp/all.cap >/tmp/top-file.txt 2>&1
check "top replays the saved capture to its end" grep -q 'end of capture, 0 records lost in all' /tmp/top-file.txt

echo "ovrel-vm-dump: begin json"
cat /tmp/all.json
echo "ovrel-vm-dump: end json"
echo "ovrel-vm-dump: begin timeline"
cat /tmp/all.trace
echo "ovrel-vm-dump: end timeline"

check "rmmod ovrel" rmmod ovrel
