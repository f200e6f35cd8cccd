# shellcheck shell=bash
# The one package installer of the scripts, and where Debian's archive is.
# Sourced, not run; every function is prefixed pkg_.
#
# apt's update and installs are bounded (DB_APT_TIMEOUT seconds each, 600 by
# default) so that a stalled mirror ends the run instead of hanging it. The
# package lists are updated once, before the first install: PKG_APT_UPDATED=1
# (exported by the update, so the scripts this one starts see it too) says
# they are fresh already.

# apt-get ARGS..., through sudo when not root, without questions, bounded.
pkg_apt_get() {
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  timeout "${DB_APT_TIMEOUT:-600}" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"
}

# apt-get update, unless this run did it already.
pkg_update_once() {
  [ "${PKG_APT_UPDATED:-0}" = 1 ] && return 0
  pkg_apt_get update -qq
  export PKG_APT_UPDATED=1
}

# Installs the Debian packages named that are missing; nothing when all are
# there.
pkg_install() {
  local missing=() p
  for p in "$@"; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  pkg_update_once
  pkg_apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The suite the packages are built for and fetched from: this machine's.
pkg_debian_suite() {
  local codename
  # shellcheck disable=SC1091
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  echo "${codename:-bookworm}"
}

# The URL of Debian's archive as this machine's apt sources name it: the
# first source of binary packages of SUITE's component main, in the
# one-line form (sources.list, *.list) or deb822 (*.sources).
pkg_debian_mirror() {
  local suite=${1:-$(pkg_debian_suite)} files=() f url
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  [ ${#files[@]} -gt 0 ] || { echo "no apt sources in /etc/apt" >&2; return 1; }
  url=$(awk -v suite="$suite" '
    function found(u) { sub(/\/+$/, "", u); print u; done = 1; exit }
    function check(  u) {
      if (types ~ / deb / && suites ~ (" " suite " ") && comps ~ / main /) {
        split(uris, u, " ")
        found(u[1])
      }
      types = ""; uris = ""; suites = ""; comps = ""
    }
    FNR == 1 { check() }
    FILENAME !~ /\.sources$/ {
      if ($1 != "deb") next
      i = 2
      if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
      if ($(i + 1) != suite) next
      for (j = i + 2; j <= NF; j++) if ($j == "main") found($i)
      next
    }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { check(); next }
    { key = tolower($1); $1 = ""; value = " " $0 " " }
    key == "types:" { types = value }
    key == "uris:" { uris = value }
    key == "suites:" { suites = value }
    key == "components:" { comps = value }
    key == "enabled:" && value ~ / no / { types = "" }
    END { if (!done) check() }
  ' "${files[@]}")
  [ -n "$url" ] || { echo "no apt source of $suite main in /etc/apt" >&2; return 1; }
  echo "$url"
}
