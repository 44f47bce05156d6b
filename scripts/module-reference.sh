#!/usr/bin/env bash
# Regenerates the module reference from the catalog: docs/modules.md and docs/faces/<type id>.png
# (committed; a test checks they are current). Builds in build/ (or the folder given), the tree
# scripts/test.sh uses; MORVA_JOBS sets the job count.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/setup.sh"
build=${1:-$root/build}
[ -f "$build/build.ninja" ] || "$root/scripts/configure.sh" "$build"
cmake --build "$build" --target morva_module_reference --parallel "$jobs" >/dev/null
"$build/src/tools/modulereference/morva-module-reference" "$root/docs"
echo "$root/docs/modules.md"
