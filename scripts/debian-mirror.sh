#!/usr/bin/env bash
# Prints the suite of this machine's Debian as its apt sources name it, the mirror its apt
# uses for it and the keyring that mirror is signed with (if its source names one):
# "SUITE URI [KEYRING]". The suite is the release's code name (bookworm) or, where the
# sources name none, a suite name (stable, testing, ...). Reads both forms of apt's sources:
# deb822 (.sources) and one-line (sources.list). When none fits it says why, on one line,
# and exits 1.
# APT_ETC and OS_RELEASE name other places than /etc/apt and /etc/os-release (for tests).
set -eu
apt_etc=${APT_ETC:-/etc/apt}
codename=$(. "${OS_RELEASE:-/etc/os-release}" && echo "${VERSION_CODENAME:-}")
found=$({
  cat "$apt_etc"/sources.list.d/*.sources 2>/dev/null || true
  echo
  cat "$apt_etc"/sources.list "$apt_etc"/sources.list.d/*.list 2>/dev/null | sed -n -E \
    's/^deb +(\[([^]]*)\] +)?([^ ]+) +([^ ]+) .*/Types: deb\nURIs: \3\nSuites: \4\nOptions: \2\n/p'
} | awk -v codename="$codename" -v RS= -F '\n' '
  BEGIN { split("stable oldstable oldoldstable testing unstable sid", names, " ")
          for (i in names) suite_name[names[i]] = 1 }
  {
    types = uris = suites = keyring = ""
    for (i = 1; i <= NF; i++) {
      if ($i ~ /^Types:/) types = $i
      if ($i ~ /^URIs:/) { split($i, w, " "); uris = w[2] }
      if ($i ~ /^Suites:/) suites = $i
      if ($i ~ /^Signed-By:/) { split($i, w, " "); keyring = w[2] }
      if ($i ~ /^Options:.*signed-by=/) { keyring = $i; sub(/.*signed-by=/, "", keyring); sub(/ .*/, "", keyring) }
    }
    if (types !~ / deb( |$)/ || uris == "") next
    n = split(suites, s, " ")
    for (i = 2; i <= n; i++) {
      if (s[i] == codename && codename != "") { print s[i], uris, keyring; exit }
      if (s[i] in suite_name && by_name == "") by_name = s[i] " " uris " " keyring
    }
  }
  END { if (by_name != "") print by_name }' | head -1)
if [[ -z $found ]]; then
  echo "debian-mirror.sh: no Debian source in $apt_etc names ${codename:-this release (no VERSION_CODENAME in os-release)} or a suite such as stable" >&2
  exit 1
fi
echo "$found"
