#!/usr/bin/env bash
# Installs the Debian packages that building, running, testing, formatting
# and linting need (the Windows cross build's: scripts/build-windows.sh deps;
# the package check's: scripts/ci-deb.sh deps). Does nothing when they are
# all present already.
set -euo pipefail
# shellcheck source=scripts/lib/packages.sh
. "$(dirname "$0")/lib/packages.sh"
pkg_install g++ clang libclang-rt-14-dev cmake make pkg-config git libgtest-dev libgmock-dev \
  libmariadb-dev libssl-dev libutf8proc-dev mariadb-server mariadb-client libvterm-dev tmux locales openssl clang-tidy \
  clang-format \
  galera-4 rsync socat lsof iproute2 mandoc
