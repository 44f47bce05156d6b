#!/usr/bin/env bash
# Installs the Debian packages a command needs, when any is missing: the build's own for every
# command; with `test`, also what only the test trees need (the X server the Standalone smoke test
# starts, clang 16 with its sanitizer runtimes, the arm64 cross compiler and qemu-user).
set -euo pipefail
packages=(build-essential cmake ninja-build pkgconf libgtest-dev libgmock-dev libbenchmark-dev
          juce-modules-source ccache fonts-dejavu-core libxsimd-dev libssl-dev)
if [ "${1:-}" = test ]; then
  packages+=(xvfb xauth x11-utils g++-aarch64-linux-gnu qemu-user clang-16 libclang-rt-16-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
