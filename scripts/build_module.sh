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
# A kernel that checks module signatures with a key at hand (the debug
# kernel's, scripts/build_debug_kernel.sh) gets the module signed with it,
# unless OVREL_MODULE_SIGN=no.
# Environment: KDIR (a kernel build directory to use instead), JOBS,
# OVREL_MODULE_SIGN.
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
KDIR_GIVEN=${KDIR:-}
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

# The kernel's compiler, as its configuration names it (gcc-10 for
# Debian's 5.10, gcc-12 for 6.1 and 6.12, gcc-14 for 7.x); kbuild would
# otherwise take the default gcc. A kernel of another suite than this
# machine's is built in that suite's build root (scripts/build_root.sh),
# where its compiler and the C library its kbuild tools were linked against
# are; a KDIR given from outside is built here.
CC_NAME=$(sed -n 's/^CONFIG_CC_VERSION_TEXT="\([^ ]*\).*/\1/p' "$KDIR/.config" 2>/dev/null || true)
SUITE=$("$ROOT/scripts/kernels.sh" suite "$KERNEL")
HOST_SUITE=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
IN_ROOT=()
if [ -z "${KDIR_GIVEN:-}" ] && [ "$SUITE" != "$HOST_SUITE" ]; then
	"$ROOT/scripts/build_root.sh" "$SUITE" >/dev/null
	IN_ROOT=(env OVREL_BR_EXTRA="$OUT $KDIR $(readlink -f "$KDIR")" "$ROOT/scripts/build_root.sh" --run "$SUITE")
fi
MAKE_CC=()
if [ -n "$CC_NAME" ] && { [ ${#IN_ROOT[@]} -gt 0 ] || command -v "$CC_NAME" >/dev/null; }; then
	MAKE_CC=(CC="$CC_NAME")
fi

# The module's type information (BTF, on kernels that ship a vmlinux with
# theirs: 6.12 and later) is made by pahole, which cannot encode C++ units:
# only the C glue's are described. 6.12 takes the exclusion through
# MODULE_PAHOLE_FLAGS; 7.x calls pahole from a script with flags of its
# own (its own --lang_exclude among them), so pahole is also named through
# a wrapper that adds the C++ languages to every exclusion it is given.
CXX_LANGS=c++,c++03,c++11,c++14
cat >"$OUT/pahole-c-only" <<EOF
#!/bin/bash
# pahole with the C++ units left out of the module's BTF (build_module.sh).
args=(--lang_exclude=$CXX_LANGS)
for a in "\$@"; do
	case "\$a" in
	--lang_exclude=*c++*) args[0]="\$a" ;;
	--lang_exclude=*) args[0]="\$a,$CXX_LANGS" ;;
	*) args+=("\$a") ;;
	esac
done
exec pahole "\${args[@]}"
EOF
chmod +x "$OUT/pahole-c-only"
PAHOLE_FLAGS=(MODULE_PAHOLE_FLAGS=--lang_exclude=$CXX_LANGS PAHOLE="$OUT/pahole-c-only")

LOG=$OUT/build.log
set +e
"${IN_ROOT[@]}" make -C "$KDIR" M="$OUT" OVREL_ROOT="$ROOT" "${MAKE_CC[@]}" "${PAHOLE_FLAGS[@]}" -j"$JOBS" modules >"$LOG" 2>&1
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
# Only a key named by an absolute path is one of ours: Debian's kernels
# name theirs relative to a tree their headers do not ship.
SIG_KEY=$(sed -n 's/^CONFIG_MODULE_SIG_KEY="\(\/.*\)"$/\1/p' "$KDIR/.config" 2>/dev/null || true)
if [ "${OVREL_MODULE_SIGN:-yes}" != no ] && grep -qx 'CONFIG_MODULE_SIG=y' "$KDIR/.config" &&
	[ -n "$SIG_KEY" ] && [ -r "$SIG_KEY" ] && [ -f "$KDIR/certs/signing_key.x509" ]; then
	"${IN_ROOT[@]}" "$KDIR/scripts/sign-file" sha256 "$SIG_KEY" "$KDIR/certs/signing_key.x509" "$OUT/ovrel.ko" ||
		{ echo "build_module: signing ovrel.ko with $SIG_KEY failed" >&2; exit 1; }
	echo "build_module: signed with $SIG_KEY"
fi
echo "$OUT/ovrel.ko"
