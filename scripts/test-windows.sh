#!/usr/bin/env bash
# Builds the Windows client and its tests (scripts/build-windows.sh) and runs
# them under wine: the console, store and chat unit tests through ctest, the
# store and chat ones against the tests' own MariaDB server on loopback, and
# an end-to-end run of brivola.exe in wine's console inside a tmux pane.
#
#   scripts/test-windows.sh [ctest arguments]    e.g. -R e2e
#   TEST_JOBS=N                                  tests at once (default 2)
#
# wine keeps its prefix (about 700 MB) in $BUILD_DIR/wine; the wine server it
# starts is stopped at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
export BUILD_DIR=$build

"$root/scripts/deps.sh"  # the MariaDB server and tmux the tests use
# The toolchain and wine before wine's path is taken as the tests'
# emulator: on a machine without it the path was empty and ctest ran each
# .exe as a shell script.
"$root/scripts/build-windows.sh" deps
wine=$(command -v wine) || { echo "test-windows.sh: wine is not installed" >&2; exit 2; }
BRIVOLA_WIN_TESTS=ON CMAKE_ARGS="-DCMAKE_CROSSCOMPILING_EMULATOR=$wine -DBRIVOLA_WERROR=ON ${CMAKE_ARGS:-}" \
  "$root/scripts/build-windows.sh"

export WINEPREFIX=$build/wine WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
# The wine server first, detached: started lazily by a test it would inherit
# ctest's output pipe and keep ctest waiting.
wineserver -p 30 </dev/null >/dev/null 2>&1 || true  # already running: fine
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine wineboot </dev/null >/dev/null 2>&1 || true

ctest --test-dir "$build/client" --output-on-failure -j"${TEST_JOBS:-2}" "$@"
