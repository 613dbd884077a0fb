#!/bin/sh
# Regenerates src/core/text/ksx1001_table.inc from the C library's EUC-KR converter (glibc iconv).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../../src/core/text/ksx1001_table.inc"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
${CC:-cc} -O2 -Wall -Wextra -o "$tmp/gen" "$here/gen_ksx1001.c"
"$tmp/gen" >"$tmp/table.inc"
mv "$tmp/table.inc" "$out"
echo "wrote $out"
