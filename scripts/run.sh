#!/usr/bin/env bash
# Installs what is missing, builds, and starts the chat.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target brivola >/dev/null
# A local database server with the chat's database, account and table.
scripts/provision-db.sh
exec build/brivola
