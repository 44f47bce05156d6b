#!/usr/bin/env bash
# Renders the editor with the default patch, headlessly, to out/editor.png (or the path given).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-snapshot}
out=${1:-$root/out/editor.png}
case "$out" in /*) ;; *) out=$PWD/$out ;; esac
"$root/scripts/configure.sh" "$build"
cmake --build "$build" --target test_editor -j4 >/dev/null
mkdir -p "$(dirname "$out")"
MORVA_SNAPSHOT_PNG="$out" "$build/tests/test_editor" --gtest_filter='EditorWindow.PaintsTheWholeWindowHeadlessly' >/dev/null
echo "$out"
