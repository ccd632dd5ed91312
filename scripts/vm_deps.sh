#!/bin/bash
# Installs what the kernel-module build and the VM tests need, from
# Debian's packages: qemu, Debian's kernel image and its matching headers
# (one version, resolved by kernel_version.sh), busybox-static for the
# guest's userland, and the tools to build the module and the initramfs
# (with the 32-bit C library, for the guest's 32-bit test program), and
# strace, which the VM benchmark (vm_bench.sh) compares against.
# Only what is missing is installed; apt's lists are refreshed only then.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

# The version first: it may need apt's lists.
if ! KVER=$("$HERE/kernel_version.sh" 2>/dev/null); then
	$SUDO apt-get update -qq
	KVER=$("$HERE/kernel_version.sh")
fi

PACKAGES=(
	make gcc g++ gcc-multilib binutils cpio gzip kmod file
	qemu-system-x86 busybox-static strace
	linux-image-amd64 linux-headers-amd64
	"linux-image-$KVER" "linux-headers-$KVER"
)

missing=()
for p in "${PACKAGES[@]}"; do
	installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -ne 0 ]; then
	echo "vm_deps: installing ${missing[*]}"
	if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
		$SUDO apt-get update -qq
		$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
	fi
else
	echo "vm_deps: all packages present"
fi

# The core is C++ compiled by the C compiler's sibling: the kernel's build
# settings name the C compiler (gcc-12 for Debian's 6.1).
CONFIG=/lib/modules/$KVER/build/.config
CC_NAME=$(sed -n 's/^CONFIG_CC_VERSION_TEXT="\([^ ]*\).*/\1/p' "$CONFIG" 2>/dev/null || true)
case "$CC_NAME" in
gcc-*) CXX_PKG=g++-${CC_NAME#gcc-} ;;
gcc) CXX_PKG=g++ ;;
clang-*) CXX_PKG=$CC_NAME ;;
*) CXX_PKG="" ;;
esac
if [ -n "$CXX_PKG" ] && ! installed "$CXX_PKG"; then
	echo "vm_deps: installing $CXX_PKG (the kernel is built with $CC_NAME)"
	$SUDO apt-get install -y -qq --no-install-recommends "$CXX_PKG"
fi

# The pieces the other scripts rely on.
for f in "/boot/vmlinuz-$KVER" "/lib/modules/$KVER/build/Makefile" /bin/busybox; do
	if [ ! -e "$f" ]; then
		echo "vm_deps: missing $f after install" >&2
		exit 1
	fi
done
command -v qemu-system-x86_64 >/dev/null || { echo "vm_deps: qemu-system-x86_64 missing" >&2; exit 1; }
echo "vm_deps: kernel $KVER"
