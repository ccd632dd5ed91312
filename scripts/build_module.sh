#!/bin/bash
# Builds ovrel.ko against the headers of the VM's kernel (kernel_version.sh)
# in a build directory outside the source tree, and fails on any warning
# of the compiler, objtool or modpost: a module that builds with warnings
# is not one we load.
#
# Usage: scripts/build_module.sh [OUT_DIR]      (default build-vm/module)
# Environment: KDIR (kernel build directory, default
# /lib/modules/<version>/build), JOBS.
# Prints the path of the module on its last line.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${1:-$ROOT/build-vm/module}
JOBS=${JOBS:-$(nproc)}
if [ -z "${KDIR:-}" ]; then
	KVER=$("$ROOT/scripts/kernel_version.sh")
	KDIR=/lib/modules/$KVER/build
fi
if [ ! -f "$KDIR/Makefile" ]; then
	echo "build_module: no kernel build directory at $KDIR (run scripts/vm_deps.sh)" >&2
	exit 1
fi

# The build directory holds links to the glue; kbuild writes its objects
# there. Links to glue files that no longer exist are dropped.
mkdir -p "$OUT"
find "$OUT" -maxdepth 1 -type l ! -exec test -e {} \; -delete
for f in "$ROOT"/platform/linux/Kbuild "$ROOT"/platform/linux/*.c "$ROOT"/platform/linux/*.h; do
	ln -sfn "$f" "$OUT/$(basename "$f")"
done

LOG=$OUT/build.log
set +e
make -C "$KDIR" M="$OUT" OVREL_ROOT="$ROOT" -j"$JOBS" modules >"$LOG" 2>&1
rc=$?
set -e
cat "$LOG"
if [ $rc -ne 0 ]; then
	echo "build_module: kbuild failed (exit $rc)" >&2
	exit 1
fi
# Compiler and objtool say "warning:", modpost says "WARNING:".
if grep -iE '(^|[^a-z_])warning' "$LOG" >/dev/null; then
	echo "build_module: the build printed warnings; treating them as failures:" >&2
	grep -iE '(^|[^a-z_])warning' "$LOG" >&2
	exit 1
fi
if [ ! -f "$OUT/ovrel.ko" ]; then
	echo "build_module: no ovrel.ko produced" >&2
	exit 1
fi
echo "$OUT/ovrel.ko"
