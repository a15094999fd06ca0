#!/usr/bin/env bash
# Prints what the builder makes of the benchmark corpus: installer size and build time at each level, beside
# gzip -9 and xz -9 of a tar of the same files; the builder's peak memory (GNU time, when installed); whether
# `brackwater extract` of the default installer gives back the corpus exactly (its sha256 list: the exit code is 1
# when it does not); and the size of an installer for an empty product.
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
# Peak memory through GNU time when it is there (package "time"); "-" otherwise.
measure() {
  if [ -x /usr/bin/time ]; then /usr/bin/time -f %M -o "$TMP/peak.txt" "$@"; else echo - >"$TMP/peak.txt"; "$@"; fi
}
printf '%-8s %12s  %12s  %9s  %12s\n' "level" "installer" "% of files" "build" "peak memory"
for level in fast default dense; do
  start=$(date +%s.%N)
  measure "$BIN/brackwater" build "$TMP/corpus.toml" -o "$TMP/setup-$level.exe" --stub "$BIN/brackwater-stub.exe" \
    --level "$level" >"$TMP/build.log" 2>&1 || { cat "$TMP/build.log"; exit 1; }
  end=$(date +%s.%N)
  bytes=$(stat -c %s "$TMP/setup-$level.exe")
  awk -v n="$level" -v b="$bytes" -v i="$input" -v s="$start" -v e="$end" -v m="$(cat "$TMP/peak.txt")" \
    'BEGIN { printf "%-8s %12d  %11.2f%%  %7.1f s  %9s %s\n", n, b, 100 * b / i, e - s, m == "-" ? "-" : int(m / 1024), m == "-" ? "" : "MB" }'
  [ "$level" = default ] || rm -f "$TMP/setup-$level.exe"
done

# extract gives back every file of the corpus, byte for byte.
"$BIN/brackwater" extract "$TMP/setup-default.exe" -o "$TMP/extracted" --quiet
(cd "$CORPUS" && find . -type f -print0 | sort -z | xargs -0 sha256sum --) >"$TMP/corpus.sha256"
if (cd "$TMP/extracted" && sha256sum --quiet -c "$TMP/corpus.sha256") >"$TMP/extract.log" 2>&1 &&
   [ "$(find "$TMP/extracted" -type f | wc -l)" -eq "$(wc -l <"$TMP/corpus.sha256")" ]; then
  echo "extract: $(wc -l <"$TMP/corpus.sha256") files, equal to the corpus"
else
  echo "builder-bench: extract does not give back the corpus:" >&2
  head -20 "$TMP/extract.log" >&2
  exit 1
fi
rm -rf "$TMP/extracted"
"$BIN/brackwater" build "$TMP/empty.toml" -o "$TMP/empty.exe" --stub "$BIN/brackwater-stub.exe" >"$TMP/build.log" 2>&1 \
  || { cat "$TMP/build.log"; exit 1; }
empty=$(stat -c %s "$TMP/empty.exe")
echo "empty product: $empty bytes (stub $stub + payload $((empty - stub)))"
echo
"$HERE/corpus-compare.sh" "$CORPUS"
