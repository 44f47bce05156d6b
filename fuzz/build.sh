#!/usr/bin/env bash
# Builds the state fuzzer with clang, libFuzzer and AddressSanitizer into build-fuzz/ (on request only;
# the normal build does not include it). Run: build-fuzz/state_fuzz fuzz/corpus -max_len=200000
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
flags="-fsanitize=address,fuzzer-no-link -g -O1"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DMORVA_TEST_DIRS="^plugin/state$" >/dev/null
cmake --build "$build" --target KeltoRedivadMorva -j4
shared=$(find "$build" -name 'libKelto Redivad Morva_SharedCode.a' | head -1)
libs=()
for name in morva_core morva_catalog morva_modmath kelto_spectra kelto_resonant kelto_tidal kelto_chance kelto_loom \
            kelto_grainfield kelto_crossmod kelto_dspkit; do
  libs+=("$build/src/lib$name.a")
done
defs=$(sed -n 's/^ *CXX_DEFINES = //p' "$build/src/plugin/CMakeFiles/KeltoRedivadMorva.dir/flags.make" 2>/dev/null || true)
clang++ -std=c++20 -fsanitize=address,fuzzer -g -O1 $defs -I"$root/src" -I/usr/share/juce/modules \
  -DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 "$root/fuzz/StateFuzz.cpp" -o "$build/state_fuzz" \
  "$shared" -Wl,--start-group "${libs[@]}" -Wl,--end-group \
  $(pkg-config --libs flac vorbis vorbisenc vorbisfile ogg freetype2 libpng libjpeg gl x11 alsa) -lpthread -ldl -lcurl 2>&1 || true
echo "$build/state_fuzz"
