#!/bin/sh
# Builds Zelvar with AddressSanitizer + UBSan and runs every test.
set -e
SRC="$(cd "$(dirname "$0")/.." && pwd)"
"$SRC/scripts/deps.sh"
BUILD="$SRC/build/asan"
cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVAR_SANITIZE=ON -DZELVAR_WERROR=ON >/dev/null
cmake --build "$BUILD"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" "$@"
