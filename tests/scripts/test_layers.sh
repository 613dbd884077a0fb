#!/usr/bin/env bash
# The layers of src/ only ever lean downwards: core < platform < config < lib < ui (ui/tabs is ui).
# Every quoted include that names a layer must name the file's own layer or one below it.
# usage: test_layers.sh <source tree>
set -uo pipefail
root=$1

rank() {
  case $1 in
    core) echo 0 ;;
    platform) echo 1 ;;
    config) echo 2 ;;
    lib) echo 3 ;;
    ui) echo 4 ;;
    *) echo -1 ;;
  esac
}

# Arrows still waiting for their move, as "file -> included file".
allowed=()

failures=0
checked=0
while IFS= read -r -d '' file; do
  rel=${file#"$root/src/"}
  own=$(rank "${rel%%/*}")
  [[ $own -lt 0 ]] && continue # main and the application object sit above every layer
  while IFS= read -r included; do
    [[ $included == */* ]] || continue
    theirs=$(rank "${included%%/*}")
    [[ $theirs -le $own ]] && continue
    arrow="$rel -> $included"
    for a in "${allowed[@]}"; do [[ $arrow == "$a" ]] && continue 2; done
    echo "FAIL: $arrow (a lower layer includes a higher one)"
    failures=$((failures + 1))
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  checked=$((checked + 1))
done < <(find "$root/src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

if [[ $checked -lt 50 ]]; then
  echo "FAIL: only $checked files found under $root/src"
  failures=$((failures + 1))
fi
echo "$checked files, $failures upward includes"
[[ $failures -eq 0 ]]
