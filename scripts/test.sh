#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then runs the sound-engine
# tests once more under AddressSanitizer and UndefinedBehaviorSanitizer and the engine hand-over
# stress test under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros
"$root/scripts/setup.sh"

"$root/scripts/configure.sh" "$root/build"
cmake --build "$root/build" --parallel "$jobs"
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" --timeout 300

"$root/scripts/configure.sh" "$root/build-asan" -DMORVA_SANITIZE=address,undefined \
  -DMORVA_BUILD_PLUGIN=OFF -DMORVA_BUILD_BENCH=OFF "-DMORVA_TEST_DIRS=^engines(/|$)"
cmake --build "$root/build-asan" --parallel "$jobs"
ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs" --timeout 600

# The message-thread/audio-thread hand-over, once more under ThreadSanitizer.
"$root/scripts/configure.sh" "$root/build-tsan" -DMORVA_SANITIZE=thread \
  -DMORVA_BUILD_PLUGIN=OFF -DMORVA_BUILD_BENCH=OFF "-DMORVA_TEST_DIRS=^engine/stress"
cmake --build "$root/build-tsan" --parallel "$jobs"
ctest --test-dir "$root/build-tsan" --output-on-failure --timeout 600
