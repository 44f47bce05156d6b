#!/usr/bin/env bash
# Builds the VST3 and the LV2 in build/ and installs them where Linux hosts look for them: the VST3
# bundle into ~/.vst3 (or VST3_DIR), the LV2 bundle into ~/.lv2 (or LV2_DIR). Where lv2_validate is
# installed (setup.sh test installs it), the installed LV2 bundle is validated. MORVA_JOBS sets the
# job count.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/setup.sh"
[ -f "$root/build/build.ninja" ] || "$root/scripts/configure.sh" "$root/build"
cmake --build "$root/build" --target KeltoRedivadMorva_VST3 KeltoRedivadMorva_LV2 --parallel "$jobs"
artefacts="$root/build/src/plugin/KeltoRedivadMorva_artefacts/Release"

# install_bundle <built bundle> <destination folder>
install_bundle() {
  local name
  name=$(basename "$1")
  mkdir -p "$2"
  rm -rf "${2:?}/$name"
  cp -R "$1" "$2/"
  echo "$2/$name"
}

install_bundle "$artefacts/VST3/Kelto Redivad Morva.vst3" "${VST3_DIR:-$HOME/.vst3}"
lv2_bundle=$(install_bundle "$artefacts/LV2/Kelto Redivad Morva.lv2" "${LV2_DIR:-$HOME/.lv2}")
echo "$lv2_bundle"
# The validator's script splits paths with spaces, so it runs inside the bundle.
if command -v lv2_validate >/dev/null; then
  (cd "$lv2_bundle" && lv2_validate manifest.ttl dsp.ttl ui.ttl | grep -v '^Skipping')
fi
