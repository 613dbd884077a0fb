#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless. Ends with CTest's summary line.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
plumora_install_deps test
plumora_sandbox_env
source scripts/build.sh
plumora_build_all

# Web engine tests need an X server; everything else runs on the offscreen platform.
plumora_start_xvfb
ctest --test-dir build --output-on-failure -j "$(plumora_jobs)" "$@"
