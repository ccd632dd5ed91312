#!/bin/bash
# The container runtime the guest starts one real container with: Debian
# bookworm's crun and the libraries it links, fetched as packages and
# unpacked into the cache (never installed on this machine).
#
# Usage:
#   scripts/vm_crun.sh fetch   puts crun into the cache when it is not there
#                              yet; prints its directory
#   scripts/vm_crun.sh dir     prints the cached directory, or fails when
#                              crun is not in the cache
#   scripts/vm_crun.sh install STAGE  copies crun, its loader and every
#                              library it loads from the cached root into
#                              the image root STAGE, at the same paths
#
# A cached crun is a directory $OVREL_CACHE/packages/crun-VERSION holding
#   root/     crun's package and those of its whole dependency closure (the
#             C library included), each unpacked with dpkg-deb -x
#   version   the version, one line
# The closure is what apt would install on an empty system, so the root
# is complete on its own: its loader resolves crun's libraries inside it.
#
# Environment: OVREL_CACHE (default ${XDG_CACHE_HOME:-$HOME/.cache}/ovrel).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=${OVREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ovrel}
PACKAGE=crun
SUITE=bookworm
LOADER=/lib64/ld-linux-x86-64.so.2
LIBDIRS=(/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu)
HOST_SUITE=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")

die() {
	echo "vm_crun: $*" >&2
	exit 1
}

# apt of the suite: the host's own configuration when the host is that
# suite, else the cache's private one (scripts/kernels.sh apt).
apt_suite() { # apt-get|apt-cache ARGS...
	if [ "$HOST_SUITE" = "$SUITE" ]; then
		"$@"
	else
		"$HERE/kernels.sh" apt "$SUITE" "$@"
	fi
}

version() {
	apt_suite apt-cache policy "$PACKAGE" 2>/dev/null | sed -n 's/^ *Candidate: //p' | grep -v '^(none)$' ||
		die "$PACKAGE has no candidate in $SUITE (apt-get update?)"
}

complete() { # DIR
	[ -f "$1/version" ] && [ -x "$1/root/usr/bin/$PACKAGE" ] && { [ -L "$1/root$LOADER" ] || [ -f "$1/root$LOADER" ]; }
}

# The packages apt would install for PACKAGE on a system with nothing
# installed (an empty status file), PACKAGE's own included.
closure() {
	apt_suite apt-get install -s -qq --no-install-recommends -o Dir::State::status=/dev/null "$PACKAGE" |
		sed -nE 's/^Inst ([^ :]+).*/\1/p'
}

fetch() {
	local ver dir tmp pkgs p
	ver=$(version)
	dir=$CACHE/packages/$PACKAGE-$ver
	mkdir -p "$CACHE/packages"
	exec 9>"$CACHE/packages/.lock-$PACKAGE"
	flock 9
	if ! complete "$dir"; then
		mapfile -t pkgs < <(closure)
		[ ${#pkgs[@]} -gt 0 ] || die "cannot resolve what $PACKAGE depends on"
		tmp=$(mktemp -d "$CACHE/packages/.fetch.XXXXXX")
		chmod 0755 "$tmp" # apt's download user writes into it
		echo "vm_crun: fetching ${pkgs[*]}" >&2
		(cd "$tmp" && apt_suite apt-get download -qq "${pkgs[@]}" >&2) || { rm -rf "$tmp"; die "apt-get download failed"; }
		mkdir -p "$tmp/root"
		for p in "$tmp"/*.deb; do
			dpkg-deb -x "$p" "$tmp/root"
		done
		rm -f "$tmp"/*.deb
		echo "$ver" >"$tmp/version"
		rm -rf "$dir"
		mv "$tmp" "$dir"
	fi
	flock -u 9
	complete "$dir" || die "$PACKAGE $ver is incomplete in $dir"
	echo "$dir"
}

cached_dir() {
	local dir
	dir=$CACHE/packages/$PACKAGE-$(version)
	complete "$dir" || return 1
	echo "$dir"
}

# The file PATH (absolute, inside ROOT) names once its symbolic links are
# followed inside ROOT: the packages' links may be absolute (the loader's
# /lib64 link), which outside the root would name this machine's files.
in_root() { # ROOT PATH
	local root=$1 path=$2 target hops=0
	while [ -L "$root$path" ]; do
		[ $hops -lt 16 ] || die "too many links at $path"
		target=$(readlink "$root$path")
		case "$target" in
		/*) path=$target ;;
		*) path=$(dirname "$path")/$target ;;
		esac
		hops=$((hops + 1))
	done
	[ -f "$root$path" ] || die "$path is not in $root"
	echo "$root$path"
}

# crun, its loader and the libraries the root's loader resolves for it
# from the root's own library directories, into STAGE; a library found
# anywhere else (outside the root) fails, as the guest would not have it.
install_into() { # STAGE
	local stage=$1 dir root loader path libpath="" files
	dir=$(cached_dir) || die "$PACKAGE is not in the cache (scripts/vm_crun.sh fetch)"
	root=$dir/root
	loader=$(in_root "$root" "$LOADER")
	for path in "${LIBDIRS[@]}"; do libpath=${libpath:+$libpath:}$root$path; done
	files=$("$loader" --inhibit-cache --library-path "$libpath" --list "$root/usr/bin/$PACKAGE" |
		sed -nE 's/.*=> ([^ ]+) .*/\1/p') || die "the loader cannot resolve $PACKAGE's libraries"
	for path in "/usr/bin/$PACKAGE" "$LOADER" $files; do
		case "$path" in
		"$root"/*) path=${path#"$root"} ;;
		/*) [ "$path" = "/usr/bin/$PACKAGE" ] || [ "$path" = "$LOADER" ] || die "$PACKAGE loads $path from outside its root" ;;
		esac
		install -D -m 0755 "$(in_root "$root" "$path")" "$stage$path"
	done
}

case "${1:-}" in
fetch) fetch ;;
dir) cached_dir ;;
install) [ $# -eq 2 ] || die "usage: vm_crun.sh install STAGE"; install_into "$2" ;;
*) die "usage: vm_crun.sh fetch | dir | install STAGE" ;;
esac
