#!/usr/bin/env bash
# Builds the targets into out/bin: the host builder and tests, the i686 stub, the x86_64 stub twin
# with the Windows tests and test tools, and the fuzz targets (clang). Usage: scripts/build.sh [host|win32|win64|fuzz ...]
set -euo pipefail
trap 'echo "scripts/build.sh: FAILED (exit $?, line $LINENO)" >&2' ERR
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(win32 win64 host fuzz)
for p in "${presets[@]}"; do
  dir="out/build/$p"
  # A build folder copied from another checkout builds that checkout's sources: it is configured afresh.
  if [ -f "$dir/CMakeCache.txt" ]; then
    home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt")
    if [ -n "$home" ] && [ "$(cd "$home" 2>/dev/null && pwd -P)" != "$(pwd -P)" ]; then
      echo "scripts/build.sh: $dir was configured for $home: configuring it for $PWD"
      rm -rf "$dir"
    fi
  fi
  [ -f "$dir/build.ninja" ] || cmake --preset "$p" >/dev/null
  cmake --build --preset "$p"
done
