#!/usr/bin/env bash
# Builds the Debian package brivola_<version>_<arch>.deb from this tree.
#
#   scripts/build-deb.sh [OUT_DIR]    the package goes to OUT_DIR (default build-deb/)
#   JOBS=N                            parallel compile jobs (default: the cores)
#
# Installs what the package build needs, copies the tree's files (those git
# knows, and new ones it does not ignore) into a scratch folder under
# OUT_DIR and builds there, without the tests, so the source tree and its
# build folders are never written to. Then: sudo apt-get install ./brivola_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-deb}
jobs=${JOBS:-$(nproc)}
mkdir -p "$out"
out=$(cd "$out" && pwd)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
packages=(build-essential debhelper dpkg-dev cmake pkgconf libmariadb-dev)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

scratch=$(mktemp -d "$out/.build-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
src=$scratch/brivola
mkdir -p "$src"
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  # Files deleted in the work tree are still listed by git: keep only those there.
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$src"
else
  tar -C "$root" --exclude='./build*' --exclude='./.git' -cf - . | tar -xf - -C "$src"
fi

echo "Building the package in $src" >&2
# dpkg-buildpackage writes the .deb beside the source folder, in the scratch folder.
(cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b) >"$scratch/build.log" 2>&1 ||
  { tail -n 40 "$scratch/build.log" >&2; exit 1; }
rm -f "$out"/brivola_*.deb "$out"/brivola-dbgsym_*.deb
mv "$scratch"/brivola_*.deb "$out"/
# The debug symbols' package, where debhelper makes one, goes beside it.
mv "$scratch"/brivola-dbgsym_*.deb "$out"/ 2>/dev/null || true
ls "$out"/brivola_*.deb
