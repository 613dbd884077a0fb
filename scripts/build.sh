#!/usr/bin/env bash
# Build steps shared by run.sh and test.sh. Source it, then call the functions.

plumora_jobs() {
  local n
  n=$(nproc 2>/dev/null || echo 2)
  echo "$n"
}

# The program, the service, the tools and the tests in build/ (executables in build/bin). A
# development build: it obeys PLUMORA_HOME_URL and PLUMORA_CA_FILE, which the tests and run.sh use to
# reach the stand-in service.
plumora_build_main() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLUMORA_TEST_SETTINGS=ON "$@" >/dev/null
  cmake --build build -j "$(plumora_jobs)"
}

# The fuzz targets, built by clang in a tree of their own.
plumora_build_fuzz() {
  cmake -S . -B build/sub/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DPLUMORA_FUZZ=ON >/dev/null
  cmake --build build/sub/fuzz -j "$(plumora_jobs)"
}

# The Windows platform layer and its test, cross-built with mingw-w64 (run under wine by CTest).
plumora_build_win() {
  cmake -S . -B build/sub/win -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DPLUMORA_PLATFORM_ONLY=ON >/dev/null
  cmake --build build/sub/win -j "$(plumora_jobs)"
}

# The program and the tests that need no web engine once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (run by the main build's CTest as <test>_sanitized). -O1 and line tables
# only: the sanitizers' own advice, and it builds in much less time than -O2 -g.
plumora_build_sanitized() {
  cmake -S . -B build/sub/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DPLUMORA_TEST_SETTINGS=ON -DPLUMORA_SANITIZE=ON -DPLUMORA_BUILD_BENCH=OFF >/dev/null
  cmake --build build/sub/asan -j "$(plumora_jobs)" --target plumora_sanitized_tests
}

plumora_build_all() {
  plumora_build_fuzz
  plumora_build_win
  plumora_build_sanitized
  plumora_build_main -DPLUMORA_FUZZ_BIN_DIR="$PWD/build/sub/fuzz/bin" -DPLUMORA_WIN_BIN_DIR="$PWD/build/sub/win/bin" \
    -DPLUMORA_SANITIZE_BIN_DIR="$PWD/build/sub/asan/bin"
}

# An X server for the web engine tests and for run.sh on a machine without a display.
plumora_start_xvfb() {
  local d
  for d in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$d" ] && [ ! -e "/tmp/.X$d-lock" ]; then
      Xvfb ":$d" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      PLUMORA_XVFB_PID=$!
      export DISPLAY=":$d"
      trap 'kill "$PLUMORA_XVFB_PID" 2>/dev/null || true' EXIT
      local i
      for i in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$d" ] && return 0
        sleep 0.1
      done
      return 0
    fi
  done
  echo "no free X display for Xvfb" >&2
  return 1
}
