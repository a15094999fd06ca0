#!/usr/bin/env bash
# Checks that the stub's layers depend one way only (docs/architecture.md): a file includes headers of its own
# layer and of the layers below it, never of a layer above it nor of a sibling part (wizard, engine and uninstall
# are siblings); a portable source (outside win/ and startup/entry/) includes no Windows-side header; the
# builder includes no Windows-side header of the stub's layers (only the system's, core/win/win32.h). Prints each offending include and exits 1 when there is one.
# Usage: scripts/check-layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The layer of a path (a file or an included header): its rank from the bottom, and its name.
layer() {
  case "$1" in
    core/win/*) echo "1 core/win" ;;
    core/*) echo "0 core" ;;
    services/*) echo "2 services" ;;
    operations/*) echo "3 operations" ;;
    wizard/*) echo "4 wizard" ;;
    engine/*) echo "4 engine" ;;
    uninstall/*) echo "4 uninstall" ;;
    startup/*) echo "5 startup" ;;
    *) echo "" ;;
  esac
}

failures=0
while IFS= read -r file; do
  read -r rank name <<<"$(layer "$file")" || true
  builder=0
  if [ -z "${rank:-}" ]; then
    case "$file" in builder/*) builder=1 ;; *) continue ;; esac
  fi
  portable=1
  case "$file" in */win/* | startup/entry/*) portable=0 ;; esac
  while IFS=: read -r line included; do
    read -r irank iname <<<"$(layer "$included")" || true
    [ -n "${irank:-}" ] || continue
    why=""
    if [ "$builder" = 1 ]; then
      case "$included" in
        core/win/win32.h) ;;
        */win/*) why="the builder includes a Windows-side header of the stub" ;;
      esac
    elif [ "$irank" -gt "$rank" ]; then
      why="$name includes $iname, a layer above it"
    elif [ "$irank" = "$rank" ] && [ "$iname" != "$name" ]; then
      why="$name includes its sibling $iname"
    elif [ "$portable" = 1 ] && [ "${file##*.}" = cpp ]; then
      case "$included" in */win/*) why="a portable source includes a Windows-side header" ;; esac
    fi
    if [ -n "$why" ]; then
      echo "$file:$line: #include \"$included\": $why"
      failures=$((failures + 1))
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
done < <(find core services operations wizard engine uninstall startup builder -name '*.h' -o -name '*.cpp' | sort)

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) against the layers"
  exit 1
fi
echo "layers: every include runs downward"
