#!/usr/bin/env bash
# Regenerates the example patches, examples/*.kmmpatch (committed; a test checks they are current),
# from their recipes. Builds in build/ (or the folder given), the tree scripts/test.sh uses;
# MORVA_JOBS sets the job count.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/setup.sh"
build=${1:-$root/build}
[ -f "$build/build.ninja" ] || "$root/scripts/configure.sh" "$build"
cmake --build "$build" --target morva_example_patches_tool --parallel "$jobs" >/dev/null
"$build/src/tools/examplepatches/morva-example-patches" "$root/examples"
echo "$root/examples"
