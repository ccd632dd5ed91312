#!/bin/sh
# The guest's test suite. Each suite prints "ok - ..." / "not ok - ..."
# lines; a suite that exits non-zero without saying why counts as one
# failure. Ends with "N passed, N failed" and "ovrel-vm: PASS" or
# "ovrel-vm: FAIL"; the exit status is 0 only on PASS.
all=/tmp/all-results
: >"$all"
echo "ovrel-vm: suites start" >/dev/kmsg
. /tests/lib.sh
kmemleak_forget

# ovrel.suites=A,B,... on the kernel command line runs only those suites
# (the host's short suite on a small machine); by-value and kernel-log
# always run.
only=$(tr ' ' '\n' </proc/cmdline | sed -n 's/^ovrel\.suites=//p' | tr , ' ')
[ -z "$only" ] || echo "# suites of this boot: $only byvalue kernel-log"

suite() { # NAME SCRIPT
	if [ -n "$only" ] && [ "$1" != byvalue ] && [ "$1" != kernel-log ] &&
		! echo " $only " | grep -q " $1 "; then
		echo "# suite $1 left out of this boot"
		return
	fi
	echo "# suite $1"
	{ "$2"; echo $? >/tmp/suite-rc; } 2>&1 | tee /tmp/suite-out
	rc=$(cat /tmp/suite-rc)
	cat /tmp/suite-out >>"$all"
	if [ "$rc" -ne 0 ] && ! grep -q '^not ok' /tmp/suite-out; then
		echo "not ok - suite $1 exited $rc" | tee -a "$all"
	fi
}

suite module /tests/module_test.sh
suite capture /tests/capture_test.sh
suite safety /tests/safety_test.sh
suite tool /tests/tool_test.sh
suite tool-capture /tests/tool_capture_test.sh
suite tool-follow /tests/tool_follow_test.sh
suite tool-command /tests/tool_command_test.sh
suite tool-calls /tests/tool_calls_test.sh
suite byvalue /tests/byvalue_test.sh
suite probe-calls /tests/probe_calls_test.sh
suite fuzz /tests/fuzz_test.sh
suite loss /tests/loss_test.sh
suite affinity /tests/affinity_test.sh
# Last: the kernel log of every suite.
suite kernel-log /tests/kernel_log_test.sh
/tests/coverage.sh "$all"

passed=$(grep -c '^ok ' "$all")
failed=$(grep -c '^not ok ' "$all")
echo "$passed passed, $failed failed"
if [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]; then
	echo "ovrel-vm: PASS"
	exit 0
fi
echo "ovrel-vm: FAIL"
exit 1
