#!/usr/bin/env bash
# The main job: build everything, build the example product's installer with `brackwater build`, install it
# silently under wine, show what it installed (its files, its Uninstall key, its start-menu shortcuts read back
# through the shell link object, its registry value and its file association), uninstall it silently the way
# a deployment tool runs QuietUninstallString, and show that nothing is left.
set -euo pipefail
trap 'echo "scripts/demo.sh: FAILED (exit $?, line $LINENO)" >&2' ERR
cd "$(dirname "$0")/.."
ROOT=$PWD
scripts/setup.sh
scripts/build.sh

DEMO=$ROOT/out/demo
SESSION=$DEMO/session
HARNESS=$ROOT/tests/harness/wine-session.sh
mkdir -p "$DEMO"
echo "demo: building the installer of examples/hello"
out/bin/brackwater build examples/hello/hello.toml -o "$DEMO/hello-setup.exe" --arch x64

echo "demo: starting a wine session (a fresh prefix takes a few minutes)"
"$HARNESS" start "$SESSION"
trap '"$HARNESS" stop "$SESSION"' EXIT
# shellcheck disable=SC1091
. "$SESSION/env"
mkdir -p "$BW_DRIVE_C/demo"
cp "$DEMO/hello-setup.exe" out/bin/tests/bw-read-link.exe "$BW_DRIVE_C/demo/"
FOLDER="$BW_DRIVE_C/Program Files/Brackwater Examples/Hello"
KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Hello'

listing() {  # the product's folder and its Uninstall key as they are now
    echo "--- files in C:\\Program Files\\Brackwater Examples\\Hello"
    if [ -d "$FOLDER" ]; then (cd "$FOLDER" && find . -mindepth 1 | sort); else echo "(no folder)"; fi
    echo "--- $KEY"
    # Wine's helper processes inherit the output: it goes to files, never into a pipe.
    if "$WINE64" reg export "$KEY" 'C:\demo\key.reg' /y >"$DEMO/reg.log" 2>&1; then
        iconv -f UTF-16 -t UTF-8 "$BW_DRIVE_C/demo/key.reg" | tr -d '\r' | sed -n '3,$p'
    else
        echo "(no key)"
    fi
}

integrations() {  # the shortcuts, the registry value and the association as they are now
    echo "--- start-menu shortcuts (Brackwater Examples\\Hello)"
    local links=()
    while IFS= read -r -d '' link; do links+=("$link"); done < <(find "$BW_DRIVE_C/users" \
        -path '*/Start Menu/Programs/Brackwater Examples/Hello/*' -iname '*.lnk' -print0 2>/dev/null | sort -z)
    if [ ${#links[@]} -eq 0 ]; then
        echo "(none)"
    else
        local args=()
        for link in "${links[@]}"; do args+=("C:\\${link#"$BW_DRIVE_C/"}"); done
        "$WINE64" 'C:\demo\bw-read-link.exe' 'C:\demo\links.txt' "${args[@]//\//\\}" >"$DEMO/links.log" 2>&1 || true
        grep -E '^(link|target|arguments)'$'\t' "$BW_DRIVE_C/demo/links.txt" | sed 's/^/  /'
    fi
    query 'HKLM\Software\Brackwater Examples\Hello' /v Version
    query 'HKCR\.hello' /ve
    query 'HKCR\BrackwaterExamples.Hello\shell\open\command' /ve
}

query() {  # reg query KEY ARGS..., its answer or "(none)"
    echo "--- reg query $*"
    if "$WINE64" reg query "$@" >"$DEMO/query.txt" 2>"$DEMO/query.err"; then
        tr -d '\r' <"$DEMO/query.txt" | sed -n '/REG_/p'
    else
        echo "(none)"
    fi
}

echo
echo "=== hello-setup.exe /a"
code=0
"$WINE64" 'C:\demo\hello-setup.exe' /a >"$DEMO/install.log" 2>&1 || code=$?
echo "exit code $code"
listing
integrations
echo "--- Install.LOG"
tr -d '\r' <"$FOLDER/Uninstall/Install.LOG"
[ "$code" -eq 0 ] || { echo "demo: the installation failed" >&2; exit 1; }

echo
echo "=== QuietUninstallString: \"C:\\Program Files\\Brackwater Examples\\Hello\\Uninstall\\Uninstall.exe\" /a /u:\"Hello\""
code=0
"$WINE64" 'C:\Program Files\Brackwater Examples\Hello\Uninstall\Uninstall.exe' /a '/u:Hello' >"$DEMO/uninstall.log" 2>&1 \
    || code=$?
echo "exit code $code"
# The uninstaller has removed everything when it exits; its self-removal batch then deletes the program.
for _ in $(seq 1 100); do [ -e "$FOLDER/Uninstall/Uninstall.exe" ] || break; sleep 0.2; done
sleep 1
listing
integrations >"$DEMO/after.txt"
cat "$DEMO/after.txt"
[ "$code" -eq 0 ] || { echo "demo: the uninstallation failed" >&2; exit 1; }
if [ -e "$FOLDER" ]; then echo "demo: something was left behind" >&2; exit 1; fi
if grep -q -v -e '^---' -e '^(none)$' "$DEMO/after.txt"; then
    echo "demo: a shortcut, the registry value or the association was left behind" >&2
    exit 1
fi
echo
echo "demo: installed and uninstalled; nothing is left"

# Pictures of the pages as a user sees them: the wizard walked by the dialog watcher (the test tool) in the
# side-picture and the header look, at 96 and 144 DPI, each page saved as it was on the screen under
# out/demo/pages/<look>-<dpi>. The product goes again silently after each walk.
echo
echo "=== the wizard, page by page"
scripts/demo-pages.sh "$SESSION" "$DEMO/pages"
