#!/usr/bin/env bash
# The manual pages render without a warning: groff in its strictest mode prints nothing.
# usage: man_pages.sh PAGE...
set -uo pipefail
command -v groff >/dev/null || { echo "SKIPPED: groff is not installed" >&2; exit 77; }
status=0
for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [[ -n $warnings ]]; then
    echo "FAILED: $page: $warnings" >&2
    status=1
  fi
  grep -q '^\.SH EXIT STATUS' "$page" && grep -q '^\.SH FILES' "$page" && grep -q '^\.SH EXAMPLES' "$page" ||
    { echo "FAILED: $page lacks a section" >&2; status=1; }
done
exit $status
