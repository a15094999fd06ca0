#!/usr/bin/env bash
# Prints the size of both stubs, of their largest sections, the bytes each of the stub's libraries brings in and
# the largest objects (from the link maps, when the win32 and win64 builds are beside BIN_DIR: the stub should
# stay small). STUB_SIZE_OBJECTS sets how many objects are listed (25).
# Usage: bench/stub-size.sh [BIN_DIR] [BUILD_DIR]
set -euo pipefail
BIN=${1:-out/bin}
BUILD=${2:-$BIN/../build}
here=$(dirname "$0")
for pair in brackwater-stub.exe:win32 brackwater-stub64.exe:win64; do
  exe=${pair%%:*}
  f="$BIN/$exe"
  [ -f "$f" ] || { echo "$exe: not built"; continue; }
  printf '%-24s %8d bytes\n' "$exe" "$(stat -c %s "$f")"
  # Section name and size (hexadecimal) from the section table.
  objdump -h "$f" | awk '$2 ~ /^\./ { print $2, $3 }' | while read -r name size; do
    printf '  %-10s %8d bytes\n' "$name" "$((16#$size))"
  done
  map="$BUILD/${pair##*:}/startup/${exe%.exe}.map"
  if [ -f "$map" ]; then
    echo "  linked bytes by library (sections, .bss included):"
    awk -f "$here/stub-attribution.awk" "$map" | sort
    echo "  the ${STUB_SIZE_OBJECTS:-25} largest objects:"
    awk -v by=object -f "$here/stub-attribution.awk" "$map" | sort -k2 -nr | head -n "${STUB_SIZE_OBJECTS:-25}"
  fi
done
