#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
# BUILD_DIR and CMAKE_ARGS choose another build (the sanitizer run uses them);
# CTEST_ARGS adds ctest options (e.g. -LE cluster_tests leaves out the cluster tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DBRIVOLA_WERROR=ON ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
# shellcheck disable=SC2086  # the extra options are words on purpose
ctest --output-on-failure -j"${TEST_JOBS:-2}" --timeout 300 ${CTEST_ARGS:-}
