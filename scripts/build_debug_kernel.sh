#!/bin/bash
# Builds a debug kernel of the VM tests from Debian's linux-source-SERIES
# (6.1 from the host's suite; 7.3 from trixie-backports, through the
# cache's private apt configuration of scripts/kernels.sh, compiled in the
# trixie build root by its gcc-14: scripts/build_root.sh) and puts it into
# the kernel cache, laid out as the packaged kernels are
# (scripts/kernels.sh):
#   $OVREL_CACHE/kernels/RELEASE/
#     vmlinuz    the image qemu boots
#     build/     the kbuild output tree after the build (with .config,
#                Module.symvers and the prepared scripts):
#                make -C build M=DIR modules
#     src/       the source tree build/ refers to
#     modules/   its lib/modules/RELEASE tree (empty of modules: what the
#                guest needs is built in)
#     release    the release, one line
#     build.log, build-seconds   how the build went and how long it took
#
# The configuration is tinyconfig, then the kernel's kvm_guest.config, then
# scripts/kconfig/debug.config (and, for a series of its own,
# scripts/kconfig/debug-SERIES.config after it); every option the fragment sets must survive
# Kconfig's dependency resolution, or the build stops and names it.
# The 6.1 kernel also checks module signatures against a throwaway key of
# the project's, generated once into $OVREL_CACHE/signing (never in the
# repository): without enforcement by default, so that the VM tests run
# there as anywhere (scripts/build_module.sh signs the module it builds
# for it), and with it when booted with module.sig_enforce=1, which is how
# tests/package/signing.sh proves module signing without a kernel of its
# own.
# RELEASE is <upstream version>-ovrel-debug-<key>, the key a hash of the
# source package's version, the fragments, the signing certificate and
# RECIPE below: a new source
# version or a changed fragment is a new kernel; the same ones are found in
# the cache and the script returns at once.
#
# The source package is fetched with apt-get download and unpacked with
# dpkg-deb -x into the cache: nothing is installed into this machine but
# the compilers' helpers the kernel build needs (flex, bison, ...).
#
# Usage: scripts/build_debug_kernel.sh [--series 6.1|7.3] [--release]
#   --series    the source series (default 6.1)
#   --release   print the release the build has (or would have) and stop
# Environment: OVREL_CACHE (default ${XDG_CACHE_HOME:-$HOME/.cache}/ovrel),
# JOBS (default: the CPUs this process may use, at most 8).
# Prints the kernel's cache directory on its last line.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=${OVREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ovrel}
# OVREL_DEBUG_FRAGMENT: another fragment in its place (debug.config with
# options added), which makes another kernel.
FRAGMENT=${OVREL_DEBUG_FRAGMENT:-$HERE/kconfig/debug.config}
SIGNING=$CACHE/signing
# Bumped when the way the kernel is configured or laid out changes.
RECIPE=1
JOBS=${JOBS:-$(nproc)}
[ "$JOBS" -le 8 ] || JOBS=8

die() {
	echo "build_debug_kernel: $*" >&2
	exit 1
}

MODE=build
SERIES=6.1
while [ $# -gt 0 ]; do
	case "$1" in
	--release) MODE=release; shift ;;
	--series) SERIES=${2:-}; shift 2 || die "--series takes a series" ;;
	*) die "unknown argument $1 (usage: build_debug_kernel.sh [--series 6.1|7.3] [--release])" ;;
	esac
done
# The archive suite of the source, and the build root (none: this
# machine) whose compiler builds it.
case "$SERIES" in
6.1) ARCHIVE=host BUILD_SUITE="" ;;
7.3) ARCHIVE=trixie-backports BUILD_SUITE=trixie ;;
*) die "no debug kernel of series '$SERIES' (series: 6.1 7.3)" ;;
esac
SRC_PKG=linux-source-$SERIES
FRAGMENTS=("$FRAGMENT")
[ ! -f "$HERE/kconfig/debug-$SERIES.config" ] || FRAGMENTS+=("$HERE/kconfig/debug-$SERIES.config")
APT() { "$HERE/kernels.sh" apt "$ARCHIVE" "$@"; }

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

candidate() {
	APT apt-cache policy "$SRC_PKG" 2>/dev/null | sed -n 's/^ *Candidate: //p' | grep -v '(none)' || true
}
SRC_VERSION=$(candidate)
if [ -z "$SRC_VERSION" ] && [ "$ARCHIVE" = host ]; then
	$SUDO apt-get update -qq >&2
	SRC_VERSION=$(candidate)
fi
[ -n "$SRC_VERSION" ] || die "no $SRC_PKG in Debian's archive"
# The throwaway signing key (key.pem, cert.pem, and signing_key.pem holding
# both, the form CONFIG_MODULE_SIG_KEY takes) and the fragment that makes
# the kernel trust it.
signing_fragment() {
	mkdir -p "$SIGNING"
	if [ ! -f "$SIGNING/signing_key.pem" ]; then
		command -v openssl >/dev/null || $SUDO apt-get install -y -qq --no-install-recommends openssl >&2
		openssl req -new -x509 -newkey rsa:2048 -sha256 -nodes -days 36500 -batch \
			-subj "/CN=ovrel test module signing key/" -outform PEM \
			-keyout "$SIGNING/key.pem" -out "$SIGNING/cert.pem" 2>/dev/null ||
			die "could not generate the module signing key"
		cat "$SIGNING/key.pem" "$SIGNING/cert.pem" >"$SIGNING/signing_key.pem.tmp"
		chmod 0600 "$SIGNING"/*.pem "$SIGNING/signing_key.pem.tmp"
		mv "$SIGNING/signing_key.pem.tmp" "$SIGNING/signing_key.pem"
	fi
	{
		echo "# Module signatures, checked against the project's throwaway key;"
		echo "# enforced only when booted with module.sig_enforce=1."
		echo "CONFIG_MODULE_SIG=y"
		echo "CONFIG_MODULE_SIG_FORCE=n"
		echo "CONFIG_MODULE_SIG_SHA256=y"
		echo "CONFIG_MODULE_SIG_KEY=\"$SIGNING/signing_key.pem\""
	} >"$SIGNING/debug-signing.config"
	echo "$SIGNING/debug-signing.config"
}
if [ "$SERIES" = 6.1 ] && [ -z "${OVREL_DEBUG_FRAGMENT:-}" ]; then
	FRAGMENTS+=("$(signing_fragment)")
	CERT_ID=$(openssl x509 -noout -fingerprint -sha256 -in "$SIGNING/cert.pem")
else
	CERT_ID=none
fi
# 6.1.195-1 -> 6.1.195
UPSTREAM=${SRC_VERSION%-*}
UPSTREAM=${UPSTREAM#*:}
KEY=$( (echo "$SRC_PKG $SRC_VERSION recipe $RECIPE"; cat "${FRAGMENTS[@]}"; [ "$CERT_ID" = none ] || echo "$CERT_ID") |
	sha256sum | cut -c1-10)
LOCALVERSION=-ovrel-debug-$KEY
RELEASE=$UPSTREAM$LOCALVERSION
DIR=$CACHE/kernels/$RELEASE

if [ "$MODE" = release ]; then
	echo "$RELEASE"
	exit 0
fi

complete() {
	[ -f "$DIR/release" ] && [ -r "$DIR/vmlinuz" ] && [ -f "$DIR/build/Makefile" ] &&
		[ -f "$DIR/build/Module.symvers" ]
}
if complete; then
	echo "$DIR"
	exit 0
fi

mkdir -p "$CACHE/kernels"
exec 9>"$CACHE/kernels/.lock-$RELEASE"
flock 9
if complete; then
	echo "$DIR"
	exit 0
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in make gcc bc flex bison libelf-dev libssl-dev xz-utils cpio kmod; do
	[ -n "$BUILD_SUITE" ] || installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
	echo "build_debug_kernel: installing ${missing[*]}" >&2
	$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 ||
		{ $SUDO apt-get update -qq >&2 && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2; }
fi

START=$(date +%s)
TMP=$CACHE/kernels/.build-$RELEASE
rm -rf "$TMP"
mkdir -p "$TMP/pkg"
chmod 0755 "$TMP"
echo "build_debug_kernel: fetching $SRC_PKG $SRC_VERSION" >&2
(cd "$TMP/pkg" && APT apt-get download -qq "$SRC_PKG=$SRC_VERSION" >&2 2>/dev/null) ||
	{ [ "$ARCHIVE" = host ] && $SUDO apt-get update -qq >&2 && (cd "$TMP/pkg" && apt-get download -qq "$SRC_PKG=$SRC_VERSION" >&2); } ||
	die "apt-get download $SRC_PKG=$SRC_VERSION failed"
dpkg-deb -x "$TMP"/pkg/*.deb "$TMP/pkg/root"
TARBALL=$(find "$TMP/pkg/root/usr/src" -maxdepth 1 -name 'linux-source-*.tar.*' | head -n1)
[ -n "$TARBALL" ] || die "no source tarball in $SRC_PKG"
mkdir -p "$TMP/unpack"
tar -xf "$TARBALL" -C "$TMP/unpack"
mv "$TMP"/unpack/linux-source-* "$TMP/src"
rm -rf "$TMP/pkg" "$TMP/unpack"

# The paths baked into the build tree are those of the final directory:
# build under it from the start (it is only complete once `release` is
# written, last).
rm -rf "$DIR"
mv "$TMP" "$DIR"
SRC=$DIR/src
OUT=$DIR/build
LOG=$DIR/build.log
mkdir -p "$OUT"
IN_ROOT=()
[ -z "$BUILD_SUITE" ] || IN_ROOT=("$HERE/build_root.sh" --run "$BUILD_SUITE")
K() { "${IN_ROOT[@]}" make -C "$SRC" O="$OUT" ARCH=x86_64 "$@"; }

echo "build_debug_kernel: configuring $RELEASE" >&2
{
	K tinyconfig
	"${IN_ROOT[@]}" "$SRC/scripts/kconfig/merge_config.sh" -m -O "$OUT" "$OUT/.config" \
		"$SRC/kernel/configs/kvm_guest.config" "${FRAGMENTS[@]}"
	echo "CONFIG_LOCALVERSION=\"$LOCALVERSION\""  >>"$OUT/.config"
	K olddefconfig
} >"$LOG" 2>&1 || { tail -40 "$LOG" >&2; die "configuration failed (log: $LOG)"; }

# Kconfig drops what its dependencies refuse without a word: every
# setting of the fragment must be in the result.
lost=()
while IFS= read -r line; do
	case "$line" in
	CONFIG_*=n) opt=${line%%=*}
		grep -q "^$opt=" "$OUT/.config" && lost+=("$line (is $(grep "^$opt=" "$OUT/.config"))") ;;
	CONFIG_*=*) grep -qxF "$line" "$OUT/.config" || lost+=("$line (is $(grep "^${line%%=*}=" "$OUT/.config" || echo unset))") ;;
	esac
done < <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' "${FRAGMENTS[@]}" | grep -v '^$' |
	awk -F= '{v[$1]=$0; if (!($1 in o)) {o[$1]=n++}} END {for (k in v) print o[k] "\t" v[k]}' | sort -n | cut -f2-)
if [ ${#lost[@]} -ne 0 ]; then
	printf 'build_debug_kernel: the configuration lost:\n' >&2
	printf '  %s\n' "${lost[@]}" >&2
	exit 1
fi

echo "build_debug_kernel: building with -j$JOBS (log: $LOG)" >&2
K -j"$JOBS" bzImage modules >>"$LOG" 2>&1 || { tail -60 "$LOG" >&2; die "kernel build failed (log: $LOG)"; }
got=$(K -s kernelrelease 2>/dev/null)
[ "$got" = "$RELEASE" ] || die "the kernel calls itself $got, expected $RELEASE"
# The tree external modules are built against; Module.symvers comes from
# the modules step.
K modules_prepare >>"$LOG" 2>&1 || die "modules_prepare failed (log: $LOG)"
[ -f "$OUT/Module.symvers" ] || die "no Module.symvers after the build"
rm -rf "$DIR/modroot"
K INSTALL_MOD_PATH="$DIR/modroot" modules_install >>"$LOG" 2>&1 || die "modules_install failed (log: $LOG)"
mkdir -p "$DIR/modroot/lib/modules/$RELEASE"
rm -f "$DIR/modroot/lib/modules/$RELEASE/build" "$DIR/modroot/lib/modules/$RELEASE/source"
ln -sfn "modroot/lib/modules/$RELEASE" "$DIR/modules"
ln -sfn build/arch/x86/boot/bzImage "$DIR/vmlinuz"
echo $(($(date +%s) - START)) >"$DIR/build-seconds"
echo "$RELEASE" >"$DIR/release"
echo "build_debug_kernel: built $RELEASE in $(cat "$DIR/build-seconds")s with -j$JOBS" >&2
echo "$DIR"
