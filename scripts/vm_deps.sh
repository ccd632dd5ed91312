#!/bin/bash
# Installs what the module build and the VM need on this machine, from
# Debian's packages, and puts the chosen kernels into the cache.
#
# Usage: scripts/vm_deps.sh [--bench] [KERNEL...]   (default: 6.1; names
#                                          of scripts/kernels.sh list)
#   --bench   also the tracers the VM benchmark compares against
#
# Host packages: qemu, busybox-static (the guest's userland), the
# compilers (with the 32-bit C library for the guest's 32-bit test program,
# and the C++ sibling of each kernel's C compiler), cpio, kmod, pahole (for
# the module's type information on 6.12), trinity (the system-call fuzzer
# a guest suite runs); with --bench also strace, perf, trace-cmd, bpftrace
# and LTTng with babeltrace2 to count what its traces hold (compared
# against by the VM benchmark; LTTng's kernel modules are built from their
# DKMS source for the guest's kernel, never for this machine's).
# The container runtime the guest starts a container with (crun) is never
# installed either: scripts/vm_crun.sh unpacks its packages into the cache.
# The kernels themselves are never installed: their image,
# headers and modules are fetched as packages and unpacked into the cache
# by scripts/kernels.sh (no /boot entry, no initramfs, no boot-loader hook).
# Only what is missing is installed, pinned so that nothing already
# installed is upgraded; apt's lists are refreshed only when needed.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BENCH=0
if [ "${1:-}" = --bench ]; then
	BENCH=1
	shift
fi
KERNELS=("$@")
[ ${#KERNELS[@]} -gt 0 ] || KERNELS=("${OVREL_KERNEL:-6.1}")

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(
	make gcc g++ gcc-multilib binutils cpio gzip xz-utils kmod file
	qemu-system-x86 busybox-static dwarves trinity
)
[ $BENCH -eq 0 ] || PACKAGES+=(strace linux-perf trace-cmd bpftrace lttng-modules-dkms lttng-tools babeltrace2)

# install PACKAGE...: the missing ones, with the C library's sibling
# packages held at the installed C library's version (the 32-bit C library
# would otherwise pull a newer libc6 into the host).
install_missing() {
	local missing=() p libc pins=() sim
	for p in "$@"; do installed "$p" || missing+=("$p"); done
	[ ${#missing[@]} -gt 0 ] || return 0
	if ! sim=$(apt-get install -s --no-install-recommends "${missing[@]}" 2>/dev/null); then
		$SUDO apt-get update -qq
		sim=$(apt-get install -s --no-install-recommends "${missing[@]}")
	fi
	libc=$(dpkg-query -W -f='${Version}' libc6 2>/dev/null || true)
	if [ -n "$libc" ]; then
		for p in $(printf '%s\n' "$sim" | sed -nE 's/^Inst (libc6-[^ :]+).*/\1/p'); do
			installed "$p" && continue
			apt-cache madison "$p" | awk -v v="$libc" '$3 == v {found=1} END {exit !found}' && pins+=("$p=$libc")
		done
	fi
	echo "vm_deps: installing ${missing[*]} ${pins[*]}"
	$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" "${pins[@]}"
}

install_missing "${PACKAGES[@]}"

HOST_SUITE=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
for k in "${KERNELS[@]}"; do
	case "$k" in debug*) continue ;; esac # built, not fetched: scripts/build_debug_kernel.sh
	dir=$("$HERE/kernels.sh" fetch "$k")
	suite=$("$HERE/kernels.sh" suite "$k")
	if [ "$suite" = "$HOST_SUITE" ]; then
		# The module's C++ is compiled by the sibling of the kernel's C
		# compiler (gcc-12 for Debian's 6.1 and 6.12).
		cc=$(sed -n 's/^CONFIG_CC_VERSION_TEXT="\([^ ]*\).*/\1/p' "$dir/build/.config" 2>/dev/null || true)
		case "$cc" in
		gcc-*) install_missing "$cc" "g++-${cc#gcc-}" ;;
		clang-*) install_missing "$cc" ;;
		esac
	else
		# A kernel of another suite is built in that suite's root, with
		# its own compilers (scripts/build_root.sh).
		install_missing mmdebstrap
		"$HERE/build_root.sh" "$suite" >/dev/null
	fi
	echo "vm_deps: kernel $k is $(cat "$dir/release") in $dir"
done
# The container runtime of the guest's container test, unpacked into the
# cache (scripts/vm_crun.sh).
echo "vm_deps: crun in $("$HERE/vm_crun.sh" fetch)"
command -v qemu-system-x86_64 >/dev/null || { echo "vm_deps: qemu-system-x86_64 missing" >&2; exit 1; }
[ -x /bin/busybox ] || { echo "vm_deps: /bin/busybox missing" >&2; exit 1; }
