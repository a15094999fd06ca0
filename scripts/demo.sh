#!/usr/bin/env bash
# The main job: build everything, then run the stub under wine and show what a person sees.
# For now the stub carries no payload, so it shows its usage box for a bad switch and its "no installation
# data" box when started plainly. The texts are printed here and a screenshot is saved in out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
scripts/setup.sh
scripts/build.sh

DEMO=$ROOT/out/demo
SESSION=$DEMO/session
HARNESS=$ROOT/tests/harness/wine-session.sh
mkdir -p "$DEMO"
echo "demo: starting a wine session (a fresh prefix takes a few minutes)"
"$HARNESS" start "$SESSION"
trap '"$HARNESS" stop "$SESSION"' EXIT
# shellcheck disable=SC1091
. "$SESSION/env"
mkdir -p "$BW_DRIVE_C/demo"
cp out/bin/brackwater-stub64.exe out/bin/tests/bw-dialog-watcher.exe "$BW_DRIVE_C/demo/"
cd "$BW_DRIVE_C"

show() {  # show NAME ARGS...: runs the stub with ARGS, screenshots its box, records it, presses OK
    local name=$1
    shift
    # Wine's helper processes inherit the output: it goes to files, never into a pipe.
    "$WINE64" 'C:\demo\brackwater-stub64.exe' "$@" >"$DEMO/$name.stub.log" 2>&1 &
    local stub=$!
    sleep 3
    import -window root "$DEMO/$name.png" 2>/dev/null || true
    "$WINE64" 'C:\demo\bw-dialog-watcher.exe' --out "C:\\demo\\$name.txt" --image brackwater-stub64.exe \
        --press OK --count 1 --timeout 60 >"$DEMO/$name.watcher.log" 2>&1 || true
    local code=0
    wait "$stub" || code=$?
    echo
    echo "=== brackwater-stub64.exe $* (exit code $code; screenshot out/demo/$name.png)"
    cat "demo/$name.txt"
}

show usage-box /x
show no-payload
