#!/usr/bin/env bash
# Runs the fuzz targets (tests/fuzz), each for SECONDS (default 60) over its corpus and seeds.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   (targets: the bw_fuzz_* programs without the prefix; default all)
# Builds the fuzz preset first unless BW_FUZZ_NO_BUILD=1 (ctest sets it). Per target:
#   $BW_OUT_DIR/fuzz/corpus/TARGET    the corpus the runs grow (kept between runs)
#   $BW_OUT_DIR/fuzz/findings/TARGET  crashing, leaking and hanging inputs
#   $BW_OUT_DIR/fuzz/logs/TARGET.log  the last run's output
# Each run appends a line to $BW_OUT_DIR/fuzz/runs.txt: time, target, seconds, executions, result.
# Exits 1 when a target found something (the input's path is printed).
set -euo pipefail
trap 'echo "scripts/fuzz.sh: FAILED (exit $?, line $LINENO)" >&2' ERR
cd "$(dirname "$0")/.."
out=${BW_OUT_DIR:-$PWD/out}

seconds=60
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=($(sed -n 's/^set(BW_FUZZ_TARGETS \(.*\))$/\1/p' tests/fuzz/CMakeLists.txt))
fi

if [ "${BW_FUZZ_NO_BUILD:-0}" != 1 ]; then
  scripts/build.sh fuzz
fi

# Leaks count as findings; a sanitizer report stops the run; no symbolizer prompt when llvm-symbolizer is missing.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
mkdir -p "$out/fuzz/logs"
for t in "${targets[@]}"; do
  bin="$out/bin/fuzz/bw_fuzz_$t"
  seeds="$out/fuzz/seeds/$t"
  corpus="$out/fuzz/corpus/$t"
  findings="$out/fuzz/findings/$t"
  log="$out/fuzz/logs/$t.log"
  if [ ! -x "$bin" ]; then
    echo "scripts/fuzz.sh: $bin is missing (build the fuzz preset: scripts/build.sh fuzz)" >&2
    exit 1
  fi
  mkdir -p "$corpus" "$findings" "$seeds"
  rc=0
  "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1 || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$runs" ] || runs=0
  if [ "$rc" -eq 0 ]; then
    result="no finding"
  else
    artifact=$(sed -n 's/^.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    result="FINDING (exit $rc) ${artifact:-see $log}"
    failed=1
  fi
  printf '%s %-15s %5ss %12s executions  %s\n' "$(date -u +%FT%TZ)" "$t" "$seconds" "$runs" "$result" |
    tee -a "$out/fuzz/runs.txt"
  if [ "$rc" -ne 0 ]; then
    grep -m 20 -E 'ERROR|SUMMARY|#[0-9]+ 0x' "$log" >&2 || true
  fi
done
exit $failed
