#!/bin/sh
# Builds Zelvar and starts it in the user's working folder ~/Zelvar.
set -e
SRC="$(cd "$(dirname "$0")/.." && pwd)"
"$SRC/scripts/deps.sh"
cmake -S "$SRC" -B "$SRC/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVAR_TESTS=OFF -DZELVAR_BENCH=OFF >/dev/null
cmake --build "$SRC/build/release" --target zelvar
WORK="${ZELVAR_HOME:-$HOME/Zelvar}"
mkdir -p "$WORK"
cd "$WORK"
exec "$SRC/build/release/src/app/zelvar" "$@"
