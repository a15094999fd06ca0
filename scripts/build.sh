#!/usr/bin/env bash
# Builds the three targets into out/bin: the host builder and tests, the i686 stub, the x86_64 stub twin
# with the Windows tests and test tools. Usage: scripts/build.sh [host|win32|win64 ...]
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(win32 win64 host)
for p in "${presets[@]}"; do
  [ -f "out/build/$p/build.ninja" ] || cmake --preset "$p" >/dev/null
  cmake --build --preset "$p"
done
