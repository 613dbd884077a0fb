#!/usr/bin/env bash
# Runs the Windows platform test under wine64 in a wine prefix of its own, made on first use.
# usage: run_wine_test.sh <test_platform_win.exe> <scratch folder>
# The prefix stays in the scratch folder for later runs; the test's own files are made afresh.
set -euo pipefail

exe=$(realpath "$1")
mkdir -p "$2"
scratch=$(realpath "$2")

pick() {
  local c
  for c in "$@"; do
    if [ -n "$c" ] && [ -x "$c" ]; then
      echo "$c"
      return 0
    fi
  done
  return 1
}
wine=$(pick "${PLUMORA_WINE:-}" /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)") ||
  { echo "wine64 is not installed" >&2; exit 1; }
wineserver=$(pick /usr/lib/wine/wineserver64 "$(command -v wineserver || true)") ||
  { echo "wineserver is not installed" >&2; exit 1; }

# No window is ever needed; wine's mono and gecko installers must not be offered; the prefix does
# not reach into the real home folder.
export WINEPREFIX="$scratch/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export HOME="$scratch/home"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"

# Stops this prefix's wine server and whatever still runs in it; nothing else is touched.
stop_wine() { timeout 30 "$wineserver" -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
trap 'exit 143' TERM INT

if [ ! -f "$scratch/prefix.ready" ]; then
  rm -rf "$WINEPREFIX"
  started=$(date +%s)
  # A first wineboot on a loaded machine has been seen to fail at once ("could not load
  # kernel32.dll"); one more try on a clean prefix settles it.
  if ! timeout 600 "$wine" wineboot --init >"$scratch/wineboot.log" 2>&1; then
    stop_wine
    rm -rf "$WINEPREFIX"
    sleep 2
    timeout 600 "$wine" wineboot --init >>"$scratch/wineboot.log" 2>&1 || boot_failed=1
  fi
  if [ -n "${boot_failed:-}" ]; then
    echo "wineboot failed or took longer than 600 s; its output:" >&2
    tail -n 40 "$scratch/wineboot.log" >&2
    exit 1
  fi
  timeout 120 "$wineserver" -w || true
  touch "$scratch/prefix.ready"
  echo "wine prefix made in $(($(date +%s) - started)) s"
fi

work="$scratch/work"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# Copies of the test signed with two certificates made here, both trusted by the test: the trust
# check's positive case, and the publisher pin that tells the two signers apart.
if command -v osslsigncode >/dev/null && command -v openssl >/dev/null; then
  signed="$scratch/signed"
  rm -rf "$signed"
  mkdir -p "$signed"
  cd "$signed"
  winpath() { echo "Z:${signed//\//\\}\\$1"; }
  # usage: make_signer NAME SUBJECT SUFFIX: a certificate and a copy NAME.exe signed with it; exports
  # their paths and the thumbprint in variables ending in SUFFIX
  make_signer() {
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 \
      -subj "$2" -addext "extendedKeyUsage=codeSigning" \
      -addext "keyUsage=digitalSignature,keyCertSign" -addext "basicConstraints=critical,CA:TRUE" >/dev/null 2>&1
    openssl x509 -in "$1.pem" -outform DER -out "$1.der"
    osslsigncode sign -certs "$1.pem" -key "$1.key" -h sha256 -in "$exe" -out "$1.exe" >/dev/null
    export "PLUMORA_WINTEST_SIGNED$3=$(winpath "$1.exe")"
    export "PLUMORA_WINTEST_SIGNER$3=$(winpath "$1.der")"
    # "sha256 Fingerprint=AB:CD:..." as openssl writes it: the pin may be given in that form.
    export "PLUMORA_WINTEST_SIGNER_SHA256$3=$(openssl x509 -in "$1.pem" -noout -fingerprint -sha256 | sed 's/^[^=]*=//')"
  }
  make_signer signer "/CN=Plumora Platform Test Signer" ""
  make_signer other "/C=KR/O=Plumora Test/CN=Plumora Other Signer" "2"
  cd "$work"
else
  echo "osslsigncode or openssl missing: the signed case of the trust check is left out"
fi
started=$(date +%s)
rc=0
timeout 600 "$wine" "$exe" "Z:${work//\//\\}" || rc=$?
echo "wine test ran for $(($(date +%s) - started)) s (exit status $rc)"
exit "$rc"
