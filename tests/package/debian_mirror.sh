#!/usr/bin/env bash
# scripts/debian-mirror.sh finds the mirror of this release in apt's sources of either
# form, by code name or by a suite name such as stable, and says in one line why not when
# none fits.
# usage: debian_mirror.sh SCRIPT
set -uo pipefail
script=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
expect() { # name, expected output, expected exit status
  local got code
  got=$(APT_ETC=$scratch/apt OS_RELEASE=$scratch/os-release bash "$script" 2>&1)
  code=$?
  if [[ $got != "$2" || $code != "$3" ]]; then
    echo "FAILED: $1: got '$got' (exit $code), expected '$2' (exit $3)" >&2
    status=1
  fi
}
sources() { # deb822 text, one-line text
  rm -rf "$scratch/apt" && mkdir -p "$scratch/apt/sources.list.d"
  [[ -n $1 ]] && printf '%s\n' "$1" >"$scratch/apt/sources.list.d/debian.sources"
  [[ -n $2 ]] && printf '%s\n' "$2" >"$scratch/apt/sources.list"
  return 0
}
echo 'VERSION_CODENAME=bookworm' >"$scratch/os-release"

sources $'Types: deb\nURIs: http://mirror.example/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /k.gpg' ''
expect "deb822, code name" "bookworm http://mirror.example/debian /k.gpg" 0
sources '' $'deb http://security.example/debian-security bookworm-security main\ndeb [arch=amd64 signed-by=/k.gpg] http://mirror.example/debian bookworm main'
expect "one-line, code name after other suites" "bookworm http://mirror.example/debian /k.gpg" 0
sources '' 'deb http://mirror.example/debian stable main contrib'
expect "one-line, suite name" "stable http://mirror.example/debian " 0
sources $'Types: deb\nURIs: http://mirror.example/debian\nSuites: stable stable-updates\nComponents: main' \
  'deb http://other.example/debian bookworm main'
expect "the code name before a suite name" "bookworm http://other.example/debian " 0
sources $'Types: deb-src\nURIs: http://mirror.example/debian\nSuites: bookworm\nComponents: main' \
  'deb http://mirror.example/debian bookworm-backports main'
expect "no source for the release" \
  "debian-mirror.sh: no Debian source in $scratch/apt names bookworm or a suite such as stable" 1
exit $status
