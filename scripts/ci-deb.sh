#!/usr/bin/env bash
# CI: the Debian package. Builds it (without the tests, which CI has run),
# holds it to lintian (no error, no warning), installs it with apt-get, runs
# the installed program and its manual page, then purges it and checks that
# nothing of it is left. Prints how long it took. Needs root (apt-get).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
start=$SECONDS
export DEBIAN_FRONTEND=noninteractive

fail() { echo "ci-deb: $*" >&2; exit 1; }

missing=()
for p in lintian man-db; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
[ ${#missing[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
JOBS=${JOBS:-2} "$root/scripts/build-deb.sh" "$out" >/dev/null
debs=("$out"/brivola_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single brivola_*.deb was built"
deb=${debs[0]}
echo "== built $(basename "$deb") in $((SECONDS - start)) s"

# One version everywhere: CMake's project(), the changelog, the package.
version=$(sed -n 's/^project(brivola VERSION \([^ ]*\) .*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), project $version"
dpkg-deb -f "$deb" Depends | grep -q 'libmariadb3' || fail "the package does not depend on libmariadb3"

lintian --fail-on error,warning "$deb"
echo "== lintian: no error or warning"

# A package left over from an earlier, failed run would hide what this one does.
if dpkg -s brivola >/dev/null 2>&1; then apt-get purge -y -qq brivola >/dev/null; fi
(cd "$out" && apt-get install -y -qq "./$(basename "$deb")" >/dev/null)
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

apt-get purge -y -qq brivola >/dev/null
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
