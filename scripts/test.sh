#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
# BUILD_DIR and CMAKE_ARGS choose another build (the sanitizer run uses them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DBRIVOLA_WERROR=ON ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"${TEST_JOBS:-2}" --timeout 300
