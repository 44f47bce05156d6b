#!/usr/bin/env bash
# Renders the editor with the default patch, headlessly, to out/editor.png (or the path given;
# `scripts/snapshot.sh docs/editor.png` refreshes the README's picture, which a test compares).
# Builds in build/ (or BUILD_DIR), the tree scripts/test.sh uses; MORVA_JOBS sets the job count.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/setup.sh"
build=${BUILD_DIR:-$root/build}
out=${1:-$root/out/editor.png}
case "$out" in /*) ;; *) out=$PWD/$out ;; esac
[ -f "$build/build.ninja" ] || "$root/scripts/configure.sh" "$build"
cmake --build "$build" --target test_editor --parallel "$jobs" >/dev/null
mkdir -p "$(dirname "$out")"
MORVA_SNAPSHOT_PNG="$out" "$build/tests/test_editor" --gtest_filter='EditorWindow.PaintsTheWholeWindowHeadlessly' >/dev/null
echo "$out"
