#!/usr/bin/env bash
# Prints what the builder makes of the benchmark corpus: installer size and build time at each level, beside
# gzip -9 and xz -9 of a tar of the same files; and the size of an installer for an empty product.
# Usage: builder-bench.sh [BIN_DIR] [CORPUS_DIR]   (defaults: out/bin, /tmp/corpus made by make_corpus.sh)
set -euo pipefail
BIN=$(cd "${1:-out/bin}" && pwd)
CORPUS=${2:-/tmp/corpus}
HERE=$(cd "$(dirname "$0")" && pwd)
if [ ! -d "$CORPUS" ]; then
  echo "builder-bench: no corpus at $CORPUS; make it with: bash make_corpus.sh $CORPUS"
  exit 0
fi
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
input=$(find "$CORPUS" -type f -printf '%s\n' | awk '{s+=$1} END {print s}')
stub=$(stat -c %s "$BIN/brackwater-stub.exe")

cat > "$TMP/corpus.toml" <<TOML
[product]
name = "Corpus"
[[files]]
source = "$CORPUS/**/*"
TOML
cat > "$TMP/empty.toml" <<TOML
[product]
name = "Empty"
TOML

export SOURCE_DATE_EPOCH=1700000000
echo "builder on $CORPUS: $input bytes of file data; stub brackwater-stub.exe $stub bytes"
printf '%-8s %12s  %12s  %9s\n' "level" "installer" "% of files" "build"
for level in fast default dense; do
  start=$(date +%s.%N)
  "$BIN/brackwater" build "$TMP/corpus.toml" -o "$TMP/setup-$level.exe" --stub "$BIN/brackwater-stub.exe" \
    --level "$level" >"$TMP/build.log" 2>&1 || { cat "$TMP/build.log"; exit 1; }
  end=$(date +%s.%N)
  bytes=$(stat -c %s "$TMP/setup-$level.exe")
  awk -v n="$level" -v b="$bytes" -v i="$input" -v s="$start" -v e="$end" \
    'BEGIN { printf "%-8s %12d  %11.2f%%  %7.1f s\n", n, b, 100 * b / i, e - s }'
done
"$BIN/brackwater" build "$TMP/empty.toml" -o "$TMP/empty.exe" --stub "$BIN/brackwater-stub.exe" >"$TMP/build.log" 2>&1 \
  || { cat "$TMP/build.log"; exit 1; }
empty=$(stat -c %s "$TMP/empty.exe")
echo "empty product: $empty bytes (stub $stub + payload $((empty - stub)))"
echo
"$HERE/corpus-compare.sh" "$CORPUS"
