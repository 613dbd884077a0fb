#!/usr/bin/env bash
# A release configure without the service's real opt-out number stops; with it, the number is what
# the program compiles in. Development builds keep the placeholder.
# usage: test_release_configure.sh <source tree> <scratch folder>
set -uo pipefail
root=$1
scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The smallest program configure: no tests, benchmarks or stand-in service.
configure() {
  local dir=$scratch/$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DPLUMORA_TEST_SETTINGS=OFF -DPLUMORA_BUILD_TESTS=OFF \
    -DPLUMORA_BUILD_BENCH=OFF -DPLUMORA_BUILD_SERVICE=OFF "$@" >"$dir.log" 2>&1
}
refused() {
  local name=$1
  shift
  if configure "$name" "$@"; then
    fail "$name: the configure went through"
  elif ! grep -q PLUMORA_OPTOUT_NUMBER "$scratch/$name.log"; then
    fail "$name: the configure failed without naming PLUMORA_OPTOUT_NUMBER"; cat "$scratch/$name.log"
  fi
}
compiled_number() {
  grep -h 'PLUMORA_BUILD_OPTOUT_NUMBER' "$scratch/$1/src/generated/config/build_settings.h" 2>/dev/null
}

refused release-unset -DCMAKE_BUILD_TYPE=Release
refused minsizerel-unset -DCMAKE_BUILD_TYPE=MinSizeRel
refused release-placeholder -DCMAKE_BUILD_TYPE=Release -DPLUMORA_OPTOUT_NUMBER=0801234567
refused release-empty -DCMAKE_BUILD_TYPE=Release -DPLUMORA_OPTOUT_NUMBER=
refused release-hyphens -DCMAKE_BUILD_TYPE=Release -DPLUMORA_OPTOUT_NUMBER=080-765-4321
refused release-short -DCMAKE_BUILD_TYPE=Release -DPLUMORA_OPTOUT_NUMBER=080765432
refused release-not-080 -DCMAKE_BUILD_TYPE=Release -DPLUMORA_OPTOUT_NUMBER=0217654321

if configure release-named -DCMAKE_BUILD_TYPE=Release -DPLUMORA_OPTOUT_NUMBER=0807654321; then
  compiled_number release-named | grep -q '"0807654321"' || fail "release-named: the number is not compiled in"
else
  fail "release-named: refused"; cat "$scratch/release-named.log"
fi
# Switching a development tree to a release keeps its cached placeholder: still refused.
if configure switched -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  compiled_number switched | grep -q '"0801234567"' || fail "switched: no placeholder in a development build"
  refused switched -DCMAKE_BUILD_TYPE=Release
else
  fail "switched: a development configure was refused"; cat "$scratch/switched.log"
fi

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
