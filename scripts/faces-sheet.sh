#!/usr/bin/env bash
# Renders every module face headlessly into one contact sheet: out/faces.png (not committed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-faces}
[ -f "$build/build.ninja" ] || "$root/scripts/configure.sh" "$build"
cmake --build "$build" --target test_faces -j4 >/dev/null
mkdir -p "$root/out"
FACES_SHEET="$root/out/faces.png" "$build/tests/test_faces" --gtest_filter='PanelFaces.*' >/dev/null
echo "$root/out/faces.png"
