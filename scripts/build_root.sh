#!/bin/bash
# Makes (once) and prints a build root for one Debian suite: a minimal
# system of that suite with its own compilers (C and C++), make, binutils
# and pahole, kept in the cache. A kernel's module is built inside the
# root of the suite the kernel comes from, so that it is compiled by the
# kernel's own compiler and kbuild's host tools (built against that suite's
# C library) run.
#
#   bullseye  gcc-10 / g++-10   (Debian's 5.10)
#   bookworm  gcc-12 / g++-12   (6.1, 6.12)
#   trixie    gcc-14 / g++-14   (7.x from trixie-backports)
#
# Usage: scripts/build_root.sh SUITE          prints the root's directory
#        scripts/build_root.sh --run SUITE CMD...
#                                             runs CMD inside the root, with
#                                             the cache and the repository
#                                             (and the current directory)
#                                             at their own paths
# The root is made with mmdebstrap (or debootstrap) from Debian's archive,
# verified by the host's archive keyring; the host's sources list and
# installed packages are not touched. A root is complete once its stamp
# file is written; RECIPE below is in the stamp, so a change of the package
# list makes a new root.
# Environment: OVREL_CACHE (default ${XDG_CACHE_HOME:-$HOME/.cache}/ovrel).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
CACHE=${OVREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ovrel}
MIRROR=http://deb.debian.org/debian
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
RECIPE=3

die() {
	echo "build_root: $*" >&2
	exit 1
}

compiler_of() { # SUITE
	case "$1" in
	bullseye) echo 10 ;;
	bookworm) echo 12 ;;
	trixie) echo 14 ;;
	*) die "no build root for suite '$1' (suites: bullseye bookworm trixie)" ;;
	esac
}

make_root() { # SUITE DIR
	local suite=$1 dir=$2 v tmp pkgs
	v=$(compiler_of "$suite")
	# What kbuild needs for an external module, and for a kernel build
	# (the debug kernels of the newer series are built in their root too).
	pkgs=make,gcc,g++,gcc-$v,g++-$v,libc6-dev,binutils,libelf-dev,dwarves,bc,kmod,xz-utils,flex,bison,libssl-dev,cpio,python3
	tmp=$dir.tmp
	rm -rf "$tmp"
	echo "build_root: making the $suite root (gcc-$v) in $dir" >&2
	if ! command -v mmdebstrap >/dev/null && ! command -v debootstrap >/dev/null; then
		echo "build_root: installing mmdebstrap" >&2
		local sudo=""
		[ "$(id -u)" -eq 0 ] || sudo=sudo
		DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends mmdebstrap >&2 ||
			{ $sudo apt-get update -qq >&2 &&
				DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends mmdebstrap >&2; } ||
			die "cannot install mmdebstrap"
	fi
	if command -v mmdebstrap >/dev/null; then
		mmdebstrap --quiet --mode=root --variant=minbase --keyring="$KEYRING" \
			--include="$pkgs" "$suite" "$tmp" "$MIRROR" >&2 ||
			{ rm -rf "$tmp"; die "mmdebstrap $suite failed"; }
	else
		debootstrap --variant=minbase --keyring="$KEYRING" --include="$pkgs" \
			"$suite" "$tmp" "$MIRROR" >&2 || { rm -rf "$tmp"; die "debootstrap $suite failed"; }
	fi
	# The package caches are of no use once the root is made.
	rm -rf "$tmp/var/cache/apt/archives/"*.deb "$tmp/var/lib/apt/lists/"*_Packages 2>/dev/null || true
	echo "$suite gcc-$v recipe $RECIPE" >"$tmp/.ovrel-build-root"
	rm -rf "$dir"
	mv "$tmp" "$dir"
}

root_of() { # SUITE: makes the root when missing, prints it
	local suite=$1 dir
	compiler_of "$suite" >/dev/null
	dir=$CACHE/roots/$suite
	mkdir -p "$CACHE/roots"
	if ! grep -qx "$suite gcc-.* recipe $RECIPE" "$dir/.ovrel-build-root" 2>/dev/null; then
		exec 9>"$CACHE/roots/.lock-$suite"
		flock 9
		grep -qx "$suite gcc-.* recipe $RECIPE" "$dir/.ovrel-build-root" 2>/dev/null || make_root "$suite" "$dir"
		flock -u 9
	fi
	echo "$dir"
}

# Runs a command in the root, in a mount namespace of its own: the cache,
# the repository and the working directory are bound at their own paths,
# with /proc and /dev for the compilers; nothing outlives the command.
run_in() { # SUITE CMD...
	local suite=$1 dir
	shift
	dir=$(root_of "$suite")
	[ "$(id -u)" -eq 0 ] || die "building in a root needs root (chroot)"
	OVREL_BR_DIR=$dir OVREL_BR_BINDS="$CACHE $ROOT $PWD ${OVREL_BR_EXTRA:-}" \
		unshare --mount --propagation private -- bash -c '
		set -e
		for p in $OVREL_BR_BINDS; do
			[ -d "$p" ] || continue
			mkdir -p "$OVREL_BR_DIR$p"
			mount --rbind "$p" "$OVREL_BR_DIR$p"
		done
		mount -t proc proc "$OVREL_BR_DIR/proc"
		mount --rbind /dev "$OVREL_BR_DIR/dev"
		cd_to=$PWD
		exec chroot "$OVREL_BR_DIR" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
			bash -c "cd \"\$0\" && exec \"\$@\"" "$cd_to" "$@"
	' bash "$@"
}

case "${1:-}" in
--run) [ $# -ge 3 ] || die "usage: build_root.sh --run SUITE CMD..."; s=$2; shift 2; run_in "$s" "$@" ;;
"" | -*) die "usage: build_root.sh SUITE | --run SUITE CMD..." ;;
*) [ $# -eq 1 ] || die "usage: build_root.sh SUITE"; root_of "$1" ;;
esac
