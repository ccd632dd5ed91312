# Checks for the guest's test scripts. Each check prints one line,
# "ok - NAME" or "not ok - NAME: why", which run_all.sh counts.

# check NAME COMMAND...: passes when the command succeeds.
check() {
	name=$1
	shift
	if out=$("$@" 2>&1); then
		echo "ok - $name"
	else
		echo "not ok - $name: $* failed${out:+: $out}"
	fi
}

# check_fails NAME COMMAND...: passes when the command fails.
check_fails() {
	name=$1
	shift
	if out=$("$@" 2>&1); then
		echo "not ok - $name: $* succeeded${out:+: $out}"
	else
		echo "ok - $name"
	fi
}

# check_eq NAME EXPECTED ACTUAL
check_eq() {
	if [ "$2" = "$3" ]; then
		echo "ok - $1"
	else
		echo "not ok - $1: expected '$2', got '$3'"
	fi
}

# check_log NAME TEXT: the kernel log has a line containing TEXT.
check_log() {
	if dmesg | grep -qF -- "$2"; then
		echo "ok - $1"
	else
		echo "not ok - $1: no kernel log line with '$2'"
	fi
}

# The number of possible CPUs, from the kernel's "0-3" or "0,2-3" list.
possible_cpus() {
	_cpus=0
	for _r in $(tr ',' ' ' </sys/devices/system/cpu/possible); do
		case "$_r" in
		*-*) _cpus=$((_cpus + ${_r#*-} - ${_r%-*} + 1)) ;;
		*) _cpus=$((_cpus + 1)) ;;
		esac
	done
	echo "$_cpus"
}

# The module's tracepoint hits on every CPU (the total `ovrel info` shows).
tracepoint_hits() { /bin/ovrel info | sed -n 's/.*(total \([0-9]*\)).*/\1/p'; }

# capture_attached: waits (at most 60 s) until a capture started in the
# background has its tracepoints attached, which is when its records
# begin: the hits grow from one look to the next (each look's own calls
# are hit). A fixed sleep is not enough on a slow guest (the debug kernel
# under emulation on a busy host takes seconds to attach).
capture_attached() {
	_h0=$(tracepoint_hits)
	_i=0
	while [ $_i -lt 600 ]; do
		usleep 100000
		_h=$(tracepoint_hits)
		[ "${_h:-0}" -gt "${_h0:-0}" ] && return 0
		_i=$((_i + 1))
	done
	echo "# no capture attached its tracepoints within 60 s"
	return 1
}

# The kernel log from here on: dmesg_mark writes a numbered mark line into
# the log, dmesg_since prints what came after the last mark (marks, unlike
# line counts, survive the log buffer dropping its oldest lines).
dmesg_mark() {
	_mark=$(($(cat /tmp/.dmesg_mark 2>/dev/null || echo 0) + 1))
	echo "$_mark" >/tmp/.dmesg_mark
	echo "ovrel-vm: mark $_mark" >/dev/kmsg
}
dmesg_since() { dmesg | sed -n "/ovrel-vm: mark $(cat /tmp/.dmesg_mark)\$/,\$p"; }
# log_since_has TEXT: a kernel line after the last dmesg_mark contains TEXT.
log_since_has() { dmesg_since | grep -qF -- "$1"; }

# kernel_log_reports: the lines of a kernel log (stdin) that report a
# fault: the checkers' reports (KASAN and KFENCE say "BUG: KASAN: ...",
# "BUG: KFENCE: ..."; lockdep and RCU checking "WARNING: possible circular
# locking dependency", "WARNING: inconsistent lock state", "WARNING:
# suspicious RCU usage", ...; "BUG: sleeping function called from invalid
# context", "BUG: scheduling while atomic"), slab debugging ("BUG
# kmalloc-64 (Not tainted): Redzone overwritten"), list and object
# debugging, oopses, lockups, hung tasks and RCU stalls, leak reports.
# Not the kernel's notices about a deprecated call that the fuzzer makes
# (a mount with "mand" prints a banner headed "WARNING:").
kernel_log_reports() {
	# An out-of-memory killer's report that ends in killing a process of the
	# fuzzer (trinity can fill the guest's memory through tmpfs or memfd;
	# whichever task then asks for a page invokes the killer) is the kernel
	# doing its job, not a fault: its lines, call trace included, are left
	# out. Any other report is kept whole, as is one cut short (200 lines).
	awk 'function flush() { for (i = 0; i < n; i++) print held[i]; n = 0 }
	     / invoked oom-killer:/ { flush(); oom = 1 }
	     oom { held[n++] = $0
	           if ($0 ~ /Killed process [0-9]+ \(trinity/) { n = 0; oom = 0 }
	           else if ($0 ~ /Killed process/ || n >= 200) { flush(); oom = 0 }
	           next }
	     { print }
	     END { flush() }' |
	grep -vE 'WARNING: [Tt]he mand mount option (has been|is being) deprecated' | grep -E 'BUG:|BUG [^ ]+ \((Not t|T)ainted|WARNING:|Oops|general protection|Call Trace|kernel BUG|Kernel panic|UBSAN|KASAN|KFENCE|ODEBUG|list_(add|del) corruption|possible (circular|recursive) locking|inconsistent lock state|suspicious RCU usage|lock held when returning|held lock freed|bad unlock balance|INFO: task .* blocked for more than|rcu.*(self-)?detected stall|soft lockup|hard LOCKUP|workqueue lockup|stack-protector|stack is corrupted|usercopy:|refcount_t:|kmemleak: .*(suspected memory leak|new suspected)|unreferenced object'
}

# kmemleak: the leak detector's file, in debugfs (mounted when it is not).
KMEMLEAK=/sys/kernel/debug/kmemleak
kmemleak_available() {
	[ -e $KMEMLEAK ] || mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null
	[ -w $KMEMLEAK ]
}
# kmemleak_forget: a scan, then what it found is marked as seen, so that a
# later scan reports only what leaked after this point (the kernel's own
# boot-time objects are not the module's).
kmemleak_forget() {
	kmemleak_available || return 0
	echo scan >$KMEMLEAK
	echo clear >$KMEMLEAK
}
# kmemleak_scan: prints the leaks found since kmemleak_forget (nothing when
# none). Two scans: an object seen unreferenced once may still be held in a
# register or a stack slot the first scan missed.
kmemleak_scan() {
	echo scan >$KMEMLEAK
	echo scan >$KMEMLEAK
	cat $KMEMLEAK
}
