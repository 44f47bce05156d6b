#!/usr/bin/env bash
# Builds the state fuzzer (clang 16, libFuzzer, AddressSanitizer) into build-fuzz/ on request; the normal
# build does not include it. It reuses the compile and link settings of test_plugin_state.
# MORVA_JOBS sets the job count. Run: build-fuzz/state_fuzz fuzz/corpus -max_len=300000
set -euo pipefail
source "$(dirname "$0")/../scripts/env.sh"
build=${1:-$root/build-fuzz}
flags="-fsanitize=fuzzer-no-link"
CC=clang-16 CXX=clang++-16 "$root/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVA_SANITIZE=address -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DMORVA_TEST_DIRS="^plugin/state$"
cmake --build "$build" --target test_plugin_state --parallel "$jobs"
cd "$build"
# The settings ninja uses for one of the test's objects and for the test's link.
setting() { awk -v target="$1" -v key="$2" '$0 ~ target {found=1; next} found && $1 == key {sub(/^ *[A-Z_]+ = /, ""); print; exit}' build.ninja; }
defines=$(setting 'test_plugin_state.dir/plugin/state/.*\.o:' DEFINES)
includes=$(setting 'test_plugin_state.dir/plugin/state/.*\.o:' INCLUDES)
libraries=$(setting '^build tests/test_plugin_state:' LINK_LIBRARIES | sed -E 's#[^ ]*lib(gtest|gmock)[^ ]*##g')
eval clang++-16 -std=c++20 -O1 -g -DNDEBUG -fsanitize=address,fuzzer $defines $includes -I"$root" \
  "$root/fuzz/StateFuzz.cpp" -o "$build/state_fuzz" $libraries
echo "$build/state_fuzz"
