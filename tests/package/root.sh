#!/bin/bash
# A clean root of the host's Debian suite for the package tests, kept in the
# cache: what a user's machine has before installing ovrel (dkms, a C++
# compiler, the headers of the kernels under test, pkg-config and cmake for
# programs built on the library, systemd and man for checking the unit). It
# is made once per set of inputs with mmdebstrap and copied afresh for every
# run, so that each run installs into a root that nothing has touched. A new
# root replaces the suite's older ones.
#
# Usage: tests/package/root.sh KERNEL_RELEASE...
# Prints the directory of the cached root on its last line.
# Environment: OVREL_CACHE.
set -euo pipefail

CACHE=${OVREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ovrel}
SUITE=$(. /etc/os-release && echo "$VERSION_CODENAME")
[ -n "$SUITE" ] || { echo "package root: cannot tell the host's suite" >&2; exit 1; }
PACKAGES=(dkms g++ make kmod xz-utils pkg-config cmake systemd man-db dwarves ca-certificates)
for r in "$@"; do
	PACKAGES+=("linux-headers-$r")
done

key=$(printf '%s\n' "$SUITE" "${PACKAGES[@]}" | sha256sum | cut -c1-12)
dir=$CACHE/package-roots/$SUITE-$key
if [ -f "$dir/.complete" ]; then
	echo "$dir"
	exit 0
fi
mkdir -p "$CACHE/package-roots"
exec 9>"$CACHE/package-roots/.lock-$SUITE-$key"
flock 9
if [ ! -f "$dir/.complete" ]; then
	rm -rf "$dir"
	echo "package root: creating $SUITE root with ${PACKAGES[*]}" >&2
	include=$(IFS=,; echo "${PACKAGES[*]}")
	# The host's archive and its security updates (where the kernels of
	# the suite are), recommendations off as on a minimal install.
	mmdebstrap --mode=root --variant=apt --skip=cleanup/apt/lists \
		--aptopt='APT::Install-Recommends "false"' \
		--include="$include" "$SUITE" "$dir" \
		"deb http://deb.debian.org/debian $SUITE main" \
		"deb http://deb.debian.org/debian $SUITE-updates main" \
		"deb http://deb.debian.org/debian-security $SUITE-security main" >&2
	touch "$dir/.complete"
	for old in "$CACHE/package-roots/$SUITE"-*; do
		[ "$old" = "$dir" ] || [ ! -d "$old" ] || rm -rf "$old"
	done
fi
echo "$dir"
