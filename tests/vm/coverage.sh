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
