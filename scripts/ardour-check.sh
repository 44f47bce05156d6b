#!/usr/bin/env bash
# Builds the LV2 and runs it in Ardour, headless through its Lua interpreter on the Dummy backend:
# the rack controls read the default rack's values once the plug-in is added, and the saved values
# after the session is loaded again. The test command leaves this check out, since Ardour's
# interpreter now and then hangs in its own session close on a loaded machine.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/setup.sh" test
[ -f "$root/build/build.ninja" ] || "$root/scripts/configure.sh" "$root/build"
cmake --build "$root/build" --target test_plugin_hosts --parallel "$jobs"
MORVA_ARDOUR_CHECK=1 ctest --test-dir "$root/build" --output-on-failure --timeout 300 -R '^ArdourHost\.'
