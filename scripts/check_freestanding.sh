#!/bin/bash
# Builds the core (core/, schema/, fillers/) with the kernel's freestanding
# flags and checks the objects: the only undefined symbols may be the
# functions platform/kernel.h declares and the compiler's memcpy, memset and
# memmove; no C++ runtime (__cxa_*, operator new/delete, unwinder,
# static-initialisation guards), no global constructors, no thread-locals.
set -euo pipefail

SRC=${1:-$(cd "$(dirname "$0")/.." && pwd)}
OUT=${2:-$SRC/build/freestanding}
CXX=${CXX:-g++}
mkdir -p "$OUT"

GCC_INC=$($CXX -print-file-name=include)
FLAGS=(-std=c++20 -O2 -ffreestanding -nostdinc -isystem "$GCC_INC"
	-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
	-fno-unwind-tables -fno-common -fno-pic -fno-pie -mcmodel=kernel -mno-red-zone
	-mno-sse -mno-mmx -mno-sse2 -mno-3dnow -mno-avx -mgeneral-regs-only
	-fno-stack-protector -fno-builtin-printf -fno-delete-null-pointer-checks
	-Wall -Wextra -Werror -Wno-missing-field-initializers
	-I "$SRC" -I "$SRC/include")

mapfile -t SOURCES < <(cd "$SRC" && find core schema fillers -name '*.cpp' 2>/dev/null | sort)
if [ ${#SOURCES[@]} -eq 0 ]; then
	echo "freestanding: no core sources" >&2
	exit 1
fi

OBJS=()
# The kernel keeps null-pointer checks (-fno-delete-null-pointer-checks);
# under that flag the compiler will not fold the compile-time checks that
# the two table files make over addresses of other tables. Those files hold
# data only, so the kernel build compiles them without the flag, and so
# does this check.
TABLE_FILES="schema/event_table.cpp schema/filler_table.cpp"
for s in "${SOURCES[@]}"; do
	o="$OUT/$(echo "$s" | tr / _).o"
	flags=("${FLAGS[@]}")
	if [[ " $TABLE_FILES " == *" $s "* ]]; then
		flags+=(-fdelete-null-pointer-checks)
	fi
	$CXX "${flags[@]}" -c "$SRC/$s" -o "$o"
	OBJS+=("$o")
done

# One relocatable object: symbols defined in one core file and used in
# another are resolved, what is left undefined must come from the glue.
ld -r -o "$OUT/core.o" "${OBJS[@]}"

# Functions the door declares.
ALLOWED=$(grep -oE '\bkp_[a-z0-9_]+[[:space:]]*\(' "$SRC/platform/kernel.h" | tr -d ' (' | sort -u)
ALLOWED="$ALLOWED
memcpy
memset
memmove"

fail=0
while read -r sym; do
	[ -z "$sym" ] && continue
	if ! grep -qxF "$sym" <<<"$ALLOWED"; then
		echo "freestanding: undefined symbol not provided by platform/kernel.h: $sym" >&2
		fail=1
	fi
done < <(nm -u "$OUT/core.o" | awk '{print $2}')

if nm "$OUT/core.o" | grep -E '__cxa_|_Znw|_Zna|_Zdl|_Zda|_Unwind_|__gxx_personality|__cxa_guard' >&2; then
	echo "freestanding: C++ runtime symbols present" >&2
	fail=1
fi
if objdump -h "$OUT/core.o" | grep -E '\.(init_array|ctors|fini_array|dtors|tbss|tdata|eh_frame|gcc_except_table)' >&2; then
	echo "freestanding: constructor, thread-local or unwind sections present" >&2
	fail=1
fi

if [ $fail -ne 0 ]; then
	exit 1
fi
echo "freestanding: ${#SOURCES[@]} core sources OK ($(nm -u "$OUT/core.o" | wc -l) undefined, all from platform/kernel.h or mem*)"
