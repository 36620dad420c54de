#!/bin/sh
# The ABI of the shared libraries against the baselines in abi/.
#
#   abi_baseline.sh [--update] <baseline folder> <source tree> <scratch folder> <library>...
#
# Describes each library with abidw (from its debug information) and compares
# the description with the baseline using abidiff: any difference in the
# exported symbols or in the types they reach (a field added to histogram, a
# member that became inline and so left the library, a changed parameter
# type) fails. With --update it writes the descriptions as the new baselines
# instead (cmake --build --preset default --target abi-baseline).
#
# The descriptions leave out what differs between two builds of the same
# code: the path of the library (--no-corpus-path), the build folder
# (--no-comp-dir-path), source locations (--no-show-locs), the symbols the
# library imports (--drop-undefined-syms), and the numbering of types (hash
# ids instead of a sequence). The source tree's own path, left in each
# translation unit's name, is cut to a path relative to it.
#
# Exits 77, which ctest counts as skipped, without the libabigail tools or
# without debug information, which the comparison of types needs.
set -eu

update=no
if [ "${1:-}" = "--update" ]; then
  update=yes
  shift
fi
baseline=$1
source=$2
work=$3
shift 3

for tool in abidw abidiff readelf; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "abi.baseline skipped: $tool not found (Debian: apt-get install abigail-tools)"
    exit 77
  fi
done

# The source tree's path as a sed pattern.
pattern=$(printf '%s/' "$source" | sed 's/[][\\.*^$|]/\\&/g')
mkdir -p "$work"
failed=""
for lib in "$@"; do
  if ! readelf -S "$lib" | grep -q '\.debug_info'; then
    echo "abi.baseline skipped: $lib has no debug information (the default preset builds with -g)"
    exit 77
  fi
  # libxelomisc_x64_54.so.5.4.1.0 -> libxelomisc_x64_54
  name=$(basename "$lib")
  name=${name%%.so*}
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs \
    --drop-undefined-syms --type-id-style hash --out-file "$work/$name.raw" "$lib"
  sed "s|path='$pattern|path='|g" "$work/$name.raw" >"$work/$name.abi"

  if [ "$update" = yes ]; then
    cp "$work/$name.abi" "$baseline/$name.abi"
    echo "wrote $baseline/$name.abi"
    continue
  fi
  if [ ! -f "$baseline/$name.abi" ]; then
    echo "no baseline $baseline/$name.abi: make one with"
    echo "  cmake --build --preset default --target abi-baseline"
    exit 1
  fi
  # abidiff's status is a bit set: 1 error, 2 usage, 4 ABI change, 8 an
  # incompatible change (such as a removed symbol).
  status=0
  abidiff "$baseline/$name.abi" "$work/$name.abi" >"$work/$name.diff" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "$name: ABI as in $baseline/$name.abi"
  else
    echo "$name: abidiff exit status $status"
    cat "$work/$name.diff"
    failed="$failed $name"
  fi
done
if [ -n "$failed" ]; then
  echo "The ABI of$failed differs from the baseline in abi/. If the change is"
  echo "meant (and the version and SONAME say so), update the baseline with"
  echo "  cmake --build --preset default --target abi-baseline"
  exit 1
fi
