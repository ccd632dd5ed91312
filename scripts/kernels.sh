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
#   scripts/kernels.sh suite NAME      the Debian suite whose compiler builds
#                                      NAME's module (bullseye, bookworm,
#                                      trixie)
#   scripts/kernels.sh name NAME       the kernel NAME stands for (fails on
#                                      an unknown name): `latest` -> 7.3
#
# The kernels, each resolved from the meta packages of Debian's archive
# (so the version follows the archive, never this file):
#   5.10       bullseye's generic 5.10 (linux-image-amd64 of bullseye)
#   6.1        Debian's generic 6.1 (linux-image-amd64), the default
#   6.1-rt     6.1 with PREEMPT_RT (linux-image-rt-amd64)
#   6.12       Debian's generic 6.12 LTS (linux-image-6.12-amd64)
#   7.3        trixie-backports' newest 7.3 (its linux-image-amd64; when
#              that has moved past 7.3, the newest 7.3 image it holds)
#   7.3-rt     the same with PREEMPT_RT
#   latest     the newest series of the generic kernels above (7.3)
#   debug      6.1 from linux-source-6.1 with the kernel's own checkers
#              (KASAN, lockdep, ...), built by scripts/build_debug_kernel.sh
#   debug-7.3  the same from trixie-backports' linux-source-7.3, built with
#              its suite's compiler (gcc-14)
# Each kernel's module is built with the compiler of the suite the kernel
# comes from, in that suite's build root (scripts/build_root.sh):
# `kernels.sh suite NAME` names it.
#
# Suites other than the host's are reached through a private apt
# configuration in $OVREL_CACHE/apt/SUITE (its own sources list, state and
# cache; the host's archive keyring verifies them): the host's sources list
# and installed packages never change.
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
KERNELS=(6.1 5.10 6.1-rt 6.12 7.3 7.3-rt debug debug-7.3)
CI_KERNELS=(6.1 5.10 6.1-rt 6.12 7.3 7.3-rt debug debug-7.3)
# The generic kernels, of which `latest` is the newest series.
GENERIC=(5.10 6.1 6.12 7.3)
HOST_SUITE=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")

die() {
	echo "kernels: $*" >&2
	exit 1
}

canonical() { # NAME: the name `latest` stands for, or NAME
	if [ "$1" = latest ]; then
		printf '%s\n' "${GENERIC[@]}" | sort -V | tail -n1
	else
		echo "$1"
	fi
}

# NAME -> "ARCHIVE-SUITE IMAGE-META HEADERS-META SERIES" (ARCHIVE-SUITE
# "host": the host's own apt configuration).
meta() { # NAME
	case "$1" in
	5.10) echo "bullseye linux-image-amd64 linux-headers-amd64 5.10" ;;
	6.1) echo "host linux-image-amd64 linux-headers-amd64 6.1" ;;
	6.1-rt) echo "host linux-image-rt-amd64 linux-headers-rt-amd64 6.1" ;;
	6.12) echo "host linux-image-6.12-amd64 linux-headers-6.12-amd64 6.12" ;;
	7.3) echo "trixie-backports linux-image-amd64 linux-headers-amd64 7.3" ;;
	7.3-rt) echo "trixie-backports linux-image-rt-amd64 linux-headers-rt-amd64 7.3" ;;
	debug | debug-7.3) echo "" ;;
	*) die "no kernel named '$1' (kernels: ${KERNELS[*]} latest)" ;;
	esac
}

# The Debian suite whose compiler builds NAME's module.
build_suite() { # NAME
	case "$1" in
	5.10) echo bullseye ;;
	6.1 | 6.1-rt | 6.12 | debug) echo bookworm ;;
	7.3 | 7.3-rt | debug-7.3) echo trixie ;;
	*) die "no kernel named '$1'" ;;
	esac
}

# apt-get or apt-cache of an archive suite: the host's own for "host",
# else the private configuration of that suite in the cache.
APT_OPTS=()
apt_config() { # SUITE
	APT_OPTS=()
	[ "$1" = host ] && return 0
	local d=$CACHE/apt/$1
	if [ ! -f "$d/sources.list" ]; then
		mkdir -p "$d/state/lists/partial" "$d/cache/archives/partial"
		echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $1 main" \
			>"$d/sources.list"
	fi
	APT_OPTS=(-o "Dir::Etc::SourceList=$d/sources.list" -o Dir::Etc::SourceParts=- -o "Dir::State=$d/state"
		-o "Dir::Cache=$d/cache" -o Dir::State::status=/dev/null -o APT::Sandbox::User=root)
}
apt_q() { # SUITE apt-get|apt-cache ARGS...
	local suite=$1 tool=$2
	shift 2
	apt_config "$suite"
	"$tool" "${APT_OPTS[@]}" "$@"
}

# The first dependency PREFIX-X of a package, as X.
dep_of() { # SUITE PACKAGE PREFIX
	apt_q "$1" apt-cache depends "$2" 2>/dev/null | sed -nE "s/^ *\|?Depends: $3-([^ <>]+).*/\1/p" | head -n1
}

declare -A lists_fresh=()
refresh_lists() { # SUITE
	[ -n "${lists_fresh[$1]:-}" ] && return 0
	if [ "$1" = host ]; then
		local sudo=""
		[ "$(id -u)" -ne 0 ] && sudo=sudo
		$sudo apt-get update -qq >&2
	else
		apt_config "$1"
		mkdir -p "$CACHE/apt"
		(
			flock 8
			apt-get "${APT_OPTS[@]}" update -qq >&2 && touch "$CACHE/apt/$1/updated"
		) 8>"$CACHE/apt/.lock-$1"
	fi
	lists_fresh[$1]=1
}

# A private suite's lists are refreshed once a day: the archive drops the
# packages of a kernel it has replaced, which stale lists would still name.
refresh_if_stale() { # SUITE
	[ "$1" != host ] || return 0
	[ -n "$(find "$CACHE/apt/$1/updated" -mmin -1440 2>/dev/null)" ] || refresh_lists "$1"
}

# The newest image of SERIES with the flavour of HEADER-META's release
# (7.3.8+deb13-amd64 -> 7.3.N+debX-amd64), when the meta package names
# another series.
newest_of_series() { # SUITE SERIES RELEASE
	local flavour=${3#*-}
	apt_q "$1" apt-cache pkgnames "linux-headers-$2." 2>/dev/null |
		sed -nE "s/^linux-headers-($(sed 's/\./\\./g' <<<"$2")\.[0-9]+[^-]*-$flavour)\$/\1/p" | sort -V | tail -n1
}

release() { # NAME
	local m suite img hdr series
	case "$1" in
	debug) "$HERE/build_debug_kernel.sh" --release; return ;;
	debug-7.3) "$HERE/build_debug_kernel.sh" --series 7.3 --release; return ;;
	esac
	m=$(meta "$1")
	set -- "$1" $m
	suite=$2 series=$5
	refresh_if_stale "$suite"
	img=$(dep_of "$suite" "$3" linux-image)
	hdr=$(dep_of "$suite" "$4" linux-headers)
	if [ -z "$img" ] || [ -z "$hdr" ]; then
		refresh_lists "$suite"
		img=$(dep_of "$suite" "$3" linux-image)
		hdr=$(dep_of "$suite" "$4" linux-headers)
	fi
	[ -n "$img" ] && [ -n "$hdr" ] || die "cannot resolve kernel $1 from $3/$4 in Debian's archive ($suite)"
	# The signed and unsigned images carry the same release.
	img=${img%-unsigned}
	[ "$img" = "$hdr" ] || die "$3 wants $img but $4 wants $hdr"
	case "$hdr" in
	"$series".*) ;;
	*) hdr=$(newest_of_series "$suite" "$series" "$hdr")
	   [ -n "$hdr" ] || die "no $series kernel in $suite" ;;
	esac
	echo "$hdr"
}

complete() { # DIR
	[ -f "$1/release" ] && [ -r "$1/vmlinuz" ] && [ -f "$1/build/Makefile" ]
}

# Unpacks image, headers (with their common part) and kbuild of RELEASE
# into DIR/root and links the pieces the scripts use.
fetch_packaged() { # SUITE RELEASE DIR
	local suite=$1 rel=$2 dir=$3 tmp pkgs common kbuild p
	common=$(dep_of "$suite" "linux-headers-$rel" linux-headers)
	kbuild=$(dep_of "$suite" "linux-headers-$rel" linux-kbuild)
	[ -n "$common" ] && [ -n "$kbuild" ] || die "cannot resolve what linux-headers-$rel depends on"
	pkgs=("linux-image-$rel" "linux-headers-$rel" "linux-headers-$common" "linux-kbuild-$kbuild")
	p=$(apt_q "$suite" apt-cache depends "linux-image-$rel" 2>/dev/null | sed -nE 's/^ *Depends: (linux-(image|binary|modules)-[^ <>]+).*/\1/p')
	# The 6.12 image package is a signed wrapper of an unsigned one that
	# carries the files; from 7.x the image package only depends, on
	# linux-binary (the kernel) and linux-modules (its modules).
	for p in $p; do
		case "$p" in
		"linux-image-$rel-unsigned" | "linux-binary-$rel" | "linux-modules-$rel") pkgs+=("$p") ;;
		esac
	done
	tmp=$(mktemp -d "$CACHE/kernels/.fetch.XXXXXX")
	chmod 0755 "$tmp"
	echo "kernels: fetching ${pkgs[*]} (archive: $suite)" >&2
	if ! (cd "$tmp" && apt_q "$suite" apt-get download -qq "${pkgs[@]}" >&2 2>"$tmp/download.log"); then
		refresh_lists "$suite"
		(cd "$tmp" && apt_q "$suite" apt-get download -qq "${pkgs[@]}" >&2) || { rm -rf "$tmp"; die "apt-get download failed"; }
	fi
	mkdir -p "$tmp/root"
	for p in "$tmp"/*.deb; do
		dpkg-deb -x "$p" "$tmp/root"
	done
	rm -f "$tmp"/*.deb "$tmp/download.log"
	local hdir=$tmp/root/usr/src/linux-headers-$rel img mods
	[ -f "$hdir/Makefile" ] || { rm -rf "$tmp"; die "no headers in the packages of $rel"; }
	# The image and modules: /boot and /lib/modules up to 6.x, /usr/lib/modules
	# (with the image inside) from 7.x.
	for img in "boot/vmlinuz-$rel" "usr/lib/modules/$rel/vmlinuz" ""; do
		[ -z "$img" ] || [ -f "$tmp/root/$img" ] && break
	done
	[ -n "$img" ] || { rm -rf "$tmp"; die "no image in the packages of $rel"; }
	mods=lib/modules/$rel
	[ -d "$tmp/root/$mods" ] || mods=usr/lib/modules/$rel
	# The flavour's Makefile includes the common part, and its scripts and
	# tools link to kbuild, by absolute paths of the installed system:
	# point them into this root.
	sed -i "s|/usr/src/linux-headers-|$dir/root/usr/src/linux-headers-|g" "$hdir/Makefile"
	local l t
	for l in $(find "$tmp/root/usr/src" "$tmp/root/$mods" -maxdepth 2 -type l 2>/dev/null); do
		t=$(readlink "$l")
		case "$t" in
		/*) ln -sfn "$dir/root$t" "$l" ;;
		esac
	done
	ln -sfn "root/$img" "$tmp/vmlinuz"
	ln -sfn "root/usr/src/linux-headers-$rel" "$tmp/build"
	ln -sfn "root/$mods" "$tmp/modules"
	echo "$rel" >"$tmp/release"
	rm -rf "$dir"
	mv "$tmp" "$dir"
}

fetch() { # NAME
	local rel dir
	case "$1" in
	debug) "$HERE/build_debug_kernel.sh" | tail -n1; return ;;
	debug-7.3) "$HERE/build_debug_kernel.sh" --series 7.3 | tail -n1; return ;;
	esac
	rel=$(release "$1")
	dir=$CACHE/kernels/$rel
	mkdir -p "$CACHE/kernels"
	if ! complete "$dir"; then
		# One fetch of a release at a time; a second caller waits for it.
		exec 9>"$CACHE/kernels/.lock-$rel"
		flock 9
		complete "$dir" || fetch_packaged "$(set -- $(meta "$1"); echo "$1")" "$rel" "$dir"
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

usage="usage: kernels.sh list | ci | release NAME | fetch NAME | dir NAME | suite NAME | name NAME"
# kernels.sh apt SUITE apt-get|apt-cache ARGS...: apt of an archive suite
# through the cache's private configuration (build_debug_kernel.sh), the
# lists refreshed once when a query finds nothing.
if [ "${1:-}" = apt ]; then
	[ $# -ge 3 ] || die "usage: kernels.sh apt SUITE apt-get|apt-cache ARGS..."
	suite=$2 tool=$3
	shift 3
	case "$tool" in apt-get | apt-cache) ;; *) die "kernels.sh apt: $tool is not apt-get or apt-cache" ;; esac
	refresh_if_stale "$suite"
	apt_q "$suite" "$tool" "$@"
	exit
fi
[ $# -eq 1 ] || [ $# -eq 2 ] || die "$usage"
if [ $# -eq 2 ]; then
	NAME=$(canonical "$2")
	meta "$NAME" >/dev/null
fi
case "$1" in
list) printf '%s\n' "${KERNELS[@]}" ;;
ci) printf '%s\n' "${CI_KERNELS[@]}" ;;
release) [ $# -eq 2 ] || die "$usage"; release "$NAME" ;;
fetch) [ $# -eq 2 ] || die "$usage"; fetch "$NAME" ;;
dir) [ $# -eq 2 ] || die "$usage"; cached_dir "$NAME" ;;
suite) [ $# -eq 2 ] || die "$usage"; build_suite "$NAME" ;;
name) [ $# -eq 2 ] || die "$usage"; echo "$NAME" ;;
*) die "$usage" ;;
esac
