#!/usr/bin/env bash
# Prints what the general-purpose compressors make of the benchmark corpus, for comparison with the LZ
# benchmark: gzip -9 and xz -9 of one tar of the corpus (files in sorted order, fixed owner and times).
# Usage: corpus-compare.sh [CORPUS_DIR]   (default /tmp/corpus; made by make_corpus.sh)
set -euo pipefail
CORPUS=${1:-/tmp/corpus}
if [ ! -d "$CORPUS" ]; then
  echo "corpus-compare: no corpus at $CORPUS; make it with: bash make_corpus.sh $CORPUS"
  exit 0
fi
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
input=$(find "$CORPUS" -type f -printf '%s\n' | awk '{s+=$1} END {print s}')
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@1700000000 -C "$CORPUS" -cf "$TMP/corpus.tar" .
tarsize=$(stat -c %s "$TMP/corpus.tar")
echo "corpus $CORPUS: $input bytes of file data, $tarsize bytes as tar"
printf '%-10s %12s  %12s  %10s  %9s\n' "tool" "bytes" "% of files" "% of tar" "time"
report() {  # name command...
  local name=$1; shift
  local start end
  start=$(date +%s.%N)
  "$@" < "$TMP/corpus.tar" > "$TMP/out"
  end=$(date +%s.%N)
  local bytes
  bytes=$(stat -c %s "$TMP/out")
  awk -v n="$name" -v b="$bytes" -v i="$input" -v t="$tarsize" -v s="$start" -v e="$end" \
    'BEGIN { printf "%-10s %12d  %11.2f%%  %9.2f%%  %7.1f s\n", n, b, 100 * b / i, 100 * b / t, e - s }'
}
report "gzip -9" gzip -9 -c
report "xz -9" xz -9 -T1 -c
