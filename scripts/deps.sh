#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Does nothing when they are all present already.
set -euo pipefail
# shellcheck source=scripts/lib/mariadb.sh
. "$(dirname "$0")/lib/mariadb.sh"
db_install_packages g++ clang libclang-rt-14-dev cmake make pkg-config git libgtest-dev libgmock-dev \
  libmariadb-dev mariadb-server mariadb-client libvterm-dev tmux locales openssl clang-tidy clang-format \
  galera-4 rsync socat lsof iproute2 mandoc
