#!/usr/bin/env bash
# Prints what the builder makes of the benchmark corpus: installer size and build time at each level, beside
# gzip -9 and xz -9 of a tar of the same files; the builder's peak memory and the processors it kept busy (GNU
# time, when installed); the same for one file of 1 GB (the corpus's bytes repeated; BIG_FILE=0 leaves it out);
# whether `brackwater extract` of the default installer gives back the corpus exactly (its sha256 list: the exit
# code is 1 when it does not); and the size of an installer for an empty product.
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
# Peak memory and processor use (user + system time over the wall time) through GNU time when it is there
# (package "time"); "-" otherwise.
measure() {
  if [ -x /usr/bin/time ]; then /usr/bin/time -f '%M %U %S %e' -o "$TMP/peak.txt" "$@"; else echo - >"$TMP/peak.txt"; "$@"; fi
}
# build_levels PROJECT INPUT_BYTES KEEP_DEFAULT NAME: one line per level; the installers are NAME-LEVEL.exe.
build_levels() {
  printf '%-8s %12s  %12s  %9s  %12s  %6s\n' "level" "installer" "% of input" "build" "peak memory" "cores"
  for level in fast default dense; do
    start=$(date +%s.%N)
    measure "$BIN/brackwater" build "$1" -o "$TMP/$4-$level.exe" --stub "$BIN/brackwater-stub.exe" \
      --level "$level" >"$TMP/build.log" 2>&1 || { cat "$TMP/build.log"; exit 1; }
    end=$(date +%s.%N)
    bytes=$(stat -c %s "$TMP/$4-$level.exe")
    awk -v n="$level" -v b="$bytes" -v i="$2" -v s="$start" -v e="$end" -v m="$(cat "$TMP/peak.txt")" \
      'BEGIN { split(m, t, " ");
               printf "%-8s %12d  %11.2f%%  %7.1f s  %9s %s  %6s\n", n, b, 100 * b / i, e - s,
                 m == "-" ? "-" : int(t[1] / 1024), m == "-" ? "" : "MiB",
                 m == "-" || t[4] == 0 ? "-" : sprintf("%.2f", (t[2] + t[3]) / t[4]) }'
    [ "$level" = default ] && [ "$3" = keep ] || rm -f "$TMP/$4-$level.exe"
  done
}
build_levels "$TMP/corpus.toml" "$input" keep setup

if [ "${BIG_FILE:-1}" != 0 ]; then
  # One file of 1 GB: the corpus's files one after another, over and over. Memory must not grow with it.
  mkdir -p "$TMP/big"
  (for round in $(seq 1 $((1000000000 / input + 1))); do find "$CORPUS" -type f -print0 | sort -z | xargs -0 cat; done) 2>/dev/null |
    head -c 1000000000 >"$TMP/big/one.bin" || true
  cat > "$TMP/big.toml" <<TOML
[product]
name = "Big"
[[files]]
source = "$TMP/big/one.bin"
TOML
  echo
  echo "one file of $(stat -c %s "$TMP/big/one.bin") bytes:"
  build_levels "$TMP/big.toml" "$(stat -c %s "$TMP/big/one.bin")" drop big
  rm -rf "$TMP/big"
fi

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
