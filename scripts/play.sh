#!/usr/bin/env bash
# Installs what is missing, builds the Standalone instrument (and the VST3 and LV2 bundles beside it)
# and starts it with the default patch.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/setup.sh"
"$root/scripts/configure.sh" "$root/build"
cmake --build "$root/build" --target KeltoRedivadMorva_Standalone KeltoRedivadMorva_VST3 KeltoRedivadMorva_LV2 \
  --parallel "$jobs"
exec "$root/build/src/plugin/KeltoRedivadMorva_artefacts/Release/Standalone/Kelto Redivad Morva" "$@"
