#!/usr/bin/env bash
# Prints the size of both stubs and of their largest sections (the stub should stay small).
set -euo pipefail
BIN=${1:-out/bin}
for exe in brackwater-stub.exe brackwater-stub64.exe; do
  f="$BIN/$exe"
  [ -f "$f" ] || { echo "$exe: not built"; continue; }
  printf '%-24s %8d bytes\n' "$exe" "$(stat -c %s "$f")"
  # Section name and size (hexadecimal) from the section table.
  objdump -h "$f" | awk '$2 ~ /^\./ { print $2, $3 }' | while read -r name size; do
    printf '  %-10s %8d bytes\n' "$name" "$((16#$size))"
  done
done
