#!/bin/sh
# Runs every fuzz target for a bounded time, a few at once, each on a working
# corpus of its own seeded from fuzz/corpus/<target>; crashes land in
# <work>/<target>/artifacts/.
#   fuzz/run.sh <build dir> [seconds per target] [targets at once] [work dir]
# ZELVAR_FUZZ_TARGETS (names, blank-separated) picks some targets only;
# ZELVAR_FUZZ_ARGS adds libFuzzer options (e.g. -max_len=16384).
set -eu
build=${1:?build directory (configured with -DZELVAR_FUZZ=ON)}
seconds=${2:-240}
jobs=${3:-4}
here=$(cd "$(dirname "$0")" && pwd)
work=${4:-$build/fuzz-work}
targets=${ZELVAR_FUZZ_TARGETS:-$(sed -n 's/^  \(fuzz_[a-z_]*\):.*/\1/p' "$here/CMakeLists.txt")}
mkdir -p "$work"
run_one() {
  t=$1
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  dict=
  [ -f "$here/dict/$t.dict" ] && dict=-dict=$here/dict/$t.dict
  # Qt PDF 6.4 leaks inside its own loader on every damaged PDF; the child
  # that runs these readers ends after one file.
  [ "$t" = fuzz_render ] && dict="$dict -detect_leaks=0"
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$work/$t/artifacts/" $dict ${ZELVAR_FUZZ_ARGS:-} "$work/$t/corpus" "$here/corpus/$t" \
    >> "$work/$t/log.txt" 2>&1 || echo "$t: stopped with a finding, see $work/$t/log.txt"
}
n=0
for t in $targets; do
  run_one "$t" &
  n=$((n + 1))
  if [ "$n" -ge "$jobs" ]; then wait; n=0; fi
done
wait
for t in $targets; do
  printf '%-22s %s\n' "$t" "$(grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/$t/log.txt" | tail -1)"
done
