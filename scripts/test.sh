#!/bin/bash
# Builds and runs the whole host test suite: the freestanding check of the
# core, the tests in a normal build, the tests again under ASan+UBSan, and
# the concurrent tests (the ones whose names contain "Concurrent") under
# ThreadSanitizer, then every fuzz target for a bounded time (clang's
# libFuzzer, OVREL_FUZZ_SECONDS each, 30 by default).
# Usage: scripts/test.sh [--quick]   (--quick: normal build only)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
QUICK=0
[ "${1:-}" = "--quick" ] && QUICK=1

"$ROOT/scripts/check_freestanding.sh" "$ROOT" "$ROOT/build/freestanding"

cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVREL_WERROR=ON >/dev/null
cmake --build "$ROOT/build" -j"$JOBS"
(cd "$ROOT/build" && ctest --output-on-failure -j"$JOBS")

if [ $QUICK -eq 0 ]; then
	cmake -S "$ROOT" -B "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DOVREL_WERROR=ON -DOVREL_SANITIZE=ON -DOVREL_BENCH=OFF >/dev/null
	cmake --build "$ROOT/build-asan" -j"$JOBS"
	(cd "$ROOT/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$JOBS")

	cmake -S "$ROOT" -B "$ROOT/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DOVREL_WERROR=ON -DOVREL_TSAN=ON -DOVREL_BENCH=OFF >/dev/null
	cmake --build "$ROOT/build-tsan" -j"$JOBS" --target ovrel_tests
	(cd "$ROOT/build-tsan" && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j"$JOBS" -R Concurrent)

	CC=clang CXX=clang++ cmake -S "$ROOT" -B "$ROOT/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVREL_WERROR=ON -DOVREL_FUZZ=ON \
		-DOVREL_BENCH=OFF -DOVREL_FUZZ_SECONDS="${OVREL_FUZZ_SECONDS:-30}" >/dev/null
	mapfile -t FUZZ_TARGETS < <(cmake --build "$ROOT/build-fuzz" --target help | awk '/ovrel_fuzz_[a-z_]+$/ {print $2}' | grep -v '_core$\|_sim$\|_reader$')
	for t in "${FUZZ_TARGETS[@]}"; do
		cmake --build "$ROOT/build-fuzz" -j"$JOBS" --target "$t"
	done
	(cd "$ROOT/build-fuzz" && ctest --output-on-failure -j"$JOBS" -R '^fuzz_')
fi
