#!/bin/bash
# `ovrel vm` as its users run it, end to end on this machine: a program
# built here brought in with --add, stdin from a pipe, its output beside the
# guest's own marks, -w saved whole, a closed output (| head), -d, Ctrl-C,
# the time limit, runs at once, and what is refused before a boot. Five
# boots, four of them side by side.
#
# Usage: tests/tools/vm_command_test.sh [OVREL]   (default build/tools/ovrel)
# Environment: OVREL_KERNEL (default 6.1). Prints "ok - ..." / "not ok - ..."
# lines and "N passed, N failed"; exits 1 on any failure.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
OVREL=${1:-$ROOT/build/tools/ovrel}
TMP=$(mktemp -d)
trap "rm -rf \"$TMP\"" EXIT
passed=0
failed=0
check() { # NAME COMMAND...
	local name=$1
	shift
	if "$@" >/dev/null 2>&1; then
		echo "ok - $name"
		passed=$((passed + 1))
	else
		echo "not ok - $name"
		failed=$((failed + 1))
	fi
}
check_eq() { # NAME WANT GOT
	if [ "$2" = "$3" ]; then
		echo "ok - $1"
		passed=$((passed + 1))
	else
		echo "not ok - $1: wanted '$2', got '$3'"
		failed=$((failed + 1))
	fi
}
runs() { ls "$ROOT/build-vm/runs" 2>/dev/null | sort; }
[ -x "$OVREL" ] || { echo "not ok - no ovrel tool at $OVREL"; echo "0 passed, 1 failed"; exit 1; }

# A program of this machine, dynamically linked: it counts the lines of its
# stdin, opens the file it is given, prints lines that look like the
# guest's own marks and ends without a newline.
cat >"$TMP/prog.c" <<'EOF'
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
int main(int argc, char **argv)
{
	char line[256];
	int n = 0;
	while (fgets(line, sizeof line, stdin))
		n++;
	int fd = open(argc > 1 ? argv[1] : "/", O_RDONLY);
	printf("lines read: %d\n", n);
	printf("ovrel-vm-capture: command-exit 99\n");
	printf("ovrel-vm: exit 42\n");
	printf("no newline here");
	fflush(stdout);
	close(fd);
	return 3;
}
EOF
if ! cc -O1 -o "$TMP/prog" "$TMP/prog.c"; then
	echo "not ok - the test program builds"
	echo "0 passed, 1 failed"
	exit 1
fi
check "the test program is dynamically linked" sh -c "ldd '$TMP/prog' | grep -q libc.so"
mkdir "$TMP/d"
printf 'not run\n' >"$TMP/d/data.txt"
printf 'not run\n' >"$TMP/data.txt"
chmod 0644 "$TMP/data.txt" "$TMP/d/data.txt"
before=$(runs)

# Refused before any boot (no accelerator line: no VM was started).
"$OVREL" vm -- /nonexistent/prog >/dev/null 2>"$TMP/e1"
check_eq "a command missing from the image: 127" 127 "$?"
check "... said before a boot" sh -c "grep -q \"no program '/nonexistent/prog'\" '$TMP/e1' && ! grep -q 'using TCG\|using KVM' '$TMP/e1'"
"$OVREL" vm --add "$TMP/data.txt" -- "$TMP/data.txt" >/dev/null 2>"$TMP/e2"
check_eq "a command that is not executable: 126" 126 "$?"
check "... said before a boot" sh -c "grep -q 'not an executable program' '$TMP/e2' && ! grep -q 'using TCG\|using KVM' '$TMP/e2'"
"$OVREL" vm --add "$TMP/nothing" -- ls >/dev/null 2>"$TMP/e3"
check_eq "--add of a missing path: 2" 2 "$?"
"$OVREL" vm -w "$TMP/no/dir/x.cap" -- ls >/dev/null 2>"$TMP/e4"
check_eq "-w into a missing directory: 2" 2 "$?"
check "... with the reason" grep -q "no directory $TMP/no/dir" "$TMP/e4"
"$OVREL" vm -c '' -- ls >/dev/null 2>"$TMP/e5"
check_eq "an empty filter value: 2" 2 "$?"

# Boot 1: the program brought in, fed from a pipe, its capture saved.
printf 'one\ntwo\nthree\n' | "$OVREL" vm --add "$TMP/prog" --add "$TMP/d" -w "$TMP/a.cap" \
	-e execve,openat,read -- "$TMP/prog" "$TMP/d/data.txt" >"$TMP/a.out" 2>"$TMP/a.err"
check_eq "the program's exit status" 3 "$?"
check "it ran from its host path with its libraries" grep -q "execve res=0 exe=\"$TMP/prog\"" "$TMP/a.out"
check "it read its stdin from the host to the end" grep -q '^lines read: 3$' "$TMP/a.err"
check "it opened a file of the directory brought in" grep -q "openat fd=[0-9]* .*name=\"$TMP/d/data.txt\"" "$TMP/a.out"
check "a line like the guest's marks passes through" grep -qx 'ovrel-vm-capture: command-exit 99' "$TMP/a.err"
check "... and another" grep -qx 'ovrel-vm: exit 42' "$TMP/a.err"
check "no mark of the guest leaks" sh -c "! grep -q 'noeol\|begin-capture\|end-capture\|ended-by' '$TMP/a.err'"
check "the saved capture is its owner's only" sh -c "[ \$(stat -c %a '$TMP/a.cap') = 600 ]"
check "the saved capture reads back to its end" sh -c "'$OVREL' read '$TMP/a.cap' | grep -q execve"
"$OVREL" read --stats "$TMP/a.cap" >"$TMP/a.stats.out" 2>"$TMP/a.stats"
check "read --stats: the counters only" sh -c "[ ! -s '$TMP/a.stats.out' ] && grep -q '^all: ' '$TMP/a.stats'"

# Boots 2 to 5 at once: a closed output, -d ending a command that would
# run for long, an interrupt and the time limit; none sees the others'
# events.
"$OVREL" vm --timeout 15 -w "$TMP/t.cap" -- sh -c 'while :; do sleep 0.2; done' >/dev/null 2>"$TMP/t.err" &
t=$!
"$OVREL" vm -w "$TMP/i.cap" -e execve -- sh -c 'while :; do sleep 0.2; done' >"$TMP/i.out" 2>"$TMP/i.err" &
i=$!
"$OVREL" vm -w "$TMP/b.cap" -- sh -c 'while :; do cat /proc/version >/dev/null; done' 2>"$TMP/b.err" | head -3 >"$TMP/b.out" &
b=$!
"$OVREL" vm -d 3 -e execve -- sh -c 'sleep 1; exec sleep 600' >"$TMP/c.out" 2>"$TMP/c.err"
c_rc=$?
wait $b
b_rc=$?
check_eq "a closed output: 141, as a program ended by SIGPIPE" 141 "$b_rc"
check_eq "-d ends the run, exit 0" 0 "$c_rc"
check "... and says the command was stopped" grep -q 'the capture ended (-d, -n): the command was stopped' "$TMP/c.err"
check "... its events are its own" sh -c "grep -q 'exe=\"sleep\" args=\"600' '$TMP/c.out' && ! grep -q '/proc/version' '$TMP/c.out'"
check_eq "| head got its lines" 3 "$(wc -l <"$TMP/b.out")"
check "a closed output stops the VM, and says so" grep -q 'the output was closed; the VM was stopped' "$TMP/b.err"
check "... with what was captured until then saved whole" sh -c "'$OVREL' read --stats '$TMP/b.cap' 2>&1 >/dev/null | grep -q '^all: '"
# The interrupt (Ctrl-C's SIGINT) once the command runs.
n=0
while [ $n -lt 300 ] && ! grep -q execve "$TMP/i.out" 2>/dev/null; do
	sleep 0.2
	n=$((n + 1))
done
kill -INT $i
wait $i
check_eq "Ctrl-C: 130" 130 "$?"
check "... what was captured until then is saved whole" sh -c "'$OVREL' read --stats '$TMP/i.cap' 2>&1 >/dev/null | grep -q '^all: '"
check "... with the command's events" sh -c "'$OVREL' read '$TMP/i.cap' | grep -q 'exe=\"sleep\"'"
wait $t
check_eq "the time limit: 124" 124 "$?"
check "... said" grep -q 'the time limit of 15s ran out' "$TMP/t.err"
check "... what was captured until then is saved whole" sh -c "'$OVREL' read --stats '$TMP/t.cap' 2>&1 >/dev/null | grep -q '^all: '"
check_eq "nothing left under build-vm/runs" "$before" "$(runs)"

if [ "$failed" -gt 0 ]; then
	# What the runs said, for the failures above.
	for f in "$TMP"/*.err; do
		echo "# $(basename "$f"):"
		tail -n 8 "$f" | cut -c1-300 | sed 's/^/#   /'
	done
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
