#!/bin/bash
# Builds ovrel.ko against the headers of one of the kernels under test
# (scripts/kernels.sh) in a build directory outside the source tree, and
# fails on any warning of the compiler, objtool or modpost: a module that
# builds with warnings is not one we load.
#
# Usage: scripts/build_module.sh [--kernel NAME] [OUT_DIR]
#   --kernel NAME  a kernel of `scripts/kernels.sh list` (default
#                  $OVREL_KERNEL, else 6.1); fetched into the cache when
#                  missing
#   OUT_DIR        default build-vm/NAME/module
# Environment: KDIR (a kernel build directory to use instead), JOBS.
# Prints the path of the module on its last line.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
KERNEL=${OVREL_KERNEL:-6.1}
OUT=""
while [ $# -gt 0 ]; do
	case "$1" in
	--kernel) KERNEL=$2; shift 2 ;;
	--kernel=*) KERNEL=${1#--kernel=}; shift ;;
	-*) echo "build_module: unknown option $1" >&2; exit 2 ;;
	*) OUT=$1; shift ;;
	esac
done
OUT=${OUT:-$ROOT/build-vm/$KERNEL/module}
JOBS=${JOBS:-$(nproc)}
if [ -z "${KDIR:-}" ]; then
	KDIR=$("$ROOT/scripts/kernels.sh" fetch "$KERNEL")/build
fi
if [ ! -f "$KDIR/Makefile" ]; then
	echo "build_module: no kernel build directory at $KDIR" >&2
	exit 1
fi

# The build directory holds links to the glue; kbuild writes its objects
# there. Links to glue files that no longer exist are dropped.
mkdir -p "$OUT"
find "$OUT" -maxdepth 1 -type l ! -exec test -e {} \; -delete
for f in "$ROOT"/platform/linux/Kbuild "$ROOT"/platform/linux/*.c "$ROOT"/platform/linux/*.h; do
	ln -sfn "$f" "$OUT/$(basename "$f")"
done

# The kernel's compiler, as its configuration names it (gcc-12 for
# Debian's kernels); kbuild would otherwise take the host's default gcc.
CC_NAME=$(sed -n 's/^CONFIG_CC_VERSION_TEXT="\([^ ]*\).*/\1/p' "$KDIR/.config" 2>/dev/null || true)
MAKE_CC=()
if [ -n "$CC_NAME" ] && command -v "$CC_NAME" >/dev/null; then
	MAKE_CC=(CC="$CC_NAME")
fi

# The module's type information (BTF, on kernels that ship a vmlinux with
# theirs: 6.12) is made by pahole, which cannot encode C++ units: only the
# C glue's are described.
PAHOLE_FLAGS=(MODULE_PAHOLE_FLAGS=--lang_exclude=c++,c++03,c++11,c++14)

LOG=$OUT/build.log
set +e
make -C "$KDIR" M="$OUT" OVREL_ROOT="$ROOT" "${MAKE_CC[@]}" "${PAHOLE_FLAGS[@]}" -j"$JOBS" modules >"$LOG" 2>&1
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
