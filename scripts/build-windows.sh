#!/usr/bin/env bash
# Cross-builds the Windows client: installs the mingw-w64 toolchain (and wine,
# which runs the tests), builds MariaDB Connector/C from Debian's source
# package as a static library with SChannel TLS, and utf8proc from its
# source package likewise, then builds
# build-windows/brivola.exe (linked static: no DLLs beside it) and a zip with
# the .exe and a note on its settings.
#
#   scripts/build-windows.sh            library (once), client, zip
#   scripts/build-windows.sh deps       only the toolchain
#   scripts/build-windows.sh library    the toolchain and the libraries
#   scripts/build-windows.sh configure  those and the client's build tree, not
#                                       built (its compile database is what
#                                       scripts/lint.sh reads)
#   BUILD_DIR=... BUILD_TYPE=... CMAKE_ARGS=... as for scripts/test.sh
#   BRIVOLA_WIN_TESTS=ON                also the test programs (scripts/test-windows.sh)
#
# The libraries are built once per build directory and kept in
# $BUILD_DIR/connector and $BUILD_DIR/utf8proc; delete a folder to build it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=${JOBS:-2}

# shellcheck source=scripts/lib/packages.sh
. "$root/scripts/lib/packages.sh"

install_toolchain() {
  pkg_install g++-mingw-w64-x86-64-posix wine64 wine cmake make zip tmux debian-archive-keyring
}

# Debian's source package PACKAGE, fetched into DIR/apt/download through a
# private apt state in DIR so that the system's sources list is never
# touched; prints the path of its upstream tarball.
download_debian_source() {
  local package=$1 apt=$2/apt
  mkdir -p "$apt/lists/partial" "$apt/download"
  local mirror suite
  suite=$(pkg_debian_suite)
  mirror=${DEBIAN_MIRROR:-$(pkg_debian_mirror "$suite")}
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" >"$apt/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o "Dir::State::Lists=$apt/lists" -o Debug::NoLocking=1)
  # apt's download user cannot write into a build directory owned by root.
  [ "$(id -u)" -eq 0 ] && opts+=(-o APT::Sandbox::User=root)
  echo "Fetching the $package source package" >&2
  timeout "${DB_APT_TIMEOUT:-600}" apt-get "${opts[@]}" -qq update
  (cd "$apt/download" && timeout "${DB_APT_TIMEOUT:-600}" apt-get "${opts[@]}" -qq source --download-only "$package" >/dev/null)
  # shellcheck disable=SC2012 # Debian's file names: no odd characters
  ls "$apt"/download/"$package"_*.orig.tar.* | head -n1
}

fetch_connector_source() {
  local src=$build/connector/src
  [ -f "$src/libmariadb/CMakeLists.txt" ] && return 0
  local orig
  orig=$(download_debian_source mariadb "$build/connector")
  rm -rf "$src.tmp" && mkdir -p "$src.tmp"
  # Only the client library's folder is needed.
  tar -xf "$orig" -C "$src.tmp" --strip-components=1 --wildcards '*/libmariadb/*'
  rm -rf "$src" && mv "$src.tmp" "$src"
  rm -rf "$build/connector/apt/download"
}

# utf8proc (composition and decomposition of typed text), from Debian's
# source package as the client library, built as a static library.
build_utf8proc() {
  local dir=$build/utf8proc lib=$build/utf8proc/lib/libutf8proc.a
  [ -f "$lib" ] && return 0
  local src=$dir/src
  if [ ! -f "$src/utf8proc.c" ]; then
    local orig
    orig=$(download_debian_source utf8proc "$dir")
    rm -rf "$src.tmp" && mkdir -p "$src.tmp"
    tar -xf "$orig" -C "$src.tmp" --strip-components=1
    rm -rf "$src" && mv "$src.tmp" "$src"
    rm -rf "$dir/apt/download"
  fi
  echo "Building utf8proc for Windows" >&2
  cmake -S "$src" -B "$dir/build" -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DUTF8PROC_ENABLE_TESTING=OFF \
    >"$dir/configure.log" 2>&1 || { tail -n 30 "$dir/configure.log" >&2; exit 1; }
  cmake --build "$dir/build" -j"$jobs" >"$dir/build.log" 2>&1 || { tail -n 30 "$dir/build.log" >&2; exit 1; }
  mkdir -p "$dir/lib" "$dir/include"
  cp "$src/utf8proc.h" "$dir/include/"
  cp "$(find "$dir/build" -name libutf8proc.a | head -n1)" "$lib.tmp" && mv "$lib.tmp" "$lib"
}

build_connector() {
  local lib=$build/connector/lib/libmariadbclient.a
  [ -f "$lib" ] && return 0
  fetch_connector_source
  local cbuild=$build/connector/build
  echo "Building Connector/C for Windows" >&2
  # The lowered _WIN32_WINNT keeps SChannel's certificate chain check working
  # under wine; the clear-text plugin stays out (it sends the password as is).
  cmake -S "$build/connector/src/libmariadb" -B "$cbuild" -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="-D_WIN32_WINNT=0x0601 -DNTDDI_VERSION=0x06010000" \
    -DWITH_SSL=SCHANNEL -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF -DWITH_EXTERNAL_ZLIB=OFF \
    -DCLIENT_PLUGIN_DIALOG=OFF -DCLIENT_PLUGIN_CLIENT_ED25519=STATIC \
    -DCLIENT_PLUGIN_CACHING_SHA2_PASSWORD=STATIC -DCLIENT_PLUGIN_SHA256_PASSWORD=STATIC \
    -DCLIENT_PLUGIN_AUTH_GSSAPI_CLIENT=OFF -DCLIENT_PLUGIN_MYSQL_CLEAR_PASSWORD=OFF \
    -DCLIENT_PLUGIN_PVIO_SHMEM=STATIC >"$build/connector/configure.log" 2>&1 ||
    { tail -n 30 "$build/connector/configure.log" >&2; exit 1; }
  cmake --build "$cbuild" --target mariadbclient -j"$jobs" >"$build/connector/build.log" 2>&1 ||
    { tail -n 30 "$build/connector/build.log" >&2; exit 1; }
  mkdir -p "$build/connector/lib" "$build/connector/include"
  cp -r "$build/connector/src/libmariadb/include/." "$build/connector/include/"
  cp -r "$cbuild/include/." "$build/connector/include/"
  cp "$(find "$cbuild" -name libmariadbclient.a | head -n1)" "$lib.tmp" && mv "$lib.tmp" "$lib"
}

configure_client() {
  # CMAKE_ARGS is a list of options, split at spaces.
  # shellcheck disable=SC2086
  cmake -S "$root" -B "$build/client" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DBRIVOLA_CONNECTOR_DIR="$build/connector" \
    -DBRIVOLA_UTF8PROC_DIR="$build/utf8proc" \
    -DBRIVOLA_WIN_TESTS="${BRIVOLA_WIN_TESTS:-OFF}" ${CMAKE_ARGS:-} >/dev/null
}

build_client() {
  configure_client
  cmake --build "$build/client" -j"$jobs"
  cp "$build/client/brivola.exe" "$build/brivola.exe"
}

package() {
  local stage=$build/package/brivola
  rm -rf "$build/package" && mkdir -p "$stage"
  cp "$build/brivola.exe" "$stage/"
  cp "$root/docs/windows-settings.txt" "$stage/SETTINGS.txt"
  sed -i 's/$/\r/' "$stage/SETTINGS.txt"
  rm -f "$build/brivola-windows.zip"
  (cd "$build/package" && zip -qr "$build/brivola-windows.zip" brivola)
  echo "Built $build/brivola.exe and $build/brivola-windows.zip" >&2
}

install_toolchain
[ "${1:-}" = deps ] && exit 0
build_connector
build_utf8proc
[ "${1:-}" = library ] && exit 0
if [ "${1:-}" = configure ]; then
  configure_client
  exit 0
fi
build_client
package
