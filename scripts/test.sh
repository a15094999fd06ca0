#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the targets, then runs ctest with every label
# (unit, win, e2e, smoke32, fuzz). Extra arguments go to ctest (for example: -L unit, or -R CommandLine).
set -euo pipefail
trap 'echo "scripts/test.sh: FAILED (exit $?, line $LINENO)" >&2' ERR
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
cd out/build/host
ctest --output-on-failure --timeout 1200 "$@"
