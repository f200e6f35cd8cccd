#!/usr/bin/env bash
# The TLS server of tests/support/tls-db-server.sh for the Windows test
# programs, which cannot start it from under wine: started natively by a
# ctest fixture in DIR, its port written to DIR/port.
#   tls-server.sh start DIR | stop DIR
set -euo pipefail
action=${1:?usage: tls-server.sh start|stop DIR}
dir=${2:?dir}
here=$(cd "$(dirname "$0")" && pwd)
if [ "$action" = stop ]; then
  [ -d "$dir" ] || exit 0
  bash "$here/../support/tls-db-server.sh" stop "$dir"
  rm -rf "$dir"
  exit 0
fi
rm -rf "$dir" && mkdir -p "$dir"
# A port nothing listens on now (random, so that parallel runs rarely meet).
for _ in $(seq 1 50); do
  port=$((20000 + RANDOM % 30000))
  timeout 1 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null || break
done
timeout 120 bash "$here/../support/tls-db-server.sh" start "$dir" "$port" >/dev/null
echo "$port" >"$dir/port"
