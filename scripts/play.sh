#!/usr/bin/env bash
# Installs what is missing, builds the Standalone instrument and starts it with the default patch.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=time_macros
"$root/scripts/setup.sh"
"$root/scripts/configure.sh" "$root/build"
cmake --build "$root/build" --target KeltoRedivadMorva_Standalone --parallel "$(nproc)"
exec "$root/build/src/plugin/KeltoRedivadMorva_artefacts/Release/Standalone/Kelto Redivad Morva" "$@"
