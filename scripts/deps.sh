#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Does nothing when they are all present already.
set -euo pipefail
packages=(g++ clang libclang-rt-14-dev cmake make pkg-config git libgtest-dev libgmock-dev libbenchmark-dev
          libmariadb-dev libutf8proc-dev mariadb-server mariadb-client libvterm-dev tmux locales openssl clang-tidy clang-format
          galera-4 rsync socat lsof iproute2)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
