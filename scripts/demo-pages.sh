#!/usr/bin/env bash
# Pictures of every page of the wizard as a user sees them: examples/hello with a second language, a password and
# a readme, so that every page appears, walked by the dialog watcher (the test tool) in the side-picture look and
# in the header look, at 96 DPI (100 %) and at 144 DPI (150 %). Each page is saved as it was on the screen:
# OUT/<look>-<dpi>/NN-<page>.png. The product is uninstalled silently after each walk.
# Usage: scripts/demo-pages.sh SESSION OUT   (SESSION: a wine session that tests/harness/wine-session.sh started)
set -euo pipefail
trap 'echo "scripts/demo-pages.sh: FAILED (exit $?, line $LINENO)" >&2' ERR
cd "$(dirname "$0")/.."
ROOT=$PWD
SESSION=$1
OUT=$2
# shellcheck disable=SC1091
. "$SESSION/env"
mkdir -p "$OUT" "$BW_DRIVE_C/demo"
cp "$ROOT/out/bin/tests/bw-dialog-watcher.exe" "$BW_DRIVE_C/demo/"
UNINSTALLER='C:\Program Files\Brackwater Examples\Hello\Uninstall\Uninstall.exe'
UNINSTALLER_HOST="$BW_DRIVE_C/Program Files/Brackwater Examples/Hello/Uninstall/Uninstall.exe"

# The example with every page: two languages, a password, a readme, a progress page that stays a moment.
GALLERY=$OUT/project
rm -rf "$GALLERY"
cp -r "$ROOT/examples/hello" "$GALLERY"
sed -i -e 's/^\[product\]$/[product]\nlanguages = ["English", "Deutsch"]/' \
    -e 's/^\[wizard\]$/[wizard]\npassword = "hello"\nreadme = ["README.txt"]\nstatus_delay = 1500/' "$GALLERY/hello.toml"

set_dpi() {
    "$WINE64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >"$OUT/reg.log" 2>&1
}
trap 'set_dpi 96' EXIT

for look in side_picture header; do
    styles=""
    for page in greeting language license readme choose_folder start_menu progress summary; do
        styles+="$page = \"$look\", "
    done
    cp "$GALLERY/hello.toml" "$GALLERY/$look.toml"
    sed -i "s/^\[wizard\]$/[wizard]\nstyles = { ${styles%, } }/" "$GALLERY/$look.toml"
    "$ROOT/out/bin/brackwater" build "$GALLERY/$look.toml" -o "$BW_DRIVE_C/demo/gallery-$look.exe" --arch x64 --quiet
    for dpi in 96 144; do
        name=${look%_picture}-$dpi
        echo "demo: the pages, ${look//_/ } look, $dpi DPI (pictures in ${OUT#"$ROOT"/}/$name)"
        set_dpi "$dpi"
        rm -rf "${BW_DRIVE_C:?}/demo/$name" "${OUT:?}/$name"
        mkdir -p "$BW_DRIVE_C/demo/$name" "$OUT/$name"
        # Language, greeting, password, licence, readme, folder, start menu; the last answer also serves the
        # progress page (which closes by itself) and the summary.
        "$WINE64" 'C:\demo\bw-dialog-watcher.exe' --out "C:\\demo\\$name\\record.txt" --snap "C:\\demo\\$name" \
            --count 0 --timeout 120 --press '#1001' --press '#1001' --press 'type:1019=hello;#1001' --press '#1001' \
            --press '#1001' --press '#1001' --press '#1001' --press 'uncheck:1023;uncheck:1027;#1001' \
            --run "C:\\demo\\gallery-$look.exe" >"$OUT/$name.log" 2>&1 \
            || echo "demo: the walk did not finish (see $OUT/$name.log)"
        # Each picture is named after its page: the page title (the header's title in the header look).
        number=0
        while IFS=$'\t' read -r kind n _; do
            [ "$kind" = dialog ] || continue
            picture="$BW_DRIVE_C/demo/$name/dialog-$n.bmp"
            [ -e "$picture" ] || continue
            title=$(awk -F'\t' -v n="$n" '$1 == "control" && $2 == n && $4 == 1035 && $6 != "" { print $6; exit }' \
                "$BW_DRIVE_C/demo/$name/record.txt")
            [ -n "$title" ] || title=$(awk -F'\t' -v n="$n" '$1 == "caption" && $2 == n { print $3; exit }' \
                "$BW_DRIVE_C/demo/$name/record.txt")
            slug=$(printf '%s' "$title" | tr 'A-Z' 'a-z' | tr -c 'a-z0-9' '-' | sed 's/--*/-/g; s/^-//; s/-$//')
            number=$((number + 1))
            target=$(printf '%s/%s/%02d-%s.png' "$OUT" "$name" "$number" "${slug:-page}")
            convert "$picture" "$target" 2>/dev/null || cp "$picture" "${target%.png}.bmp"
        done <"$BW_DRIVE_C/demo/$name/record.txt"
        ls "$OUT/$name" | sed 's/^/  /'
        "$WINE64" "$UNINSTALLER" /a '/u:Hello' >"$OUT/uninstall-$name.log" 2>&1 || true
        for _ in $(seq 1 100); do [ -e "$UNINSTALLER_HOST" ] || break; sleep 0.2; done
        sleep 1
    done
done
