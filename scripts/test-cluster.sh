#!/usr/bin/env bash
# The cluster tests' own three-node cluster (scripts/cluster.sh) in the build
# directory. CTest runs `start` before the cluster tests and `stop` after
# them, also when they fail. Every start begins from nothing, with ports
# chosen afresh, so no earlier run's state or port counts.
#
# Usage: scripts/test-cluster.sh start|stop BUILD_DIR
#
# Besides the chat's database and account it makes the tests' administrator,
# brivola_admin (as scripts/test-db-server.sh does), on loopback only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
action=${1:?usage: test-cluster.sh start|stop BUILD_DIR}
build=$(cd "${2:?build dir}" && pwd)
dir=$build/test-cluster

case $action in
  stop) exec "$root/scripts/cluster.sh" stop "$dir" ;;
  start) ;;
  *) echo "usage: test-cluster.sh start|stop BUILD_DIR" >&2; exit 2 ;;
esac

[ -d "$dir" ] && "$root/scripts/cluster.sh" stop "$dir"
rm -rf "$dir"
"$root/scripts/cluster.sh" start "$dir"
"$root/scripts/cluster.sh" sql 1 "$dir" <<'SQL'
CREATE USER IF NOT EXISTS 'brivola_admin'@'127.0.0.1' IDENTIFIED BY 'brivola-test-admin';
GRANT ALL PRIVILEGES ON *.* TO 'brivola_admin'@'127.0.0.1' WITH GRANT OPTION;
SQL
echo "test-cluster: ready: $("$root/scripts/cluster.sh" hosts "$dir")"
