#!/usr/bin/env bash
# Installs, on a Debian machine, everything the build, the tests and the programs need.
# Packages already present are left alone; a failing install stops the script.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev zlib1g-dev
  libx11-dev libxext-dev
  libfreetype-dev libfontconfig-dev fonts-vlgothic
  libfaudio-dev libsdl2-dev
  xvfb x11-utils x11-apps xdotool
  libpixman-1-dev
  qemu-user
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q || { echo "setup: apt-get update failed" >&2; exit 1; }
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" \
    || { echo "setup: apt-get install failed for: ${missing[*]}" >&2; exit 1; }
fi
