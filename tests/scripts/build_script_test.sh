#!/usr/bin/env bash
# scripts/build.sh against a cmake that only records its calls: a build folder copied from another checkout is
# configured again for this one, and a failing configuration fails the script, which says so.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "build_script_test: $*" >&2; exit 1; }

mkdir -p "$T/checkout/scripts" "$T/bin"
cp "$ROOT/scripts/build.sh" "$T/checkout/scripts/"
cat > "$T/bin/cmake" <<'FAKE'
#!/bin/sh
echo "cmake $*" >> "$CMAKE_CALLS"
if [ "$1" = "--preset" ]; then
  if [ -n "${FAIL_CONFIGURE:-}" ]; then echo "CMake Error: the configuration failed" >&2; exit 1; fi
  mkdir -p "out/build/$2"
  echo "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" > "out/build/$2/CMakeCache.txt"
  touch "out/build/$2/build.ninja"
fi
FAKE
chmod +x "$T/bin/cmake"
export PATH="$T/bin:$PATH" CMAKE_CALLS="$T/calls"
cd "$T/checkout"

# A build folder whose cache names another source folder.
mkdir -p out/build/host
echo "CMAKE_HOME_DIRECTORY:INTERNAL=$T/elsewhere" > out/build/host/CMakeCache.txt
touch out/build/host/build.ninja
scripts/build.sh host > "$T/out1" 2>&1 || fail "a copied build folder failed the build: $(cat "$T/out1")"
grep -qx "cmake --preset host" "$T/calls" || fail "the copied build folder was not configured again"
grep -q "configured for $T/elsewhere" "$T/out1" || fail "no word of the reconfiguration: $(cat "$T/out1")"

# This checkout's own folder is kept.
: > "$T/calls"
scripts/build.sh host > "$T/out2" 2>&1 || fail "the second build failed"
grep -qx "cmake --preset host" "$T/calls" && fail "this checkout's build folder was configured again"

# A configuration that fails.
rm -rf out/build/host
if FAIL_CONFIGURE=1 scripts/build.sh host > "$T/out3" 2>&1; then fail "a failed configuration exited 0"; fi
grep -q "FAILED" "$T/out3" || fail "the failure is not said: $(cat "$T/out3")"
echo "build_script_test: passed"
