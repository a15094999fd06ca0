#!/usr/bin/env bash
# Counts the system calls per installed file: the corpus installed (`/a`) and uninstalled by brackwater's
# installers, beside xcopy /e and rmdir /s /q of the same files, each under `strace -c -f` on the wine process
# tree, with the session's wineserver traced at the same time (its calls are the server round trips the program
# makes). Prints calls and failed calls per file for each run. Counts do not depend on the machine's load.
# Usage: syscall-count.sh CORPUS_DIR INSTALLER.exe...   (64-bit installers of the corpus, built by the caller;
#        the uninstaller is named by the product key "PeerBench", as bench/peer-bench.sh builds them)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SESSION_SH="$HERE/../tests/harness/wine-session.sh"
CORPUS=$(cd "$1" && pwd)
shift
command -v strace >/dev/null || apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends strace >/dev/null
TMP=$(mktemp -d)
WS="$TMP/ws"
cleanup() {
  "$SESSION_SH" stop "$WS" >"$TMP/stop.log" 2>&1 || true
  if [ "${BW_BENCH_KEEP:-0}" = 1 ]; then echo "syscall-count: kept $TMP" >&2; else rm -rf "$TMP"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
files=$(find "$CORPUS" -type f | wc -l)
"$SESSION_SH" start "$WS" >"$TMP/start.log" 2>&1 || { cat "$TMP/start.log" >&2; exit 1; }
# shellcheck disable=SC1091
. "$WS/env"
mkdir -p "$BW_DRIVE_C/bench"
cp -r "$CORPUS" "$BW_DRIVE_C/bench/corpus"
names=()
for exe in "$@"; do
  n=$(basename "$exe" .exe)
  cp "$exe" "$BW_DRIVE_C/bench/$n.exe"
  names+=("$n")
done
cd "$BW_DRIVE_C"
server=""
for pid in $(pgrep -f wineserver); do
  # The session's server: the one whose prefix is this session's.
  if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then server=$pid; fi
done
[ -n "$server" ] || { echo "syscall-count: the session's wineserver was not found" >&2; exit 1; }

# Totals of an strace -c summary: "calls errors".
totals() { awk '$NF == "total" { if (NF == 6) print $4, $5; else print $4, 0 }' "$1"; }
traced() {  # name command...
  local name=$1
  shift
  sync
  strace -c -f -p "$server" -o "$TMP/server-$name.txt" 2>/dev/null &
  local tracer=$!
  sleep 1
  strace -c -f -o "$TMP/client-$name.txt" timeout --kill-after=10 1800 "$WINE64" "$@" >"$TMP/run-$name.log" 2>&1 </dev/null \
    || { echo "syscall-count: $name failed; see $TMP/run-$name.log" >&2; }
  kill -INT "$tracer" 2>/dev/null || true
  wait "$tracer" 2>/dev/null || true
  read -r cc ce <<<"$(totals "$TMP/client-$name.txt")"
  read -r sc se <<<"$(totals "$TMP/server-$name.txt")"
  awk -v n="$name" -v f="$files" -v cc="$cc" -v ce="$ce" -v sc="$sc" -v se="$se" \
    'BEGIN { printf "%-22s %9.1f %9.1f %9.1f %9.1f\n", n, cc / f, ce / f, sc / f, se / f }'
}
echo "system calls per file of the corpus ($files files): the program's process tree, and the wineserver"
printf '%-22s %9s %9s %9s %9s\n' "" "calls" "failed" "server" "failed"
for n in "${names[@]}"; do
  traced "$n-install" "C:\\bench\\$n.exe" /a "/d:C:\\bench\\$n"
  traced "$n-uninstall" "C:\\bench\\$n\\Uninstall\\Uninstall.exe" /a '/u:PeerBench'
  sleep 2
done
traced xcopy xcopy /e /i /q /y 'C:\bench\corpus' 'C:\bench\copy'
traced rmdir cmd /c rmdir /s /q 'C:\bench\copy'
