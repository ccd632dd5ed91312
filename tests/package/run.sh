#!/bin/bash
# The packages as a user gets them: built from a clean clone of the
# committed tree with dpkg-buildpackage, checked by lintian, installed with
# apt into a fresh root of the host's Debian suite (tests/package/root.sh)
# that has dkms and the headers of the kernels under test; there DKMS builds
# and installs the module for each kernel, the service unit passes
# systemd-analyze verify, programs built against libovrel-dev (pkg-config,
# and CMake's find_package) read a capture file, and purging the packages
# leaves no file behind. Then the VM suite boots once on the first kernel
# with the DKMS-built module and the packaged tool.
#
# Usage: tests/package/run.sh [--kernel NAME]... [--no-vm]
#   --kernel NAME  a kernel of scripts/kernels.sh (default: 6.1, 6.1-rt and
#                  6.12; the VM boots the first)
#   --no-vm        skip the boot
# Ends with "N passed, N failed"; exits non-zero on any failure.
# Environment: OVREL_CACHE, JOBS (default 4).
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
JOBS=${JOBS:-4}
KERNELS=()
VM=1
while [ $# -gt 0 ]; do
	case "$1" in
	--kernel) KERNELS+=("$2"); shift 2 ;;
	--no-vm) VM=0; shift ;;
	*) echo "package test: unknown argument $1" >&2; exit 2 ;;
	esac
done
[ ${#KERNELS[@]} -gt 0 ] || KERNELS=(6.1 6.1-rt 6.12)
VERSION=$(sed -n 's/^#define OVREL_VERSION "\(.*\)"/\1/p' "$ROOT/include/ovrel/version.h")
DRIVER_VERSION=$VERSION+driver

passed=0
failed=0
t0=$(date +%s)
ok() { echo "ok - $1"; passed=$((passed + 1)); }
not_ok() { echo "not ok - $1"; failed=$((failed + 1)); }
# check NAME COMMAND...: one check, its output kept in the log.
check() {
	local name=$1
	shift
	if "$@" >>"$LOG" 2>&1; then ok "$name"; else not_ok "$name (log: $LOG)"; fi
}
finish() {
	echo "package test: $(($(date +%s) - t0)) s"
	echo "$passed passed, $failed failed"
	[ "$failed" -eq 0 ]
	exit
}

WORK=$(mktemp -d /tmp/ovrel-package.XXXXXX)
LOG=$WORK/log
CHROOT=$WORK/root
cleanup() {
	mountpoint -q "$CHROOT/proc" 2>/dev/null && umount "$CHROOT/proc"
	# Never remove a tree that still has something mounted in it.
	grep -q " $WORK/" /proc/mounts || rm -rf "$WORK"
}
trap cleanup EXIT
in_root() { chroot "$CHROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }

# ---- build from a clean clone ----
git clone -q "$ROOT" "$WORK/src" || { not_ok "clone"; finish; }
build() { (cd "$WORK/src" && dpkg-buildpackage -us -uc -b -j"$JOBS"); }
b0=$(date +%s)
check "packages build from a clean clone ($VERSION)" build
echo "package test: built in $(($(date +%s) - b0)) s"
DEBS=()
for p in ovrel-dkms_"$VERSION"_all ovrel_"$VERSION"_amd64 libovrel10_"$VERSION"_amd64 libovrel-dev_"$VERSION"_amd64; do
	[ -f "$WORK/$p.deb" ] && DEBS+=("$WORK/$p.deb")
done
if [ ${#DEBS[@]} -ne 4 ]; then
	not_ok "the four packages exist (found: ${DEBS[*]:-none})"
	finish
fi
check "lintian reports no errors" lintian --fail-on error "$WORK/ovrel_${VERSION}_amd64.changes"

# ---- a clean root with dkms and the kernels' headers ----
RELEASES=()
for k in "${KERNELS[@]}"; do
	r=$("$ROOT/scripts/kernels.sh" release "$k") || { not_ok "kernel $k has a release"; finish; }
	RELEASES+=("$r")
done
BASE=$("$HERE/root.sh" "${RELEASES[@]}" | tail -n1)
[ -d "$BASE" ] || { not_ok "clean root of the suite"; finish; }
cp -a "$BASE" "$CHROOT"
mount -t proc proc "$CHROOT/proc"
# The module indexes a machine with these kernels already has, so that what
# depmod rewrites is there before and after.
for r in "${RELEASES[@]}"; do
	in_root depmod "$r" >>"$LOG" 2>&1
done
# Every path of the root but the package system's own state and logs.
# DKMS's machine key (var/lib/dkms/mok.*), made at its first build, is
# DKMS's own and stays, as it does for any module DKMS builds.
snapshot() {
	(cd "$CHROOT" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./tmp -o \
		-path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache -o -path ./var/log -o \
		-path ./run -o -path ./root -o -path './var/lib/dkms/mok.*' \) -prune -o -print | sort)
}
snapshot >"$WORK/before"

mkdir -p "$CHROOT/tmp/debs"
cp "${DEBS[@]}" "$CHROOT/tmp/debs/"
install_pkgs() { in_root apt-get install -y --no-install-recommends $(cd "$CHROOT" && ls tmp/debs/*.deb | sed 's|^|/|'); }
check "apt installs the four packages into a clean root" install_pkgs

# ---- DKMS ----
for i in "${!RELEASES[@]}"; do
	r=${RELEASES[$i]}
	# The package's postinst has DKMS build the module for every kernel
	# with headers; `dkms build` and `dkms install` then find it built.
	# (Compressed, ovrel.ko.xz, where the kernel's own modules are.)
	ko=/lib/modules/$r/updates/dkms/ovrel.ko
	dkms_install() {
		in_root dkms build -m ovrel -v "$VERSION" -k "$r" || { cat "$CHROOT/var/lib/dkms/ovrel/$VERSION/build/make.log"; return 1; }
		in_root dkms install -m ovrel -v "$VERSION" -k "$r" || return 1
		[ -f "$CHROOT$ko" ] || { [ -f "$CHROOT$ko.xz" ] && ko=$ko.xz; }
	}
	check "DKMS built and installed ovrel.ko for ${KERNELS[$i]} ($r)" dkms_install
	modinfo_ok() {
		[ "$(in_root modinfo -F version "$ko")" = "$DRIVER_VERSION" ] &&
			in_root modinfo -F vermagic "$ko" | grep -q "^$r "
	}
	check "modinfo: version $DRIVER_VERSION, vermagic $r" modinfo_ok
	# DKMS signs what it builds with its machine key (made at its first
	# build when the machine has none).
	signed_ok() { [ "$(in_root modinfo -F sig_id "$ko")" = "PKCS#7" ]; }
	check "the module is signed with DKMS's key" signed_ok
	if [ "$i" -eq 0 ]; then
		case $ko in
		*.xz) xz -dc "$CHROOT$ko" >"$WORK/ovrel.ko" ;;
		*) cp "$CHROOT$ko" "$WORK/ovrel.ko" ;;
		esac
	fi
done
# A kernel that arrives later: its headers' postinst runs DKMS's hook, which
# builds the module for it again (here for the last kernel, its module
# removed first).
last=${RELEASES[-1]}
rebuilt_ok() {
	in_root dkms remove -m ovrel -v "$VERSION" -k "$last" &&
		! ls "$CHROOT/lib/modules/$last/updates/dkms/"ovrel.ko* 2>/dev/null &&
		in_root /etc/kernel/header_postinst.d/dkms "$last" &&
		ls "$CHROOT/lib/modules/$last/updates/dkms/"ovrel.ko*
}
check "a new kernel's headers hook rebuilds the module ($last)" rebuilt_ok
version_ok() { in_root ovrel --version | grep -q "^ovrel $VERSION "; }
check "ovrel --version says $VERSION" version_ok

# ---- the tool's files ----
check "systemd-analyze verify ovrel-capture.service" in_root systemd-analyze verify /lib/systemd/system/ovrel-capture.service
completion_ok() { in_root bash -c '. /usr/share/bash-completion/completions/ovrel && complete -p ovrel'; }
check "bash completion loads" completion_ok
man_ok() { zcat "$CHROOT/usr/share/man/man1/ovrel.1.gz" | grep -q '^\.SS "ovrel capture"'; }
check "ovrel(1) describes the commands" man_ok
check "udev rule keeps the devices root's" grep -q 'MODE="0400"' "$CHROOT/lib/udev/rules.d/60-ovrel.rules"

# ---- programs built on libovrel-dev ----
cp -r "$HERE/consumer" "$CHROOT/tmp/consumer"
cp "$HERE/fixture.cap" "$CHROOT/tmp/fixture.cap"
pc_build() {
	in_root sh -c 'cd /tmp/consumer && g++ -std=c++20 -o count_pc count_events.cpp $(pkg-config --cflags --libs ovrel)' &&
		in_root /tmp/consumer/count_pc /tmp/fixture.cap >"$WORK/count_pc.txt"
}
check "a program built with pkg-config reads a capture file" pc_build
cmake_build() {
	in_root cmake -S /tmp/consumer -B /tmp/consumer/build &&
		in_root cmake --build /tmp/consumer/build &&
		in_root /tmp/consumer/build/count_events /tmp/fixture.cap >"$WORK/count_cmake.txt"
}
check "a program built with find_package(ovrel) reads a capture file" cmake_build
counts_ok() {
	cat "$WORK/count_pc.txt" && cmp "$WORK/count_pc.txt" "$WORK/count_cmake.txt" &&
		grep -q '^execve ' "$WORK/count_pc.txt" && grep -q "^total [1-9][0-9]* (reader library $VERSION)" "$WORK/count_pc.txt"
}
check "both read the same records, exec included" counts_ok
rm -rf "$CHROOT/tmp/consumer" "$CHROOT/tmp/fixture.cap"

# ---- the VM suite with the packaged module and tool ----
if [ $VM -eq 1 ]; then
	vm_boot() {
		"$ROOT/scripts/vm_test.sh" --kernel "${KERNELS[0]}" --module "$WORK/ovrel.ko" \
			--tool "$CHROOT/usr/bin/ovrel" --tool-root "$CHROOT" >"$WORK/vm.log" 2>&1
	}
	v0=$(date +%s)
	if [ -f "$WORK/ovrel.ko" ] && vm_boot; then
		ok "the VM suite passes on ${KERNELS[0]} with the DKMS-built module and the packaged tool"
	else
		not_ok "the VM suite on ${KERNELS[0]} with the DKMS-built module and the packaged tool"
	fi
	tail -n 8 "$WORK/vm.log"
	echo "package test: VM boot in $(($(date +%s) - v0)) s"
fi

# ---- purge ----
purge() { in_root dpkg --purge ovrel-dkms ovrel libovrel-dev libovrel10; }
check "dpkg --purge removes the packages" purge
snapshot >"$WORK/after"
purge_clean() { diff "$WORK/before" "$WORK/after"; }
check "nothing is left behind after the purge" purge_clean

[ "$failed" -eq 0 ] || { echo "package test: log follows"; tail -n 80 "$LOG"; }
finish
