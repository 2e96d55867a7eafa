#!/bin/sh
# Builds Zelvar and starts it in the user's working folder ~/Zelvar
# (ZELVAR_HOME overrides it), created when missing.
set -e
SRC="$(cd "$(dirname "$0")/.." && pwd)"
"$SRC/scripts/deps.sh"
BUILD="$SRC/build/release"
cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVAR_TESTS=OFF -DZELVAR_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target zelvar
# Program, help files and report templates side by side, as installed.
cmake --install "$BUILD" --prefix "$BUILD/stage" >/dev/null
exec "$BUILD/stage/bin/zelvar-launch" "$@"
