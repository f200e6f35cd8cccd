#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy: checks that find real faults) on the
# program's own sources: the POSIX and shared files with the compile
# database of a native build, the Windows files (*_windows.cpp) with that of
# the mingw-w64 cross build (scripts/build-windows.sh configure makes it).
# Reads those build trees only: it installs, configures and builds nothing
# (scripts/deps.sh and scripts/build-windows.sh deps install its tools).
# Exits non-zero on any finding.
#   BUILD_DIR          the native build tree (build)
#   WINDOWS_BUILD_DIR  the cross build (build-windows)
#   LINT_WINDOWS=0     leaves the Windows files out
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
win=${WINDOWS_BUILD_DIR:-build-windows}

need() { # compile database, how to make it
  [ -f "$1" ] || { echo "lint: no $1 (made by $2)" >&2; exit 2; }
}
need "$build/compile_commands.json" "cmake -S . -B $build"
if [ "${LINT_WINDOWS:-1}" != 0 ]; then
  need "$win/client/compile_commands.json" "BUILD_DIR=$win scripts/build-windows.sh configure"
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || { echo "lint: no mingw-w64 (scripts/build-windows.sh deps)" >&2; exit 2; }
fi
command -v clang-tidy-14 >/dev/null || { echo "lint: no clang-tidy-14 (scripts/deps.sh)" >&2; exit 2; }

# The tool's own findings go to standard output; its notes on standard error
# ("N warnings generated") are dropped. The native build may be g++'s:
# warning options only g++ knows are the compiler's, not faults of the code.
tidy() {
  xargs -P"$(nproc)" -n4 clang-tidy-14 --quiet --extra-arg=-Wno-unknown-warning-option "$@" 2>/dev/null
}

# Each file is read with the flags of the build that compiles it: one the
# compile database lacks (a platform file left out of its folder's
# CMakeLists.txt, or named for neither platform) would be read with guessed
# ones, so it fails here.
in_database() {
  local db=$1/compile_commands.json missing=0 file
  shift
  for file in "$@"; do
    grep -qF "\"file\": \"$PWD/$file\"" "$db" || { echo "lint: $file is not compiled by $db" >&2; missing=1; }
  done
  return "$missing"
}

# Both passes run whatever the first finds.
status=0
mapfile -t sources < <(git ls-files 'config/*.cpp' 'console/*.cpp' 'store/*.cpp' 'chat/*.cpp' | grep -v '_windows\.cpp$')
in_database "$build" "${sources[@]}" || status=1
printf '%s\n' "${sources[@]}" | tidy -p "$build" || status=1
count=${#sources[@]}

if [ "${LINT_WINDOWS:-1}" != 0 ]; then
  mapfile -t windows_sources < <(git ls-files 'config/*_windows.cpp' 'console/*_windows.cpp' 'store/*_windows.cpp' 'chat/*_windows.cpp')
  in_database "$win/client" "${windows_sources[@]}" || status=1
  # The commands name the cross compiler, whose target clang cannot tell
  # from its name: it is given, with the thread model of the toolchain the
  # build uses (mingw-w64's posix one).
  gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
  printf '%s\n' "${windows_sources[@]}" |
    tidy -p "$win/client" --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=--gcc-toolchain=/usr \
      --extra-arg=-Wno-unused-command-line-argument \
      --extra-arg=-isystem"$gcc_dir/include/c++" --extra-arg=-isystem"$gcc_dir/include/c++/x86_64-w64-mingw32" \
      --extra-arg=-isystem"$gcc_dir/include/c++/backward" || status=1
  count=$((count + ${#windows_sources[@]}))
fi
[ $status -eq 0 ] || { echo "lint: clang-tidy found faults (above)" >&2; exit 1; }
echo "lint: clang-tidy found nothing in $count files"
