#!/usr/bin/env bash
# Installs from Debian's packages what a task needs and the machine lacks; runs apt-get
# only when something is missing, and sudo only when not root and sudo is there.
# usage: setup.sh TASK...   where TASK is build, sample, test, fuzz, windows, package, benchmark
#                            or editors (the tools that write tests/bmp_files)
set -euo pipefail

packages=()
for task in "$@"; do
  case $task in
    # python3: the build draws the programs' icons (scripts/make_icon.py).
    build) packages+=(cmake g++ make pkg-config liballegro4-dev libxxhash-dev libzip-dev nlohmann-json3-dev libfltk1.3-dev
      python3) ;;
    sample) packages+=(cmake g++ make pkg-config liballegro4-dev libxxhash-dev libzip-dev nlohmann-json3-dev libfltk1.3-dev
      libpng-dev python3) ;;
    test) packages+=(cmake g++ make pkg-config liballegro4-dev libxxhash-dev libzip-dev nlohmann-json3-dev libfltk1.3-dev
      libpng-dev
      libgtest-dev pngcheck zip p7zip-full libarchive-tools xxhash
      clang libclang-rt-14-dev xvfb x11-utils xdotool python3 python3-pil wine wine64 fonts-wine
      groff-base lintian debootstrap unzip imagemagick ffmpeg) ;;
    fuzz) packages+=(cmake make pkg-config clang libclang-rt-14-dev liballegro4-dev libxxhash-dev libzip-dev
      nlohmann-json3-dev libfltk1.3-dev python3) ;;
    # xz-utils: tar unpacks Debian's .tar.xz sources (libzip's) with it; a minimal Debian lacks it.
    # dpkg-dev: dpkg-source applies Debian's patches to libpng and FLTK.
    windows) packages+=(cmake make g++-mingw-w64-x86-64 libxxhash-dev nlohmann-json3-dev libz-mingw-w64-dev python3
      xz-utils dpkg-dev) ;;
    package) packages+=(cmake g++ make pkg-config liballegro4-dev libxxhash-dev libzip-dev nlohmann-json3-dev libfltk1.3-dev
      python3 dpkg-dev
      file git zip xz-utils) ;;
    benchmark) packages+=(cmake g++ make pkg-config liballegro4-dev libxxhash-dev libzip-dev nlohmann-json3-dev
      libfltk1.3-dev libpng-dev
      python3 python3-pil time xvfb xdotool) ;;
    editors) packages+=(gimp graphicsmagick imagemagick netpbm python3 python3-pil python3-pyqt5 python3-gi
      gir1.2-gdkpixbuf-2.0 ffmpeg) ;;
    *) echo "setup.sh: unknown task '$task'" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
((${#missing[@]})) || exit 0
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

# As root, apt-get itself; otherwise through sudo, where there is one.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup.sh: missing Debian packages: ${missing[*]}; install them as root, or run this as root" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
