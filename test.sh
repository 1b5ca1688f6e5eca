#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh
export POCL_CACHE_DIR="$(mktemp -d)" XDG_CACHE_HOME="$(mktemp -d)"
trap 'rm -rf "$POCL_CACHE_DIR" "$XDG_CACHE_HOME"' EXIT
cd build && ctest --output-on-failure -j"$(nproc)" </dev/null
