#!/usr/bin/env bash
# Installs what is missing, builds, and starts the chat.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target brivola >/dev/null
# A local database server with the chat's database, account and table.
scripts/provision-db.sh
# The settings of the option file it wrote, where the environment gives none
# (and names no other host). They reach the chat through its environment,
# which other users cannot read (unlike a command line).
# shellcheck source=scripts/option-file.sh
. scripts/option-file.sh
if [ -z "${BRIVOLA_HOST:-}" ] || [ "$BRIVOLA_HOST" = "$(brivola_option host)" ]; then
  for key in host port user password database; do
    var=BRIVOLA_${key^^}
    if [ -z "${!var:-}" ]; then
      value=$(brivola_option "$key")
      [ -z "$value" ] || export "$var=$value"
    fi
  done
fi
exec build/brivola
