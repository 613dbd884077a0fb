#!/usr/bin/env bash
# The package sets of scripts/deps.sh: ./run.sh gets what building and running the program and the
# stand-in service take (every library the CMake files look for comes from one of its packages) and
# none of the test tools; ./test.sh gets those on top.
# usage: test_deps.sh <source tree>
set -uo pipefail
root=$1
source "$root/scripts/deps.sh"
set +e # deps.sh asks for -e; here every check reports and the run goes on

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
has() { grep -qx -- "$2" <<<"$1"; }

run_with_display=$(DISPLAY=:0 plumora_packages run)
run_headless=$(DISPLAY='' WAYLAND_DISPLAY='' plumora_packages run)
run_wayland=$(DISPLAY='' WAYLAND_DISPLAY=wayland-0 plumora_packages run)
tests=$(plumora_packages test)

for tool in wine64 g++-mingw-w64-x86-64 osslsigncode clang-14 libclang-rt-14-dev libfuzzer-14-dev xauth curl \
  python3-pyatspi xdotool xclip; do
  has "$run_headless" "$tool" && fail "run.sh installs the test tool $tool"
  has "$tests" "$tool" || fail "test.sh does not install $tool"
done
has "$run_headless" xvfb || fail "run.sh without a display does not install xvfb"
has "$run_with_display" xvfb && fail "run.sh with an X display installs xvfb"
has "$run_wayland" xvfb && fail "run.sh with a Wayland display installs xvfb"
while read -r p; do
  has "$tests" "$p" || fail "test.sh lacks $p, which run.sh installs"
done <<<"$run_headless"
plumora_packages nonsense >/dev/null 2>&1 && fail "an unknown task is accepted"

grep -qx 'plumora_install_deps run' "$root/run.sh" || fail "run.sh does not install the run set"
grep -qx 'plumora_install_deps test' "$root/test.sh" || fail "test.sh does not install the test set"

# Every library the program's and the stand-in's CMake files look for, by the package that holds it.
if command -v dpkg >/dev/null && command -v pkg-config >/dev/null; then
  owner() { dpkg -S "$(readlink -f "$1")" 2>/dev/null | head -n1 | cut -d: -f1; }
  modules=$(grep -ho 'pkg_check_modules([A-Z0-9_]* REQUIRED IMPORTED_TARGET [a-z0-9.+-]*' \
    "$root/cmake/PlumoraDeps.cmake" "$root/service/CMakeLists.txt" | awk '{print $4}')
  [ -n "$modules" ] || fail "no pkg-config modules found in the CMake files"
  for m in $modules; do
    dir=$(pkg-config --variable=pcfiledir "$m" 2>/dev/null) || { echo "note: $m is not installed here"; continue; }
    p=$(owner "$dir/$m.pc")
    [ -n "$p" ] && ! has "$run_with_display" "$p" && fail "run.sh lacks $p (pkg-config $m)"
  done
  for comp in Core Gui Widgets Network WebEngineWidgets WebChannel PrintSupport Svg Test; do
    config=$(ls /usr/lib/*/cmake/Qt5$comp/Qt5${comp}Config.cmake 2>/dev/null | head -n1)
    [ -n "$config" ] || { echo "note: Qt5$comp is not installed here"; continue; }
    p=$(owner "$config")
    [ -n "$p" ] && ! has "$run_with_display" "$p" && fail "run.sh lacks $p (Qt5$comp)"
  done
  for weight in Light Regular Bold Medium; do
    font=/usr/share/fonts/opentype/noto/NotoSansCJK-$weight.ttc
    [ -e "$font" ] || continue
    p=$(owner "$font")
    [ -n "$p" ] && ! has "$run_with_display" "$p" && fail "run.sh lacks $p (the $weight font)"
  done
  json=$(ls -d /usr/share/cmake/nlohmann_json 2>/dev/null)
  [ -n "$json" ] && { p=$(owner "$json"); has "$run_with_display" "$p" || fail "run.sh lacks $p (nlohmann_json)"; }
fi

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
