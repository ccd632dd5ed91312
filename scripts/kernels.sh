#!/bin/bash
# The one place that names the kernels the module is built and tested
# against, and that puts each of them in a cache outside the source tree.
#
# Usage:
#   scripts/kernels.sh list            the kernels under test, one name a line,
#                                      the default first
#   scripts/kernels.sh ci              those of them CI runs the VM suite on
#   scripts/kernels.sh release NAME    the kernel's release (uname -r form)
#   scripts/kernels.sh fetch NAME      puts NAME into the cache when it is not
#                                      there yet; prints its directory
#   scripts/kernels.sh dir NAME        prints the cached directory, or fails
#                                      when NAME is not in the cache
#
# The kernels, each resolved from the meta packages of Debian's archive
# (so the ABI number follows the archive, never this file):
#   6.1      Debian's generic 6.1 (linux-image-amd64), the default
#   6.1-rt   6.1 with PREEMPT_RT (linux-image-rt-amd64)
#   6.12     Debian's generic 6.12 LTS (linux-image-6.12-amd64)
#   debug    6.1 from linux-source-6.1 with the kernel's own checkers
#            (KASAN, lockdep, ...), built by scripts/build_debug_kernel.sh
#
# A cached kernel is a directory $OVREL_CACHE/kernels/RELEASE holding
#   vmlinuz   the image qemu boots
#   build/    the kbuild tree: make -C build M=DIR modules
#   modules/  its lib/modules/RELEASE tree (the modules the guest may load)
#   release   the release, one line
# Packaged kernels are fetched with apt-get download and unpacked with
# dpkg-deb -x: nothing is installed into this machine, no /boot entry, no
# initramfs, no boot-loader hook, no package upgraded.
#
# Environment: OVREL_CACHE (default ${XDG_CACHE_HOME:-$HOME/.cache}/ovrel),
# OVREL_KERNEL (the default NAME where a script takes one).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=${OVREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ovrel}
KERNELS=(6.1 6.1-rt 6.12 debug)
CI_KERNELS=(6.1 6.1-rt 6.12 debug)

die() {
	echo "kernels: $*" >&2
	exit 1
}

# The meta packages of a packaged kernel: image and headers.
meta() { # NAME
	case "$1" in
	6.1) echo "linux-image-amd64 linux-headers-amd64" ;;
	6.1-rt) echo "linux-image-rt-amd64 linux-headers-rt-amd64" ;;
	6.12) echo "linux-image-6.12-amd64 linux-headers-6.12-amd64" ;;
	debug) echo "" ;;
	*) die "no kernel named '$1' (kernels: ${KERNELS[*]})" ;;
	esac
}

# The first dependency PREFIX-X of a package, as X.
dep_of() { # PACKAGE PREFIX
	apt-cache depends "$1" 2>/dev/null | sed -nE "s/^ *\|?Depends: $2-([^ <>]+).*/\1/p" | head -n1
}

apt_lists_fresh=0
refresh_lists() {
	[ $apt_lists_fresh -eq 1 ] && return 0
	local sudo=""
	[ "$(id -u)" -ne 0 ] && sudo=sudo
	$sudo apt-get update -qq >&2
	apt_lists_fresh=1
}

release() { # NAME
	local m img hdr
	if [ "$1" = debug ]; then
		"$HERE/build_debug_kernel.sh" --release
		return
	fi
	m=$(meta "$1")
	set -- "$1" $m
	img=$(dep_of "$2" linux-image)
	hdr=$(dep_of "$3" linux-headers)
	if [ -z "$img" ] || [ -z "$hdr" ]; then
		refresh_lists
		img=$(dep_of "$2" linux-image)
		hdr=$(dep_of "$3" linux-headers)
	fi
	[ -n "$img" ] && [ -n "$hdr" ] || die "cannot resolve kernel $1 from $2/$3 in Debian's archive"
	# The signed and unsigned images carry the same release.
	img=${img%-unsigned}
	[ "$img" = "$hdr" ] || die "$2 wants $img but $3 wants $hdr"
	echo "$img"
}

complete() { # DIR
	[ -f "$1/release" ] && [ -r "$1/vmlinuz" ] && [ -f "$1/build/Makefile" ]
}

# Unpacks image, headers (with their common part) and kbuild of RELEASE
# into DIR/root and links the pieces the scripts use.
fetch_packaged() { # RELEASE DIR
	local rel=$1 dir=$2 tmp pkgs common kbuild p
	common=$(dep_of "linux-headers-$rel" linux-headers)
	kbuild=$(dep_of "linux-headers-$rel" linux-kbuild)
	[ -n "$common" ] && [ -n "$kbuild" ] || die "cannot resolve what linux-headers-$rel depends on"
	pkgs=("linux-image-$rel" "linux-headers-$rel" "linux-headers-$common" "linux-kbuild-$kbuild")
	# The 6.12 image package is a signed wrapper of an unsigned one that
	# carries the files.
	p=$(dep_of "linux-image-$rel" linux-image)
	[ "$p" = "$rel-unsigned" ] && pkgs+=("linux-image-$rel-unsigned")
	tmp=$(mktemp -d "$CACHE/kernels/.fetch.XXXXXX")
	chmod 0755 "$tmp"
	echo "kernels: fetching ${pkgs[*]}" >&2
	if ! (cd "$tmp" && apt-get download -qq "${pkgs[@]}" >&2 2>"$tmp/download.log"); then
		refresh_lists
		(cd "$tmp" && apt-get download -qq "${pkgs[@]}" >&2) || { rm -rf "$tmp"; die "apt-get download failed"; }
	fi
	mkdir -p "$tmp/root"
	for p in "$tmp"/*.deb; do
		dpkg-deb -x "$p" "$tmp/root"
	done
	rm -f "$tmp"/*.deb "$tmp/download.log"
	local hdir=$tmp/root/usr/src/linux-headers-$rel
	[ -f "$hdir/Makefile" ] || { rm -rf "$tmp"; die "no headers in the packages of $rel"; }
	[ -f "$tmp/root/boot/vmlinuz-$rel" ] || { rm -rf "$tmp"; die "no image in the packages of $rel"; }
	# The flavour's Makefile includes the common part, and its scripts and
	# tools link to kbuild, by absolute paths of the installed system:
	# point them into this root.
	sed -i "s|/usr/src/linux-headers-|$dir/root/usr/src/linux-headers-|g" "$hdir/Makefile"
	local l t
	for l in $(find "$tmp/root/usr/src" "$tmp/root/lib/modules" -maxdepth 2 -type l); do
		t=$(readlink "$l")
		case "$t" in
		/*) ln -sfn "$dir/root$t" "$l" ;;
		esac
	done
	ln -sfn "root/boot/vmlinuz-$rel" "$tmp/vmlinuz"
	ln -sfn "root/usr/src/linux-headers-$rel" "$tmp/build"
	ln -sfn "root/lib/modules/$rel" "$tmp/modules"
	echo "$rel" >"$tmp/release"
	rm -rf "$dir"
	mv "$tmp" "$dir"
}

fetch() { # NAME
	local rel dir
	if [ "$1" = debug ]; then
		"$HERE/build_debug_kernel.sh" | tail -n1
		return
	fi
	rel=$(release "$1")
	dir=$CACHE/kernels/$rel
	mkdir -p "$CACHE/kernels"
	if ! complete "$dir"; then
		# One fetch of a release at a time; a second caller waits for it.
		exec 9>"$CACHE/kernels/.lock-$rel"
		flock 9
		complete "$dir" || fetch_packaged "$rel" "$dir"
		flock -u 9
	fi
	complete "$dir" || die "kernel $1 ($rel) is incomplete in $dir"
	echo "$dir"
}

cached_dir() { # NAME
	local rel dir
	rel=$(release "$1") || return 1
	dir=$CACHE/kernels/$rel
	complete "$dir" || return 1
	echo "$dir"
}

case "${1:-}" in
list) printf '%s\n' "${KERNELS[@]}" ;;
ci) printf '%s\n' "${CI_KERNELS[@]}" ;;
release) [ $# -eq 2 ] || die "usage: kernels.sh release NAME"; meta "$2" >/dev/null; release "$2" ;;
fetch) [ $# -eq 2 ] || die "usage: kernels.sh fetch NAME"; meta "$2" >/dev/null; fetch "$2" ;;
dir) [ $# -eq 2 ] || die "usage: kernels.sh dir NAME"; meta "$2" >/dev/null; cached_dir "$2" ;;
*) die "usage: kernels.sh list | ci | release NAME | fetch NAME | dir NAME" ;;
esac
