#!/bin/bash
# Builds the VM's initramfs: busybox (static) as the whole userland,
# tests/vm/init as PID 1, the module, the ovrel tool and the test programs
# of tests/vm (both linked statically), and the guest's test scripts.
#
# Usage: scripts/build_initramfs.sh [--kernel NAME] [OUT_FILE]
#   --kernel NAME   the kernel the image is for (scripts/kernels.sh; default
#                   $OVREL_KERNEL, else 6.1): its module build and its
#                   kernel modules
#   OUT_FILE        default build-vm/NAME/initramfs.cpio.gz
# Environment:
#   MODULE          the module to pack (default build-vm/NAME/module/ovrel.ko)
#   OVREL_TOOL      a static ovrel binary to pack (default: built here, in
#                   build-vm/tool, from the repository's CMake project, which
#                   also gives the test programs the core's tables)
#   OVREL_TOOL_SYSROOT  the root a dynamically linked OVREL_TOOL is installed
#                   in (a packaged tool, in a chroot): the libraries it links
#                   are packed from there, at the same paths
#   OVREL_VM_EXTRA  a directory whose contents are copied onto the image's
#                   root (for example a program that ovrel.run= names)
# Image layout: /init, /bin/busybox (+ applet links made at boot),
# /bin/ovrel, /ovrel/ovrel.ko, /ovrel/extra/<kernel modules the tests use>,
# /ovrel/boot/<the virtio console's modules, and their order>,
# /tests/*.sh, /tests/bin/<test programs, 64- and 32-bit>, /usr/bin/crun
# with its libraries (when cached).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
VM=$ROOT/build-vm
KERNEL=${OVREL_KERNEL:-6.1}
OUT=""
while [ $# -gt 0 ]; do
	case "$1" in
	--kernel) KERNEL=$2; shift 2 ;;
	--kernel=*) KERNEL=${1#--kernel=}; shift ;;
	-*) echo "build_initramfs: unknown option $1" >&2; exit 2 ;;
	*) OUT=$1; shift ;;
	esac
done
OUT=${OUT:-$VM/$KERNEL/initramfs.cpio.gz}
MODULE=${MODULE:-$VM/$KERNEL/module/ovrel.ko}
JOBS=${JOBS:-$(nproc)}
CXX=${CXX:-g++}

[ -f "$MODULE" ] || { echo "build_initramfs: no module at $MODULE (run scripts/build_module.sh)" >&2; exit 1; }
BUSYBOX=$(command -v busybox || true)
[ -n "$BUSYBOX" ] || BUSYBOX=/bin/busybox
if ! file -L "$BUSYBOX" | grep -q 'statically linked'; then
	echo "build_initramfs: $BUSYBOX is not a static busybox (install busybox-static)" >&2
	exit 1
fi

# The ovrel tool, static, built as the ordinary build builds it; the test
# programs link the core's library of the same build for the schema tables.
cmake -S "$ROOT" -B "$VM/tool" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVREL_BENCH=OFF \
	-DCMAKE_EXE_LINKER_FLAGS=-static >"$VM/tool-configure.log" 2>&1 ||
	{ cat "$VM/tool-configure.log" >&2; exit 1; }
TARGETS=(--target ovrel_core --target ovrel_sim --target ovrel_reader)
[ -n "${OVREL_TOOL:-}" ] || TARGETS+=(--target ovrel)
cmake --build "$VM/tool" "${TARGETS[@]}" -j"$JOBS" >"$VM/tool-build.log" 2>&1 ||
	{ tail -50 "$VM/tool-build.log" >&2; exit 1; }
CORE_LIB=$VM/tool/libovrel_core.a
# The workloads decode their own events through the reader library, which
# brings the simulated kernel's backend with it.
READER_LIBS=(-Wl,--start-group "$VM/tool/libovrel_reader.a" "$CORE_LIB" "$VM/tool/libovrel_sim.a" -Wl,--end-group -pthread)
[ -n "${OVREL_TOOL:-}" ] || OVREL_TOOL=$(find "$VM/tool" -type f -name ovrel -perm -u+x | head -n1)
if [ ! -x "${OVREL_TOOL:-}" ] || { [ -z "${OVREL_TOOL_SYSROOT:-}" ] && ! file -L "$OVREL_TOOL" | grep -q 'statically linked'; }; then
	echo "build_initramfs: no static ovrel tool (${OVREL_TOOL:-none})" >&2
	exit 1
fi

STAGE=$VM/$KERNEL/initramfs-root
rm -rf "$STAGE"
mkdir -p "$STAGE"/{bin,sbin,dev,proc,sys,tmp,run,ovrel,tests/bin}

install -m 0755 "$BUSYBOX" "$STAGE/bin/busybox"
install -m 0755 "$ROOT/tests/vm/init" "$STAGE/init"
install -m 0644 "$MODULE" "$STAGE/ovrel/ovrel.ko"
# Kernel modules the guest tests use, from the VM's kernel (none is
# needed when the kernel has the feature built in), uncompressed so that
# busybox's insmod takes them.
KMODS=$("$ROOT/scripts/kernels.sh" fetch "$KERNEL")/modules
# kmod PATH DIR: the kernel's module PATH (under kernel/) into DIR, when
# the kernel has it as a module; says whether it did.
kmod() {
	if [ -f "$KMODS/kernel/$1" ]; then
		install -m 0644 "$KMODS/kernel/$1" "$2/"
	elif [ -f "$KMODS/kernel/$1.xz" ]; then
		xz -dc "$KMODS/kernel/$1.xz" >"$2/$(basename "$1")"
	else
		return 1
	fi
}
mkdir -p "$STAGE/ovrel/extra"
kmod fs/overlayfs/overlay.ko "$STAGE/ovrel/extra" || true
# The drivers of the virtio serial ports init writes to, loaded by init in
# this order (each after those it depends on).
mkdir -p "$STAGE/ovrel/boot"
: >"$STAGE/ovrel/boot/order"
for m in drivers/virtio/virtio_ring.ko drivers/virtio/virtio.ko \
	drivers/virtio/virtio_pci_modern_dev.ko drivers/virtio/virtio_pci_legacy_dev.ko \
	drivers/virtio/virtio_pci.ko drivers/char/virtio_console.ko; do
	if kmod "$m" "$STAGE/ovrel/boot"; then
		basename "$m" .ko >>"$STAGE/ovrel/boot/order"
	fi
done
install -m 0755 -s "$OVREL_TOOL" "$STAGE/bin/ovrel"
if [ -n "${OVREL_TOOL_SYSROOT:-}" ]; then
	for lib in $(chroot "$OVREL_TOOL_SYSROOT" ldd "${OVREL_TOOL#"$OVREL_TOOL_SYSROOT"}" | grep -o '/[^ ]*'); do
		install -D -m 0755 "$OVREL_TOOL_SYSROOT$lib" "$STAGE$lib"
	done
fi
for f in "$ROOT"/tests/vm/*.sh; do
	install -m 0755 "$f" "$STAGE/tests/$(basename "$f")"
done
# The test programs: one static binary per source file, with the core's
# tables and the reader library at hand; stripped (-s), since the image's
# size is unpacked under emulation at every boot. They build side by side,
# at most JOBS at a time; a program that does not build leaves a mark.
rm -rf "$STAGE.failed"
mkdir -p "$STAGE.failed"
for src in "$ROOT"/tests/vm/*.cpp; do
	[ -e "$src" ] || continue
	name=$(basename "$src" .cpp)
	while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
	{ $CXX -std=c++20 -O2 -Wall -Wextra -Werror -static -s -I"$ROOT" -I"$ROOT/include" \
		"$src" "${READER_LIBS[@]}" -o "$STAGE/tests/bin/$name" || touch "$STAGE.failed/$name"; } &
done
wait
if [ -n "$(ls "$STAGE.failed")" ]; then
	echo "build_initramfs: test programs that did not build: $(ls "$STAGE.failed" | tr '\n' ' ')" >&2
	exit 1
fi
# 32-bit test programs (name ending in 32), plain C, for the compat paths.
CC32=${CC32:-gcc}
for src in "$ROOT"/tests/vm/*32.c; do
	[ -e "$src" ] || continue
	$CC32 -m32 -std=gnu11 -O2 -Wall -Wextra -Werror -static "$src" -o "$STAGE/tests/bin/$(basename "$src" .c)"
done
# Programs of this machine that guest tests run (the system-call fuzzer),
# with their loader and libraries, when installed (scripts/vm_deps.sh).
for prog in /usr/bin/trinity; do
	[ -x "$prog" ] || continue
	install -D -m 0755 "$prog" "$STAGE$prog"
	for lib in $(ldd "$prog" | grep -o '/[^ ]*'); do
		install -D -m 0755 "$lib" "$STAGE$lib"
	done
done
# The container runtime a guest test starts one real container with, when
# it is in the cache (scripts/vm_crun.sh fetch, from scripts/vm_deps.sh):
# Debian's crun with the loader and libraries of its own packages, which
# replace any packed before at the same paths (the C library: the same
# suite's, which every program of the image built for it runs with).
if "$ROOT/scripts/vm_crun.sh" dir >/dev/null 2>&1; then
	"$ROOT/scripts/vm_crun.sh" install "$STAGE"
fi
if [ -n "${OVREL_VM_EXTRA:-}" ]; then
	cp -a "$OVREL_VM_EXTRA"/. "$STAGE"/
fi
# The console the kernel opens for PID 1 before devtmpfs is mounted.
mknod -m 600 "$STAGE/dev/console" c 5 1 2>/dev/null || true

mkdir -p "$(dirname "$OUT")"
(cd "$STAGE" && find . -print0 | LC_ALL=C sort -z | cpio --null -o -H newc --quiet) | gzip -1 >"$OUT.tmp"
mv "$OUT.tmp" "$OUT"
echo "$OUT"
