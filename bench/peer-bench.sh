#!/usr/bin/env bash
# Side by side with a peer installer system (NSIS, Debian package "nsis") on the fixed corpus under wine64:
# builds the corpus with brackwater at each level and with makensis (zlib /SOLID, lzma /SOLID), then installs and
# uninstalls each of them silently in interleaved rounds, beside a plain copy (xcopy /e) and a plain removal
# (rmdir /s /q) by Windows processes in the same wine session. Prints one table: installer size, build time and
# the builder's peak memory, median install and uninstall times with the installer's peak memory, and the
# medians of the ratios taken within each round (the machine is shared: a ratio of one round means more than a
# time). The machine's load is printed before the builds, during the rounds and at the end.
#
# Usage: peer-bench.sh [BIN_DIR] [CORPUS_DIR] [ROUNDS]
#   BIN_DIR  brackwater (host preset) and brackwater-stub64.exe (win64 preset); default out/bin
#   CORPUS   default /tmp/corpus; made by ../shared/bench/make_corpus.sh when missing
#   ROUNDS   default 5 (at least 5 for a median worth printing)
# It installs nsis (and GNU time) through apt-get when they are missing. It is a benchmark: nothing passes or
# fails on time; the exit code is 1 only when a build, an installation or an uninstallation fails. The run
# starts its own wine session in a temporary folder (BW_PREFIX_CACHE is honoured) and removes it at the end;
# BW_BENCH_KEEP=1 keeps the folder. BW_PEER_LEVELS (default "fast default dense") names the levels built and
# installed; BW_PEER_BASELINE=DIR adds the default level built by another build's brackwater and stub ("base"),
# so that a change is measured against the code before it in the same rounds. BW_PEER_REUSE=DIR takes the
# installers (NAME.exe) and build figures (build-NAME.txt) found in DIR, a folder a kept run left, instead of
# building them again (same corpus).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BIN=$(cd "${1:-out/bin}" && pwd)
CORPUS=${2:-/tmp/corpus}
ROUNDS=${3:-5}
SESSION_SH="$HERE/../tests/harness/wine-session.sh"
MAKE_CORPUS="$HERE/../../shared/bench/make_corpus.sh"
[ -f "$MAKE_CORPUS" ] || MAKE_CORPUS=/work/shared/bench/make_corpus.sh

for f in brackwater brackwater-stub64.exe; do
  [ -f "$BIN/$f" ] || { echo "peer-bench: $BIN/$f is missing (build the host and win64 presets)" >&2; exit 1; }
done
missing=""
command -v makensis >/dev/null || missing="$missing nsis"
[ -x /usr/bin/time ] || missing="$missing time"
if [ -n "$missing" ]; then
  echo "peer-bench: installing$missing" >&2
  apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends $missing >/dev/null
fi
if [ ! -d "$CORPUS" ]; then
  echo "peer-bench: making the corpus in $CORPUS" >&2
  bash "$MAKE_CORPUS" "$CORPUS" >&2
fi
CORPUS=$(cd "$CORPUS" && pwd)

TMP=$(mktemp -d)
WS="$TMP/ws"
cleanup() {
  "$SESSION_SH" stop "$WS" >"$TMP/stop.log" 2>&1 || true
  if [ "${BW_BENCH_KEEP:-0}" = 1 ]; then echo "peer-bench: kept $TMP" >&2; else rm -rf "$TMP"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "machine: $(nproc) cores, load average (1/5/15 min) at the start: $(load)"
files=$(find "$CORPUS" -type f | wc -l)
bytes=$(find "$CORPUS" -type f -printf '%s\n' | awk '{s+=$1} END {print s+0}')
echo "corpus $CORPUS: $files files, $bytes bytes"

# ---- builds -------------------------------------------------------------------------------------------------
# Each build: wall seconds and peak resident memory (KiB) into $TMP/build-NAME.txt as "seconds kib".
measure_build() {  # name command...
  local name=$1 t0 t1
  shift
  # An installer and its figures that a kept run (BW_BENCH_KEEP=1) left in BW_PEER_REUSE are taken as they are.
  if [ -n "${BW_PEER_REUSE:-}" ] && [ -f "$BW_PEER_REUSE/$name.exe" ] && [ -f "$BW_PEER_REUSE/build-$name.txt" ]; then
    cp "$BW_PEER_REUSE/$name.exe" "$BW_PEER_REUSE/build-$name.txt" "$TMP/"
    echo "peer-bench: $name and its build figures taken from $BW_PEER_REUSE" >&2
    return
  fi
  t0=$(date +%s.%N)
  /usr/bin/time -f %M -o "$TMP/peak.txt" "$@" >"$TMP/build-$name.log" 2>&1 \
    || { echo "peer-bench: the build of $name failed:" >&2; cat "$TMP/build-$name.log" >&2; exit 1; }
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" -v m="$(tail -1 "$TMP/peak.txt")" 'BEGIN { printf "%.2f %d\n", b - a, m }' \
    >"$TMP/build-$name.txt"
}

export SOURCE_DATE_EPOCH=1700000000
cat >"$TMP/bench.toml" <<TOML
[product]
name = "PeerBench"
install_dir = 'C:\bench\ours'
[[files]]
source = "$CORPUS/**/*"
TOML
cat >"$TMP/empty.toml" <<TOML
[product]
name = "Empty"
TOML
OURS=""
for level in ${BW_PEER_LEVELS:-fast default dense}; do
  OURS="$OURS ours-$level"
  measure_build "ours-$level" "$BIN/brackwater" build "$TMP/bench.toml" -o "$TMP/ours-$level.exe" \
    --stub "$BIN/brackwater-stub64.exe" --level "$level" --quiet
done
if [ -n "${BW_PEER_BASELINE:-}" ]; then
  BASE=$(cd "$BW_PEER_BASELINE" && pwd)
  OURS="base-default $OURS"
  measure_build base-default "$BASE/brackwater" build "$TMP/bench.toml" -o "$TMP/base-default.exe" \
    --stub "$BASE/brackwater-stub64.exe" --level default --quiet
fi

# The peer's script: every file of the corpus into the install folder, an uninstaller and its registry entry,
# and an uninstall section removing them again.
nsis_script() {  # compressor outfile corpus target
  cat <<NSI
Unicode true
Target $4
SetCompressor /SOLID $1
Name "PeerBench"
OutFile "$2"
InstallDir "C:\\bench\\nsis"
RequestExecutionLevel user
Section
  SetOutPath "\$INSTDIR"
  File /r "$3/*.*"
  WriteUninstaller "\$INSTDIR\\uninst.exe"
  WriteRegStr HKCU "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PeerBench" "UninstallString" "\$INSTDIR\\uninst.exe"
SectionEnd
Section Uninstall
  RMDir /r "\$INSTDIR"
  DeleteRegKey HKCU "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PeerBench"
SectionEnd
NSI
}
NSIS="nsis-zlib nsis-lzma"
for c in zlib lzma; do
  nsis_script "$c" "$TMP/nsis-$c.exe" "$CORPUS" amd64-unicode >"$TMP/nsis-$c.nsi"
  measure_build "nsis-$c" makensis -V2 "$TMP/nsis-$c.nsi"
done

# Empty installers: the fixed cost of each system, for both architectures.
"$BIN/brackwater" build "$TMP/empty.toml" -o "$TMP/empty64.exe" --stub "$BIN/brackwater-stub64.exe" --quiet \
  >"$TMP/empty.log" 2>&1 || { cat "$TMP/empty.log" >&2; exit 1; }
empty32=-
if [ -f "$BIN/brackwater-stub.exe" ]; then
  "$BIN/brackwater" build "$TMP/empty.toml" -o "$TMP/empty32.exe" --stub "$BIN/brackwater-stub.exe" --quiet \
    >"$TMP/empty.log" 2>&1 || { cat "$TMP/empty.log" >&2; exit 1; }
  empty32=$(stat -c %s "$TMP/empty32.exe")
fi
mkdir -p "$TMP/void"
for t in x86-unicode amd64-unicode; do
  cat >"$TMP/empty-$t.nsi" <<NSI
Unicode true
Target $t
Name "Empty"
OutFile "$TMP/nsis-empty-$t.exe"
RequestExecutionLevel user
Section
SectionEnd
NSI
  makensis -V1 "$TMP/empty-$t.nsi" >"$TMP/empty.log" 2>&1 || { cat "$TMP/empty.log" >&2; exit 1; }
done
echo "empty installer: brackwater i686 $empty32 / x86-64 $(stat -c %s "$TMP/empty64.exe") bytes;" \
  "makensis x86 $(stat -c %s "$TMP/nsis-empty-x86-unicode.exe") / amd64 $(stat -c %s "$TMP/nsis-empty-amd64-unicode.exe") bytes"
echo "load average after the builds: $(load)"

# ---- rounds -------------------------------------------------------------------------------------------------
echo "starting a wine session"
"$SESSION_SH" start "$WS" >"$TMP/start.log" 2>&1 || { cat "$TMP/start.log" >&2; exit 1; }
# shellcheck disable=SC1091
. "$WS/env"
mkdir -p "$BW_DRIVE_C/bench"
for v in $OURS $NSIS; do cp "$TMP/$v.exe" "$BW_DRIVE_C/bench/$v.exe"; done
cp -r "$CORPUS" "$BW_DRIVE_C/bench/corpus"
cd "$BW_DRIVE_C"

# Runs a Windows program under wine64 (output in a file) and appends "seconds kib" to $TMP/times-KEY.txt; the
# exit code is the program's. Dirty pages of earlier steps are written first, so that no step pays for another.
timed() {  # key command...
  local key=$1 t0 t1 rc=0
  shift
  sync
  t0=$(date +%s.%N)
  /usr/bin/time -f %M -o "$TMP/peak.txt" timeout --kill-after=10 900 "$WINE64" "$@" >"$TMP/run-$key.log" 2>&1 \
    </dev/null || rc=$?
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" -v m="$(tail -1 "$TMP/peak.txt")" 'BEGIN { printf "%.3f %d\n", b - a, m }' \
    >>"$TMP/times-$key.txt"
  return $rc
}
fail() {  # key what
  echo "peer-bench: $2 failed; output:" >&2
  cat "$TMP/run-$1.log" >&2
  exit 1
}
# The folder holds every file of the corpus (an uninstaller beside them aside).
present() {  # folder: how many corpus files are there
  (cd "$CORPUS" && find . -type f) | while IFS= read -r f; do if [ -f "$1/$f" ]; then echo; fi; done | wc -l
}
check_installed() {  # key folder
  local n
  n=$(present "$2")
  [ "$n" -eq "$files" ] || { echo "peer-bench: $1: $n of $files corpus files in $2" >&2; exit 1; }
}
check_removed() {  # key folder
  local left
  left=$(present "$2")
  [ "$left" -eq 0 ] || { echo "peer-bench: $1: $left corpus files left in $2" >&2; exit 1; }
}

: >"$TMP/loads.txt"
for r in $(seq 1 "$ROUNDS"); do
  load >>"$TMP/loads.txt"
  # Every folder is new in every round, so that nothing left by a round (a self-removal batch still running)
  # meets the next one.
  for v in $OURS; do
    dir="C:\\bench\\r$r-$v"
    timed "$v-install" "C:\\bench\\$v.exe" /a "/d:$dir" || fail "$v-install" "round $r: $v install"
    check_installed "$v" "$BW_DRIVE_C/bench/r$r-$v"
    timed "$v-uninstall" "$dir\\Uninstall\\Uninstall.exe" /a '/u:PeerBench' \
      || fail "$v-uninstall" "round $r: $v uninstall"
    check_removed "$v" "$BW_DRIVE_C/bench/r$r-$v"
  done
  for v in $NSIS; do
    dir="C:\\bench\\r$r-$v"
    timed "$v-install" "C:\\bench\\$v.exe" /S "/D=$dir" || fail "$v-install" "round $r: $v install"
    check_installed "$v" "$BW_DRIVE_C/bench/r$r-$v"
    # _?= runs the uninstaller in place and waits for it (otherwise it copies itself away and returns at once).
    timed "$v-uninstall" "$dir\\uninst.exe" /S "_?=$dir" || fail "$v-uninstall" "round $r: $v uninstall"
    check_removed "$v" "$BW_DRIVE_C/bench/r$r-$v"
  done
  timed copy-install xcopy /e /i /q /y 'C:\bench\corpus' "C:\\bench\\r$r-copy" || fail copy-install "round $r: xcopy"
  check_installed copy "$BW_DRIVE_C/bench/r$r-copy"
  timed copy-uninstall cmd /c rmdir /s /q "C:\\bench\\r$r-copy" || fail copy-uninstall "round $r: rmdir"
  check_removed copy "$BW_DRIVE_C/bench/r$r-copy"
  echo "round $r of $ROUNDS done (load $(load))"
done
load >>"$TMP/loads.txt"

# ---- table --------------------------------------------------------------------------------------------------
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { awk -v c="$2" '{ print $c }' "$1"; }
# Median over the rounds of this variant's time divided by the reference's time of the same round.
ratio() {  # variant reference phase
  paste -d' ' "$TMP/times-$1-$3.txt" "$TMP/times-$2-$3.txt" | awk '{ print $1 / $3 }' | median
}
echo
echo "median of $ROUNDS interleaved rounds under wine64; MB = 1,000,000 bytes, MiB = 1,048,576; times are wall"
echo "seconds of the Windows process, its start included; ratios are medians of the same-round ratios"
printf '%-13s %8s %7s %8s | %7s %7s %7s %6s | %7s %7s %6s\n' "" "size" "build" "build" "install" "memory" "/zlib" \
  "/copy" "uninst" "/zlib" "/rmdir"
printf '%-13s %8s %7s %8s | %7s %7s %7s %6s | %7s %7s %6s\n' "" "MB" "s" "MiB" "s" "MiB" "x" "x" "s" "x" "x"
for v in $OURS $NSIS copy; do
  if [ "$v" = copy ]; then
    size=$(awk -v b="$bytes" 'BEGIN { printf "%.2f", b / 1e6 }'); bs=-; bm=-
  else
    size=$(awk -v b="$(stat -c %s "$TMP/$v.exe")" 'BEGIN { printf "%.2f", b / 1e6 }')
    bs=$(col "$TMP/build-$v.txt" 1)
    bm=$(awk '{ printf "%d", $2 / 1024 }' "$TMP/build-$v.txt")
  fi
  it=$(col "$TMP/times-$v-install.txt" 1 | median)
  im=$(col "$TMP/times-$v-install.txt" 2 | median | awk '{ printf "%d", $1 / 1024 }')
  ut=$(col "$TMP/times-$v-uninstall.txt" 1 | median)
  printf '%-13s %8s %7s %8s | %7.2f %7s %7.2f %6.2f | %7.2f %7.2f %6.2f\n' "$v" "$size" "$bs" "$bm" "$it" "$im" \
    "$(ratio "$v" nsis-zlib install)" "$(ratio "$v" copy install)" "$ut" "$(ratio "$v" nsis-zlib uninstall)" \
    "$(ratio "$v" copy uninstall)"
done
echo "copy = xcopy /e of the corpus, removed by cmd /c rmdir /s /q"
[ -z "${BASE:-}" ] || echo "base = the default level by $BASE"
awk '{ a += $1; if ($1 > m) m = $1 } END { printf "load average (1 min) during the rounds: mean %.2f, max %.2f\n", a / NR, m }' \
  "$TMP/loads.txt"
echo "load average (1/5/15 min) at the end: $(load)"
