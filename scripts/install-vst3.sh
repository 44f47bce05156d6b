#!/usr/bin/env bash
# Builds the VST3 in build/ and installs the bundle into ~/.vst3 (or VST3_DIR), where Linux DAWs
# look for VST3 plug-ins. MORVA_JOBS sets the job count.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/setup.sh"
[ -f "$root/build/build.ninja" ] || "$root/scripts/configure.sh" "$root/build"
cmake --build "$root/build" --target KeltoRedivadMorva_VST3 --parallel "$jobs"
bundle="$root/build/src/plugin/KeltoRedivadMorva_artefacts/Release/VST3/Kelto Redivad Morva.vst3"
dest=${VST3_DIR:-$HOME/.vst3}
mkdir -p "$dest"
rm -rf "${dest:?}/Kelto Redivad Morva.vst3"
cp -R "$bundle" "$dest/"
echo "$dest/Kelto Redivad Morva.vst3"
