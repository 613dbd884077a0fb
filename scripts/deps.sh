#!/usr/bin/env bash
# Installs the Debian 12 packages a task needs, and nothing else: `run` (./run.sh) what building and
# running the program and the stand-in service take; `test` (./test.sh) that and the test tools.
# Idempotent: only what is missing is installed. Sourced by run.sh and test.sh; run on its own it
# installs the `test` set.
set -euo pipefail

# Building and running the program and the stand-in service.
PLUMORA_RUN_PACKAGES=(
  # toolchain
  cmake ninja-build pkg-config g++ git
  # Qt 5.15
  qtbase5-dev qtbase5-dev-tools qtwebengine5-dev libqt5webchannel5-dev libqt5svg5-dev
  libqt5opengl5-dev qt5-image-formats-plugins
  # core and platform libraries
  zlib1g-dev libdeflate-dev libzip-dev libexpat1-dev libuchardet-dev libxlsxwriter-dev
  libcurl4-openssl-dev libssl-dev
  # the clipboard read off the interface thread over an X connection of its own
  libxcb1-dev
  # stand-in service
  libcpp-httplib-dev libsqlite3-dev nlohmann-json3-dev
  # build-time resources: fonts are cut out of Noto CJK
  fonts-noto-cjk fonts-noto-cjk-extra
)

# run.sh on a machine without a display shows the program on a virtual one.
PLUMORA_DISPLAY_PACKAGES=(xvfb)

# Only the tests.
PLUMORA_TEST_PACKAGES=(
  # headless tests: the web engine's tests run on a virtual display
  xvfb xauth openssl curl
  # Windows platform layer: cross build and test under wine, signed test installers
  g++-mingw-w64-x86-64 wine64 osslsigncode
  # fuzzing the readers
  clang-14 libclang-rt-14-dev libfuzzer-14-dev
  # benchmarks: whole-process timings of the command-line tools (bench/cli)
  hyperfine
  # what a screen reader reads (tests/a11y): the accessibility bus, its reader, keys typed on the display
  at-spi2-core python3-pyatspi dbus-daemon x11-utils
  # the paste through a real X clipboard: the reader's tests and the window benchmark's --xclip
  xclip xdotool
)

plumora_has_display() {
  [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]
}

# The packages of a task (`run` or `test`), one a line.
plumora_packages() {
  local task="${1:-test}"
  printf '%s\n' "${PLUMORA_RUN_PACKAGES[@]}"
  case "$task" in
    run) plumora_has_display || printf '%s\n' "${PLUMORA_DISPLAY_PACKAGES[@]}" ;;
    test) printf '%s\n' "${PLUMORA_TEST_PACKAGES[@]}" ;;
    *) echo "unknown task: $task (run or test)" >&2; return 2 ;;
  esac
}

plumora_missing_packages() {
  local missing=() p list
  list=$(plumora_packages "$@") || return
  for p in $(printf '%s\n' "$list" | sort -u); do
    if ! dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii'; then
      missing+=("$p")
    fi
  done
  printf '%s\n' "${missing[@]+"${missing[@]}"}"
}

# usage: plumora_install_deps run|test
plumora_install_deps() {
  local missing list
  list=$(plumora_missing_packages "$@") || return
  mapfile -t missing < <(printf '%s' "$list" | sed '/^$/d')
  [ "${#missing[@]}" -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# The web engine's sandbox cannot run as root; switch it off for the processes these scripts
# start, and only then. The program itself never touches this.
plumora_sandbox_env() {
  if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  plumora_install_deps "${1:-test}"
fi
