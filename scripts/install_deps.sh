#!/bin/bash
# Installs the host build and test dependencies from Debian's packages.
# Only what is missing is installed; apt's lists are refreshed only then.
set -euo pipefail

PACKAGES=(cmake make g++ binutils libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
	python3 python3-jsonschema tmux libcurl4-openssl-dev clickhouse-server clickhouse-client openssl curl "$@")

missing=()
for p in "${PACKAGES[@]}"; do
	if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
		missing+=("$p")
	fi
done

if [ ${#missing[@]} -eq 0 ]; then
	echo "install_deps: all packages present"
	exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
	SUDO="sudo"
fi
echo "install_deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
