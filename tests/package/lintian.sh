#!/usr/bin/env bash
# Debian's lintian finds nothing in the package: no error (E:), no warning (W:) and no
# information (I:); whatever it shows is printed.
# usage: lintian.sh PACKAGE.deb
set -uo pipefail
command -v lintian >/dev/null || { echo "FAILED: lintian is not installed" >&2; exit 1; }
findings=$(lintian --info --display-info "$1" 2>&1 | grep -v 'running with root privileges')
echo "$findings"
if grep -q -E '^[EWI]:' <<<"$findings"; then
  echo "FAILED: lintian has findings" >&2
  exit 1
fi
echo "lintian: nothing found"
