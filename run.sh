#!/usr/bin/env bash
# Installs what is missing, builds, starts the stand-in service with its demo data on loopback and
# opens the program against it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
plumora_install_deps run
plumora_sandbox_env
source scripts/build.sh
plumora_build_main

exec scripts/demo.sh "$@"
