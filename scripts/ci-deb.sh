#!/usr/bin/env bash
# CI: the Debian package. Builds it (without the tests, which CI has run) in
# a bare Debian chroot holding only build-essential and debian/control's
# Build-Depends (scripts/build-deb.sh --clean), so a build dependency left
# out of debian/control fails here; holds it to lintian (no error, no
# warning), installs it with apt-get, runs the installed program and its
# manual page, then purges it and checks that nothing of it is left. Prints
# how long each part took. Needs root (debootstrap, chroot, apt-get).
#
#   scripts/ci-deb.sh        the check
#   scripts/ci-deb.sh deps   only the tools it needs (CI's deps step)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/packages.sh
. "$root/scripts/lib/packages.sh"
start=$SECONDS

fail() { echo "ci-deb: $*" >&2; exit 1; }

pkg_install lintian man-db debootstrap debian-archive-keyring
[ "${1:-}" = deps ] && exit 0

out=$(mktemp -d)
trap 'rm -rf --one-file-system "$out"' EXIT
# Stopped at CI's bound: the package build unmounts its chroot's /proc first.
trap 'exit 143' TERM INT
"$root/scripts/build-deb.sh" --clean "$out" >/dev/null
debs=("$out"/brivola_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "no single brivola_*.deb was built"; fi
deb=${debs[0]}
echo "== built $(basename "$deb") in a bare chroot in $((SECONDS - start)) s"

# One version everywhere: CMake's project(), the changelog, the package.
version=$(sed -n 's/^project(brivola VERSION \([^ ]*\) .*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), project $version"
for lib in libmariadb3 libutf8proc2; do
  dpkg-deb -f "$deb" Depends | grep -q "$lib" || fail "the package does not depend on $lib"
done

# lintian reads what others send: not as root.
chmod 755 "$out"
lint=(lintian)
[ "$(id -u)" -ne 0 ] || lint=(runuser -u nobody -- env HOME=/nonexistent lintian)
"${lint[@]}" --fail-on error,warning "$deb"
echo "== lintian: no error or warning ($((SECONDS - start)) s)"

# A package left over from an earlier, failed run would hide what this one does.
if dpkg -s brivola >/dev/null 2>&1; then pkg_apt_get purge -y -qq brivola >/dev/null; fi
(cd "$out" && pkg_apt_get install -y -qq "./$(basename "$deb")" >/dev/null)
installed=$(dpkg -L brivola)
first=$(brivola --version </dev/null | head -n 1)
[ "$first" = "brivola $version" ] || fail "brivola --version said \"$first\""
man -w brivola
[ "$(man -w brivola)" = /usr/share/man/man1/brivola.1.gz ] || fail "the manual page is not where man looks"
env -u TERM brivola --help </dev/null | grep -q BRIVOLA_HOST || fail "brivola --help does not list BRIVOLA_HOST"
for f in /usr/share/doc/brivola/README.md.gz /usr/share/doc/brivola/schema.sql /usr/share/doc/brivola/administration.md \
         /usr/share/doc/brivola/copyright; do
  [ -e "$f" ] || [ -e "${f%.gz}" ] || fail "$f is not installed"
done
if printf '%s\n' "$installed" | grep -E '/(tests?|bench|fuzz)(/|$)|_test$|_bench$'; then
  fail "the package holds tests, benches or fuzzers"
fi

pkg_apt_get purge -y -qq brivola >/dev/null
! dpkg -s brivola >/dev/null 2>&1 || fail "brivola is still known to dpkg"
! dpkg -L brivola >/dev/null 2>&1 || fail "dpkg still lists brivola's files"
! command -v brivola >/dev/null || fail "brivola is still on the PATH"
left=()
while IFS= read -r path; do
  # Folders the system shares with other packages stay; the package's own go.
  if [ -f "$path" ] || [ -L "$path" ] || { [ -d "$path" ] && [[ $path == *brivola* ]]; }; then left+=("$path"); fi
done <<<"$installed"
[ ${#left[@]} -eq 0 ] || fail "left behind after purge: ${left[*]}"
echo "== package built, lintian-clean, installed, used and purged in $((SECONDS - start)) s"
