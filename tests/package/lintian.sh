#!/bin/sh
# lintian over the given packages: fails on any error, prints the warnings.
# Exits 77, which ctest counts as skipped, without lintian.
#   lintian.sh <package.deb>...
set -eu
if ! command -v lintian >/dev/null 2>&1; then
  echo "package.lintian skipped: lintian not found (Debian: apt-get install lintian)"
  exit 77
fi
if [ "$#" -eq 0 ]; then
  echo "no packages given"
  exit 1
fi
status=0
out=$(lintian --tag-display-limit 0 "$@" 2>&1) || status=$?
printf '%s\n' "$out"
if printf '%s\n' "$out" | grep -q '^E: '; then
  echo "lintian reports errors"
  exit 1
fi
echo "lintian: no errors (exit status $status)"
