#!/usr/bin/env bash
# Installs from Debian's packages whatever the build, the tests and the scripts need and
# the machine lacks. Runs apt-get only when something is missing; uses sudo when not root.
set -euo pipefail

packages=(cmake g++ make pkg-config liballegro4-dev libgtest-dev libpng-dev pngcheck clang libclang-rt-14-dev
  xvfb x11-utils xdotool python3 python3-pil time)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
((${#missing[@]})) || exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
