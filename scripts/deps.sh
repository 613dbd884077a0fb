#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, and nothing else.
# Idempotent: only what is missing is installed. Sourced or run by run.sh and test.sh.
set -euo pipefail

PLUMORA_PACKAGES=(
  # toolchain
  cmake ninja-build pkg-config g++ git
  # Qt 5.15
  qtbase5-dev qtbase5-dev-tools qtwebengine5-dev libqt5webchannel5-dev libqt5svg5-dev
  libqt5opengl5-dev qt5-image-formats-plugins
  # core and platform libraries
  zlib1g-dev libdeflate-dev libzip-dev libexpat1-dev libuchardet-dev libxlsxwriter-dev
  libcurl4-openssl-dev libssl-dev
  # stand-in service
  libcpp-httplib-dev libsqlite3-dev nlohmann-json3-dev
  # build-time resources: fonts are cut out of Noto CJK
  fonts-noto-cjk fonts-noto-cjk-extra
  # headless tests
  xvfb xauth openssl curl
  # Windows platform layer: cross build and test under wine
  g++-mingw-w64-x86-64 wine64 osslsigncode
  # fuzzing the readers
  clang-14 libclang-rt-14-dev libfuzzer-14-dev
  # benchmarks: whole-process timings of the command-line tools (bench/inspect)
  hyperfine
)

plumora_missing_packages() {
  local missing=() p
  for p in "${PLUMORA_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^ii'; then
      missing+=("$p")
    fi
  done
  printf '%s\n' "${missing[@]+"${missing[@]}"}"
}

plumora_install_deps() {
  local missing
  mapfile -t missing < <(plumora_missing_packages)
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
  plumora_install_deps
fi
