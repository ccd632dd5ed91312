#!/bin/sh
# The coverage figure of the by-value workloads: which filler rows of the
# table produced at least one event whose decoded values were checked on
# this kernel. Reads the "filler-checked: CODE NAME" lines the workloads
# printed into the results so far ($1, run_all.sh's collected output) and
# lists every row not checked, with the reason when the row cannot run in
# this guest. A report, not a check: it adds no ok/not ok line.
all=${1:-/tmp/all-results}

# Rows that truly cannot produce a checked event in this guest: CODE REASON.
reasons() {
	cat <<'END'
73 no route records it on x86-64: the 32-bit stat64 (i386 195) is recorded as the native stat event
75 no route records it on x86-64: the 32-bit lstat64 (i386 196) is recorded as the native lstat event
77 no route records it on x86-64: the 32-bit fstat64 (i386 197) is recorded as the native fstat event
89 no route records it on x86-64: the 32-bit _llseek (i386 140) is recorded as the native lseek event
109 an older unlink layout no route records (unlink is recorded as event 301)
111 an older unlinkat layout no route records (unlinkat is recorded as event 303)
163 no route records it on x86-64: the 32-bit mmap2 (i386 192) is recorded as the native mmap event
387 x86-64 has no umount call (umount2 only) and the 32-bit umount (i386 22) is recorded as umount2
END
}

grep '^filler-checked: ' "$all" | awk '{print $2}' | sort -un >/tmp/rows-checked
/tests/bin/filler_rows >/tmp/rows-all
total=$(wc -l </tmp/rows-all)
checked=0
: >/tmp/rows-missing
reasons >/tmp/rows-reasons
while read -r code name event dir; do
	if grep -qx "$code" /tmp/rows-checked; then
		checked=$((checked + 1))
		continue
	fi
	why=$(awk -v c="$code" '$1 == c { $1 = ""; sub(/^ /, ""); print; exit }' /tmp/rows-reasons)
	echo "#   $code $name ($event $dir): ${why:-no workload checks it yet}" >>/tmp/rows-missing
done </tmp/rows-all
echo "filler rows checked on the real kernel: $checked/$total"
if [ -s /tmp/rows-missing ]; then
	echo "# filler rows not checked:"
	cat /tmp/rows-missing
fi
