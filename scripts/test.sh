#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then runs the sound-engine and
# plug-in state, patch and sample tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (built with clang 16), and the engine hand-over stress test, the
# host-thread state calls and the sample tests under ThreadSanitizer. Last, the core and its tests built for arm64 and run
# under qemu-user, with GCC and (the lane-layer and module tests) with clang 16.
# MORVA_JOBS sets the number of parallel jobs (default: every core).
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/setup.sh" test

"$root/scripts/configure.sh" "$root/build"
cmake --build "$root/build" --parallel "$jobs"
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" --timeout 300

# The sound engines and the plug-in's sample, state and patch code (the fuzz corpus runs in the state
# tests) under AddressSanitizer and UndefinedBehaviorSanitizer, built with clang 16 (the compiler
# closest to the plug-in's own platform) and with the plug-in's plain POSIX OS layer in place of the
# Linux one, so the sample loading runs once on each; its sound engines keep the default thread-local
# model. Sanitizer trees compile JUCE once more each, so they build only what their tests link: no
# benchmarks, no Standalone.
CC=clang-16 CXX=clang++-16 "$root/scripts/configure.sh" "$root/build-asan" -DMORVA_SANITIZE=address,undefined \
  -DMORVA_BUILD_BENCH=OFF -DMORVA_PLATFORM=POSIX -DMORVA_STATIC_TLS=OFF \
  "-DMORVA_TEST_DIRS=^engines(/|$)|^plugin/(samples|state|patch)(/|$)"
cmake --build "$root/build-asan" --parallel "$jobs"
UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir "$root/build-asan" --output-on-failure --parallel "$jobs" --timeout 600

# The message-thread/audio-thread hand-over, the host's state calls on a host thread through the
# built bundle and the sample loads that meet across processors, once more under ThreadSanitizer.
# The decoder's address-space limit is not set in sanitized builds, so its containment test stays out.
"$root/scripts/configure.sh" "$root/build-tsan" -DMORVA_SANITIZE=thread -DMORVA_BUILD_BENCH=OFF \
  "-DMORVA_TEST_DIRS=^engine/stress|^plugin/(hosting|samples)(/|$)"
cmake --build "$root/build-tsan" --parallel "$jobs"
ctest --test-dir "$root/build-tsan" --output-on-failure --timeout 600 -E '^Hostile\.DecoderProcessContains'

# The core (engine, modules, sound engines, patch values and planners) and its tests for arm64, the
# instrument's own CPU: built with the GNU cross compilers and run under qemu-user. No JUCE.
"$root/scripts/configure.sh" "$root/build-arm64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" \
  -DMORVA_BUILD_PLUGIN=OFF -DMORVA_BUILD_BENCH=OFF -DMORVA_PROFILE_GUIDED=OFF
cmake --build "$root/build-arm64" --parallel "$jobs"
ctest --test-dir "$root/build-arm64" --output-on-failure --parallel "$jobs" --timeout 600

# The same core built with clang 16 for arm64, the compiler family of the instrument's own platform
# (it turns choices against a constant into minimum and maximum instructions): the lane-layer and
# module tests, which pin output bits, under qemu-user.
"$root/scripts/configure.sh" "$root/build-arm64-clang" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu-clang.cmake" \
  -DMORVA_BUILD_PLUGIN=OFF -DMORVA_BUILD_BENCH=OFF -DMORVA_PROFILE_GUIDED=OFF "-DMORVA_TEST_DIRS=^(dsp|modules)(/|$)"
cmake --build "$root/build-arm64-clang" --parallel "$jobs"
ctest --test-dir "$root/build-arm64-clang" --output-on-failure --parallel "$jobs" --timeout 600
