#!/usr/bin/env bash
# Installs the Debian packages a command needs, when any is missing: the build's own for every
# command; with `test`, also what only the test trees need (the X server the Standalone smoke test
# starts, clang 16 with its sanitizer runtimes, the arm64 cross compiler and qemu-user, and the LV2
# tools and hosts the bundle's tests run it in: lilv's tools, jalv with a JACK server, Ardour).
set -euo pipefail
packages=(build-essential cmake ninja-build pkgconf libgtest-dev libgmock-dev libbenchmark-dev
          juce-modules-source ccache fonts-dejavu-core libxsimd-dev libssl-dev libjack-jackd2-dev
          nlohmann-json3-dev)
if [ "${1:-}" = test ]; then
  packages+=(xvfb xauth x11-utils g++-aarch64-linux-gnu qemu-user clang-16 libclang-rt-16-dev
             lv2-dev sordi lilv-utils jalv jackd2 ardour)
fi
# A package counts as present once unpacked and configured, also while its triggers wait to run
# (as they do while another apt-get is installing).
missing=()
for p in "${packages[@]}"; do
  state=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  case "$state" in
    installed|triggers-pending|triggers-awaited) ;;
    *) missing+=("$p") ;;
  esac
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  # Another install may hold dpkg's lock: wait for it rather than fail.
  wait_lock=(-o DPkg::Lock::Timeout=900)
  $sudo_cmd apt-get "${wait_lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
