#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy: checks that find real faults) on the
# program's own sources: the POSIX and shared files with clang's view of the
# native build, the Windows files (*_windows.cpp) with the compile database
# of the mingw-w64 cross build (scripts/build-windows.sh configure makes it,
# building the client library for Windows the first time). Exits non-zero on
# any finding.
#   BUILD_DIR          where clang's compile commands are made (build-tidy)
#   WINDOWS_BUILD_DIR  the cross build (build-windows)
#   LINT_WINDOWS=0     leaves the Windows files out
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=${BUILD_DIR:-build-tidy}
CC=clang CXX=clang++ cmake -S . -B "$build" -DBRIVOLA_WERROR=ON >/dev/null

# The tool's own findings go to standard output; its notes on standard error
# ("N warnings generated") are dropped.
tidy() { xargs -P"$(nproc)" -n4 clang-tidy-14 --quiet "$@" 2>/dev/null; }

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

mapfile -t sources < <(git ls-files 'config/*.cpp' 'console/*.cpp' 'store/*.cpp' 'chat/*.cpp' | grep -v '_windows\.cpp$')
in_database "$build" "${sources[@]}"
printf '%s\n' "${sources[@]}" | tidy -p "$build"
count=${#sources[@]}

if [ "${LINT_WINDOWS:-1}" != 0 ]; then
  win=${WINDOWS_BUILD_DIR:-build-windows}
  BUILD_DIR=$win scripts/build-windows.sh configure
  mapfile -t windows_sources < <(git ls-files 'config/*_windows.cpp' 'console/*_windows.cpp' 'store/*_windows.cpp' 'chat/*_windows.cpp')
  in_database "$win/client" "${windows_sources[@]}"
  # The commands name the cross compiler, whose target clang cannot tell
  # from its name: it is given, with the thread model of the toolchain the
  # build uses (mingw-w64's posix one). Options only g++ knows are the
  # cross compiler's, not faults of the code.
  gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
  printf '%s\n' "${windows_sources[@]}" |
    tidy -p "$win/client" --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=--gcc-toolchain=/usr \
      --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-unused-command-line-argument \
      --extra-arg=-isystem"$gcc_dir/include/c++" --extra-arg=-isystem"$gcc_dir/include/c++/x86_64-w64-mingw32" \
      --extra-arg=-isystem"$gcc_dir/include/c++/backward"
  count=$((count + ${#windows_sources[@]}))
fi
echo "lint: clang-tidy found nothing in $count files"
