#!/usr/bin/env bash
# Prints the codename of this machine's Debian, the mirror its apt uses for it and the
# keyring that mirror is signed with (if its source names one): "bookworm URI [KEYRING]".
# Reads both forms of apt's sources: deb822 (.sources) and one-line (sources.list).
set -eu
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
{
  cat /etc/apt/sources.list.d/*.sources 2>/dev/null || true
  echo
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | sed -n -E \
    's/^deb +(\[([^]]*)\] +)?([^ ]+) +([^ ]+) .*/Types: deb\nURIs: \3\nSuites: \4\nOptions: \2\n/p'
} | awk -v codename="$codename" -v RS= -F '\n' '
  {
    types = uris = suites = keyring = ""
    for (i = 1; i <= NF; i++) {
      if ($i ~ /^Types:/) types = $i
      if ($i ~ /^URIs:/) { split($i, w, " "); uris = w[2] }
      if ($i ~ /^Suites:/) suites = $i " "
      if ($i ~ /^Signed-By:/) { split($i, w, " "); keyring = w[2] }
      if ($i ~ /^Options:.*signed-by=/) { keyring = $i; sub(/.*signed-by=/, "", keyring); sub(/ .*/, "", keyring) }
    }
    if (types ~ / deb( |$)/ && suites ~ (" " codename " ") && uris != "") {
      print codename, uris, keyring
      exit
    }
  }'

