#!/usr/bin/env bash
# Installs the benchmark corpus with the 64-bit installer under wine and prints files/s and MB/s beside a plain
# copy of the same files by a Windows program (xcopy) in the same wine session, and the ratio of the two.
# The machine is noisy, so only the ratio of the two figures of one run means much; nothing passes or fails on
# time. The exit code is 1 when the installation fails or its files differ from the corpus.
# Usage: install-bench.sh [BIN_DIR] [CORPUS_DIR]   (defaults: out/bin, /tmp/corpus made by make_corpus.sh)
# BIN_DIR needs brackwater (host preset) and brackwater-stub64.exe (win64 preset). The run starts its own wine
# session (a few minutes) in a temporary folder and removes it at the end; BW_BENCH_KEEP=1 keeps the folder.
set -euo pipefail
BIN=$(cd "${1:-out/bin}" && pwd)
CORPUS=${2:-/tmp/corpus}
HERE=$(cd "$(dirname "$0")" && pwd)
SESSION_SH="$HERE/../tests/harness/wine-session.sh"
if [ ! -d "$CORPUS" ]; then
  echo "install-bench: no corpus at $CORPUS; make it with: bash make_corpus.sh $CORPUS"
  exit 0
fi
CORPUS=$(cd "$CORPUS" && pwd)
for f in brackwater brackwater-stub64.exe; do
  [ -f "$BIN/$f" ] || { echo "install-bench: $BIN/$f is missing (build the host and win64 presets)" >&2; exit 1; }
done

TMP=$(mktemp -d)
WS="$TMP/ws"
cleanup() {
  "$SESSION_SH" stop "$WS" >"$TMP/stop.log" 2>&1 || true
  if [ "${BW_BENCH_KEEP:-0}" = 1 ]; then echo "install-bench: kept $TMP" >&2; else rm -rf "$TMP"; fi
}
trap cleanup EXIT
# An interrupted run still stops its session (the EXIT trap runs on exit, not on every fatal signal).
trap 'exit 130' INT TERM

files=$(find "$CORPUS" -type f | wc -l)
bytes=$(find "$CORPUS" -type f -printf '%s\n' | awk '{s+=$1} END {print s+0}')

# Installs every file of the corpus, keeping its folders, into the install folder (/d: overrides it anyway).
cat >"$TMP/bench.toml" <<TOML
[product]
name = "Install Bench"
install_dir = 'C:\bench\install'
[[files]]
source = "$CORPUS/**/*"
TOML
export SOURCE_DATE_EPOCH=1700000000
start=$(date +%s.%N)
"$BIN/brackwater" build "$TMP/bench.toml" -o "$TMP/setup.exe" --stub "$BIN/brackwater-stub64.exe" \
  >"$TMP/build.log" 2>&1 || { cat "$TMP/build.log"; exit 1; }
end=$(date +%s.%N)
setup_bytes=$(stat -c %s "$TMP/setup.exe")
awk -v f="$files" -v b="$bytes" -v c="$CORPUS" -v s="$setup_bytes" -v t0="$start" -v t1="$end" \
  'BEGIN { printf "corpus %s: %d files, %d bytes; installer %d bytes (built in %.1f s)\n", c, f, b, s, t1 - t0 }'

echo "starting a wine session (a few minutes)"
"$SESSION_SH" start "$WS" >"$TMP/start.log" 2>&1 || { cat "$TMP/start.log"; exit 1; }
# shellcheck disable=SC1091
. "$WS/env"
mkdir -p "$BW_DRIVE_C/bench"
cp "$TMP/setup.exe" "$BW_DRIVE_C/bench/setup.exe"
cp -r "$CORPUS" "$BW_DRIVE_C/bench/corpus"
# The host path of C:\ is the working folder: the z: drive (the host's /) is gone in this session.
cd "$BW_DRIVE_C"

# Runs a Windows program under wine64 with its output in a file and prints its wall time in seconds; the exit
# code is the program's. Dirty pages of earlier steps are written first, so that no step pays for another.
timed() {  # log program args...
  local log=$1 t0 t1 rc=0
  shift
  sync
  t0=$(date +%s.%N)
  timeout --kill-after=10 900 "$WINE64" "$@" >"$log" 2>&1 </dev/null || rc=$?
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
  return $rc
}

# Compares a folder in the prefix with the corpus: every file present with the same bytes and nothing else
# (the uninstaller's folder of an installation aside). Prints the number of corpus files found there.
check_tree() {  # name folder [excluded top-level folder]
  local name=$1 dir=$2 skip=${3:-} found
  (cd "$CORPUS" && find . -type f | sort) >"$TMP/want.txt"
  (cd "$dir" && find . -type f | sort) | { if [ -n "$skip" ]; then grep -v "^\./$skip/" || true; else cat; fi; } \
    >"$TMP/got.txt"
  found=$(comm -12 "$TMP/want.txt" "$TMP/got.txt" | wc -l)
  if ! cmp -s "$TMP/want.txt" "$TMP/got.txt"; then
    echo "install-bench: $name: $found of $files corpus files in $dir" >&2
    comm -23 "$TMP/want.txt" "$TMP/got.txt" | head -5 | sed 's/^/  missing: /' >&2
    comm -13 "$TMP/want.txt" "$TMP/got.txt" | head -5 | sed 's/^/  extra:   /' >&2
    return 1
  fi
  (cd "$CORPUS" && tr '\n' '\0' <"$TMP/want.txt" | xargs -0 sha256sum --) >"$TMP/sums.txt"
  if ! (cd "$dir" && sha256sum --quiet -c "$TMP/sums.txt") >"$TMP/sums-$name.log" 2>&1; then
    echo "install-bench: $name: files differ from the corpus:" >&2
    head -5 "$TMP/sums-$name.log" >&2
    return 1
  fi
  echo "$found"
}

rc=0
install_s=$(timed "$TMP/install.log" 'C:\bench\setup.exe' /a '/d:C:\bench\install') || rc=$?
if [ $rc -ne 0 ]; then
  echo "install-bench: the installation ended with exit code $rc (expected 0); output:" >&2
  cat "$TMP/install.log" >&2
  exit 1
fi
install_files=$(check_tree install "$BW_DRIVE_C/bench/install" Uninstall) || exit 1

copy_s=$(timed "$TMP/copy.log" xcopy /e /i /q /y 'C:\bench\corpus' 'C:\bench\copy') || rc=$?
if [ $rc -ne 0 ]; then
  echo "install-bench: xcopy ended with exit code $rc; output:" >&2
  cat "$TMP/copy.log" >&2
  exit 1
fi
copy_files=$(check_tree xcopy "$BW_DRIVE_C/bench/copy") || exit 1

echo "MB = 1,000,000 bytes; wall time of the Windows process under wine64, program start included"
printf '%-24s %7s %9s %9s %9s %9s\n' "" "files" "MB" "seconds" "files/s" "MB/s"
row() {  # name files seconds
  awk -v n="$1" -v f="$2" -v b="$bytes" -v s="$3" \
    'BEGIN { printf "%-24s %7d %9.2f %9.2f %9.1f %9.2f\n", n, f, b / 1e6, s, f / s, b / 1e6 / s }'
}
row "install (setup.exe /a)" "$install_files" "$install_s"
row "copy (xcopy /e)" "$copy_files" "$copy_s"
awk -v i="$install_s" -v c="$copy_s" \
  'BEGIN { printf "install / copy: %.2f times the time, %.2f of the speed\n", i / c, c / i }'
