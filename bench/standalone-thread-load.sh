#!/usr/bin/env bash
# The Standalone message thread's share of a core, idle, with a held chord and maximised, for one or
# more builds of the app, run interleaved (a, b, a, b, ...) and pinned; prints each run's threads and
# a table of medians. Each run starts its own JACK and X servers (bench/StandaloneThreadLoad).
#
#   bench/standalone-thread-load.sh [-r runs] [-s seconds] [-c cores] [-m helper] label=app [label=app ...]
# With no label=app, the app of build/ is measured.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=3 seconds=20 cores=6,7 helper=$root/build/bench/StandaloneThreadLoad
while getopts "r:s:c:m:" option; do
  case $option in
    r) runs=$OPTARG ;;
    s) seconds=$OPTARG ;;
    c) cores=$OPTARG ;;
    m) helper=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
builds=("$@")
if [ ${#builds[@]} -eq 0 ]; then
  builds=("build=$root/build/src/plugin/KeltoRedivadMorva_artefacts/Release/Standalone/Kelto Redivad Morva")
fi
[ -x "$helper" ] || { echo "no helper at $helper (build the StandaloneThreadLoad target)" >&2; exit 2; }

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for run in $(seq "$runs"); do
  for build in "${builds[@]}"; do
    label=${build%%=*} app=${build#*=}
    echo "== run $run: $label" >&2
    taskset -c "$cores" "$helper" "$app" "$seconds" | tee -a /dev/stderr | sed "s/^/$label /" >>"$results"
  done
done

# Lines: label case tid share name, each case's lines beginning with the message thread's (the
# lowest thread id). The medians of the message thread's and the whole process's shares per case.
echo
printf "%-12s %-14s %10s %10s %6s\n" build case message% process% runs
for build in "${builds[@]}"; do
  label=${build%%=*}
  for case in idle idle-no-audio chord maximised; do
    awk -v label="$label" -v case="$case" '
      function median(values, n,   i, j, t) {
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (values[j] < values[i]) { t = values[i]; values[i] = values[j]; values[j] = t }
        return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2 }
      $1 == label && $2 == case && $3 != "window" {
        if ($5 == "message") { n++; message[n] = $4 }
        process[n] += $4 }
      END { if (n > 0) printf "%-12s %-14s %10.2f %10.2f %6d\n", label, case, median(message, n), median(process, n), n }' "$results"
  done
done
