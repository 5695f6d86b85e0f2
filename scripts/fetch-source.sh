#!/usr/bin/env bash
# Fetches a Debian source package into a folder, not unpacked (its .dsc, the upstream
# tarball and Debian's changes), with apt-get source through a private apt setup
# (in FOLDER/apt) that uses the mirror this machine's apt already uses; apt checks every
# file against Debian's signed index. The machine's apt setup is left as it was.
# usage: fetch-source.sh SOURCE_PACKAGE FOLDER [SUITE]
# SUITE is another Debian release (trixie, say) from the same mirror and keyring, for a
# source whose tarball the mirror no longer serves for this machine's release.
set -euo pipefail
cd "$(dirname "$0")/.."
package=$1 folder=$2
apt=$folder/apt
read -r suite mirror keyring < <(bash scripts/debian-mirror.sh) || exit 1
suite=${3:-$suite}
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
echo "deb-src ${keyring:+[signed-by=$keyring] }$mirror $suite main" >"$apt/sources.list"
options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
  -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
[ "$(id -u)" -ne 0 ] || options+=(-o APT::Sandbox::User=root)
echo "Fetching $package's source from $mirror ($suite)"
apt-get "${options[@]}" -qq update
(cd "$folder" && apt-get "${options[@]}" -qq source --download-only "$package")
