#!/bin/sh
# What the probes call, on the real kernel. The function-graph tracer
# follows every call made inside the module's tracepoint probes while a
# capture of every system call and every tracepoint runs beside workloads
# that reach the probes' less common paths (unix sockets and their peers,
# exec with cgroups, signals, page faults, paths of files). A probe runs
# with preemption disabled: none of its calls may sleep, and on PREEMPT_RT
# none may take a spinlock_t or rwlock_t, which sleep there (the kernel's
# rt_* lock functions; without this kernel's debug options nothing else
# would report it).
. /tests/lib.sh

# A mount of the tracer's files of this test's own: the workloads mount
# and unmount /sys/kernel/tracing themselves.
t=/run/probe-calls-tracefs
mkdir -p $t
mount -t tracefs tracefs $t 2>/dev/null
if ! grep -qw function_graph $t/available_tracers 2>/dev/null; then
	echo "# no function-graph tracer in this kernel: the probes' calls not checked"
	exit 0
fi

PROBES="syscall_enter_probe syscall_exit_probe sched_switch_probe sched_switch_adaptor
page_fault_user_probe page_fault_kern_probe signal_deliver_probe sched_proc_exec_probe
syscall_procexit_probe"
# Calls that sleep or may, and the locks that sleep on PREEMPT_RT (which
# there stand for spin_lock, read_lock and write_lock), under the names
# lockdep gives them too (the _nested forms).
FORBIDDEN='rt_spin_lock|rt_spin_lock_nested|rt_spin_trylock|rt_read_lock|rt_read_trylock|rt_write_lock|rt_write_trylock|rt_mutex_lock|rt_mutex_lock_interruptible|rt_mutex_lock_killable|rwbase_read_lock|rwbase_write_lock|rtlock_slowlock|mutex_lock|mutex_lock_interruptible|mutex_lock_killable|mutex_lock_nested|mutex_lock_interruptible_nested|mutex_lock_killable_nested|down_read_nested|down_write_nested|down|down_read|down_write|down_read_killable|down_interruptible|__might_sleep|__might_resched|__cond_resched|schedule|schedule_timeout|msleep|usleep_range_state|wait_for_completion'

check "insmod ovrel.ko" insmod /ovrel/ovrel.ko
ip link set lo up 2>/dev/null
echo 0 >$t/tracing_on
echo nop >$t/current_tracer
: >$t/trace
# The graphs start at the module's probes; only the probes and the
# forbidden calls are traced inside them, so that the trace holds what
# matters and the whole run fits the tracer's buffer.
: >/tmp/graph-functions
for p in $PROBES; do
	grep -q "^$p \[ovrel\]" $t/available_filter_functions && echo "$p" >>/tmp/graph-functions
done
check "the probes can be traced" test -s /tmp/graph-functions
awk '{ print $1 }' $t/available_filter_functions | grep -xE "$FORBIDDEN" | sort -u >/tmp/forbidden-functions
echo "# $(wc -l </tmp/forbidden-functions) forbidden functions in this kernel: $(tr '\n' ' ' </tmp/forbidden-functions)"
cat /tmp/graph-functions >$t/set_graph_function
cat /tmp/graph-functions /tmp/forbidden-functions >$t/set_ftrace_filter
echo 32768 >$t/buffer_size_kb
echo function_graph >$t/current_tracer
echo 1 >$t/tracing_on

/bin/ovrel capture -t all --snaplen 4096 -q -w /dev/null -d 60 2>/tmp/probe-calls.err &
cap=$!
i=0
while [ $i -lt 100 ] && kill -0 $cap 2>/dev/null && ! ls -l /proc/$cap/fd 2>/dev/null | grep -q /dev/ovrel; do
	usleep 50000
	i=$((i + 1))
done
usleep 300000
# Renames racing execs: the exec's path is built while its directory may
# be renamed, which must not send the probe to the rename lock (a sleeping
# lock on PREEMPT_RT).
mkdir -p /tmp/rx/d1
cp /bin/busybox /tmp/rx/d1/true
(
	i=0
	while [ $i -lt 3000 ]; do
		mv /tmp/rx/d1 /tmp/rx/d2 2>/dev/null
		mv /tmp/rx/d2 /tmp/rx/d1 2>/dev/null
		i=$((i + 1))
	done
) &
ren=$!
i=0
execs=0
while [ $i -lt 300 ]; do
	{ /tmp/rx/d1/true || /tmp/rx/d2/true; } 2>/dev/null && execs=$((execs + 1))
	i=$((i + 1))
done
wait $ren
echo "# $execs execs of a program whose directory was being renamed"
rm -rf /tmp/rx
for w in byvalue_net byvalue_proc byvalue_files byvalue_events; do
	s0=$(cut -d' ' -f1 /proc/uptime)
	timeout 120 /tests/bin/$w >/tmp/probe-calls-$w.out 2>&1
	echo "# $w exited $? after $(awk -v a="$s0" -v b="$(cut -d' ' -f1 /proc/uptime)" 'BEGIN { printf "%.1f", b - a }') s"
done
kill -INT $cap 2>/dev/null
wait $cap
echo 0 >$t/tracing_on

graph=/tmp/probe-calls.trace
cat $t/trace >$graph
lost=0
for f in $t/per_cpu/cpu*/stats; do
	n=$(sed -n 's/^overrun: //p' $f)
	lost=$((lost + ${n:-0}))
done
echo nop >$t/current_tracer
: >$t/set_graph_function
: >$t/set_ftrace_filter
echo 1408 >$t/buffer_size_kb
echo "# function graph: $(grep -cE 'sys(call_enter|call_exit)_probe' $graph) system-call probe runs traced, $(wc -l <$graph) lines"
check_eq "the tracer kept every call (entries overwritten)" 0 "$lost"
# The entries the tracer saw, e.g. "syscall_enter_probe [ovrel]() {".
check "the probes were traced" grep -qE 'syscall_(enter|exit)_probe' $graph
check "context switches were traced" grep -qE 'sched_switch_(probe|adaptor)' $graph
# A call line of the graph: "  1)   0.512 us    |      rt_spin_lock();"
# or "  1)               |      mutex_lock() {".
bad=$(sed -n 's/^.*| *\([A-Za-z0-9_.]*\)().*$/\1/p' $graph | grep -xE "$FORBIDDEN" | sort | uniq -c | tr -s ' \n' ' ')
check_eq "no call inside a probe sleeps or takes a lock that sleeps on PREEMPT_RT" "" "$bad"
if [ -n "$bad" ]; then
	grep -m 1 -B 8 -E "\| *($FORBIDDEN)\(\)" $graph | while read -r line; do echo "#   $line"; done
fi
for w in byvalue_net byvalue_proc byvalue_files byvalue_events; do
	grep '^not ok' /tmp/probe-calls-$w.out | head -n 3 | while read -r line; do echo "# $w under the tracer (not counted here): $line"; done
done
check "rmmod ovrel" rmmod ovrel
umount $t
