#!/usr/bin/env bash
# The tests' own MariaDB server: a fresh data directory under the build
# directory and a port that was free when it started, so two build
# directories, two checkouts or an earlier run never share one. CTest runs
# `start` before the tests that need it and `stop` after them, also when they
# fail; `stop` removes the data directory, so a run leaves nothing behind.
#
# Usage: scripts/test-db-server.sh start|stop|port BUILD_DIR
#
# The port is written to BUILD_DIR/test-mariadb/port, where the tests read it
# (tests/support/db_support.cpp). Besides the chat's database and account
# (made by provision-db.sh) it makes an administrator account for the tests,
# brivola_admin, which may create and drop the tests' scratch databases, and
# grant and revoke rights on them to accounts a test makes. The server
# listens on 127.0.0.1 only.
# BRIVOLA_TEST_DB_EXTRA_ARGS adds server options (the benchmarks' larger
# buffer pool and connection limit); a later option wins.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/mariadb.sh
. "$root/scripts/lib/mariadb.sh"
action=${1:?usage: test-db-server.sh start|stop|port BUILD_DIR}
mkdir -p "${2:?build dir}"
build=$(cd "$2" && pwd)
dir=$build/test-mariadb
port_file=$dir/port

export BRIVOLA_HOST=127.0.0.1
export BRIVOLA_DATADIR=$dir/data
export BRIVOLA_SOCKET=$dir/mariadbd.sock
export BRIVOLA_REQUIRE_OWN=1
# The chat's account there keeps the client's built-in password, and no
# option file of the user's is read or written.
BRIVOLA_PASSWORD=$(db_builtin password)
export BRIVOLA_PASSWORD
export XDG_CONFIG_HOME=$dir/config
# A throwaway server: durability traded for speed.
export BRIVOLA_MARIADBD_ARGS="--innodb-buffer-pool-size=32M --innodb-flush-log-at-trx-commit=0
  --innodb-doublewrite=0 --sync-binlog=0 --max-connections=80 --performance-schema=OFF
  ${BRIVOLA_TEST_DB_EXTRA_ARGS:-}"

stop_server() {
  [ -f "$port_file" ] || return 0
  BRIVOLA_PORT=$(cat "$port_file") "$root/scripts/provision-db.sh" stop
}

case $action in
  port) cat "$port_file"; exit 0 ;;
  stop) stop_server; rm -rf "$dir"; exit 0 ;;
  start) ;;
  *) echo "usage: test-db-server.sh start|stop|port BUILD_DIR" >&2; exit 2 ;;
esac

# Whatever an interrupted earlier run left: its server goes, its data too.
stop_server || true
rm -rf "$dir"
mkdir -p "$dir"
started=0
for attempt in 1 2 3 4 5; do
  # Random, so parallel runs rarely try the same one; taken meanwhile, the
  # start is retried on another.
  port=$(db_free_port)
  if BRIVOLA_PORT=$port "$root/scripts/provision-db.sh" start 2>"$dir/provision.log"; then
    started=1
    break
  fi
  echo "test-db-server: start on port $port failed (attempt $attempt)" >&2
  BRIVOLA_PORT=$port "$root/scripts/provision-db.sh" stop >/dev/null 2>&1 || true
  rm -rf "$BRIVOLA_DATADIR"
done
if [ $started -eq 0 ]; then
  cat "$dir/provision.log" >&2
  exit 1
fi
echo "$port" >"$port_file"

socket=$(BRIVOLA_PORT=$port "$root/scripts/provision-db.sh" socket)
"$(db_find_tool mariadb)" --no-defaults --protocol=socket -S "$socket" -u"$(id -un)" <<'SQL'
CREATE USER IF NOT EXISTS 'brivola_admin'@'%' IDENTIFIED BY 'brivola-test-admin';
CREATE USER IF NOT EXISTS 'brivola_admin'@'localhost' IDENTIFIED BY 'brivola-test-admin';
GRANT ALL PRIVILEGES ON *.* TO 'brivola_admin'@'%' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'brivola_admin'@'localhost' WITH GRANT OPTION;
SQL
echo "test-db-server: ready on 127.0.0.1:$port"
