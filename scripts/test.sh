#!/bin/sh
# Builds Zelvar with AddressSanitizer + UBSan and runs every test.
set -e
SRC="$(cd "$(dirname "$0")/.." && pwd)"
"$SRC/scripts/deps.sh"
BUILD="$SRC/build/asan"
cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVAR_SANITIZE=ON -DZELVAR_WERROR=ON >/dev/null
cmake --build "$BUILD"
# A small file system to fill, for the full-disk tests (mounting needs
# root; without it they skip and say why). Unmounted whatever happens.
FULL="$BUILD/fulldisk"
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$FULL"
  mountpoint -q "$FULL" && umount "$FULL"
  if mount -t tmpfs -o size=1m,mode=0755 zelvar-fulldisk "$FULL"; then
    trap 'umount "$FULL"' EXIT
    trap 'exit 130' INT TERM
    export ZELVAR_FULL_DISK="$FULL"
  fi
fi
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The server register suites talk to a private PostgreSQL cluster of this run;
# its exit trap also unmounts the full-disk file system.
. "$SRC/scripts/pgcluster.sh"
pg_cluster_start 'if [ -n "$ZELVAR_FULL_DISK" ]; then umount "$FULL"; fi'
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" "$@"
# The Debian package, on a full run (a run narrowed by ctest options skips it).
[ "$#" -eq 0 ] && "$SRC/scripts/package-test.sh"
exit 0
