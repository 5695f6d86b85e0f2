#!/usr/bin/env bash
# Debian's lintian finds no error (E:) in the package; its other findings are shown.
# usage: lintian.sh PACKAGE.deb
set -uo pipefail
command -v lintian >/dev/null || { echo "FAILED: lintian is not installed" >&2; exit 1; }
findings=$(lintian --info --display-info "$1" 2>&1 | grep -v 'running with root privileges')
echo "$findings"
if grep -q '^E:' <<<"$findings"; then
  echo "FAILED: lintian found errors" >&2
  exit 1
fi
echo "no errors"
