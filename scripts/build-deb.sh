#!/usr/bin/env bash
# Builds the Debian package brivola_<version>_<arch>.deb from this tree.
#
#   scripts/build-deb.sh [OUT_DIR]          on this machine; the package goes
#                                           to OUT_DIR (default build-deb/)
#   scripts/build-deb.sh --clean [OUT_DIR]  in a Debian system of its own
#                                           that holds only build-essential and
#                                           debian/control's Build-Depends
#   JOBS=N                                  parallel compile jobs (default: the cores)
#
# Copies the tree's files (those git knows, and new ones it does not ignore)
# into a scratch folder under OUT_DIR and builds there, without the tests, so
# the source tree and its build folders are never written to. On this
# machine, the Build-Depends that are missing are installed first. With
# --clean (root only) the build runs in a chroot of this machine's Debian
# suite, made by debootstrap from the archive the apt sources name, so a
# build dependency that debian/control leaves out fails the build. The bare
# chroot is made once and kept as a tarball in BRIVOLA_CHROOT_CACHE (default
# build-chroot/); delete it to make it again. Then: sudo apt-get install ./brivola_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/packages.sh
. "$root/scripts/lib/packages.sh"
clean=0
if [ "${1:-}" = --clean ]; then
  clean=1
  shift
fi
out=${1:-$root/build-deb}
jobs=${JOBS:-$(nproc)}
mkdir -p "$out"
out=$(cd "$out" && pwd)

scratch=$(mktemp -d "$out/.build-XXXXXX")
chroot_dir=$scratch/root
cleanup() {
  # Nothing mounted may be left under the folder that is deleted.
  if [ -d "$chroot_dir/proc" ] && mountpoint -q "$chroot_dir/proc"; then umount "$chroot_dir/proc" || return 1; fi
  rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The build's log, when it failed: its errors first (a missing package shows
# far above the end), then its end.
show_log() {
  grep -E -m 20 -A 3 "CMake Error|Package '[^']*'.*not found|No package .* found|Could NOT find|fatal error|^E: " \
    "$scratch/build.log" >&2 || true
  echo "... the end of the log:" >&2
  tail -n 25 "$scratch/build.log" >&2
}

# The tree's files into folder $1.
copy_tree() {
  local src=$1
  mkdir -p "$src"
  if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    # Files deleted in the work tree are still listed by git: keep only those there.
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      tar --null -T - -cf -) | tar -xf - -C "$src"
  else
    tar -C "$root" --exclude='./build*' --exclude='./.git' -cf - . | tar -xf - -C "$src"
  fi
}

# The bare chroot's tarball, made with debootstrap when missing; prints its path.
chroot_tarball() {
  local suite arch cache tarball
  suite=$(pkg_debian_suite)
  arch=$(dpkg --print-architecture)
  cache=${BRIVOLA_CHROOT_CACHE:-$root/build-chroot}
  tarball=$cache/$suite-$arch.tar
  if [ ! -f "$tarball" ]; then
    local mirror made
    mirror=$(pkg_debian_mirror "$suite")
    mkdir -p "$cache"
    # What a run stopped in the middle of debootstrap left (its second stage
    # mounts /proc and /sys in the target): unmounted and removed first.
    local left fs
    for left in "$cache"/.made-*; do
      [ -d "$left" ] || continue
      for fs in proc sys; do mountpoint -q "$left/root/$fs" && umount "$left/root/$fs"; done
      rm -rf --one-file-system "$left"
    done
    made=$(mktemp -d "$cache/.made-XXXXXX")
    echo "Making a $suite chroot from $mirror (once: kept in $tarball)" >&2
    # The buildd variant: the essential packages, apt and build-essential.
    timeout "${DB_APT_TIMEOUT:-600}" debootstrap --variant=buildd --arch="$arch" \
      --keyring=/usr/share/keyrings/debian-archive-keyring.gpg "$suite" "$made/root" "$mirror" \
      >"$made/debootstrap.log" 2>&1 || { tail -n 30 "$made/debootstrap.log" >&2; rm -rf --one-file-system "$made"; exit 1; }
    rm -rf "$made/root/var/cache/apt/archives/"*.deb "$made/root/var/lib/apt/lists/"* 2>/dev/null || true
    tar -C "$made/root" -cf "$made/root.tar" .
    mv "$made/root.tar" "$tarball"
    rm -rf --one-file-system "$made"
  fi
  echo "$tarball"
}

# Builds in a fresh copy of the bare chroot: its apt reaches the archive as
# this machine's does (the same Acquire settings and name server), installs
# the Build-Depends, and an unprivileged user builds.
build_clean() {
  local tarball
  tarball=$(chroot_tarball)
  mkdir -p "$chroot_dir"
  tar -xf "$tarball" -C "$chroot_dir"
  mount -t proc proc "$chroot_dir/proc"
  cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
  apt-config dump Acquire >"$chroot_dir/etc/apt/apt.conf.d/90host-acquire"
  copy_tree "$chroot_dir/build/brivola"
  chown -R nobody:nogroup "$chroot_dir/build"
  local in_root=(chroot "$chroot_dir" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive)
  # The chroot has no /dev/pts: dpkg runs without a terminal of its own.
  echo 'Dpkg::Use-Pty "0";' >"$chroot_dir/etc/apt/apt.conf.d/90no-pty"
  echo "Installing the Build-Depends in the chroot" >&2
  if ! { timeout "${DB_APT_TIMEOUT:-600}" "${in_root[@]}" apt-get update -qq &&
    timeout "${DB_APT_TIMEOUT:-600}" "${in_root[@]}" apt-get build-dep -y -qq --no-install-recommends /build/brivola; } \
    >"$scratch/build.log" 2>&1; then
    show_log
    exit 1
  fi
  echo "Building the package in the chroot" >&2
  chroot --userspec=nobody:nogroup "$chroot_dir" env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 HOME=/build \
    DEB_BUILD_OPTIONS="nocheck parallel=$jobs" sh -c 'cd /build/brivola && dpkg-buildpackage -us -uc -b' \
    >>"$scratch/build.log" 2>&1 || { show_log; exit 1; }
  mv "$chroot_dir"/build/brivola_*.deb "$scratch"/
  mv "$chroot_dir"/build/brivola-dbgsym_*.deb "$scratch"/ 2>/dev/null || true
}

build_here() {
  local src=$scratch/brivola
  copy_tree "$src"
  pkg_install build-essential dpkg-dev
  if ! (cd "$src" && dpkg-checkbuilddeps >/dev/null 2>&1); then
    echo "Installing the Build-Depends" >&2
    pkg_update_once
    pkg_apt_get build-dep -y -qq --no-install-recommends "$src" >/dev/null
  fi
  echo "Building the package in $src" >&2
  # dpkg-buildpackage writes the .deb beside the source folder, in the scratch folder.
  (cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b) >"$scratch/build.log" 2>&1 ||
    { show_log; exit 1; }
}

if [ $clean -eq 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "build-deb.sh: --clean needs root (debootstrap, chroot)" >&2; exit 2; }
  pkg_install debootstrap debian-archive-keyring
  build_clean
else
  build_here
fi
rm -f "$out"/brivola_*.deb "$out"/brivola-dbgsym_*.deb
mv "$scratch"/brivola_*.deb "$out"/
# The debug symbols' package, where debhelper makes one, goes beside it.
mv "$scratch"/brivola-dbgsym_*.deb "$out"/ 2>/dev/null || true
ls "$out"/brivola_*.deb
