#!/usr/bin/env bash
# Starts the stand-in service with its demo data (kept in build/demo) and the program against it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting a virtual one (Xvfb) for the program."
  plumora_start_xvfb
fi

service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  [ -n "${PLUMORA_XVFB_PID:-}" ] && kill "$PLUMORA_XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT

if [ -x build/bin/plumora-service ]; then
  mkdir -p build/demo
  out=build/demo/service.out
  : >"$out"
  build/bin/plumora-service --data build/demo/data --listen "127.0.0.1:${PLUMORA_DEMO_PORT:-0}" "$@" >"$out" 2>build/demo/service.log &
  service_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^origin: ' "$out" && grep -q '^demo: ' "$out" && break
    kill -0 "$service_pid" 2>/dev/null || { cat build/demo/service.log >&2; exit 1; }
    sleep 0.1
  done
  origin=$(sed -n 's/^origin: //p' "$out")
  ca=$(sed -n 's/^ca: //p' "$out")
  demo=$(sed -n 's/^demo: //p' "$out")
  export PLUMORA_HOME_URL="$origin" PLUMORA_CA_FILE="$ca"
  echo "Stand-in service: $origin"
  echo "Demo login: id ${demo%% *}  password ${demo#* }"
fi

build/bin/plumora
