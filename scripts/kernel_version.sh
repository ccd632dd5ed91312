#!/bin/bash
# The one place that decides which kernel the VM scripts use: the version
# (uname -r form, e.g. 6.1.0-59-amd64) that Debian's meta packages
# linux-image-amd64 and linux-headers-amd64 point at. Image and headers are
# always of that same version; a mismatch between the two meta packages is
# an error rather than a guess.
#
# Order of answers:
#   1. OVREL_KERNEL_VERSION from the environment, when set;
#   2. the version the installed meta packages depend on (so a machine that
#      already has them keeps using what it has, even after the archive
#      moves on);
#   3. the version the candidate meta packages depend on (apt-cache).
# Prints the version on stdout; exits non-zero when it cannot be resolved.
set -euo pipefail

if [ -n "${OVREL_KERNEL_VERSION:-}" ]; then
	echo "$OVREL_KERNEL_VERSION"
	exit 0
fi

# The dependency "linux-image-X" (or "linux-headers-X") of a meta package,
# with the prefix stripped: X.
installed_dep() { # meta prefix
	dpkg-query -W -f='${Status}|${Depends}\n' "$1" 2>/dev/null |
		awk -F'|' '$1 ~ /install ok installed/ {print $2}' |
		tr ',' '\n' | sed -E 's/^ +//; s/ .*//' | sed -n "s/^$2-//p" | head -n1
}
candidate_dep() { # meta prefix
	apt-cache depends "$1" 2>/dev/null |
		sed -nE "s/^ *Depends: $2-([^ ]+).*/\1/p" | head -n1
}

resolve() { # how
	local img hdr
	img=$("$1" linux-image-amd64 linux-image)
	hdr=$("$1" linux-headers-amd64 linux-headers)
	if [ -n "$img" ] && [ -n "$hdr" ]; then
		if [ "$img" != "$hdr" ]; then
			echo "kernel_version: linux-image-amd64 wants $img but linux-headers-amd64 wants $hdr" >&2
			exit 1
		fi
		echo "$img"
		return 0
	fi
	return 1
}

resolve installed_dep && exit 0
resolve candidate_dep && exit 0
echo "kernel_version: cannot resolve the kernel version from linux-image-amd64/linux-headers-amd64 (run apt-get update?)" >&2
exit 1
