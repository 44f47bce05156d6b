#!/usr/bin/env bash
# Renders every module face headlessly, at full size, into one contact sheet: out/faces.png (not
# committed). Builds in build/ (or the folder given), the tree scripts/test.sh uses; MORVA_JOBS
# sets the job count.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/setup.sh"
build=${1:-$root/build}
[ -f "$build/build.ninja" ] || "$root/scripts/configure.sh" "$build"
cmake --build "$build" --target test_faces --parallel "$jobs" >/dev/null
mkdir -p "$root/out"
FACES_SHEET="$root/out/faces.png" "$build/tests/test_faces" --gtest_filter='PanelFaces.*' >/dev/null
echo "$root/out/faces.png"
